// Car against car, beam against beam: the candidate beam pairs come from a list of near pairs that
// is kept across refreshes while the cars move. Whatever the list holds, a refresh must find exactly
// the pairs, in exactly the order, that a refresh from nothing finds at the same positions.

#include "Physics/SoftBody/SoftBodyTestUtil.h"
#include "Physics/VQPairCache.h"
#include "Physics/VQSoftBody.h"

#include "Math/Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VQSoftBodyTest;

namespace
{
constexpr float NodeRadius = 0.075f;
constexpr float H = 0.0005f;
constexpr int32 Side = 5;
constexpr float Spacing = 0.3f;

// A flat lattice of fixed nodes (nothing is pushed, so both refreshes see the same positions) with
// beams along both axes and both diagonals: parallel, crossing and skew pairs against another one.
std::unique_ptr<FVQSoftBody> Lattice()
{
    FDefBuilder Builder;
    for (int32 X = 0; X < Side; ++X)
    {
        for (int32 Y = 0; Y < Side; ++Y)
        {
            Builder.Node(X * Spacing, Y * Spacing, 0.f);
        }
    }
    auto Index = [](int32 X, int32 Y) { return X * Side + Y; };
    for (int32 X = 0; X < Side; ++X)
    {
        for (int32 Y = 0; Y < Side; ++Y)
        {
            if (X + 1 < Side)
            {
                Builder.Beam(Index(X, Y), Index(X + 1, Y));
            }
            if (Y + 1 < Side)
            {
                Builder.Beam(Index(X, Y), Index(X, Y + 1));
            }
            if (X + 1 < Side && Y + 1 < Side)
            {
                Builder.Beam(Index(X, Y), Index(X + 1, Y + 1));
                Builder.Beam(Index(X + 1, Y), Index(X, Y + 1));
            }
        }
    }
    std::unique_ptr<FVQSoftBody> Body = Builder.Build();
    for (float& W : Body->InvMasses)
    {
        W = 0.f;
    }
    return Body;
}

void Place(FVQSoftBody& Body, const FQuat4f& Turn, const FVector3f& At)
{
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        Body.Positions[Node] = Turn.RotateVector(Body.RestPositions[Node]) + At;
    }
    Body.Bounds.Init();
    for (const FVector3f& P : Body.Positions)
    {
        Body.Bounds += P;
    }
}

// The beam candidates of a refresh with the kept cache and of one with a new cache.
void ExpectSameAsFromNothing(FVQSoftBody& A, FVQSoftBody& B, FVQPairCache& Kept, const char* Step)
{
    Kept.bRefreshEveryCall = true;
    A.CollideWith(B, Kept, H, NodeRadius);
    FVQPairCache Fresh;
    A.CollideWith(B, Fresh, H, NodeRadius);
    EXPECT_EQ(Kept.BeamCandidates, Fresh.BeamCandidates) << Step;
}
} // namespace

TEST(BeamPairList, KeptListFindsWhatAFreshSearchFindsAsTheCarsMove)
{
    auto A = Lattice();
    auto B = Lattice();
    const FQuat4f Tilt = FQuat4f(FVector3f(0.f, 0.f, 1.f), 0.5f) * FQuat4f(FVector3f(1.f, 0.f, 0.f), 0.15f);
    FVector3f At(0.2f, -0.1f, 0.12f);
    Place(*A, FQuat4f::Identity, FVector3f(0.f));
    Place(*B, Tilt, At);
    FVQPairCache Kept;
    ExpectSameAsFromNothing(*A, *B, Kept, "first");
    ASSERT_GT(Kept.BeamCandidates.size(), 10u);

    // Small moves within the list's margin, one that turns the lattice, then a jump beyond it.
    for (int32 Step = 0; Step < 6; ++Step)
    {
        At += FVector3f(0.012f, 0.004f, -0.003f);
        Place(*B, Tilt, At);
        ExpectSameAsFromNothing(*A, *B, Kept, "drift");
    }
    Place(*B, FQuat4f(FVector3f(0.f, 0.f, 1.f), 0.03f) * Tilt, At);
    ExpectSameAsFromNothing(*A, *B, Kept, "turn");
    At += FVector3f(0.f, 0.35f, -0.02f);
    Place(*B, Tilt, At);
    ExpectSameAsFromNothing(*A, *B, Kept, "jump");

    // Both cars carried far together, then the second car's frame moved under its nodes.
    const FVector3f Carry(3.f, -2.f, 0.5f);
    Place(*A, FQuat4f::Identity, Carry);
    Place(*B, Tilt, At + Carry);
    ExpectSameAsFromNothing(*A, *B, Kept, "carried");
    B->Origin += FVector(100.0, 0.0, 0.0);
    Place(*B, Tilt, At + Carry - FVector3f(100.f, 0.f, 0.f));
    ExpectSameAsFromNothing(*A, *B, Kept, "rebased");
    B->Origin = A->Origin;
    Place(*B, Tilt, At + Carry);

    // A beam that breaks and a node that goes undefined, while the list is made again without them
    // (the second car goes away and comes back), then are mended.
    ASSERT_FALSE(Kept.BeamCandidates.empty());
    const int32 Beam = Kept.BeamCandidates.front().second;
    const int32 Node = A->BeamNodeA[Kept.BeamCandidates.back().first];
    const FVector3f Was = A->Positions[Node];
    B->bBeamBroken[Beam] = true;
    A->Positions[Node] = FVector3f(std::numeric_limits<float>::quiet_NaN());
    ExpectSameAsFromNothing(*A, *B, Kept, "spoilt");
    Place(*B, Tilt, At + Carry + FVector3f(0.2f, 0.1f, 0.f));
    ExpectSameAsFromNothing(*A, *B, Kept, "away");
    Place(*B, Tilt, At + Carry);
    ExpectSameAsFromNothing(*A, *B, Kept, "back");
    A->Positions[Node] = Was;
    ExpectSameAsFromNothing(*A, *B, Kept, "node back");
    B->bBeamBroken[Beam] = false;
    ExpectSameAsFromNothing(*A, *B, Kept, "mended");
}
