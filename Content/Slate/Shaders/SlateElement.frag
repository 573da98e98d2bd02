#version 330 core
// One shader for every element kind; Params.x selects it:
//   0 solid (plain boxes, custom vertices)
//   1 rounded box: Coord is the pixel offset from the box centre, Params.yz the half size,
//     Params.w the corner radius; coverage from the signed distance to the rounded outline
//   2 antialiased line: Coord.x is the pixel distance from the centre line, Params.y half the
//     thickness
//   3 text: Coord is the glyph atlas coordinate, the atlas holds coverage
// Colours arrive sRGB-encoded and are blended as they are.

in vec2 Coord;
in vec4 Color;
flat in vec4 Params;

uniform sampler2D GlyphAtlas;

out vec4 FragColor;

float RoundedBoxDistance(vec2 P, vec2 HalfSize, float Radius)
{
    vec2 Q = abs(P) - HalfSize + vec2(Radius);
    return length(max(Q, 0.0)) + min(max(Q.x, Q.y), 0.0) - Radius;
}

void main()
{
    float Coverage = 1.0;
    int Mode = int(Params.x + 0.5);
    if (Mode == 1)
    {
        Coverage = clamp(0.5 - RoundedBoxDistance(Coord, Params.yz, Params.w), 0.0, 1.0);
    }
    else if (Mode == 2)
    {
        float HalfWidth = Params.y;
        // Lines thinner than a pixel keep their weight as fainter coverage.
        float Weight = min(2.0 * HalfWidth, 1.0);
        Coverage = clamp(max(HalfWidth, 0.5) + 0.5 - abs(Coord.x), 0.0, 1.0) * Weight;
    }
    else if (Mode == 3)
    {
        Coverage = texture(GlyphAtlas, Coord).r;
    }
    FragColor = vec4(Color.rgb, Color.a * Coverage);
}
