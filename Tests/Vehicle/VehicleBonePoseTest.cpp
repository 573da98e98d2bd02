// The driven bones of the body mesh, four at a time on double lanes against one after the other:
// every bone's transform and the box around them must come out with the same bits.

#include "Vehicle/VQBonePose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
struct FBonePoseFixture
{
    std::vector<FVector3f> Positions;
    std::vector<FQuat4f> NodeRotations;
    std::vector<AVQVehicle::FDrivenBone> Bones;
    std::vector<FQuat> BoneRotations;
    std::vector<FVector> BoneScales;
    FVQBonePoseJob Job;

    FBonePoseFixture(int32 NumNodes, int32 NumBones, uint32 Seed)
    {
        std::mt19937 Random(Seed);
        std::uniform_real_distribution<float> Coordinate(-2.5f, 2.5f);
        std::uniform_real_distribution<float> Unit(-1.f, 1.f);
        const auto RandomQuat = [&]
        {
            FQuat4f Q(Unit(Random), Unit(Random), Unit(Random), Unit(Random));
            Q.Normalize();
            return Q;
        };
        for (int32 Node = 0; Node < NumNodes; ++Node)
        {
            Positions.push_back(FVector3f(Coordinate(Random), Coordinate(Random), Coordinate(Random)));
            NodeRotations.push_back(RandomQuat());
        }
        // Bones in a shuffled order over the pose, every third node driving one.
        for (int32 K = 0; K < NumBones; ++K)
        {
            Bones.push_back({RandomQuat(), (3 * K) % NumNodes, (7 * K + 2) % NumBones});
            BoneRotations.push_back(
                FQuat(Unit(Random), Unit(Random), Unit(Random), Unit(Random)).GetNormalized());
            BoneScales.push_back(FVector(1.0 + 0.1 * Unit(Random), 1.0, 0.9));
        }
        Job.Positions = Positions;
        Job.NodeRotations = NodeRotations;
        Job.Bones = Bones;
        Job.BoneScale = FVector(1.0, 0.5, 2.0);
        Job.OriginInFrame = FVector(1234.5, -987.25, 40.125);
        Job.InverseRotation = FQuat(FRotator(7.0, -123.0, 3.5)).Inverse();
        Job.Fit.Scale = 1.25;
        Job.Fit.Offset = FVector(-12.5, 3.0, 0.75);
        Job.NumNodes = NumNodes;
        Job.NumPose = NumBones;
    }
};

void ExpectSameBits(const FVQBonePoseJob& Job, int32 NumPose, const char* Case)
{
    // The untouched entries hold a pattern of their own, so a bone left out shows.
    const FTransform Untouched(FQuat(0.5, 0.5, 0.5, 0.5), FVector(-1.0), FVector(3.0));
    std::vector<FTransform> One(static_cast<size_t>(NumPose), Untouched);
    std::vector<FTransform> Four(static_cast<size_t>(NumPose), Untouched);
    const FVQBonePoseBounds OneBounds = PoseDrivenBonesOneByOne(Job, One);
    const FVQBonePoseBounds FourBounds = PoseDrivenBonesInFours(Job, Four);
    for (int32 Bone = 0; Bone < NumPose; ++Bone)
    {
        EXPECT_EQ(std::memcmp(&One[Bone], &Four[Bone], sizeof(FTransform)), 0) << Case << ", bone " << Bone;
    }
    EXPECT_EQ(OneBounds.bAny, FourBounds.bAny) << Case;
    EXPECT_EQ(std::memcmp(&OneBounds.Min, &FourBounds.Min, sizeof(FVector)), 0) << Case;
    EXPECT_EQ(std::memcmp(&OneBounds.Max, &FourBounds.Max, sizeof(FVector)), 0) << Case;
}
} // namespace

TEST(VehicleVisualsBonePose, FourAtATimeGiveEachBoneTheBitsOfOneByOne)
{
    if (!CanPoseBonesInFours())
    {
        GTEST_SKIP() << "no AVX";
    }
    struct FCase
    {
        const char* Name;
        int32 NumBones;
        bool bDoubleRotations;
        bool bScalePerBone;
        bool bPermutedFit;
    };
    // 23 bones: five groups of four and three over; 3 and 4: no full group, one exactly.
    const FCase Cases[] = {
        {"float rotations, shared scale", 23, false, false, false},
        {"double rotations, own scales", 23, true, true, false},
        {"axes mapped and mirrored", 23, false, false, true},
        {"fewer than four", 3, true, false, false},
        {"exactly four", 4, false, true, true},
    };
    for (const FCase& Case : Cases)
    {
        FBonePoseFixture Fixture(3 * Case.NumBones + 5, Case.NumBones,
                                 17u + static_cast<uint32>(Case.NumBones));
        FVQBonePoseJob& Job = Fixture.Job;
        if (Case.bDoubleRotations)
        {
            Job.BoneRotations = Fixture.BoneRotations;
        }
        if (Case.bScalePerBone)
        {
            Job.BoneScales = Fixture.BoneScales;
        }
        if (Case.bPermutedFit)
        {
            Job.Fit.Map = {2, 0, 1};
            Job.Fit.Sign = {-1.0, 1.0, -1.0};
        }
        ExpectSameBits(Job, Case.NumBones, Case.Name);
    }
}

TEST(VehicleVisualsBonePose, BonesOutOfRangeAndUndefinedNodesAreHandledAsOneByOne)
{
    if (!CanPoseBonesInFours())
    {
        GTEST_SKIP() << "no AVX";
    }
    FBonePoseFixture Fixture(80, 23, 5u);
    // A node past the body in the second group and a bone past the pose in the fourth: those
    // groups go one by one, the bones beside them still posed.
    Fixture.Bones[5].Node = 80;
    Fixture.Bones[14].Bone = 23;
    // A node without a defined position opening the last full group: the box takes the next bone's
    // place after it, as the running FMath::Min / Max does (a box taken the other way round or
    // lane by lane comes out otherwise).
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    Fixture.Positions[static_cast<size_t>(Fixture.Bones[16].Node)] = FVector3f(NaN, 0.f, NaN);
    ExpectSameBits(Fixture.Job, 23, "out of range and undefined");

    // No bone in range at all: no box.
    Fixture.Job.NumNodes = 0;
    std::vector<FTransform> Pose(23);
    EXPECT_FALSE(PoseDrivenBonesInFours(Fixture.Job, Pose).bAny);
}
