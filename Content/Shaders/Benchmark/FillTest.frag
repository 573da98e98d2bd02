// A little of the arithmetic a lit material does per pixel, so the score follows shading speed as
// well as raw fill.
in vec2 Uv;
uniform float Pass;
out vec4 Color;

void main()
{
    vec3 N = normalize(vec3(Uv - 0.5, 1.0));
    float Light = 0.0;
    for (int I = 0; I < 4; ++I)
    {
        vec3 L = normalize(vec3(sin(Pass + float(I)), cos(Pass * 0.7 + float(I)), 1.0));
        Light += pow(max(dot(N, L), 0.0), 8.0);
    }
    Color = vec4(vec3(Light * 0.25), 0.05);
}
