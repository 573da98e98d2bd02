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
        vec2 Cell = abs(fract(World.xy / GridSize + 0.5) - 0.5) * GridSize;
        float Line = 1.0 - smoothstep(1.5, 4.0, min(Cell.x, Cell.y));
        Color *= 1.0 - 0.25 * Line;
    }
    FragColor = ToDisplay(ShadeLit(Color, Roughness, Metallic, SurfaceNormal()), 1.0);
}
