/*
 * Turns the first skin of a glTF file, and the meshes bound to it, into a skeletal mesh in engine
 * axes and centimetres. FSkinImport runs a fixed chain of steps that build on each other's tables:
 * node world matrices, then the bone list, the bind matrices, the material slots and last the
 * vertices. The matrix work stays in glTF space; positions, normals and bone poses are converted
 * as they are stored. Accessor data comes in through FAccessorReader. A failing step returns
 * false, which ends the import with a null mesh.
 */
#include "Engine/SkeletalMeshLoader.h"

#include "Engine/GltfHelpers.h"
#include "Engine/SkeletalMesh.h"
#include "Materials/MaterialInterface.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "UObject/UObjectGlobals.h"

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
using FMat4 = FGltfMatrix;

// The walk tests Depth > 64 with Depth starting at 0, so a node may have up to 65 ancestors and
// fails at the 66th.
constexpr int32 MaxHierarchyDepth = 64;

// Inverse of an affine matrix (last row 0 0 0 1); false when it is singular.
bool InvertAffine(const FMat4& M, FMat4& Out)
{
    // Matrices are stored column by column, so M[0], M[4], M[8] is the first row. The 3x3 part is
    // inverted through its cofactors, and the new translation is the old one sent through that
    // inverse and negated: scale 2 with translation (1, 0, 0) gives scale 0.5 with translation
    // (-0.5, 0, 0).
    const double A = M[0], B = M[4], C = M[8], D = M[1], E = M[5], F = M[9], G = M[2], H = M[6], I = M[10];
    const double Det = A * (E * I - F * H) - B * (D * I - F * G) + C * (D * H - E * G);
    // The determinant grows with the cube of a uniform scale, so scales under about 0.0001 count
    // as singular too.
    if (std::abs(Det) < 1.e-12)
    {
        return false;
    }
    const double InvDet = 1.0 / Det;
    const double R00 = (E * I - F * H) * InvDet, R01 = (C * H - B * I) * InvDet,
                 R02 = (B * F - C * E) * InvDet;
    const double R10 = (F * G - D * I) * InvDet, R11 = (A * I - C * G) * InvDet,
                 R12 = (C * D - A * F) * InvDet;
    const double R20 = (D * H - E * G) * InvDet, R21 = (B * G - A * H) * InvDet,
                 R22 = (A * E - B * D) * InvDet;
    const double Tx = M[12], Ty = M[13], Tz = M[14];
    Out = {R00,
           R10,
           R20,
           0,
           R01,
           R11,
           R21,
           0,
           R02,
           R12,
           R22,
           0,
           -(R00 * Tx + R01 * Ty + R02 * Tz),
           -(R10 * Tx + R11 * Ty + R12 * Tz),
           -(R20 * Tx + R21 * Ty + R22 * Tz),
           1};
    return true;
}

// glTF (right-handed, +Y up, +Z forward, metres) to the engine (left-handed, Z up, X forward, Y
// right, centimetres), as the static mesh loader maps it. The mapping is a reflection, so triangle
// windings are reversed on import.
FVector ToEngineAxes(double X, double Y, double Z)
{
    // The glTF point (1, 2, 3) becomes (3, -1, 2). Units are left alone here; callers that convert
    // positions multiply by 100, while normals need no scaling.
    return FVector(Z, -X, Y);
}

FVector TransformPoint(const FMat4& M, const FVector& P)
{
    return FVector(M[0] * P.X + M[4] * P.Y + M[8] * P.Z + M[12], M[1] * P.X + M[5] * P.Y + M[9] * P.Z + M[13],
                   M[2] * P.X + M[6] * P.Y + M[10] * P.Z + M[14]);
}

FVector TransformDirection(const FMat4& M, const FVector& D)
{
    // Leaves out the translation M[12..14], which must not shift a direction.
    return FVector(M[0] * D.X + M[4] * D.Y + M[8] * D.Z, M[1] * D.X + M[5] * D.Y + M[9] * D.Z,
                   M[2] * D.X + M[6] * D.Y + M[10] * D.Z);
}

// A glTF-space affine matrix (no shear) as an engine transform: the same map conjugated by the axis
// change. A rotation (x, y, z, w) about glTF axes becomes (-z, x, -y, w) about the engine's.
FTransform ToEngineTransform(const FMat4& M)
{
    // Splits the matrix into scale (the column lengths) and rotation (the columns divided by
    // them), turns the rotation into a quaternion, and only then changes axes. A translation of
    // (1, 2, 3) metres comes out as (300, -100, 200) centimetres.
    FVector Columns[3] = {FVector(M[0], M[1], M[2]), FVector(M[4], M[5], M[6]), FVector(M[8], M[9], M[10])};
    FVector Scale(Columns[0].Size(), Columns[1].Size(), Columns[2].Size());
    const double Det = (Columns[0] ^ Columns[1]) | Columns[2];
    if (Det < 0.0)
    {
        // A mirrored matrix has no quaternion. Giving one scale a minus sign also flips its column
        // in the division below, which leaves a proper rotation.
        Scale.X = -Scale.X;
    }
    double R[3][3];
    for (int Col = 0; Col < 3; ++Col)
    {
        const double S = (Col == 0 ? Scale.X : Col == 1 ? Scale.Y : Scale.Z);
        // A column of length near 0 has no direction, so the unit axis stands in for it and no
        // division by 0 takes place.
        const FVector Axis =
            FMath::Abs(S) > 1.e-12 ? Columns[Col] / S : FVector(Col == 0, Col == 1, Col == 2);
        R[0][Col] = Axis.X;
        R[1][Col] = Axis.Y;
        R[2][Col] = Axis.Z;
    }
    // Rotation matrix to quaternion.
    double Qx, Qy, Qz, Qw;
    // Each branch divides by a root built from the largest component, which keeps S well above 0.
    // The identity has trace 3, so S = 4 and Qw = 1; a half turn about X has the diagonal (1, -1,
    // -1) and trace -1, so the X branch runs with S = 4 and Qx = 1.
    const double Trace = R[0][0] + R[1][1] + R[2][2];
    if (Trace > 0.0)
    {
        const double S = std::sqrt(Trace + 1.0) * 2.0;
        Qw = 0.25 * S;
        Qx = (R[2][1] - R[1][2]) / S;
        Qy = (R[0][2] - R[2][0]) / S;
        Qz = (R[1][0] - R[0][1]) / S;
    }
    else if (R[0][0] > R[1][1] && R[0][0] > R[2][2])
    {
        const double S = std::sqrt(1.0 + R[0][0] - R[1][1] - R[2][2]) * 2.0;
        Qw = (R[2][1] - R[1][2]) / S;
        Qx = 0.25 * S;
        Qy = (R[0][1] + R[1][0]) / S;
        Qz = (R[0][2] + R[2][0]) / S;
    }
    else if (R[1][1] > R[2][2])
    {
        const double S = std::sqrt(1.0 + R[1][1] - R[0][0] - R[2][2]) * 2.0;
        Qw = (R[0][2] - R[2][0]) / S;
        Qx = (R[0][1] + R[1][0]) / S;
        Qy = 0.25 * S;
        Qz = (R[1][2] + R[2][1]) / S;
    }
    else
    {
        const double S = std::sqrt(1.0 + R[2][2] - R[0][0] - R[1][1]) * 2.0;
        Qw = (R[1][0] - R[0][1]) / S;
        Qx = (R[0][2] + R[2][0]) / S;
        Qy = (R[1][2] + R[2][1]) / S;
        Qz = 0.25 * S;
    }
    // A quarter turn about glTF's up axis, (0, 0.707, 0, 0.707), becomes (0, 0, -0.707, 0.707):
    // the axis is now Z, and the turn changes sign because the mapping is a reflection.
    FQuat Rotation(-Qz, Qx, -Qy, Qw);
    Rotation.Normalize();
    // Scales have no direction, so they are only reordered to follow their axes: engine X is glTF
    // Z, Y is glTF X and Z is glTF Y.
    return FTransform(Rotation, ToEngineAxes(M[12], M[13], M[14]) * 100.0,
                      FVector(Scale.Z, Scale.X, Scale.Y));
}

// A float, or a normalized unsigned short or byte; a float that is not finite reads as 0.
double ReadFloatComponent(const uint8* P, size_t Size)
{
    if (Size == 4)
    {
        float F;
        // Copied byte by byte because an accessor's data need not be aligned for a float.
        std::memcpy(&F, P, 4);
        return std::isfinite(F) ? F : 0.0;
    }
    if (Size == 2)
    {
        uint16 S;
        std::memcpy(&S, P, 2);
        return S / 65535.0;
    }
    return *P / 255.0;
}

// Reads accessors with every offset checked against its buffer.
class FAccessorReader
{
public:
    FAccessorReader(const tinygltf::Model& InModel, FString& InError) : Model(InModel), Error(InError) {}

    // Float components (FLOAT, or normalized unsigned bytes and shorts), Components per element.
    bool ReadFloats(int32 AccessorIndex, int Type, int Components, std::vector<double>& Out)
    {
        const int ComponentType = ComponentTypeOf(AccessorIndex);
        size_t Size = ComponentType == TINYGLTF_COMPONENT_TYPE_FLOAT            ? 4
                      : ComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                      : ComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE  ? 1
                                                                                : 0;
        // Integers that are not marked normalized are refused, since dividing them by 255 or 65535
        // would change their meaning.
        if (Size == 0 || (Size < 4 && !IsNormalized(AccessorIndex)))
        {
            Error = "float data must be float or normalized unsigned integers";
            return false;
        }
        return ReadComponents(AccessorIndex, Type, Components, Size, Out,
                              [Size](const uint8* P) { return ReadFloatComponent(P, Size); });
    }

    // Unsigned integers: bytes, shorts or ints, Components per element.
    bool ReadUInts(int32 AccessorIndex, int Type, int Components, std::vector<uint32>& Out)
    {
        const int ComponentType = ComponentTypeOf(AccessorIndex);
        const size_t Size = ComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                            : ComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                            : ComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                                      : 0;
        if (Size == 0)
        {
            Error = "indices must be unsigned integers";
            return false;
        }
        return ReadComponents(AccessorIndex, Type, Components, Size, Out,
                              [Size](const uint8* P) { return FGltfHelpers::ReadUInt(P, Size); });
    }

    size_t Count(int32 AccessorIndex) const
    {
        return AccessorIndex >= 0 && AccessorIndex < int32(Model.accessors.size())
                   ? Model.accessors[size_t(AccessorIndex)].count
                   : 0;
    }

private:
    // Components values of Size bytes per element, each decoded by Decode.
    template <typename T, typename FDecode>
    bool ReadComponents(int32 AccessorIndex, int Type, int Components, size_t Size, std::vector<T>& Out,
                        FDecode Decode)
    {
        const tinygltf::Accessor* Accessor = nullptr;
        const uint8* Data = nullptr;
        size_t Stride = 0;
        if (!Locate(AccessorIndex, Type, Accessor, Data, Stride, Size * size_t(Components)))
        {
            return false;
        }
        Out.resize(Accessor->count * size_t(Components));
        for (size_t I = 0; I < Accessor->count; ++I)
        {
            for (int C = 0; C < Components; ++C)
            {
                // Stride separates elements and may be larger than the element when attributes are
                // interleaved; Size separates the components within one.
                Out[I * size_t(Components) + size_t(C)] = Decode(Data + I * Stride + size_t(C) * Size);
            }
        }
        return true;
    }

    int ComponentTypeOf(int32 AccessorIndex) const
    {
        // An index out of range gives -1, which is no component type, so ReadFloats and ReadUInts
        // stop with Size 0 before reading anything.
        return AccessorIndex >= 0 && AccessorIndex < int32(Model.accessors.size())
                   ? Model.accessors[size_t(AccessorIndex)].componentType
                   : -1;
    }
    bool IsNormalized(int32 AccessorIndex) const
    {
        return AccessorIndex >= 0 && AccessorIndex < int32(Model.accessors.size()) &&
               Model.accessors[size_t(AccessorIndex)].normalized;
    }

    bool Locate(int32 AccessorIndex, int Type, const tinygltf::Accessor*& OutAccessor, const uint8*& OutData,
                size_t& OutStride, size_t ElementSize)
    {
        return FGltfHelpers::LocateAccessor(Model, AccessorIndex, Type, ElementSize, OutAccessor, OutData,
                                            OutStride, Error);
    }

    const tinygltf::Model& Model;
    FString& Error;
};

// One import of one model. The tables below are filled step by step and not cleared, so an object
// serves for a single Run. Model and Error are references and have to outlive it.
class FSkinImport
{
public:
    FSkinImport(const tinygltf::Model& InModel, FString& InError)
        : Model(InModel), Error(InError), Reader(InModel, InError)
    {
    }

    // The order of the steps matters: the skeleton needs the world matrices, the bind matrices
    // need them too, and the vertices need the joint, skin matrix and material tables.
    // PostEditChange comes last because it derives the bounds and the composed pose from the
    // finished mesh.
    USkeletalMesh* Run(FName MeshName)
    {
        if (Model.skins.empty())
        {
            Error = "no skin";
            return nullptr;
        }
        const tinygltf::Skin& Skin = Model.skins[0];
        if (Skin.joints.empty())
        {
            Error = "the skin has no joints";
            return nullptr;
        }
        if (!ComputeNodeWorlds())
        {
            return nullptr;
        }
        USkeletalMesh* Mesh = NewObject<USkeletalMesh>(nullptr, MeshName);
        if (!BuildSkeleton(Skin, Mesh->GetRefSkeleton()) || !ReadBindMatrices(Skin) ||
            !BuildMaterials(*Mesh) || !BuildLods(*Mesh))
        {
            // The half-filled object is not handed out; marking it leaves its removal to the
            // garbage collector.
            Mesh->MarkAsGarbage();
            return nullptr;
        }
        Mesh->PostEditChange();
        return Mesh;
    }

private:
    // Fills Parents from the child lists, then gives each node the product of its ancestors' local
    // matrices and its own.
    bool ComputeNodeWorlds()
    {
        const size_t NumNodes = Model.nodes.size();
        Parents.assign(NumNodes, -1);
        for (size_t I = 0; I < NumNodes; ++I)
        {
            for (const int Child : Model.nodes[I].children)
            {
                // A node may be listed as a child only once, so the parent links are unique.
                // Longer loops, such as two nodes naming each other, pass this test and are caught
                // by the depth limit below.
                if (Child < 0 || size_t(Child) >= NumNodes || Parents[size_t(Child)] != -1 ||
                    size_t(Child) == I)
                {
                    Error = "bad node hierarchy";
                    return false;
                }
                Parents[size_t(Child)] = int32(I);
            }
        }
        Worlds.assign(NumNodes, FGltfHelpers::Identity);
        for (size_t I = 0; I < NumNodes; ++I)
        {
            // Walk up to the root; a loop in the hierarchy ends the walk at the depth limit.
            FMat4 World = FGltfHelpers::NodeLocalMatrix(Model.nodes[I]);
            int32 Parent = Parents[I];
            for (int32 Depth = 0; Parent >= 0; ++Depth)
            {
                if (Depth > MaxHierarchyDepth)
                {
                    Error = "bad node hierarchy";
                    return false;
                }
                World =
                    FGltfHelpers::Multiply(FGltfHelpers::NodeLocalMatrix(Model.nodes[size_t(Parent)]), World);
                Parent = Parents[size_t(Parent)];
            }
            Worlds[I] = World;
        }
        return true;
    }

    // The nearest ancestor of a node that is a joint, or -1.
    int32 ParentJoint(int32 Node) const
    {
        // The walk ends because ComputeNodeWorlds has already turned away hierarchies with loops.
        // JointOfNode has to be complete first, or a joint ancestor would be passed over.
        int32 Parent = Parents[size_t(Node)];
        while (Parent >= 0 && !JointOfNode.contains(Parent))
        {
            Parent = Parents[size_t(Parent)];
        }
        return Parent;
    }

    // Maps nodes to joints, links each joint to its nearest joint ancestor, and then adds the
    // bones depth first from the single root. Nodes between two joints that are not joints
    // themselves get no bone.
    bool BuildSkeleton(const tinygltf::Skin& Skin, FReferenceSkeleton& Skeleton)
    {
        for (size_t J = 0; J < Skin.joints.size(); ++J)
        {
            const int32 Node = Skin.joints[J];
            if (Node < 0 || size_t(Node) >= Model.nodes.size() || JointOfNode.contains(Node))
            {
                Error = "the skin names a joint node twice or one that does not exist";
                return false;
            }
            JointOfNode[Node] = int32(J);
        }
        // Children in joint order, so the bone order follows the file wherever it can.
        std::vector<std::vector<int32>> Children(Skin.joints.size());
        int32 Root = -1;
        for (size_t J = 0; J < Skin.joints.size(); ++J)
        {
            const int32 ParentNode = ParentJoint(Skin.joints[J]);
            if (ParentNode < 0)
            {
                if (Root >= 0)
                {
                    Error = "the skin has more than one root joint";
                    return false;
                }
                Root = int32(J);
            }
            else
            {
                Children[size_t(JointOfNode.at(ParentNode))].push_back(int32(J));
            }
        }
        JointToBone.assign(Skin.joints.size(), -1);
        // Root is set here: there is at least one joint and the hierarchy has no loops, so some
        // joint has no joint above it.
        std::vector<int32> Stack = {Root};
        while (!Stack.empty())
        {
            const int32 Joint = Stack.back();
            Stack.pop_back();
            const int32 Node = Skin.joints[size_t(Joint)];
            const int32 ParentNode = ParentJoint(Node);
            const int32 ParentBone =
                ParentNode < 0 ? INDEX_NONE : JointToBone[size_t(JointOfNode.at(ParentNode))];
            // The root bone keeps its full world matrix, so the transforms of plain nodes above
            // the skeleton end up in its pose. For the others, removing the parent joint's world
            // matrix folds any nodes between the two into the local one.
            FMat4 Local = Worlds[size_t(Node)];
            if (ParentNode >= 0)
            {
                FMat4 ParentInverse;
                if (!InvertAffine(Worlds[size_t(ParentNode)], ParentInverse))
                {
                    Error = "a joint has a singular transform";
                    return false;
                }
                Local = FGltfHelpers::Multiply(ParentInverse, Local);
            }
            FString Name = Model.nodes[size_t(Node)].name;
            if (Name.empty())
            {
                Name = "Joint_" + std::to_string(Joint);
            }
            if (!Skeleton.Add(FName(Name), ParentBone, ToEngineTransform(Local)))
            {
                Error = "bone name \"" + Name + "\" is used twice";
                return false;
            }
            // Add appended the bone, so its index is the last one. Joint and bone order can
            // differ: if joints 1 and 2 are children of 0, and 3 is a child of 1, the bones are
            // joints 0, 1, 3, 2 and joint 2 becomes bone 3.
            JointToBone[size_t(Joint)] = Skeleton.GetNum() - 1;
            // Pushed in reverse so that the first child is popped first. Every joint is added
            // before its children are pushed, which meets the parent-first rule of Add.
            for (auto It = Children[size_t(Joint)].rbegin(); It != Children[size_t(Joint)].rend(); ++It)
            {
                Stack.push_back(*It);
            }
        }
        return true;
    }

    // Computes for each joint the matrix that carries a vertex from the mesh's bind space to where
    // the node pose puts it. A joint 1 m up whose inverse bind matrix moves 1 m down gives the
    // identity; if its node stands at 1.5 m instead, its vertices rise by 0.5 m, or 50 cm in the
    // engine.
    bool ReadBindMatrices(const tinygltf::Skin& Skin)
    {
        // Without inverse bind matrices every joint is bound at the identity.
        SkinMatrices.assign(Skin.joints.size(), FGltfHelpers::Identity);
        std::vector<double> Values;
        if (Skin.inverseBindMatrices >= 0)
        {
            if (!Reader.ReadFloats(Skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, 16, Values))
            {
                return false;
            }
            if (Values.size() != Skin.joints.size() * 16)
            {
                Error = "the skin has a different number of bind matrices than joints";
                return false;
            }
        }
        // A vertex bound to joint j at its bind pose goes to Worlds[joint] * IBM[j] of it: that is
        // where the rest pose puts it.
        for (size_t J = 0; J < Skin.joints.size(); ++J)
        {
            FMat4 Ibm = FGltfHelpers::Identity;
            if (!Values.empty())
            {
                std::copy(Values.begin() + ptrdiff_t(J * 16), Values.begin() + ptrdiff_t(J * 16 + 16),
                          Ibm.begin());
            }
            SkinMatrices[J] = FGltfHelpers::Multiply(Worlds[size_t(Skin.joints[J])], Ibm);
        }
        return true;
    }

    bool BuildMaterials(USkeletalMesh& Mesh)
    {
        // Slots are added in file order, one for each material whether or not it names an engine
        // material, so a primitive's material index can be used directly as its slot index.
        for (size_t I = 0; I < Model.materials.size(); ++I)
        {
            const tinygltf::Material& Source = Model.materials[I];
            FSkeletalMaterial Slot;
            Slot.MaterialSlotName =
                FName(Source.name.empty() ? "Material_" + std::to_string(I) : Source.name);
            if (Source.extras.IsObject() && Source.extras.Has("Material") &&
                Source.extras.Get("Material").IsString())
            {
                Slot.MaterialInterface =
                    LoadObject<UMaterialInterface>(nullptr, Source.extras.Get("Material").Get<std::string>());
            }
            Mesh.GetMaterials().push_back(Slot);
        }
        return true;
    }

    int32 DefaultSlot(USkeletalMesh& Mesh)
    {
        // Made on first need and then shared by all primitives without a valid material. It
        // follows the file's own slots, so with three materials in the file it is slot 3.
        if (DefaultSlotIndex < 0)
        {
            DefaultSlotIndex = static_cast<int32>(Mesh.GetMaterials().size());
            Mesh.GetMaterials().push_back({nullptr, FName("Default")});
        }
        return DefaultSlotIndex;
    }

    // Gathers the primitives of every node that uses skin 0 into the LOD its name gives, then adds
    // the LODs in rising order. The mesh node's own transform is not applied: skinned vertices are
    // placed by their joints.
    bool BuildLods(USkeletalMesh& Mesh)
    {
        std::map<int32, FSkeletalMeshLODRenderData> Lods;
        for (size_t NodeIndex = 0; NodeIndex < Model.nodes.size(); ++NodeIndex)
        {
            const tinygltf::Node& Node = Model.nodes[NodeIndex];
            if (Node.mesh < 0 || Node.skin != 0)
            {
                continue;
            }
            if (Node.mesh >= int(Model.meshes.size()))
            {
                Error = "node refers to a missing mesh";
                return false;
            }
            // Nodes with the same LOD number share one entry, so their primitives become further
            // sections of that LOD.
            FSkeletalMeshLODRenderData& Lod = Lods[FGltfHelpers::LodOf(Node.name)];
            for (const tinygltf::Primitive& Primitive : Model.meshes[size_t(Node.mesh)].primitives)
            {
                // A mode of -1 is taken as triangles as well; points, lines, strips and fans are
                // passed over without an error.
                if ((Primitive.mode == TINYGLTF_MODE_TRIANGLES || Primitive.mode == -1) &&
                    !AddPrimitive(Mesh, Primitive, Lod))
                {
                    return false;
                }
            }
        }
        int32 Expected = 0;
        for (auto& [Index, Lod] : Lods)
        {
            // The map is sorted, so any gap shows as a mismatch. With LODs 0 and 2, the second
            // pass finds 2 where 1 is expected and reports LOD 1, as Expected has already moved on
            // to 2.
            if (Index != Expected++)
            {
                Error = "LOD " + std::to_string(Expected - 1) + " is missing";
                return false;
            }
            if (!Mesh.AddLOD(std::move(Lod)))
            {
                Error = "LOD " + std::to_string(Index) + " is inconsistent";
                return false;
            }
        }
        // With Expected at 0 no LOD was added, so the test stops before touching the render data.
        // LOD 0 may also exist but be empty, when its primitives were all passed over.
        if (Expected == 0 || Mesh.GetResourceForRendering()->LODRenderData[0].Positions.empty())
        {
            Error = "no skinned triangle mesh";
            return false;
        }
        return true;
    }

    // Appends one primitive to the LOD as a section: reads and checks its attributes, bakes the
    // node pose into the vertices, converts them to engine axes and adds the triangles. Vertices
    // and indices of earlier primitives stay as they are.
    bool AddPrimitive(USkeletalMesh& Mesh, const tinygltf::Primitive& Primitive,
                      FSkeletalMeshLODRenderData& Lod)
    {
        const auto Attribute = [&Primitive](const char* Name)
        {
            const auto It = Primitive.attributes.find(Name);
            return It == Primitive.attributes.end() ? -1 : It->second;
        };
        const int32 PositionAccessor = Attribute("POSITION");
        const int32 JointsAccessor = Attribute("JOINTS_0");
        const int32 WeightsAccessor = Attribute("WEIGHTS_0");
        // A primitive without positions has nothing to draw and is skipped, not treated as a
        // failure.
        if (PositionAccessor < 0)
        {
            return true;
        }
        std::vector<double> Positions, Normals, Weights;
        std::vector<uint32> Joints, Indices;
        if (!Reader.ReadFloats(PositionAccessor, TINYGLTF_TYPE_VEC3, 3, Positions))
        {
            return false;
        }
        const size_t NumVertices = Positions.size() / 3;
        if (Attribute("NORMAL") >= 0 &&
            !Reader.ReadFloats(Attribute("NORMAL"), TINYGLTF_TYPE_VEC3, 3, Normals))
        {
            return false;
        }
        if (JointsAccessor < 0 || WeightsAccessor < 0 ||
            !Reader.ReadUInts(JointsAccessor, TINYGLTF_TYPE_VEC4, 4, Joints) ||
            !Reader.ReadFloats(WeightsAccessor, TINYGLTF_TYPE_VEC4, 4, Weights))
        {
            // The reader may have written a more exact message already, which is kept.
            if (Error.empty())
            {
                Error = "a skinned primitive without JOINTS_0 and WEIGHTS_0";
            }
            return false;
        }
        // Each of these counts has to match the positions, because the vertex loop indexes all the
        // arrays by the same V.
        if (Joints.size() != NumVertices * 4 || Weights.size() != NumVertices * 4 ||
            (!Normals.empty() && Normals.size() != NumVertices * 3))
        {
            Error = "vertex attributes of different lengths";
            return false;
        }
        if (Primitive.indices >= 0)
        {
            if (!Reader.ReadUInts(Primitive.indices, TINYGLTF_TYPE_SCALAR, 1, Indices))
            {
                return false;
            }
        }
        else
        {
            for (uint32 I = 0; I < NumVertices; ++I)
            {
                Indices.push_back(I);
            }
        }
        const int32 Slot = Primitive.material >= 0 && Primitive.material < int(Model.materials.size())
                               ? Primitive.material
                               : DefaultSlot(Mesh);

        FSkelMeshRenderSection Section;
        Section.MaterialIndex = Slot;
        // Both starts are taken before anything is appended, so they mark where this section
        // begins in the LOD's shared arrays.
        Section.BaseIndex = uint32(Lod.Indices.size());
        Section.BaseVertexIndex = uint32(Lod.Positions.size());
        Section.NumVertices = uint32(NumVertices);
        const uint32 Base = Section.BaseVertexIndex;
        for (size_t V = 0; V < NumVertices; ++V)
        {
            FSkinWeightInfo Influence;
            // Starts as all zeros, not as the identity, because the weighted joint matrices are
            // summed into it.
            FMat4 Skinning{};
            double WeightSum = 0.0;
            for (int32 K = 0; K < 4; ++K)
            {
                const uint32 Joint = Joints[V * 4 + size_t(K)];
                const double Weight = FMath::Max(0.0, Weights[V * 4 + size_t(K)]);
                // Skipped before the joint is checked, so an unused influence may hold any joint
                // number. Negative weights have been raised to 0 and count as unused too.
                if (Weight <= 0.0)
                {
                    continue;
                }
                if (Joint >= JointToBone.size())
                {
                    Error = "a vertex is bound to a joint the skin does not have";
                    return false;
                }
                // Vertices name joints by their place in the skin, while the mesh wants bone
                // indices. SkinMatrices below is indexed by joint, so it takes the number from the
                // file.
                Influence.InfluenceBones[size_t(K)] = uint16(JointToBone[Joint]);
                Influence.InfluenceWeights[size_t(K)] = float(Weight);
                for (size_t E = 0; E < 16; ++E)
                {
                    Skinning[E] += Weight * SkinMatrices[Joint][E];
                }
                WeightSum += Weight;
            }
            if (WeightSum <= 1.e-9)
            {
                // An unweighted vertex follows the root.
                Influence = FSkinWeightInfo();
                Influence.InfluenceWeights[0] = 1.f;
                Skinning = FGltfHelpers::Identity;
            }
            else
            {
                for (float& W : Influence.InfluenceWeights)
                {
                    // Makes the weights add up to 1: 0.5 and 0.3 have the sum 0.8 and become 0.625
                    // and 0.375. The blended matrix is divided by the same sum, or the vertex
                    // would be pulled towards the origin.
                    W = float(W / WeightSum);
                }
                for (double& E : Skinning)
                {
                    E /= WeightSum;
                }
            }
            const FVector P = TransformPoint(
                Skinning, FVector(Positions[V * 3], Positions[V * 3 + 1], Positions[V * 3 + 2]));
            Lod.Positions.push_back(FVector3f(ToEngineAxes(P.X, P.Y, P.Z) * 100.0));
            // Without normals in the file each vertex gets glTF's up axis, which becomes engine Z.
            FVector N(0.0, 1.0, 0.0);
            if (!Normals.empty())
            {
                N = TransformDirection(Skinning,
                                       FVector(Normals[V * 3], Normals[V * 3 + 1], Normals[V * 3 + 2]));
            }
            // Skinning can change the length of a normal, so it is brought back to unit length.
            Lod.Normals.push_back(FVector3f(ToEngineAxes(N.X, N.Y, N.Z).GetSafeNormal()));
            Lod.SkinWeights.push_back(Influence);
        }
        // Takes whole triangles only: of seven indices the last is dropped, which keeps the LOD's
        // index count a multiple of 3, as AddLOD requires.
        for (size_t I = 0; I + 2 < Indices.size(); I += 3)
        {
            // Compared with this primitive's own vertex count before Base is added; later, a bad
            // index could land on another primitive's vertex and pass unnoticed.
            if (Indices[I] >= NumVertices || Indices[I + 1] >= NumVertices || Indices[I + 2] >= NumVertices)
            {
                Error = "index past the vertices";
                return false;
            }
            // Swaps the last two corners because the axis change mirrors the mesh, and shifts them
            // to the LOD's numbering: with Base 100 the triangle 0, 1, 2 is stored as 100, 102,
            // 101.
            Lod.Indices.insert(Lod.Indices.end(),
                               {Base + Indices[I], Base + Indices[I + 2], Base + Indices[I + 1]});
        }
        Section.NumTriangles = uint32((Lod.Indices.size() - Section.BaseIndex) / 3);
        Lod.RenderSections.push_back(Section);
        return true;
    }

    const tinygltf::Model& Model;
    FString& Error;
    FAccessorReader Reader;
    // Indexed by node: the parent node, or -1 for a root.
    std::vector<int32> Parents;
    // Indexed by node: node to scene, in glTF axes and metres.
    std::vector<FMat4> Worlds;
    // From a node index to the place of that node in the skin's joint list.
    std::map<int32, int32> JointOfNode;
    std::vector<int32> JointToBone;
    // Indexed by joint, not by bone.
    std::vector<FMat4> SkinMatrices;
    int32 DefaultSlotIndex = -1;
};
} // namespace

USkeletalMesh* FSkeletalMeshLoader::LoadFromFile(FStringView FilePath, FName MeshName, FString& OutError)
{
    const FString Path(FilePath);
    tinygltf::Model Model;
    if (!FGltfHelpers::LoadModel(Path, Model, OutError))
    {
        return nullptr;
    }
    // AddPrimitive takes a non-empty error as one the reader has written, so text left from before
    // would hide its own message.
    OutError.clear();
    FSkinImport Import(Model, OutError);
    USkeletalMesh* Mesh = Import.Run(MeshName);
    if (!Mesh)
    {
        // Only errors of the import itself get the path put in front here; a failed LoadModel
        // returns above with the message it wrote.
        OutError = Path + ": " + OutError;
    }
    return Mesh;
}
