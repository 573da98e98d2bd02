// Between Mesh.vert (skinned) and the fragment programs: a triangle whose corners have come apart
// (a part torn off, an attachment broken, a node flung away) is not drawn, so that no sliver joins
// the pieces. Each piece keeps the triangles whose corners all follow it.

layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

in vec3 gWorldPosition[];
in vec3 gWorldNormal[];
in vec3 gLocalPosition[];
in vec4 gCustomData[];
in vec3 gRestOffset[];

out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec3 vLocalPosition;
out vec4 vCustomData;

// An edge is torn when it has grown beyond this many times its built length plus the slack (cm).
// Crumpling squeezes panels and stretches them by far less; the slack keeps small triangles of a
// bent panel from blinking.
const float TearStretch = 2.5;
const float TearSlack = 15.0;

bool Torn(int A, int B)
{
    float Now = distance(gWorldPosition[A], gWorldPosition[B]);
    float Built = distance(gRestOffset[A], gRestOffset[B]);
    return Now > TearStretch * Built + TearSlack;
}

void main()
{
    if (Torn(0, 1) || Torn(1, 2) || Torn(2, 0))
    {
        return;
    }
    for (int I = 0; I < 3; ++I)
    {
        vWorldPosition = gWorldPosition[I];
        vWorldNormal = gWorldNormal[I];
        vLocalPosition = gLocalPosition[I];
        vCustomData = gCustomData[I];
        gl_Position = gl_in[I].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
