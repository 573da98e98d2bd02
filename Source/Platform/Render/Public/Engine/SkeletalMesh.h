#pragma once

// A skinned mesh asset: a reference skeleton, material slots and one set of render data per level
// of detail (LOD 0 the most detailed). Vertices are stored in the reference pose, in centimetres in
// the mesh's frame, each bound to up to four bones.
//
// Skinned meshes come from glTF 2.0 files (SkeletalMeshLoader.h).

#include "CoreMinimal.h"
#include "Engine/ReferenceSkeleton.h"
#include "Math/BoxSphereBounds.h"
#include "UObject/Object.h"

#include <array>
#include <memory>
#include <vector>

class UMaterialInterface;

// A range of triangles drawn with one material slot.
struct FSkelMeshRenderSection
{
    int32 MaterialIndex = 0;
    // First index of the section in the LOD's index buffer.
    uint32 BaseIndex = 0;
    uint32 NumTriangles = 0;
    uint32 BaseVertexIndex = 0;
    uint32 NumVertices = 0;
};

// Up to four bones per vertex; weights add up to 1 (unused influences have weight 0).
struct FSkinWeightInfo
{
    std::array<uint16, 4> InfluenceBones{};
    std::array<float, 4> InfluenceWeights{};
};

struct FSkeletalMeshLODRenderData
{
    std::vector<FSkelMeshRenderSection> RenderSections;
    std::vector<FVector3f> Positions;
    std::vector<FVector3f> Normals;
    std::vector<FSkinWeightInfo> SkinWeights;
    std::vector<uint32> Indices;

    int32 GetNumVertices() const { return static_cast<int32>(Positions.size()); }
    int32 GetNumTriangles() const { return static_cast<int32>(Indices.size() / 3); }
};

struct FSkeletalMeshRenderData
{
    std::vector<FSkeletalMeshLODRenderData> LODRenderData;
};

struct FSkeletalMaterial
{
    UMaterialInterface* MaterialInterface = nullptr;
    FName MaterialSlotName;
};

class USkeletalMesh : public UObject
{
    DECLARE_CLASS(USkeletalMesh, UObject)

public:
    USkeletalMesh();
    ~USkeletalMesh() override;

    const FReferenceSkeleton& GetRefSkeleton() const { return RefSkeleton; }
    FReferenceSkeleton& GetRefSkeleton() { return RefSkeleton; }
    const std::vector<FSkeletalMaterial>& GetMaterials() const { return Materials; }
    std::vector<FSkeletalMaterial>& GetMaterials() { return Materials; }
    // Null when the mesh has no render data.
    FSkeletalMeshRenderData* GetResourceForRendering() const { return RenderData.get(); }
    int32 GetLODNum() const { return RenderData ? static_cast<int32>(RenderData->LODRenderData.size()) : 0; }
    // The reference-pose bounds of LOD 0, in the mesh's frame.
    const FBoxSphereBounds& GetBounds() const { return Bounds; }

    // The reference pose in component space, one transform per bone (made by PostEditChange).
    const std::vector<FTransform>& GetComponentSpaceRefPose() const { return ComponentSpaceRefPose; }

    // Appends a LOD (creating the render data on first use). Sections, weights and indices are
    // checked: a LOD whose indices reach past its vertices, whose weights name bones the skeleton
    // does not have, or whose sections reach past the indices is refused (false).
    bool AddLOD(FSkeletalMeshLODRenderData LOD);
    // Recomputes the bounds and the component-space reference pose after the skeleton or LODs
    // changed.
    void PostEditChange();

private:
    FReferenceSkeleton RefSkeleton;
    std::vector<FSkeletalMaterial> Materials;
    std::unique_ptr<FSkeletalMeshRenderData> RenderData;
    FBoxSphereBounds Bounds;
    std::vector<FTransform> ComponentSpaceRefPose;
};
