#pragma once

// The bones of a skinned mesh in their reference pose: names, parents (every parent comes before
// its children, bone 0 is the root) and each bone's transform relative to its parent.

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <unordered_map>
#include <vector>

struct FMeshBoneInfo
{
    FName Name;
    // INDEX_NONE for the root.
    int32 ParentIndex = INDEX_NONE;
};

class FReferenceSkeleton
{
public:
    int32 GetNum() const { return static_cast<int32>(BoneInfo.size()); }
    int32 GetRawBoneNum() const { return GetNum(); }
    const std::vector<FMeshBoneInfo>& GetRefBoneInfo() const { return BoneInfo; }
    const std::vector<FMeshBoneInfo>& GetRawRefBoneInfo() const { return BoneInfo; }
    // Local (parent-space) reference transforms.
    const std::vector<FTransform>& GetRefBonePose() const { return BonePose; }
    const std::vector<FTransform>& GetRawRefBonePose() const { return BonePose; }
    // INDEX_NONE for the root or an index out of range.
    int32 GetParentIndex(int32 BoneIndex) const;
    // None for an index out of range.
    FName GetBoneName(int32 BoneIndex) const;
    // Names compare without regard to case; INDEX_NONE when there is no such bone.
    int32 FindBoneIndex(FName BoneName) const;

    // Appends a bone. False (nothing added) when the name is None or taken, or the parent is not an
    // earlier bone (the first bone must have no parent, every later one must have one).
    bool Add(FName BoneName, int32 ParentIndex, const FTransform& LocalPose);
    void Empty();

    // Every bone's reference transform in component space (parents composed in).
    std::vector<FTransform> GetComponentSpaceRefPose() const;

private:
    std::vector<FMeshBoneInfo> BoneInfo;
    std::vector<FTransform> BonePose;
    std::unordered_map<FName, int32> NameToIndex;
};
