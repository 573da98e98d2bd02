#pragma once

// A mesh component drawn from a skinned mesh: it keeps one component-space transform per bone (the
// pose the renderer skins with), a level of detail that the renderer picks by screen size unless it
// is forced, and which sections are shown in each level of detail.

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"

#include <vector>

class USkeletalMesh;

class USkinnedMeshComponent : public UMeshComponent
{
    DECLARE_CLASS(USkinnedMeshComponent, UMeshComponent)

public:
    // Bounds from the mesh's reference bounds alone (else the bones' current places widen them).
    bool bComponentUseFixedSkelBounds = false;

    // Sets the mesh; with bReinitPose the pose becomes the mesh's reference pose. Shows every
    // section again.
    virtual void SetSkinnedAssetAndUpdate(USkeletalMesh* NewMesh, bool bReinitPose = true);
    void SetSkeletalMesh(USkeletalMesh* NewMesh, bool bReinitPose = true)
    {
        SetSkinnedAssetAndUpdate(NewMesh, bReinitPose);
    }
    USkeletalMesh* GetSkinnedAsset() const { return SkinnedAsset; }
    USkeletalMesh* GetSkeletalMeshAsset() const { return SkinnedAsset; }

    int32 GetNumBones() const;
    int32 GetBoneIndex(FName BoneName) const;
    FName GetBoneName(int32 BoneIndex) const;
    // The pose the renderer draws: one transform per bone, relative to the component.
    const std::vector<FTransform>& GetComponentSpaceTransforms() const { return ComponentSpaceTransforms; }
    // A bone's world transform; the component's own when the index is out of range.
    FTransform GetBoneTransform(int32 BoneIndex) const;

    // Hides or shows section SectionIndex of a LOD when its material index is MaterialID (nothing
    // otherwise, nor for a LOD or section out of range).
    void ShowMaterialSection(int32 MaterialID, int32 SectionIndex, bool bShow, int32 LODIndex);
    // Shows every section of the LOD again.
    void ShowAllMaterialSections(int32 LODIndex);
    // False for a hidden section, and for a LOD or section out of range.
    bool IsSectionShown(int32 SectionIndex, int32 LODIndex) const;

    // 0: the renderer picks the LOD; n > 0: LOD n - 1 (clamped to the mesh's LODs).
    void SetForcedLOD(int32 InNewForcedLOD) { ForcedLodModel = FMath::Max(0, InNewForcedLOD); }
    int32 GetForcedLOD() const { return ForcedLodModel; }

    std::vector<FName> GetMaterialSlotNames() const override;
    FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;

protected:
    UMaterialInterface* GetMeshMaterial(int32 ElementIndex) const override;
    int32 GetNumMeshMaterials() const override;

    USkeletalMesh* SkinnedAsset = nullptr;
    std::vector<FTransform> ComponentSpaceTransforms;
    // Per LOD, per section: hidden.
    std::vector<std::vector<bool>> HiddenSections;
    int32 ForcedLodModel = 0;
};
