// Particles drawn as instances: BaseColor glowing with Emissive, or lit; with FadeByCustomData 1
// the instance's custom data 0 scales the glow and the opacity (sparks cooling, smoke thinning).

uniform vec4 BaseColor = vec4(1.0, 0.6, 0.2, 1.0);
uniform float Emissive = 0.0;
uniform float Lit = 1.0;
uniform float FadeByCustomData = 0.0;

void main()
{
    float Fade = FadeByCustomData > 0.5 ? clamp(vCustomData.x, 0.0, 1.0) : 1.0;
    vec3 Color = Lit > 0.5 ? ShadeLit(BaseColor.rgb, 0.8, 0.0, SurfaceNormal()) : vec3(0.0);
    Color += BaseColor.rgb * Emissive * Fade;
    FragColor = ToDisplay(Color, BaseColor.a * Fade);
}
