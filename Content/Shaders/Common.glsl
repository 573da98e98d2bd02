// Put in front of every fragment program (see README.md).

in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec3 vLocalPosition;
in vec4 vCustomData;
out vec4 FragColor;

// The direction the sun's light travels, and its colour times intensity.
uniform vec3 SunDirection = vec3(0.0, 0.0, -1.0);
uniform vec3 SunColor = vec3(3.0);
uniform vec3 SkyColor = vec3(0.45, 0.55, 0.7);
uniform vec3 GroundColor = vec3(0.16, 0.15, 0.13);
uniform mat4 ShadowMatrix;
uniform sampler2DShadow ShadowMap;
uniform float ShadowEnabled = 0.0;
uniform vec3 ViewOrigin;
uniform float Exposure = 1.0;

// 1 in light, 0 in shadow, with four taps to soften the edge.
float SunVisibility(vec3 Normal)
{
    if (ShadowEnabled < 0.5)
    {
        return 1.0;
    }
    vec4 Shadow = ShadowMatrix * vec4(vWorldPosition + Normal * 2.0, 1.0);
    vec3 P = Shadow.xyz / Shadow.w * 0.5 + 0.5;
    if (P.x <= 0.0 || P.x >= 1.0 || P.y <= 0.0 || P.y >= 1.0 || P.z >= 1.0)
    {
        return 1.0;
    }
    vec2 Texel = 1.0 / vec2(textureSize(ShadowMap, 0));
    float Sum = 0.0;
    Sum += texture(ShadowMap, vec3(P.xy + vec2(-0.5, -0.5) * Texel, P.z));
    Sum += texture(ShadowMap, vec3(P.xy + vec2(0.5, -0.5) * Texel, P.z));
    Sum += texture(ShadowMap, vec3(P.xy + vec2(-0.5, 0.5) * Texel, P.z));
    Sum += texture(ShadowMap, vec3(P.xy + vec2(0.5, 0.5) * Texel, P.z));
    return Sum * 0.25;
}

vec3 SurfaceNormal()
{
    vec3 N = normalize(vWorldNormal);
    // Two-sided surfaces seen from behind are lit from the side that is seen.
    return gl_FrontFacing ? N : -N;
}

// Hemisphere sky, sun with shadow, and a soft highlight.
vec3 ShadeLit(vec3 BaseColor, float Roughness, float Metallic, vec3 N)
{
    vec3 L = -normalize(SunDirection);
    vec3 V = normalize(-vWorldPosition);
    vec3 H = normalize(L + V);
    float Diffuse = max(dot(N, L), 0.0) * SunVisibility(N);
    vec3 Ambient = mix(GroundColor, SkyColor, N.z * 0.5 + 0.5);
    vec3 Albedo = BaseColor * (1.0 - Metallic * 0.6);
    float Shininess = mix(256.0, 4.0, clamp(Roughness, 0.0, 1.0));
    float Specular = pow(max(dot(N, H), 0.0), Shininess) * (1.0 - Roughness) * Diffuse;
    vec3 SpecularColor = mix(vec3(0.04), BaseColor, Metallic);
    return Albedo * (Ambient + SunColor * Diffuse / 3.14159) + SpecularColor * SunColor * Specular;
}

// Linear light to the display: exposure, a soft shoulder and the sRGB curve.
vec4 ToDisplay(vec3 Linear, float Alpha)
{
    vec3 Mapped = Linear * Exposure;
    Mapped = Mapped / (1.0 + max(max(Mapped.r, Mapped.g), Mapped.b) * 0.25);
    return vec4(pow(clamp(Mapped, 0.0, 1.0), vec3(1.0 / 2.2)), Alpha);
}
