/*
 * Checks and stores the LODs of a skeletal mesh and derives its bounds and composed reference
 * pose. The skeleton has to be filled before AddLOD, which compares bone indices with it, and
 * PostEditChange has to follow the last change to either.
 */
#include "Engine/SkeletalMesh.h"

#include "Materials/MaterialInterface.h"

IMPLEMENT_CLASS(USkeletalMesh, "Engine") {}

USkeletalMesh::USkeletalMesh() = default;
USkeletalMesh::~USkeletalMesh() = default;

bool USkeletalMesh::AddLOD(FSkeletalMeshLODRenderData LOD)
{
    const size_t NumVertices = LOD.Positions.size();
    if (LOD.Normals.size() != NumVertices || LOD.SkinWeights.size() != NumVertices ||
        LOD.Indices.size() % 3 != 0)
    {
        return false;
    }
    for (const uint32 Index : LOD.Indices)
    {
        if (Index >= NumVertices)
        {
            return false;
        }
    }
    const int32 NumBones = RefSkeleton.GetNum();
    for (const FSkinWeightInfo& Weights : LOD.SkinWeights)
    {
        for (int32 I = 0; I < 4; ++I)
        {
            // An influence of weight 0 may name any bone, since it has no effect.
            if (Weights.InfluenceWeights[size_t(I)] > 0.f && Weights.InfluenceBones[size_t(I)] >= NumBones)
            {
                return false;
            }
        }
    }
    for (const FSkelMeshRenderSection& Section : LOD.RenderSections)
    {
        if (size_t(Section.BaseIndex) + size_t(Section.NumTriangles) * 3 > LOD.Indices.size() ||
            Section.MaterialIndex < 0)
        {
            return false;
        }
    }
    if (!RenderData)
    {
        RenderData = std::make_unique<FSkeletalMeshRenderData>();
    }
    RenderData->LODRenderData.push_back(std::move(LOD));
    return true;
}

// Bounds come from the first LOD alone, in its rest pose; coarser LODs do not widen them. Without
// vertices they are built from an empty box.
void USkeletalMesh::PostEditChange()
{
    FBox3f Box;
    if (RenderData && !RenderData->LODRenderData.empty())
    {
        for (const FVector3f& P : RenderData->LODRenderData[0].Positions)
        {
            Box += P;
        }
    }
    Bounds = FBoxSphereBounds(Box);
    ComponentSpaceRefPose = RefSkeleton.GetComponentSpaceRefPose();
}
