// Smoke puffs: each puff is a sphere drawn as a soft, camera-facing sprite. Its opacity is greatest
// where the sphere faces the eye and falls to nothing at its silhouette, so no rim shows from any
// side; the instance's custom data 0 carries the puff's density over its life (thickening, then
// thinning away). Puffs right at the eye (a hood camera in the smoke) fade out instead of filling
// the screen.

uniform vec4 BaseColor = vec4(0.62, 0.62, 0.6, 1.0);
uniform float Opacity = 1.0;
// How fast the density falls toward the silhouette: higher is a smaller, softer core.
uniform float Softness = 2.0;
// Puffs nearer to the eye than NearFadeStart cm are fully faded, from NearFadeEnd cm on not at all.
uniform float NearFadeStart = 40.0;
uniform float NearFadeEnd = 200.0;

void main()
{
    vec3 N = normalize(vWorldNormal);
    vec3 V = normalize(-vWorldPosition);
    // 1 at the centre of the sprite, 0 at its silhouette; back faces (seen from inside) give none.
    float Facing = clamp(dot(N, V), 0.0, 1.0);
    float Density = pow(Facing, Softness);
    float Near = smoothstep(NearFadeStart, NearFadeEnd, length(vWorldPosition));
    float Alpha = clamp(Opacity * clamp(vCustomData.x, 0.0, 1.0) * Density * Near, 0.0, 1.0);
    // Lit like a thin medium: mostly the sky's light, some sun, no highlight.
    vec3 L = -normalize(SunDirection);
    vec3 Color = BaseColor.rgb * (SkyColor * 0.9 + SunColor * (0.25 + 0.15 * max(dot(N, L), 0.0)) / 3.14159);
    FragColor = ToDisplay(Color, Alpha);
}
