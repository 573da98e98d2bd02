// Lamps: lit like a lens, plus BaseColor glowing with Emissive (0: off). With CustomEmissive 1 an
// instance's custom data 0..2 is its glow instead (signal lamps switch colour per instance).

uniform vec4 BaseColor = vec4(1.0, 0.95, 0.85, 1.0);
uniform float Emissive = 0.0;
uniform float CustomEmissive = 0.0;

void main()
{
    vec3 Lens = ShadeLit(BaseColor.rgb * 0.25, 0.1, 0.0, SurfaceNormal());
    vec3 Glow = CustomEmissive > 0.5 ? vCustomData.rgb : BaseColor.rgb * Emissive;
    FragColor = ToDisplay(Lens + Glow * 0.2, 1.0);
}
