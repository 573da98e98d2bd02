/*
 * Stores a bone hierarchy as parallel arrays of info and local pose, with a map from name to
 * index. Add takes the root first and then only bones whose parent is already present, so a single
 * forward pass can compose the whole pose. Lookups with a bad index or name give INDEX_NONE or
 * NAME_None.
 */
#include "Engine/ReferenceSkeleton.h"

int32 FReferenceSkeleton::GetParentIndex(int32 BoneIndex) const
{
    return BoneIndex >= 0 && BoneIndex < GetNum() ? BoneInfo[size_t(BoneIndex)].ParentIndex : INDEX_NONE;
}

FName FReferenceSkeleton::GetBoneName(int32 BoneIndex) const
{
    return BoneIndex >= 0 && BoneIndex < GetNum() ? BoneInfo[size_t(BoneIndex)].Name : NAME_None;
}

int32 FReferenceSkeleton::FindBoneIndex(FName BoneName) const
{
    const auto It = NameToIndex.find(BoneName);
    return It == NameToIndex.end() ? INDEX_NONE : It->second;
}

// Refuses an empty or repeated name, a second root and a parent not yet added, and then leaves the
// skeleton unchanged.
bool FReferenceSkeleton::Add(FName BoneName, int32 ParentIndex, const FTransform& LocalPose)
{
    const bool bRoot = BoneInfo.empty();
    if (BoneName.IsNone() || NameToIndex.contains(BoneName) ||
        (bRoot ? ParentIndex != INDEX_NONE : (ParentIndex < 0 || ParentIndex >= GetNum())))
    {
        return false;
    }
    NameToIndex.emplace(BoneName, GetNum());
    BoneInfo.push_back({BoneName, ParentIndex});
    BonePose.push_back(LocalPose);
    return true;
}

void FReferenceSkeleton::Empty()
{
    BoneInfo.clear();
    BonePose.clear();
    NameToIndex.clear();
}

std::vector<FTransform> FReferenceSkeleton::GetComponentSpaceRefPose() const
{
    std::vector<FTransform> Result(BonePose.size());
    for (size_t I = 0; I < BonePose.size(); ++I)
    {
        const int32 Parent = BoneInfo[I].ParentIndex;
        Result[I] = Parent == INDEX_NONE ? BonePose[I] : BonePose[I] * Result[size_t(Parent)];
    }
    return Result;
}
