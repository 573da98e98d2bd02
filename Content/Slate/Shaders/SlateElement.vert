#version 330 core
// Slate draw elements: positions in window pixels (origin top-left, y down).

layout(location = 0) in vec2 InPosition;
layout(location = 1) in vec2 InCoord;
layout(location = 2) in vec2 InTexCoord;
layout(location = 3) in vec4 InColor;
layout(location = 4) in vec4 InOutlineColor;
layout(location = 5) in vec4 InParams;
layout(location = 6) in vec4 InRadii;

uniform vec2 ViewportSize;

out vec2 Coord;
out vec2 TexCoord;
out vec4 Color;
out vec4 OutlineColor;
flat out vec4 Params;
flat out vec4 Radii;

void main()
{
    vec2 Ndc = vec2(InPosition.x / ViewportSize.x * 2.0 - 1.0, 1.0 - InPosition.y / ViewportSize.y * 2.0);
    gl_Position = vec4(Ndc, 0.0, 1.0);
    Coord = InCoord;
    TexCoord = InTexCoord;
    Color = InColor;
    OutlineColor = InOutlineColor;
    Params = InParams;
    Radii = InRadii;
}
