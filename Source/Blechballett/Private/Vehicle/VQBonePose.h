#pragma once

// The body mesh's driven bones for one frame: each bone on its node, turned by its node's skinning
// rotation, carried into the mesh's space by the fit. Where the processor has AVX the bones go four
// side by side on double lanes, each lane with one bone's operations in one bone's order (no fused
// multiply-add), so every bone keeps the bits it gets one at a time.

#include "CoreMinimal.h"
#include "VQVehicle.h"
#include "Vehicle/VQVehicleFit.h"

#include <span>

struct FVQBonePoseJob
{
    std::span<const FVector3f> Positions;
    std::span<const FQuat4f> NodeRotations;
    std::span<const AVQVehicle::FDrivenBone> Bones;
    // One per driven bone, or empty: the bones' float reference rotations serve.
    std::span<const FQuat> BoneRotations;
    // One per driven bone, or empty: BoneScale serves for all.
    std::span<const FVector> BoneScales;
    FVector BoneScale = FVector(1.0);
    // Node positions (cm, origin-relative) to the body frame: added, then turned.
    FVector OriginInFrame = FVector(0.0);
    FQuat InverseRotation;
    FVQMeshFit Fit;
    bool bIdentityFit = true;
    // The bones count as direct children of bone 0; unless it sits at the identity, its inverse
    // follows each bone's component-space transform.
    bool bRootBoneIdentity = true;
    FTransform InverseRoot;
    // Bones of driven entries whose node or bone is out of range are left as they are.
    int32 NumNodes = 0;
    int32 NumPose = 0;
};

// The mesh-space box around the posed bones' locations (bAny false: no bone was posed).
struct FVQBonePoseBounds
{
    FVector Min = FVector(0.0);
    FVector Max = FVector(0.0);
    bool bAny = false;
};

// Poses every driven bone into Pose, four at a time where the processor allows it.
FVQBonePoseBounds PoseDrivenBones(const FVQBonePoseJob& Job, std::span<FTransform> Pose);
// One bone after the other: the reference for the four-wide form, and the form without AVX.
FVQBonePoseBounds PoseDrivenBonesOneByOne(const FVQBonePoseJob& Job, std::span<FTransform> Pose);
// The four-wide form (falls back to one by one where it does not apply); call it only where
// CanPoseBonesInFours().
FVQBonePoseBounds PoseDrivenBonesInFours(const FVQBonePoseJob& Job, std::span<FTransform> Pose);
bool CanPoseBonesInFours();
