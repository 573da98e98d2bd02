// Windows: a dark tint of Opacity with the sky and sun mirrored more at grazing angles.

uniform vec4 BaseColor = vec4(0.05, 0.07, 0.08, 1.0);
uniform float Opacity = 0.45;
uniform float Roughness = 0.05;

void main()
{
    vec3 N = SurfaceNormal();
    vec3 V = normalize(-vWorldPosition);
    float Fresnel = 0.04 + 0.96 * pow(1.0 - max(dot(N, V), 0.0), 5.0);
    vec3 Color = ShadeLit(BaseColor.rgb, Roughness, 0.0, N) + SkyColor * Fresnel;
    FragColor = ToDisplay(Color, clamp(Opacity + Fresnel * 0.5, 0.0, 1.0));
}
