/*
 * Builds static meshes, either from a glTF file or as one of four generated basic shapes. For a
 * file, the node tree is walked from the scene's roots, with each node's world matrix passed down.
 * The node's name decides whether its mesh joins a render LOD or becomes a collision shape. Both
 * kinds collect in one import object, and the engine mesh is created from it once the LODs have
 * passed their checks. Failures travel up as false or null with the reason in a shared error
 * string, to which the file path is added near the top.
 */
#include "Engine/StaticMeshLoader.h"

#include "Engine/GltfHelpers.h"
#include "Engine/StaticMesh.h"
#include "Materials/MaterialInterface.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/UObjectGlobals.h"

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
using FMat4 = FGltfMatrix;

// glTF (right-handed, +Y up, +Z forward, metres) to the engine (left-handed, Z up, X forward, Y
// right, centimetres). The mapping is a reflection, so triangle windings are reversed on import.
FVector3f ToEngineAxes(double X, double Y, double Z)
{
    // For example, glTF (1, 2, 3) becomes (3, -1, 2).
    return FVector3f(float(Z), float(-X), float(Y));
}

// The matrix is column-major with the translation in elements 12 to 14. It is applied in glTF
// space, and axes and units change afterwards, so node matrices can be multiplied together
// unconverted. Under the identity, (1, 2, 3) metres comes out as (300, -100, 200) centimetres.
FVector3f TransformPoint(const FMat4& M, const float* P)
{
    const double X = M[0] * P[0] + M[4] * P[1] + M[8] * P[2] + M[12];
    const double Y = M[1] * P[0] + M[5] * P[1] + M[9] * P[2] + M[13];
    const double Z = M[2] * P[0] + M[6] * P[1] + M[10] * P[2] + M[14];
    return ToEngineAxes(X, Y, Z) * 100.0f;
}

// Leaves out the translation, which has no meaning for a direction, and normalises the result so
// that a node's scale does not change its length.
FVector3f TransformDirection(const FMat4& M, const float* D)
{
    const double X = M[0] * D[0] + M[4] * D[1] + M[8] * D[2];
    const double Y = M[1] * D[0] + M[5] * D[1] + M[9] * D[2];
    const double Z = M[2] * D[0] + M[6] * D[1] + M[10] * D[2];
    return ToEngineAxes(X, Y, Z).GetSafeNormal();
}

// Reads an accessor as floats (VEC3) or as indices, with every offset checked against its buffer.
class FAccessorReader
{
public:
    FAccessorReader(const tinygltf::Model& InModel, FString& InError) : Model(InModel), Error(InError) {}

    // Copies element by element with the stride, so interleaved vertex buffers work as well as
    // packed ones. The 12 is the size of three 4-byte floats.
    bool ReadVec3(int32 AccessorIndex, std::vector<std::array<float, 3>>& Out)
    {
        const tinygltf::Accessor* Accessor = nullptr;
        const uint8* Data = nullptr;
        size_t Stride = 0;
        if (!Locate(AccessorIndex, TINYGLTF_TYPE_VEC3, Accessor, Data, Stride, 12))
        {
            return false;
        }
        if (Accessor->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        {
            Error = "vertex data must be float";
            return false;
        }
        Out.resize(Accessor->count);
        for (size_t I = 0; I < Accessor->count; ++I)
        {
            // Copied as bytes because the data in the buffer need not be aligned for float.
            std::memcpy(Out[I].data(), Data + I * Stride, 12);
        }
        return true;
    }

    // Widens 1, 2 or 4 byte indices to 32 bits. The width has to be known before the accessor is
    // located, since Locate takes it as the element size.
    bool ReadIndices(int32 AccessorIndex, std::vector<uint32>& Out)
    {
        const tinygltf::Accessor* Accessor = nullptr;
        const uint8* Data = nullptr;
        size_t Stride = 0;
        size_t Size = 0;
        // The switch reads the accessor directly, so it needs its own range check. An index out of
        // range skips it and goes on to Locate with a Size of 0.
        if (AccessorIndex >= 0 && AccessorIndex < int32(Model.accessors.size()))
        {
            switch (Model.accessors[size_t(AccessorIndex)].componentType)
            {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                Size = 1;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                Size = 2;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                Size = 4;
                break;
            default:
                Error = "indices must be unsigned integers";
                return false;
            }
        }
        if (!Locate(AccessorIndex, TINYGLTF_TYPE_SCALAR, Accessor, Data, Stride, Size))
        {
            return false;
        }
        Out.resize(Accessor->count);
        for (size_t I = 0; I < Accessor->count; ++I)
        {
            Out[I] = FGltfHelpers::ReadUInt(Data + I * Stride, Size);
        }
        return true;
    }

private:
    bool Locate(int32 AccessorIndex, int Type, const tinygltf::Accessor*& OutAccessor, const uint8*& OutData,
                size_t& OutStride, size_t ElementSize)
    {
        return FGltfHelpers::LocateAccessor(Model, AccessorIndex, Type, ElementSize, OutAccessor, OutData,
                                            OutStride, Error);
    }

    // Both are references, so the reader must not outlive the model or the error string it was
    // given.
    const tinygltf::Model& Model;
    FString& Error;
};

// What a node's mesh is turned into: render triangles, or one of the collision shapes.
enum class ENodeRole
{
    Render,
    Box,
    Sphere,
    Capsule,
    Convex,
};

// Only the prefix counts: "UCX_Door" gives a convex hull, while "Door" matches no prefix and is
// rendered.
ENodeRole RoleOf(const FString& NodeName)
{
    if (FStringUtil::StartsWith(NodeName, "UBX_"))
    {
        return ENodeRole::Box;
    }
    if (FStringUtil::StartsWith(NodeName, "USP_"))
    {
        return ENodeRole::Sphere;
    }
    if (FStringUtil::StartsWith(NodeName, "UCP_"))
    {
        return ENodeRole::Capsule;
    }
    if (FStringUtil::StartsWith(NodeName, "UCX_"))
    {
        return ENodeRole::Convex;
    }
    return ENodeRole::Render;
}

// One LOD, gathered from any number of nodes and primitives. Normals stays as long as Positions,
// and TriangleMaterials has one entry for every three Indices; code that appends to one has to
// keep the others in step.
struct FLodData
{
    std::vector<FVector3f> Positions;
    std::vector<FVector3f> Normals;
    std::vector<uint32> Indices;
    // Material slot per triangle.
    std::vector<int32> TriangleMaterials;
    // One primitive without matching normals clears this for the whole LOD, and ImportModel then
    // passes on no normals at all for it.
    bool bHasAllNormals = true;
};

// Deeper node trees than this are taken for broken files.
constexpr int32 MaxNodeDepth = 64;

// The state of one import. VisitNode walks the tree and calls AddMesh for each mesh it meets,
// which fills Lods or, through AddCollision, Geometry. After a false return the contents are
// incomplete and must not be used.
struct FGltfImport
{
    FGltfImport(const tinygltf::Model& InModel, FString& InError) : Model(InModel), Error(InError) {}

    const tinygltf::Model& Model;
    FString& Error;
    // Keyed by LOD number and kept in ascending order, which the gap check in ImportModel relies
    // on. Key -1 is a placeholder for collision nodes and holds no geometry.
    std::map<int32, FLodData> Lods;
    FKAggregateGeom Geometry;
    int32 Depth = 0;
    // Set when a primitive without material is seen in a file that has materials.
    bool bUsesDefaultSlot = false;

    // A primitive's material slot: its glTF material, else (in a file with materials) the "Default"
    // slot after them, else slot 0.
    int32 SlotOf(const tinygltf::Primitive& Primitive)
    {
        if (Primitive.material >= 0 && Primitive.material < int(Model.materials.size()))
        {
            return Primitive.material;
        }
        bUsesDefaultSlot = bUsesDefaultSlot || !Model.materials.empty();
        // With three materials the file uses slots 0 to 2 and this returns 3, the position at
        // which ImportModel appends the "Default" slot when the flag is set.
        return static_cast<int32>(Model.materials.size());
    }

    // A node is taken once: a child listed twice (or under two parents) would otherwise double the
    // walk at every level and hang the game on a small file.
    std::vector<bool> bVisited = std::vector<bool>(Model.nodes.size(), false);

    // Handles a node and then its children, depth first. Parent is the world matrix of the node
    // above, or the identity for a root. False means Error is set and the whole import is to be
    // given up.
    bool VisitNode(int32 NodeIndex, const FMat4& Parent)
    {
        // A root is entered with Depth 0, so 64 levels are accepted and a node on the 65th fails.
        if (NodeIndex < 0 || NodeIndex >= int32(Model.nodes.size()) || Depth >= MaxNodeDepth)
        {
            Error = "bad node hierarchy";
            return false;
        }
        // Meeting a node again is not an error. The transform of the first path that reached it
        // stands.
        if (bVisited[size_t(NodeIndex)])
        {
            return true;
        }
        // Marked before the children are walked, so a node listed among its own descendants ends
        // the recursion there.
        bVisited[size_t(NodeIndex)] = true;
        ++Depth;
        const tinygltf::Node& Node = Model.nodes[size_t(NodeIndex)];
        const FMat4 World = FGltfHelpers::Multiply(Parent, FGltfHelpers::NodeLocalMatrix(Node));
        if (Node.mesh >= 0)
        {
            if (Node.mesh >= int(Model.meshes.size()))
            {
                Error = "node refers to a missing mesh";
                return false;
            }
            // A mesh shared by several nodes is added once for each of them, with that node's
            // transform baked into the vertices.
            if (!AddMesh(Model.meshes[size_t(Node.mesh)], World, Node.name))
            {
                return false;
            }
        }
        for (const int Child : Node.children)
        {
            if (!VisitNode(Child, World))
            {
                return false;
            }
        }
        // The failing returns above skip this, which does no harm because the import ends with
        // them.
        --Depth;
        return true;
    }

    // Render primitives are appended straight to their LOD. Those of a collision node are
    // collected in Points and TriangleIndices first, so that all primitives of the mesh together
    // form one shape.
    bool AddMesh(const tinygltf::Mesh& Mesh, const FMat4& World, const FString& NodeName)
    {
        const ENodeRole Role = RoleOf(NodeName);
        std::vector<FVector3f> Points;
        std::vector<uint32> TriangleIndices;
        FLodData& Lod = Lods[Role == ENodeRole::Render ? FGltfHelpers::LodOf(NodeName) : -1];
        FAccessorReader Reader(Model, Error);
        for (const tinygltf::Primitive& Primitive : Mesh.primitives)
        {
            // A mode of -1 is treated as triangles. Points, lines, strips and fans are passed over
            // without failing the import.
            if (Primitive.mode != TINYGLTF_MODE_TRIANGLES && Primitive.mode != -1)
            {
                continue;
            }
            const auto PositionIt = Primitive.attributes.find("POSITION");
            if (PositionIt == Primitive.attributes.end())
            {
                continue;
            }
            std::vector<std::array<float, 3>> Positions;
            if (!Reader.ReadVec3(PositionIt->second, Positions))
            {
                return false;
            }
            std::vector<std::array<float, 3>> Normals;
            const auto NormalIt = Primitive.attributes.find("NORMAL");
            // Normals are optional, but a NORMAL attribute that is present and cannot be read
            // fails the import.
            if (NormalIt != Primitive.attributes.end() && !Reader.ReadVec3(NormalIt->second, Normals))
            {
                return false;
            }
            std::vector<uint32> Indices;
            if (Primitive.indices >= 0)
            {
                if (!Reader.ReadIndices(Primitive.indices, Indices))
                {
                    return false;
                }
            }
            else
            {
                // Without an index accessor the vertices are taken in order, each three forming a
                // triangle.
                for (uint32 I = 0; I < Positions.size(); ++I)
                {
                    Indices.push_back(I);
                }
            }
            // SlotOf is called for render primitives only; a collision mesh without a material
            // would otherwise add a "Default" slot that nothing draws with.
            const int32 Slot = Role == ENodeRole::Render ? SlotOf(Primitive) : 0;
            std::vector<FVector3f>& Target = Role == ENodeRole::Render ? Lod.Positions : Points;
            std::vector<uint32>& TargetIndices = Role == ENodeRole::Render ? Lod.Indices : TriangleIndices;
            // Indices count from the primitive's own first vertex, so they are shifted past the
            // vertices already there. With 24 present, index 2 becomes 26.
            const uint32 Base = static_cast<uint32>(Target.size());
            for (const auto& P : Positions)
            {
                Target.push_back(TransformPoint(World, P.data()));
            }
            if (Role == ENodeRole::Render)
            {
                if (Normals.size() == Positions.size())
                {
                    for (const auto& N : Normals)
                    {
                        Lod.Normals.push_back(TransformDirection(World, N.data()));
                    }
                }
                else
                {
                    Lod.bHasAllNormals = false;
                    // The padding keeps Normals level with Positions for primitives that follow.
                    // Its values are not used, as the cleared flag drops the LOD's normals.
                    Lod.Normals.resize(Lod.Positions.size());
                }
            }
            for (size_t I = 0; I + 2 < Indices.size(); I += 3)
            {
                // Checked against this primitive's own vertex count, before Base is added. A check
                // against Target would let a bad index reach another primitive's vertices.
                if (Indices[I] >= Positions.size() || Indices[I + 1] >= Positions.size() ||
                    Indices[I + 2] >= Positions.size())
                {
                    Error = "index past the vertices";
                    return false;
                }
                // Swapping the last two corners reverses the winding, as the mirrored axes
                // require. With Base 10, the triangle 0, 1, 2 is stored as 10, 12, 11.
                TargetIndices.insert(TargetIndices.end(),
                                     {Base + Indices[I], Base + Indices[I + 2], Base + Indices[I + 1]});
                if (Role == ENodeRole::Render)
                {
                    Lod.TriangleMaterials.push_back(Slot);
                }
            }
        }
        if (Role != ENodeRole::Render)
        {
            AddCollision(Role, Points, TriangleIndices);
        }
        return true;
    }

    // Expects points already in engine space and centimetres. Box, sphere and capsule are fitted
    // to the axis-aligned bounds of those points, with no rotation set; the convex shape takes the
    // points themselves. A mesh without points adds no shape.
    void AddCollision(ENodeRole Role, const std::vector<FVector3f>& Points,
                      const std::vector<uint32>& Indices)
    {
        if (Points.empty())
        {
            return;
        }
        FBox3f Box;
        for (const FVector3f& P : Points)
        {
            Box += P;
        }
        const FVector3f Size = Box.GetSize();
        const FVector Center(Box.GetCenter());
        switch (Role)
        {
        case ENodeRole::Box:
        {
            FKBoxElem Elem(Size.X, Size.Y, Size.Z);
            Elem.Center = Center;
            Geometry.BoxElems.push_back(Elem);
            break;
        }
        case ENodeRole::Sphere:
        {
            // Half the largest extent: bounds of 80 x 100 x 60 give a radius of 50.
            FKSphereElem Elem(0.5f * FMath::Max(Size.X, FMath::Max(Size.Y, Size.Z)));
            Elem.Center = Center;
            Geometry.SphereElems.push_back(Elem);
            break;
        }
        case ENodeRole::Capsule:
        {
            // The capsule stands along Z, and its length leaves out the two round caps. Bounds of
            // 60 x 60 x 200 give radius 30 and length 140. Where the height is less than the
            // diameter, the length is held at 0 and not allowed to go negative.
            const float Radius = 0.5f * FMath::Max(Size.X, Size.Y);
            FKSphylElem Elem(Radius, FMath::Max(0.0f, Size.Z - 2.0f * Radius));
            Elem.Center = Center;
            Geometry.SphylElems.push_back(Elem);
            break;
        }
        case ENodeRole::Convex:
        {
            FKConvexElem Elem;
            for (const FVector3f& P : Points)
            {
                Elem.VertexData.emplace_back(P);
            }
            // These indices already had their winding reversed in AddMesh and are copied as they
            // are.
            for (const uint32 I : Indices)
            {
                Elem.IndexData.push_back(static_cast<int32>(I));
            }
            Geometry.ConvexElems.push_back(std::move(Elem));
            break;
        }
        // AddMesh does not call this for render nodes; the case is there so that the switch covers
        // the whole enum.
        case ENodeRole::Render:
            break;
        }
    }
};

// Looks up the enumerator named by the "CollisionTraceFlag" string in the extras. When the entry
// is absent, not a string or not a known name, it returns false and leaves OutFlag unchanged.
bool ReadTraceFlag(const tinygltf::Value& Extras, ECollisionTraceFlag& OutFlag)
{
    if (!Extras.IsObject() || !Extras.Has("CollisionTraceFlag") ||
        !Extras.Get("CollisionTraceFlag").IsString())
    {
        return false;
    }
    int64 Value = 0;
    if (!StaticEnum<ECollisionTraceFlag>()->TryGetValueByName(
            Extras.Get("CollisionTraceFlag").Get<std::string>(), Value))
    {
        return false;
    }
    OutFlag = static_cast<ECollisionTraceFlag>(Value);
    return true;
}

// Declared ahead of its definition so that LoadFromFile can call it inside the try block.
UStaticMesh* ImportModel(const tinygltf::Model& Model, const FString& Path, FName MeshName,
                         FString& OutError);
} // namespace

UStaticMesh* FStaticMeshLoader::LoadFromFile(FStringView FilePath, FName MeshName, FString& OutError)
{
    const FString Path(FilePath);
    tinygltf::Model Model;
    if (!FGltfHelpers::LoadModel(Path, Model, OutError))
    {
        return nullptr;
    }

    // The import sizes its arrays from the file; should one still be more than memory holds, the file
    // is refused rather than the exception ending the game.
    try
    {
        return ImportModel(Model, Path, MeshName, OutError);
    }
    catch (const std::exception& Exception)
    {
        OutError = Path + ": cannot be imported: " + Exception.what();
        return nullptr;
    }
}

namespace
{
// Walks the nodes, checks the LODs and only then creates the mesh, so a file refused by these
// checks leaves no half-built object behind.
UStaticMesh* ImportModel(const tinygltf::Model& Model, const FString& Path, FName MeshName, FString& OutError)
{
    // The import writes its messages straight into OutError, which is why a failed walk only needs
    // the path put in front.
    FGltfImport Import(Model, OutError);
    std::vector<int> Roots;
    const int SceneIndex = Model.defaultScene >= 0 ? Model.defaultScene : 0;
    if (SceneIndex < int(Model.scenes.size()))
    {
        Roots = Model.scenes[size_t(SceneIndex)].nodes;
    }
    else
    {
        for (int I = 0; I < int(Model.nodes.size()); ++I)
        {
            Roots.push_back(I);
        }
    }
    for (const int Root : Roots)
    {
        if (!Import.VisitNode(Root, FGltfHelpers::Identity))
        {
            OutError = Path + ": " + OutError;
            return nullptr;
        }
    }
    // LODs must run 0, 1, 2 ... without gaps.
    int32 Expected = 0;
    // Expected moves on even when the comparison fails, so the message subtracts one. With LODs 0
    // and 2, the second finds Expected at 1, raises it to 2 and reports LOD 1 as missing.
    for (const auto& [Lod, Data] : Import.Lods)
    {
        if (Lod < 0)
        {
            continue;
        }
        if (Lod != Expected++)
        {
            OutError = Path + ": LOD " + std::to_string(Expected - 1) + " is missing";
            return nullptr;
        }
    }
    // Expected is tested first, so LOD 0 is known to exist when it is looked up; operator[] would
    // otherwise insert an empty one.
    if (Expected == 0 || Import.Lods[0].Positions.empty())
    {
        OutError = Path + ": no triangle mesh to render";
        return nullptr;
    }

    UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, MeshName);
    // The arrays are moved out, so Import.Lods must not be read for geometry after this loop.
    for (auto& [Lod, Data] : Import.Lods)
    {
        if (Lod >= 0)
        {
            Mesh->AddLOD(std::move(Data.Positions),
                         Data.bHasAllNormals ? std::move(Data.Normals) : std::vector<FVector3f>{},
                         std::move(Data.Indices), false, Data.TriangleMaterials);
        }
    }
    // One slot is added per glTF material, in file order, even where no engine material is named.
    // TriangleMaterials holds these positions, so skipping an entry would shift the materials of
    // later slots.
    for (size_t I = 0; I < Model.materials.size(); ++I)
    {
        const tinygltf::Material& Source = Model.materials[I];
        FStaticMaterial Slot;
        Slot.MaterialSlotName = FName(Source.name.empty() ? "Material_" + std::to_string(I) : Source.name);
        if (Source.extras.IsObject() && Source.extras.Has("Material") &&
            Source.extras.Get("Material").IsString())
        {
            Slot.MaterialInterface =
                LoadObject<UMaterialInterface>(nullptr, Source.extras.Get("Material").Get<std::string>());
        }
        Mesh->GetStaticMaterials().push_back(Slot);
    }
    // Has to follow the loop above, because SlotOf numbered this slot directly after the last
    // material.
    if (Import.bUsesDefaultSlot)
    {
        Mesh->GetStaticMaterials().push_back({nullptr, FName("Default")});
    }
    UBodySetup* BodySetup = Mesh->GetOrCreateBodySetup();
    BodySetup->AggGeom = std::move(Import.Geometry);
    ECollisionTraceFlag Flag = CTF_UseDefault;
    // The scene's extras take precedence and the first node's are read only if those give no flag.
    // With neither, the body setup keeps the flag it has.
    if ((SceneIndex < int(Model.scenes.size()) &&
         ReadTraceFlag(Model.scenes[size_t(SceneIndex)].extras, Flag)) ||
        (!Model.nodes.empty() && ReadTraceFlag(Model.nodes[0].extras, Flag)))
    {
        BodySetup->CollisionTraceFlag = Flag;
    }
    return Mesh;
}

// Adds a quad with corners C + (-U-V), (U-V), (U+V), (-U+V); U x V points out of the face.
void AddQuad(std::vector<FVector3f>& P, std::vector<FVector3f>& N, std::vector<uint32>& I, const FVector3f& C,
             const FVector3f& U, const FVector3f& V)
{
    // U and V are half edges, so vectors of length 50 make a quad 100 across.
    const FVector3f Normal = (U ^ V).GetSafeNormal();
    const uint32 Base = static_cast<uint32>(P.size());
    for (const FVector3f& Corner : {C - U - V, C + U - V, C + U + V, C - U + V})
    {
        // Each quad gets four vertices of its own, so that faces meeting at an edge keep separate
        // normals and the edge looks sharp.
        P.push_back(Corner);
        N.push_back(Normal);
    }
    I.insert(I.end(), {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3});
}

// A cube of side 100 around the origin, with 24 vertices and 12 triangles.
UStaticMesh* MakeCube()
{
    std::vector<FVector3f> P, N;
    std::vector<uint32> I;
    const FVector3f X(50, 0, 0), Y(0, 50, 0), Z(0, 0, 50);
    // The order of the two edge vectors picks the side a face looks to: X cross Y is +Z, so the
    // opposite face passes Y before X.
    AddQuad(P, N, I, Z, X, Y);
    AddQuad(P, N, I, -Z, Y, X);
    AddQuad(P, N, I, X, Y, Z);
    AddQuad(P, N, I, -X, Z, Y);
    AddQuad(P, N, I, Y, Z, X);
    AddQuad(P, N, I, -Y, X, Z);
    UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, "Cube");
    Mesh->AddLOD(std::move(P), std::move(N), std::move(I));
    Mesh->GetOrCreateBodySetup()->AggGeom.BoxElems.push_back(FKBoxElem(100.0f, 100.0f, 100.0f));
    return Mesh;
}

// A sphere of radius 50 made of 13 rows of 25 vertices, from the +Z pole to the -Z pole.
UStaticMesh* MakeSphere()
{
    constexpr int32 Segments = 24;
    constexpr int32 Rings = 12;
    std::vector<FVector3f> P, N;
    std::vector<uint32> I;
    for (int32 Ring = 0; Ring <= Rings; ++Ring)
    {
        const float Theta = UE_PI * float(Ring) / float(Rings);
        // Runs one past the last segment, so the first column is repeated at the seam and the
        // index arithmetic below needs no wrap-around.
        for (int32 Segment = 0; Segment <= Segments; ++Segment)
        {
            const float Phi = UE_TWO_PI * float(Segment) / float(Segments);
            const FVector3f Dir(std::sin(Theta) * std::cos(Phi), std::sin(Theta) * std::sin(Phi),
                                std::cos(Theta));
            P.push_back(Dir * 50.0f);
            N.push_back(Dir);
        }
    }
    for (int32 Ring = 0; Ring < Rings; ++Ring)
    {
        for (int32 Segment = 0; Segment < Segments; ++Segment)
        {
            // A row holds 25 vertices: ring 1, segment 2 gives A 27, B 28, C 52 and D 53. At the
            // poles one row falls together in a point, so one of the two triangles there has
            // practically no area.
            const uint32 A = uint32(Ring * (Segments + 1) + Segment), B = A + 1;
            const uint32 C = A + uint32(Segments + 1), D = C + 1;
            // Outward: from the upper ring (A, B) down to the lower (C, D), turning toward +Phi.
            I.insert(I.end(), {A, C, B, B, C, D});
        }
    }
    UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, "Sphere");
    Mesh->AddLOD(std::move(P), std::move(N), std::move(I));
    Mesh->GetOrCreateBodySetup()->AggGeom.SphereElems.push_back(FKSphereElem(50.0f));
    return Mesh;
}

// A 16-sided cylinder of radius 50 and height 100 around the origin. The render mesh and the
// convex hull are built side by side, as the hull shares its corners between faces and the render
// mesh does not.
UStaticMesh* MakeCylinder()
{
    constexpr int32 Sides = 16;
    std::vector<FVector3f> P, N;
    std::vector<uint32> I;
    FKConvexElem Hull;
    for (int32 Side = 0; Side < Sides; ++Side)
    {
        const float A0 = UE_TWO_PI * float(Side) / float(Sides);
        const float A1 = UE_TWO_PI * float(Side + 1) / float(Sides);
        const FVector3f D0(std::cos(A0), std::sin(A0), 0.0f), D1(std::cos(A1), std::sin(A1), 0.0f);
        const uint32 Base = static_cast<uint32>(P.size());
        for (const FVector3f& V : {D0 * 50.0f - FVector3f(0, 0, 50), D1 * 50.0f - FVector3f(0, 0, 50),
                                   D1 * 50.0f + FVector3f(0, 0, 50), D0 * 50.0f + FVector3f(0, 0, 50)})
        {
            P.push_back(V);
        }
        // The normals point outward from the axis at each corner, not along the flat face, so the
        // side is shaded as round.
        N.insert(N.end(), {D0, D1, D1, D0});
        I.insert(I.end(), {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3});
        // Leaves the hull's bottom corner of each side at index 2 * Side and the top one at 2 *
        // Side + 1. The face lists further down depend on this order.
        Hull.VertexData.emplace_back(double(D0.X) * 50.0, double(D0.Y) * 50.0, -50.0);
        Hull.VertexData.emplace_back(double(D0.X) * 50.0, double(D0.Y) * 50.0, 50.0);
    }
    // The caps repeat the rim vertices because their normals point along Z, while those of the
    // side point outward.
    for (const float Z : {50.0f, -50.0f})
    {
        const uint32 Center = static_cast<uint32>(P.size());
        const FVector3f Normal(0, 0, Z > 0 ? 1.0f : -1.0f);
        P.push_back(FVector3f(0, 0, Z));
        N.push_back(Normal);
        for (int32 Side = 0; Side < Sides; ++Side)
        {
            const float A = UE_TWO_PI * float(Side) / float(Sides);
            P.push_back(FVector3f(std::cos(A) * 50.0f, std::sin(A) * 50.0f, Z));
            N.push_back(Normal);
        }
        for (int32 Side = 0; Side < Sides; ++Side)
        {
            const uint32 A = Center + 1 + uint32(Side), B = Center + 1 + uint32((Side + 1) % Sides);
            // The bottom cap is wound the other way round so that it faces down.
            if (Z > 0)
            {
                I.insert(I.end(), {Center, A, B});
            }
            else
            {
                I.insert(I.end(), {Center, B, A});
            }
        }
    }
    // Hull faces as triangles: sides (two per quad) and the two caps as fans.
    for (int32 Side = 0; Side < Sides; ++Side)
    {
        // The remainder closes the ring: side 15 joins corners 30 and 31 to 0 and 1.
        const int32 B0 = 2 * Side, T0 = B0 + 1, B1 = 2 * ((Side + 1) % Sides), T1 = B1 + 1;
        Hull.IndexData.insert(Hull.IndexData.end(), {B0, B1, T1, B0, T1, T0});
    }
    // Each cap is a fan of 14 triangles from the corner of side 0. The first ones are 1, 3, 5 on
    // top and 0, 4, 2 below, wound in opposite directions to face outward.
    for (int32 Side = 1; Side + 1 < Sides; ++Side)
    {
        Hull.IndexData.insert(Hull.IndexData.end(), {1, 2 * Side + 1, 2 * (Side + 1) + 1});
        Hull.IndexData.insert(Hull.IndexData.end(), {0, 2 * (Side + 1), 2 * Side});
    }
    UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, "Cylinder");
    Mesh->AddLOD(std::move(P), std::move(N), std::move(I));
    Mesh->GetOrCreateBodySetup()->AggGeom.ConvexElems.push_back(std::move(Hull));
    return Mesh;
}

// A single quad of 100 x 100 at height 0, facing +Z.
UStaticMesh* MakePlane()
{
    std::vector<FVector3f> P, N;
    std::vector<uint32> I;
    AddQuad(P, N, I, FVector3f(), FVector3f(50, 0, 0), FVector3f(0, 50, 0));
    UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, "Plane");
    Mesh->AddLOD(std::move(P), std::move(N), std::move(I));
    // No simple shape is added, so the triangles themselves have to serve for collision.
    Mesh->GetOrCreateBodySetup()->CollisionTraceFlag = CTF_UseComplexAsSimple;
    return Mesh;
}
} // namespace

// Matches the name without regard to case and returns null for an unknown one, so callers have to
// check the result.
UStaticMesh* FStaticMeshLoader::CreateBasicShape(FStringView ShapeName)
{
    if (FStringUtil::EqualsIgnoreCase(ShapeName, "Cube"))
    {
        return MakeCube();
    }
    if (FStringUtil::EqualsIgnoreCase(ShapeName, "Sphere"))
    {
        return MakeSphere();
    }
    if (FStringUtil::EqualsIgnoreCase(ShapeName, "Cylinder"))
    {
        return MakeCylinder();
    }
    if (FStringUtil::EqualsIgnoreCase(ShapeName, "Plane"))
    {
        return MakePlane();
    }
    return nullptr;
}
