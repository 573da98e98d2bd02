/*
 * Turns plain vertex and index arrays into the render data of a mesh. AddLOD filters the
 * triangles, works out normals where none fit, has the vertex buffer pack a tangent frame per
 * vertex, groups triangles into sections by material and appends the result as the next LOD. The
 * vertex buffer fills one of two packed layouts, and its readers choose by the flag that Init
 * stored, so flag and data must change together. The body setup is independent of all this and is
 * created on first request.
 */
#include "Engine/StaticMesh.h"

#include "PhysicsEngine/BodySetup.h"
#include "UObject/UObjectGlobals.h"

#include <cmath>

IMPLEMENT_CLASS(UStaticMesh, "Engine")
{
    Class.AddProperty("BodySetup", &UStaticMesh::BodySetup);
}

namespace
{
template <typename TComponent> TComponent PackComponent(float Value, float Scale)
{
    return static_cast<TComponent>(std::lround(FMath::Clamp(Value, -1.0f, 1.0f) * Scale));
}

template <typename TPacked, typename TComponent> TPacked Pack(const FVector3f& V, float W, float Scale)
{
    TPacked Result;
    Result.X = PackComponent<TComponent>(V.X, Scale);
    Result.Y = PackComponent<TComponent>(V.Y, Scale);
    Result.Z = PackComponent<TComponent>(V.Z, Scale);
    Result.W = PackComponent<TComponent>(W, Scale);
    return Result;
}

// Undoes Pack only with the same Scale. Rounding stays in the result: 0.5 packed as 64 comes back
// as 64 / 127, about 0.504.
template <typename TPacked> FVector4f Unpack(const TPacked& P, float Scale)
{
    return FVector4f(float(P.X) / Scale, float(P.Y) / Scale, float(P.Z) / Scale, float(P.W) / Scale);
}

// Any unit vector perpendicular to the normal serves as the tangent of a mesh without UVs.
FVector3f PerpendicularTo(const FVector3f& N)
{
    // The cross product shrinks to nothing when the axis is parallel to N, so a normal close to Z
    // uses the X axis instead. For N = (0, 0, 1) this gives (0, -1, 0).
    const FVector3f Axis = FMath::Abs(N.Z) < 0.9f ? FVector3f(0.0f, 0.0f, 1.0f) : FVector3f(1.0f, 0.0f, 0.0f);
    return (Axis ^ N).GetSafeNormal();
}
} // namespace

const void* FStaticMeshVertexBuffer::GetTangentData() const
{
    if (NumVertices == 0)
    {
        return nullptr;
    }
    return bHighPrecision ? static_cast<const void*>(HighPrecision.data())
                          : static_cast<const void*>(LowPrecision.data());
}

// Index is not checked and must be below NumVertices.
FVector4f FStaticMeshVertexBuffer::VertexTangentX(uint32 Index) const
{
    return bHighPrecision ? Unpack(HighPrecision[Index].TangentX, 32767.0f)
                          : Unpack(LowPrecision[Index].TangentX, 127.0f);
}

FVector4f FStaticMeshVertexBuffer::VertexTangentZ(uint32 Index) const
{
    return bHighPrecision ? Unpack(HighPrecision[Index].TangentZ, 32767.0f)
                          : Unpack(LowPrecision[Index].TangentZ, 127.0f);
}

void FStaticMeshVertexBuffer::Init(const std::vector<FVector3f>& Normals, bool bUseHighPrecision)
{
    NumVertices = static_cast<uint32>(Normals.size());
    bHighPrecision = bUseHighPrecision;
    // Both arrays are cleared, so a second Init with the other precision leaves no old data
    // behind.
    LowPrecision.clear();
    HighPrecision.clear();
    for (const FVector3f& Normal : Normals)
    {
        // A normal too short to normalize, such as that of a vertex no triangle uses, becomes
        // straight up, so PerpendicularTo gets a unit vector.
        const FVector3f N = Normal.GetSafeNormal(1.e-8f, FVector3f(0.0f, 0.0f, 1.0f));
        const FVector3f T = PerpendicularTo(N);
        if (bHighPrecision)
        {
            HighPrecision.push_back({Pack<FPackedRGBA16N, int16>(T, 0.0f, 32767.0f),
                                     Pack<FPackedRGBA16N, int16>(N, 1.0f, 32767.0f)});
        }
        else
        {
            LowPrecision.push_back(
                {Pack<FPackedNormal, int8>(T, 0.0f, 127.0f), Pack<FPackedNormal, int8>(N, 1.0f, 127.0f)});
        }
    }
}

UStaticMesh::UStaticMesh() = default;

UStaticMesh::~UStaticMesh() = default;

UBodySetup* UStaticMesh::GetOrCreateBodySetup()
{
    if (!BodySetup)
    {
        BodySetup = NewObject<UBodySetup>(this, "BodySetup");
    }
    return BodySetup;
}

void UStaticMesh::AddLOD(std::vector<FVector3f> Positions, std::vector<FVector3f> Normals,
                         std::vector<uint32> Indices, bool bUseHighPrecisionTangents,
                         const std::vector<int32>& TriangleMaterials)
{
    if (!RenderData)
    {
        RenderData = std::make_unique<FStaticMeshRenderData>();
    }
    const uint32 NumVertices = static_cast<uint32>(Positions.size());
    std::vector<uint32> Kept;
    std::vector<int32> KeptMaterials;
    Kept.reserve(Indices.size());
    // One or two indices left over at the end are ignored: 7 indices give two triangles.
    for (size_t I = 0; I + 2 < Indices.size(); I += 3)
    {
        if (Indices[I] < NumVertices && Indices[I + 1] < NumVertices && Indices[I + 2] < NumVertices)
        {
            Kept.insert(Kept.end(), {Indices[I], Indices[I + 1], Indices[I + 2]});
            // I / 3 is the triangle's number in the input, so materials stay matched even after
            // earlier triangles were dropped. A missing or negative entry becomes material 0.
            KeptMaterials.push_back(I / 3 < TriangleMaterials.size() ? FMath::Max(0, TriangleMaterials[I / 3])
                                                                     : 0);
        }
    }
    if (Normals.size() != Positions.size())
    {
        // Area-weighted face normals, summed per vertex.
        Normals.assign(Positions.size(), FVector3f());
        for (size_t I = 0; I + 2 < Kept.size(); I += 3)
        {
            const FVector3f& A = Positions[Kept[I]];
            // The cross product is left at its full length, twice the triangle's area, which is
            // what gives large faces more weight. Init normalizes the sums later.
            const FVector3f Face = (Positions[Kept[I + 1]] - A) ^ (Positions[Kept[I + 2]] - A);
            for (size_t K = 0; K < 3; ++K)
            {
                Normals[Kept[I + K]] += Face;
            }
        }
    }
    FStaticMeshLODResources LOD;
    LOD.VertexBuffers.StaticMeshVertexBuffer.Init(Normals, bUseHighPrecisionTangents);
    FBox3f Box;
    for (const FVector3f& P : Positions)
    {
        // All positions count, including those that no kept triangle uses.
        Box += P;
    }
    for (size_t Triangle = 0; Triangle < KeptMaterials.size(); ++Triangle)
    {
        // A section is a run of neighbouring triangles with one material, and the triangles are
        // not sorted. Materials 0, 0, 1, 0 give three sections, starting at indices 0, 6 and 9.
        if (LOD.Sections.empty() || LOD.Sections.back().MaterialIndex != KeptMaterials[Triangle])
        {
            FStaticMeshSection Section;
            Section.MaterialIndex = KeptMaterials[Triangle];
            Section.FirstIndex = static_cast<uint32>(Triangle * 3);
            // Covers the whole vertex array rather than the highest index used; the test keeps 0 -
            // 1 from wrapping around.
            Section.MaxVertexIndex = NumVertices > 0 ? NumVertices - 1 : 0;
            LOD.Sections.push_back(Section);
        }
        ++LOD.Sections.back().NumTriangles;
    }
    // A LOD without triangles still gets one default section, so Sections is never empty.
    if (LOD.Sections.empty())
    {
        LOD.Sections.push_back(FStaticMeshSection());
    }
    // Positions and Kept are moved away here, so the normals, box and sections have to be finished
    // before this point.
    LOD.VertexBuffers.PositionVertexBuffer.Init(std::move(Positions));
    LOD.IndexBuffer.SetIndices(std::move(Kept));
    // The first LOD alone sets the bounds; later ones do not widen them.
    if (RenderData->LODResources.empty())
    {
        RenderData->Bounds = Box;
    }
    RenderData->LODResources.push_back(std::move(LOD));
}
