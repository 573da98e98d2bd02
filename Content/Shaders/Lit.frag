// Plain lit surfaces (the level, wheels, parts). GridSize draws faint lines every GridSize cm in
// world X and Y (0: none); StripeSize alternates BaseColor with white in bands along world X and Y
// (kerbs); with CustomColor 1 an instance's custom data 0..2 is its colour.

uniform vec4 BaseColor = vec4(0.5, 0.5, 0.5, 1.0);
uniform float Roughness = 0.8;
uniform float Metallic = 0.0;
uniform float GridSize = 0.0;
uniform float StripeSize = 0.0;
uniform float CustomColor = 0.0;

void main()
{
    vec3 Color = CustomColor > 0.5 ? vCustomData.rgb : BaseColor.rgb;
    vec3 World = vWorldPosition + ViewOrigin;
    if (StripeSize > 0.0)
    {
        float Band = mod(floor((World.x + World.y) / StripeSize), 2.0);
        Color = mix(Color, vec3(0.85), Band);
    }
    if (GridSize > 0.0)
    {
        // Lines about a pixel wide wherever they are seen, fading out with distance before they
        // crowd into noise.
        vec2 Coord = World.xy / GridSize;
        vec2 Across = abs(fract(Coord - 0.5) - 0.5) / max(fwidth(Coord), vec2(1e-5));
        float Line = (1.0 - min(min(Across.x, Across.y), 1.0)) * clamp(1.0 - length(vWorldPosition) / (GridSize * 40.0), 0.0, 1.0);
        Color *= 1.0 - 0.3 * Line;
    }
    FragColor = ToDisplay(ShadeLit(Color, Roughness, Metallic, SurfaceNormal()), 1.0);
}
