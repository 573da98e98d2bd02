// Static, instanced and skinned meshes (see README.md). Engine axes: Z up, centimetres. World
// positions are relative to the eye.

layout(location = 0) in vec3 InPosition;
layout(location = 1) in vec3 InNormal;
#if VQ_SKINNED
layout(location = 2) in uvec4 InBoneIndices;
layout(location = 3) in vec4 InBoneWeights;
// Three texels (the rows of a 3 x 4 matrix) per bone: reference pose to current pose.
uniform samplerBuffer BoneMatrices;
#endif
#if VQ_INSTANCED
// Rows of the instance's 3 x 4 matrix relative to the component, then its custom data.
layout(location = 4) in vec4 InInstanceRow0;
layout(location = 5) in vec4 InInstanceRow1;
layout(location = 6) in vec4 InInstanceRow2;
layout(location = 7) in vec4 InInstanceCustomData;
#endif
#if VQ_SKINNED
// The skinned program hands its triangles to Skinned.geom, which drops those stretched across a
// break; the fragment programs read what it passes on under the usual names.
#define vWorldPosition gWorldPosition
#define vWorldNormal gWorldNormal
#define vLocalPosition gLocalPosition
#define vCustomData gCustomData
// The vertex as built (before skinning) in world orientation and scale, for the edge lengths.
out vec3 gRestOffset;
#endif
// The component's world matrix, relative to the eye.
uniform mat4 LocalToWorld;
uniform mat4 ViewProjection;

out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec3 vLocalPosition;
out vec4 vCustomData;

// Transforms normals like the inverse transpose, up to a positive factor (the normal is
// normalised later); the sign keeps mirrored transforms' normals pointing out.
vec3 TransformNormal(mat3 M, vec3 N)
{
    mat3 Cofactor = mat3(cross(M[1], M[2]), cross(M[2], M[0]), cross(M[0], M[1]));
    return determinant(M) < 0.0 ? -(Cofactor * N) : Cofactor * N;
}

#if VQ_SKINNED
mat4 BoneMatrix(uint Bone)
{
    int Base = int(Bone) * 3;
    vec4 R0 = texelFetch(BoneMatrices, Base);
    vec4 R1 = texelFetch(BoneMatrices, Base + 1);
    vec4 R2 = texelFetch(BoneMatrices, Base + 2);
    return transpose(mat4(R0, R1, R2, vec4(0.0, 0.0, 0.0, 1.0)));
}
#endif

void main()
{
    vec3 Position = InPosition;
    vec3 Normal = InNormal;
    vLocalPosition = InPosition;
    vCustomData = vec4(0.0);
#if VQ_SKINNED
    mat4 Skin = BoneMatrix(InBoneIndices.x) * InBoneWeights.x + BoneMatrix(InBoneIndices.y) * InBoneWeights.y +
                BoneMatrix(InBoneIndices.z) * InBoneWeights.z + BoneMatrix(InBoneIndices.w) * InBoneWeights.w;
    Position = (Skin * vec4(Position, 1.0)).xyz;
    Normal = TransformNormal(mat3(Skin), Normal);
#endif
#if VQ_INSTANCED
    mat4 Model =
        LocalToWorld * transpose(mat4(InInstanceRow0, InInstanceRow1, InInstanceRow2, vec4(0.0, 0.0, 0.0, 1.0)));
    vCustomData = InInstanceCustomData;
#else
    mat4 Model = LocalToWorld;
#endif
    vec4 World = Model * vec4(Position, 1.0);
    vWorldPosition = World.xyz;
    vWorldNormal = TransformNormal(mat3(Model), Normal);
#if VQ_SKINNED
    gRestOffset = mat3(Model) * InPosition;
#endif
    gl_Position = ViewProjection * World;
}
