#pragma once

// The render data of a static mesh: one set of vertex and index buffers per level of detail, LOD 0
// the most detailed. Positions are in centimetres in the mesh's frame.

#include "CoreMinimal.h"

#include <vector>

// A unit vector packed into signed 8-bit components (value / 127).
struct FPackedNormal
{
    int8 X = 0;
    int8 Y = 0;
    int8 Z = 0;
    int8 W = 0;
};

// A unit vector packed into signed 16-bit components (value / 32767).
struct FPackedRGBA16N
{
    int16 X = 0;
    int16 Y = 0;
    int16 Z = 0;
    int16 W = 0;
};

// The two stored tangents of one vertex; TangentZ is the normal.
template <typename TPacked> struct TStaticMeshVertexTangentDatum
{
    TPacked TangentX;
    TPacked TangentZ;
};

class FPositionVertexBuffer
{
public:
    uint32 GetNumVertices() const { return static_cast<uint32>(Positions.size()); }
    const FVector3f& VertexPosition(uint32 Index) const { return Positions[Index]; }
    FVector3f& VertexPosition(uint32 Index) { return Positions[Index]; }
    // Null when empty.
    const void* GetVertexData() const { return Positions.empty() ? nullptr : Positions.data(); }
    void Init(std::vector<FVector3f> InPositions) { Positions = std::move(InPositions); }

private:
    std::vector<FVector3f> Positions;
};

// Per-vertex tangents, packed in 8-bit components unless the mesh uses high-precision tangents.
class FStaticMeshVertexBuffer
{
public:
    uint32 GetNumVertices() const { return NumVertices; }
    bool GetUseHighPrecisionTangentBasis() const { return bHighPrecision; }
    // The packed data: NumVertices entries of TStaticMeshVertexTangentDatum<FPackedRGBA16N> (high
    // precision) or TStaticMeshVertexTangentDatum<FPackedNormal>. Null when empty.
    const void* GetTangentData() const;
    // Decoded (X, Y, Z, W).
    FVector4f VertexTangentX(uint32 Index) const;
    FVector4f VertexTangentZ(uint32 Index) const;

    // Packs unit normals (and tangents built from them).
    void Init(const std::vector<FVector3f>& Normals, bool bUseHighPrecision);

private:
    uint32 NumVertices = 0;
    bool bHighPrecision = false;
    std::vector<TStaticMeshVertexTangentDatum<FPackedNormal>> LowPrecision;
    std::vector<TStaticMeshVertexTangentDatum<FPackedRGBA16N>> HighPrecision;
};

struct FStaticMeshVertexBuffers
{
    FPositionVertexBuffer PositionVertexBuffer;
    FStaticMeshVertexBuffer StaticMeshVertexBuffer;
};

class FRawStaticIndexBuffer
{
public:
    int32 GetNumIndices() const { return static_cast<int32>(Indices.size()); }
    uint32 GetIndex(int32 At) const { return Indices[static_cast<size_t>(At)]; }
    // Copies the whole buffer.
    void GetCopy(std::vector<uint32>& OutIndices) const { OutIndices = Indices; }
    const std::vector<uint32>& GetIndices() const { return Indices; }
    void SetIndices(std::vector<uint32> InIndices) { Indices = std::move(InIndices); }

private:
    std::vector<uint32> Indices;
};

// A range of triangles drawn with one material.
struct FStaticMeshSection
{
    int32 MaterialIndex = 0;
    uint32 FirstIndex = 0;
    uint32 NumTriangles = 0;
    uint32 MinVertexIndex = 0;
    uint32 MaxVertexIndex = 0;
};

struct FStaticMeshLODResources
{
    FStaticMeshVertexBuffers VertexBuffers;
    FRawStaticIndexBuffer IndexBuffer;
    std::vector<FStaticMeshSection> Sections;

    int32 GetNumVertices() const
    {
        return static_cast<int32>(VertexBuffers.PositionVertexBuffer.GetNumVertices());
    }
    int32 GetNumTriangles() const { return IndexBuffer.GetNumIndices() / 3; }
};

struct FStaticMeshRenderData
{
    std::vector<FStaticMeshLODResources> LODResources;
    // Box of LOD 0's positions.
    FBox3f Bounds;
};
