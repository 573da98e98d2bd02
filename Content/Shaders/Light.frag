// Lamps: lit like a lens, plus BaseColor glowing with Emissive (0: off).

uniform vec4 BaseColor = vec4(1.0, 0.95, 0.85, 1.0);
uniform float Emissive = 0.0;

void main()
{
    vec3 Lens = ShadeLit(BaseColor.rgb * 0.25, 0.1, 0.0, SurfaceNormal());
    FragColor = ToDisplay(Lens + BaseColor.rgb * Emissive * 0.2, 1.0);
}
