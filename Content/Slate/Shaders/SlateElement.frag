#version 330 core
// One shader for every element kind; Params.x selects it:
//   0 solid (plain boxes, custom vertices)
//   1 rounded box: Coord is the pixel offset from the box centre, Params.yz the half size, Radii the
//     corner radii (top-left, top-right, bottom-right, bottom-left), Params.w the outline width;
//     coverage from the signed distance to the rounded outline, the outline colour over the fill
//   2 antialiased line: Coord.x is the pixel distance from the centre line, Params.y half the
//     thickness
//   3 text: Coord is the glyph atlas coordinate, the atlas holds coverage
//   4 image: as 1, the colour multiplied by the image at TexCoord
//   5 blur pass: the image at TexCoord blurred along BlurStep with the Gaussian of BlurSigma taps
// Colours arrive sRGB-encoded and are blended as they are.

in vec2 Coord;
in vec2 TexCoord;
in vec4 Color;
in vec4 OutlineColor;
flat in vec4 Params;
flat in vec4 Radii;

uniform sampler2D GlyphAtlas;
uniform sampler2D Image;
uniform vec2 BlurStep;
uniform float BlurSigma;

out vec4 FragColor;

float RoundedBoxDistance(vec2 P, vec2 HalfSize, float Radius)
{
    vec2 Q = abs(P) - HalfSize + vec2(Radius);
    return length(max(Q, 0.0)) + min(max(Q.x, Q.y), 0.0) - Radius;
}

float CornerRadius(vec2 P)
{
    return P.x < 0.0 ? (P.y < 0.0 ? Radii.x : Radii.w) : (P.y < 0.0 ? Radii.y : Radii.z);
}

vec4 RoundedBox(vec4 Fill)
{
    float D = RoundedBoxDistance(Coord, Params.yz, CornerRadius(Coord));
    float Outer = clamp(0.5 - D, 0.0, 1.0);
    float OutlineWidth = Params.w;
    if (OutlineWidth <= 0.0)
    {
        return vec4(Fill.rgb, Fill.a * Outer);
    }
    float Inner = clamp(0.5 - (D + OutlineWidth), 0.0, 1.0);
    float FillAlpha = Fill.a * Inner;
    float RingAlpha = OutlineColor.a * (Outer - Inner);
    float Alpha = RingAlpha + FillAlpha * (1.0 - RingAlpha);
    vec3 Rgb = OutlineColor.rgb * RingAlpha + Fill.rgb * FillAlpha * (1.0 - RingAlpha);
    return vec4(Alpha > 0.0 ? Rgb / Alpha : vec3(0.0), Alpha);
}

void main()
{
    int Mode = int(Params.x + 0.5);
    if (Mode == 1)
    {
        FragColor = RoundedBox(Color);
    }
    else if (Mode == 2)
    {
        float HalfWidth = Params.y;
        // Lines thinner than a pixel keep their weight as fainter coverage.
        float Weight = min(2.0 * HalfWidth, 1.0);
        float Coverage = clamp(max(HalfWidth, 0.5) + 0.5 - abs(Coord.x), 0.0, 1.0) * Weight;
        FragColor = vec4(Color.rgb, Color.a * Coverage);
    }
    else if (Mode == 3)
    {
        FragColor = vec4(Color.rgb, Color.a * texture(GlyphAtlas, Coord).r);
    }
    else if (Mode == 4)
    {
        FragColor = RoundedBox(Color * texture(Image, TexCoord));
    }
    else if (Mode == 5)
    {
        vec4 Sum = vec4(0.0);
        float Total = 0.0;
        int Taps = int(clamp(ceil(BlurSigma * 2.5), 1.0, 48.0));
        for (int I = -Taps; I <= Taps; ++I)
        {
            float W = exp(-0.5 * float(I * I) / (BlurSigma * BlurSigma));
            Sum += texture(Image, TexCoord + BlurStep * float(I)) * W;
            Total += W;
        }
        FragColor = Sum / Total;
    }
    else
    {
        FragColor = Color;
    }
}
