#pragma once

// A skinned mesh posed directly by code: write BoneSpaceTransforms (each bone relative to its
// parent), then RefreshBoneTransforms makes the component-space pose, the bounds and the render
// state follow at once, so what is drawn at the end of the frame is the pose written in it.

#include "Components/SkinnedMeshComponent.h"
#include "CoreMinimal.h"

#include <vector>

class UPoseableMeshComponent : public USkinnedMeshComponent
{
    DECLARE_CLASS(UPoseableMeshComponent, USkinnedMeshComponent)

public:
    // One per bone, relative to the parent bone (the root relative to the component).
    std::vector<FTransform> BoneSpaceTransforms;

    // Resizes BoneSpaceTransforms to the new mesh's bones and, with bReinitPose (or a bone count
    // that changed), sets them to the reference pose.
    void SetSkinnedAssetAndUpdate(USkeletalMesh* NewMesh, bool bReinitPose = true) override;

    // Composes the component-space pose from BoneSpaceTransforms (missing entries take the
    // reference pose), updates the bounds and marks the render state dirty. Allocates nothing
    // once the pose has its size.
    void RefreshBoneTransforms();

    // Component-space: the bone is placed there and its parent-relative transform follows. World:
    // likewise in world space. Nothing for an unknown bone.
    void SetBoneTransformByName(FName BoneName, const FTransform& InTransform, bool bWorldSpace = false);
    FTransform GetBoneTransformByName(FName BoneName, bool bWorldSpace = false) const;
    // Back to the reference pose.
    void ResetBoneTransformByName(FName BoneName);
};
