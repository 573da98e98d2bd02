// The once-per-frame work around the sub-steps: origin recentring, bounds and contact candidates,
// steering ramp and drag in the pre-step; break groups, connectivity, glass, deformation count,
// steering feedback, sleep and the frame's event lists in the post-step.

#include "SolverTestUtil.h"
#include "Support/VQScopedBeamPass.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace VQSolverTest;

namespace
{
constexpr float Frame60 = 1.f / 60.f;

FVector WorldPosition(const FVQSoftBody& Body, int32 Node)
{
    return Body.Origin + FVector(Body.Positions[Node]);
}
} // namespace

namespace
{
struct FRecenterCase
{
    const char* Name;
    FVector3f Offset;
    FVector3f ExpectedShift;
};

const FRecenterCase RecenterTable[] = {
    {"BelowTwoMetresStays", FVector3f(1.9f, 0.f, 0.f), FVector3f(0.f)},
    {"AtTwoMetresMoves", FVector3f(2.f, 0.f, 0.f), FVector3f(2.f, 0.f, 0.f)},
    {"MovesByWholeMetresPerAxis", FVector3f(2.6f, -3.4f, 0.2f), FVector3f(3.f, -3.f, 0.f)},
    {"ThreeKilometresOut", FVector3f(2999.6f, 0.f, 0.f), FVector3f(3000.f, 0.f, 0.f)},
};

class RecenterCases : public ::testing::TestWithParam<FRecenterCase>
{
};
} // namespace

TEST_P(RecenterCases, ShiftsTheOriginAndKeepsWorldPositions)
{
    const FRecenterCase& Case = GetParam();
    FDefBuilder B;
    B.Node(-0.5f, 0.f, 0.f);
    B.Node(0.5f, 0.f, 0.f);
    B.Beam(0, 1);
    // A torn-off part far away does not count toward the centre.
    const int32 Loose = B.Node(50.f, 0.f, 0.f);
    B.Def->wheels.emplace_back();
    auto Body = B.Build();
    Body->Origin = FVector(1000.0, -2000.0, 10.0);
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Body->Positions[I] += Case.Offset;
        Body->PrevPositions[I] = Body->Positions[I] + FVector3f(0.f, 0.f, 0.01f);
    }
    Body->Wheels[0].Center = Case.Offset + FVector3f(0.f, 1.f, 0.f);
    Body->Bounds = FBox3f(Case.Offset - FVector3f(1.f), Case.Offset + FVector3f(1.f));
    const FVector Before0 = WorldPosition(*Body, 0);
    const FVector BeforeLoose = WorldPosition(*Body, Loose);
    const FVector PrevBefore = Body->Origin + FVector(Body->PrevPositions[1]);
    const FVector3f CentreBefore = Body->Wheels[0].Center;
    const FVector OriginBefore = Body->Origin;

    Body->RecenterOrigin();

    const FVector Shift = Body->Origin - OriginBefore;
    EXPECT_EQ(Shift, FVector(Case.ExpectedShift));
    // Exact up to single-precision rounding of the positions being shifted.
    const double Rounding = 4.e-7 * FMath::Max(1.0, double(Case.Offset.Size()));
    EXPECT_NEAR((WorldPosition(*Body, 0) - Before0).Size(), 0.0, Rounding);
    EXPECT_NEAR((WorldPosition(*Body, Loose) - BeforeLoose).Size(), 0.0, Rounding * 60.0);
    EXPECT_NEAR((Body->Origin + FVector(Body->PrevPositions[1]) - PrevBefore).Size(), 0.0, Rounding);
    ExpectNear(Body->Wheels[0].Center, CentreBefore - FVector3f(Shift), 1.e-3f);
    ExpectNear(Body->Bounds.Min, Case.Offset - FVector3f(1.f) - FVector3f(Shift), 1.e-3f);
    EXPECT_TRUE(Body->Bounds.IsValid());
    // What is left is within a metre of the body part's centre.
    EXPECT_LT(Body->Positions[0].Size(), 1.6f);
}

INSTANTIATE_TEST_SUITE_P(Solver, RecenterCases, ::testing::ValuesIn(RecenterTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

TEST(PreStep, BoundsCoverTheNodesAndThePlacedWheels)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.5f, 0.2f);
    for (int32 W = 0; W < 3; ++W)
    {
        B.Def->wheels.emplace_back().radius = 0.3f;
    }
    auto Body = B.Build();
    FVQWorldCollision World;
    Body->Wheels[0].Center = FVector3f(1.f, 1.f, 0.f);
    // Not yet placed by the tyre model, and not a number: neither grows the bounds.
    Body->Wheels[1].Center = FVector3f(0.f);
    Body->Wheels[2].Center = FVector3f(std::numeric_limits<float>::quiet_NaN());

    Body->PreStep(World, Frame60);

    ASSERT_TRUE(Body->Bounds.IsValid());
    ExpectNear(Body->Bounds.Min, FVector3f(0.f, 0.f, -0.32f), 1.e-6f);
    ExpectNear(Body->Bounds.Max, FVector3f(1.32f, 1.32f, 0.32f), 1.e-6f);
}

namespace
{
// Nodes placed around the origin (near enough for it to stay), with special values at given nodes.
struct FBoundsCase
{
    const char* Name;
    int32 Nodes;
    // Y at least and Z at most zero, so that zeros placed there are corners.
    bool bZeroCorners;
    std::vector<std::pair<int32, FVector3f>> Positions;
    std::vector<std::pair<int32, FVector3f>> Velocities;
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

const FBoundsCase BoundsTable[] = {
    {"Spread", 21, false, {}, {}},
    {"FewerThanEight", 5, false, {{3, FVector3f(-1.5f, 1.5f, 0.9f)}}, {{4, FVector3f(3.f, 0.f, 0.f)}}},
    // Y at least and Z at most zero: the fold keeps the last of equal extremes, +0 after -0 on two
    // lanes, and the other way round on the same lanes.
    {"ZerosOfBothSignsAtTheCorners",
     21,
     true,
     {{3, FVector3f(0.3f, -0.f, 0.f)}, {12, FVector3f(0.2f, 0.f, -0.f)}},
     {}},
    {"ZerosTheOtherWayRound",
     21,
     true,
     {{3, FVector3f(0.3f, 0.f, -0.f)}, {12, FVector3f(0.2f, -0.f, 0.f)}},
     {}},
    // A NaN makes the fold forget what came before it; the extremes lie before the NaN.
    {"NaNInAGroup",
     21,
     false,
     {{0, FVector3f(-1.1f, -1.1f, -1.1f)},
      {1, FVector3f(1.9f, 1.9f, 1.9f)},
      {10, FVector3f(0.5f, NaN, 0.5f)}},
     {{1, FVector3f(9.f, 0.f, 0.f)}, {13, FVector3f(0.f, 0.f, NaN)}}},
    {"NaNInTheTail",
     21,
     false,
     {{0, FVector3f(-1.1f, -1.1f, -1.1f)}, {19, FVector3f(NaN, 0.f, 0.f)}},
     {{2, FVector3f(9.f, 0.f, 0.f)}, {20, FVector3f(NaN, 0.f, 0.f)}}},
    // Infinities of both signs on X leave the centre no number, so the origin stays.
    {"Infinite",
     24,
     false,
     {{6, FVector3f(Inf, 0.5f, -Inf)}, {9, FVector3f(-Inf, 0.1f, Inf)}},
     {{17, FVector3f(0.f, -Inf, 0.f)}}},
};

class BoundsCases : public ::testing::TestWithParam<FBoundsCase>
{
};
} // namespace

// The bounds and the fastest node are those of the nodes taken one after another (FBox3f += and
// FMath::Max), to the bit, whatever lanes the special values fall on.
TEST_P(BoundsCases, AreTheOneByOneFoldsBits)
{
    const FBoundsCase& Case = GetParam();
    FDefBuilder B;
    for (int32 I = 0; I < Case.Nodes; ++I)
    {
        B.Node(0.f, 0.f, 0.f);
    }
    auto Body = B.Build();
    for (int32 I = 0; I < Case.Nodes; ++I)
    {
        const float T = static_cast<float>(I);
        Body->Positions[I] =
            FVector3f(std::sin(T * 1.3f), std::cos(T * 0.7f), std::sin(T * 2.9f + 0.5f)) * 0.8f;
        if (Case.bZeroCorners)
        {
            Body->Positions[I].Y = std::abs(Body->Positions[I].Y) + 0.01f;
            Body->Positions[I].Z = -std::abs(Body->Positions[I].Z) - 0.01f;
        }
        Body->Velocities[I] = FVector3f(std::cos(T * 1.1f), std::sin(T * 0.4f), -std::cos(T * 3.7f));
    }
    for (const auto& [Node, P] : Case.Positions)
    {
        Body->Positions[Node] = P;
    }
    for (const auto& [Node, V] : Case.Velocities)
    {
        Body->Velocities[Node] = V;
    }
    const FVector OriginBefore = Body->Origin;
    FBox3f Expected;
    float Fastest = 0.f;
    for (int32 I = 0; I < Case.Nodes; ++I)
    {
        Expected += Body->Positions[I];
        Fastest = FMath::Max(Fastest, Body->Velocities[I].SizeSquared());
    }

    Body->PreStepBounds();

    ASSERT_EQ(Body->Origin, OriginBefore);
    EXPECT_TRUE(Body->Bounds.IsValid());
    EXPECT_EQ(std::memcmp(&Body->Bounds.Min, &Expected.Min, sizeof(FVector3f)), 0)
        << Body->Bounds.Min.X << " " << Body->Bounds.Min.Y << " " << Body->Bounds.Min.Z;
    EXPECT_EQ(std::memcmp(&Body->Bounds.Max, &Expected.Max, sizeof(FVector3f)), 0)
        << Body->Bounds.Max.X << " " << Body->Bounds.Max.Y << " " << Body->Bounds.Max.Z;
    EXPECT_EQ(std::memcmp(&Body->PreStepMaxSpeedSquared, &Fastest, sizeof(float)), 0)
        << Body->PreStepMaxSpeedSquared << " against " << Fastest;
}

INSTANTIATE_TEST_SUITE_P(PreStep, BoundsCases, ::testing::ValuesIn(BoundsTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

namespace
{
// A node at the origin moving at Speed along x, and static boxes of 2 cm placed along x.
struct FCandidateRig
{
    std::unique_ptr<FVQSoftBody> Body;
    FVQWorldCollision World;
};

FCandidateRig MakeCandidateRig(float Speed, std::initializer_list<float> BoxNearFaces)
{
    FCandidateRig Rig;
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 1.f, true);
    Rig.Body = B.Build();
    Rig.Body->Velocities[0] = FVector3f(Speed, 0.f, 0.f);
    for (const float X : BoxNearFaces)
    {
        Rig.World.AddBoxShape(FVector3f(X + 0.01f, 0.f, 0.f), FQuat4f(), FVector3f(0.01f), 0.5f);
    }
    Rig.World.RebuildBvh();
    return Rig;
}
} // namespace

TEST(PreStep, NodeCandidatesReachAsFarAsTheNodeMovesInTheFrame)
{
    // 10 m/s at 60 frames per second: 10 x 1/60 x 1.3 + 0.06 = 0.277 m.
    FCandidateRig Rig = MakeCandidateRig(10.f, {0.27f, 0.29f});
    Rig.Body->PreStep(Rig.World, Frame60);
    const FVQNodeCandidates& Candidates = Rig.Body->NodeCandidates[0];
    ASSERT_EQ(Candidates.NumStatic, 1);
    const FBox3f Box = Rig.World.GetPrimitiveBounds(Rig.Body->Primitives[Candidates.Static[0]]);
    EXPECT_NEAR(Box.Min.X, 0.27f, 1.e-5f);

    // A fixed node gets none.
    Rig.Body->bNodeFixed[0] = 1;
    Rig.Body->PreStep(Rig.World, Frame60);
    EXPECT_EQ(Rig.Body->NodeCandidates[0].NumStatic, 0);
}

TEST(PreStep, NodeCandidatesStopAtTenStaticAndTwoProxies)
{
    FCandidateRig Rig = MakeCandidateRig(
        0.f, {-0.03f, -0.02f, -0.01f, 0.f, 0.005f, 0.01f, 0.015f, 0.02f, 0.025f, 0.03f, 0.035f, 0.04f});
    for (int32 I = 0; I < 3; ++I)
    {
        FVQDynamicBody& Proxy = Rig.World.DynamicBodies.emplace_back();
        Proxy.Bounds = FBox3f(FVector3f(-0.1f), FVector3f(0.1f));
    }
    Rig.Body->PreStep(Rig.World, Frame60);
    const FVQNodeCandidates& Candidates = Rig.Body->NodeCandidates[0];
    ASSERT_EQ(Rig.Body->Primitives.Num(), 12);
    EXPECT_EQ(Candidates.NumStatic, 10);
    // In the frame list's order.
    for (int32 I = 0; I < 10; ++I)
    {
        EXPECT_EQ(Candidates.Static[I], I);
    }
    EXPECT_EQ(Candidates.NumDynamic, 2);
    EXPECT_EQ(Candidates.Dynamic[0], 0);
    EXPECT_EQ(Candidates.Dynamic[1], 1);
}

// Every node gets the first ten boxes it meets in the frame list's order, on either pass, with the
// frame's primitives in one pass of the box test (at most 64) or in several (here over 150): a row of
// dense boxes where a node meets more than ten, spread over the list by the tree walk's order, a
// sparse row where a node meets a few, a node far from both that meets none, a fixed node that
// takes none and a moving node whose reach grows with its speed. Nine nodes: a group of eight
// side by side and one over.
TEST(PreStep, NodeCandidatesAreTheFirstTenMetInTheFrameListOrder)
{
    struct FCase
    {
        const char* Name;
        int32 NumDense;
        int32 NumSparse;
        float SparseStep;
        int32 ExpectedCapped;
        int32 ExpectedWith;
    };
    const FCase Cases[] = {
        {"one pass of the box test", 50, 14, 0.1f, 1, 4},
        {"several passes", 170, 60, 0.05f, 4, 7},
    };
    constexpr int32 FixedNode = 1;
    constexpr int32 MovingNode = 7;
    const FScopedBeamPass Pass;
    for (const bool bWide : {true, false})
    {
        Pass.Use(bWide);
        for (const FCase& Case : Cases)
        {
            SCOPED_TRACE(std::string(Case.Name) +
                         (FVQSoftBody::IsVectorBeamPassEnabled() ? ", wide" : ", scalar"));
            FDefBuilder B;
            const float NodeX[] = {0.3f, 0.62f, 0.95f, 1.4f};
            for (const float X : NodeX)
            {
                B.Node(X, 0.f, 0.f, 1.f, true);
                B.Node(X, 1.f, 0.f, 1.f, true);
            }
            B.Node(0.8f, 3.f, 0.f, 1.f, true);
            auto Body = B.Build();
            Body->bNodeFixed[FixedNode] = 1;
            // 7 m/s: a reach of 7 / 60 x 1.3 + 0.06 = 0.21 m.
            Body->Velocities[MovingNode] = FVector3f(-7.f, 0.f, 0.f);
            FVQWorldCollision World;
            for (int32 K = 0; K < Case.NumDense; ++K)
            {
                World.AddBoxShape(FVector3f(0.01f * static_cast<float>(K), 0.f, 0.f), FQuat4f(),
                                  FVector3f(0.01f), 0.5f);
            }
            for (int32 K = 0; K < Case.NumSparse; ++K)
            {
                World.AddBoxShape(FVector3f(Case.SparseStep * static_cast<float>(K), 1.f, 0.f), FQuat4f(),
                                  FVector3f(0.01f), 0.5f);
            }
            World.RebuildBvh();

            Body->PreStep(World, Frame60);

            const int32 NumPrimitives = Body->Primitives.Num();
            if (Case.NumDense + Case.NumSparse <= 64)
            {
                EXPECT_EQ(NumPrimitives, Case.NumDense + Case.NumSparse);
            }
            else
            {
                EXPECT_GT(NumPrimitives, 150);
            }
            int32 Capped = 0;
            std::vector<int32> WithCandidates;
            for (const int32 Node : Body->CollisionNodes)
            {
                const float Reach = Body->Velocities[Node].Size() * Frame60 * 1.3f + 0.06f;
                const FBox3f NodeBox = FBox3f::BuildAABB(Body->Positions[Node], FVector3f(Reach));
                std::vector<int32> Expected;
                for (int32 I = 0; I < NumPrimitives && Expected.size() < 10 && Node != FixedNode; ++I)
                {
                    if (World.GetPrimitiveBounds(Body->Primitives[I]).Intersect(NodeBox))
                    {
                        Expected.push_back(I);
                    }
                }
                const FVQNodeCandidates& Candidates = Body->NodeCandidates[Node];
                const std::vector<int32> Got(Candidates.Static.begin(),
                                             Candidates.Static.begin() + Candidates.NumStatic);
                EXPECT_EQ(Got, Expected) << "node " << Node;
                EXPECT_EQ(Candidates.NumDynamic, 0);
                Capped += Expected.size() == 10 ? 1 : 0;
                if (!Expected.empty())
                {
                    WithCandidates.push_back(Node);
                }
            }
            EXPECT_EQ(Capped, Case.ExpectedCapped);
            EXPECT_EQ(static_cast<int32>(WithCandidates.size()), Case.ExpectedWith);
            EXPECT_EQ(Body->CandidateNodes, WithCandidates);
        }
    }
}

// A piece 150 m across is a numerical explosion: it skips the static broad phase (not the proxies).
// Two pieces 150 m apart, a part torn off and left behind, each query their own box.
TEST(PreStep, AbsurdBoundsSkipTheStaticBroadPhaseButNotTheProxies)
{
    {
        FDefBuilder B;
        B.Node(0.f, 0.f, 0.f, 1.f, true);
        B.Node(150.f, 0.f, 0.f, 1.f, true);
        auto Apart = B.Build();
        FVQWorldCollision World;
        World.AddBoxShape(FVector3f(0.f), FQuat4f(), FVector3f(0.5f), 0.5f);
        World.AddBoxShape(FVector3f(150.f, 0.f, 0.f), FQuat4f(), FVector3f(0.5f), 0.5f);
        World.AddBoxShape(FVector3f(75.f, 0.f, 0.f), FQuat4f(), FVector3f(0.5f), 0.5f);
        World.RebuildBvh();
        Apart->PreStep(World, Frame60);
        EXPECT_EQ(Apart->Primitives.Num(), 2) << "the two boxes under the pieces, not the one between";
        EXPECT_EQ(Apart->NodeCandidates[0].NumStatic, 1);
        EXPECT_EQ(Apart->NodeCandidates[1].NumStatic, 1);
    }
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 1.f, true);
    B.Node(150.f, 0.f, 0.f, 1.f, true);
    B.Beam(0, 1);
    auto Body = B.Build();
    FVQWorldCollision World;
    World.AddBoxShape(FVector3f(0.f), FQuat4f(), FVector3f(0.5f), 0.5f);
    World.RebuildBvh();
    FVQDynamicBody& Proxy = World.DynamicBodies.emplace_back();
    Proxy.Bounds = FBox3f(FVector3f(-0.5f), FVector3f(0.5f));

    Body->PreStep(World, Frame60);

    EXPECT_EQ(Body->Primitives.Num(), 0);
    EXPECT_EQ(Body->NodeCandidates[0].NumStatic, 0);
    EXPECT_EQ(Body->NodeCandidates[0].NumDynamic, 1);

    // So does a frame margin of 60 m or more.
    Body->Positions[1] = FVector3f(1.f, 0.f, 0.f);
    Body->Velocities[1] = FVector3f(3000.f, 0.f, 0.f);
    Body->PreStep(World, Frame60);
    EXPECT_EQ(Body->Primitives.Num(), 0);
    Body->Velocities[1] = FVector3f(0.f);
    Body->PreStep(World, Frame60);
    EXPECT_EQ(Body->Primitives.Num(), 1);
}

TEST(PreStep, TheFrameListIsCutAt30000Primitives)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 1.f, false);
    auto Body = B.Build();
    FVQWorldCollision World;
    for (int32 I = 0; I < 30010; ++I)
    {
        World.AddTriangle(FVector3f(-0.1f, -0.1f, 0.f), FVector3f(0.1f, -0.1f, 0.f),
                          FVector3f(0.f, 0.1f, 0.f), FVQWorldCollision::TriangleThickness, 0.5f);
    }
    World.RebuildBvh();
    Body->PreStep(World, Frame60);
    EXPECT_EQ(Body->Primitives.Num(), 30000);
}

TEST(PreStep, WheelCandidatesSurroundTheWheelCentre)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Def->wheels.emplace_back().radius = 0.3f;
    auto Body = B.Build();
    Body->Wheels[0].Center = FVector3f(0.f, 0.f, 0.3f);
    FVQWorldCollision World;
    // Reach: 0.3 + 0.1 m around the centre at rest. One box inside it, one beyond it.
    World.AddBoxShape(FVector3f(0.f, 0.f, -0.05f), FQuat4f(), FVector3f(0.04f), 0.5f);
    World.AddBoxShape(FVector3f(0.f, 0.f, -0.2f), FQuat4f(), FVector3f(0.04f), 0.5f);
    World.RebuildBvh();
    Body->PreStep(World, Frame60);
    ASSERT_EQ(Body->Wheels[0].Candidates.Num(), 1);
    EXPECT_NEAR(World.GetPrimitiveBounds(Body->Wheels[0].Candidates[0]).Max.Z, -0.01f, 1.e-5f);
}

TEST(PreStep, SteeringRampsToFullLockInOneSixthOfASecond)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(0.f, 0.3f, 0.f);
    B.Beam(0, 1, EVQBeamType::Steer);
    FVQWheelDef& Wheel = B.Def->wheels.emplace_back();
    Wheel.steered = true;
    Wheel.tierodBeam = 0;
    B.Def->drivetrain.steering.maxWheelAngleDeg = 30.f;
    auto Body = B.Build();
    Body->Wheels[0].SteerLever = 0.12f;
    FVQWorldCollision World;

    Body->Input.Steer = 1.f;
    for (int32 F = 1; F <= 12; ++F)
    {
        Body->PreStep(World, Frame60);
        EXPECT_NEAR(Body->SteerRamp, FMath::Min(0.1f * F, 1.f), 1.e-5f) << "frame " << F;
    }

    // Back to the other side at the same rate, whatever the input does in between.
    Body->Input.Steer = -1.f;
    Body->PreStep(World, Frame60);
    EXPECT_NEAR(Body->SteerRamp, 0.9f, 1.e-5f);
    // An input that is no number steers back toward straight.
    Body->Input.Steer = std::numeric_limits<float>::quiet_NaN();
    Body->PreStep(World, Frame60);
    EXPECT_NEAR(Body->SteerRamp, 0.8f, 1.e-5f);
}

// The tie rod follows the ramp sub-step by sub-step: a frame's step of the ramp given to the stiff
// steering beam at once would be closed in one sub-step with a force near its yield.
TEST(PreStep, TieRodFollowsTheRampWithinTheFrame)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(0.f, 0.3f, 0.f);
    B.Beam(0, 1, EVQBeamType::Steer);
    FVQWheelDef& Wheel = B.Def->wheels.emplace_back();
    Wheel.steered = true;
    Wheel.tierodBeam = 0;
    B.Def->drivetrain.steering.maxWheelAngleDeg = 30.f;
    auto Body = B.Build();
    Body->bTestNoGravity = true;
    Body->Wheels[0].SteerLever = 0.12f;
    FVQWorldCollision World;
    constexpr float H = 0.0005f;
    const float FullLock = FMath::DegreesToRadians(30.f) * 0.12f;
    const float MaxSubstepChange = FullLock * FVQSoftBody::SteerRampRate * H;

    Body->Input.Steer = 1.f;
    float Previous = 0.f;
    for (int32 F = 0; F < 15; ++F)
    {
        Body->PreStep(World, 33 * H);
        for (int32 S = 0; S < 33; ++S)
        {
            Body->Substep(H, World);
            EXPECT_LE(std::abs(Body->SteerOffset[0] - Previous), MaxSubstepChange * 1.001f);
            Previous = Body->SteerOffset[0];
        }
    }
    EXPECT_NEAR(Body->SteerOffset[0], FullLock, 1.e-6f);
}

// Only a steered wheel with a tie-rod beam sets that beam's offset, and a body built again from
// another definition steers through the new one's tie rods, not the old one's.
TEST(PreStep, SteeredWheelsSetTheirOwnTieRodsAfterEveryBuild)
{
    FDefBuilder B;
    for (int32 I = 0; I < 3; ++I)
    {
        B.Node(0.f, static_cast<float>(I), 0.f);
        B.Node(0.3f, static_cast<float>(I), 0.f);
        B.Beam(2 * I, 2 * I + 1, EVQBeamType::Steer);
    }
    struct FWheel
    {
        bool bSteered;
        int32 TieRod;
    };
    // Per wheel, as built first and then again: a wheel that is not steered, and a steered one with
    // no tie rod, leave every beam alone.
    const FWheel First[4] = {{true, 1}, {false, 0}, {true, -1}, {true, 2}};
    const FWheel Second[4] = {{false, 1}, {true, 0}, {true, -1}, {false, 2}};
    B.Def->drivetrain.steering.maxWheelAngleDeg = 30.f;
    B.Def->wheels.resize(4);
    FVQWorldCollision World;
    auto Body = std::make_unique<FVQSoftBody>();
    for (const FWheel* Wheels : {First, Second})
    {
        auto Def = std::make_shared<FVQVehicleDef>(*B.Def);
        for (int32 W = 0; W < 4; ++W)
        {
            Def->wheels[W].steered = Wheels[W].bSteered;
            Def->wheels[W].tierodBeam = Wheels[W].TieRod;
        }
        ASSERT_TRUE(Body->Build(Def, FTransform::Identity));
        Body->bTestNoGravity = true;
        Body->bTestNoDrivetrain = true;
        Body->bMaySleep = false;
        for (int32 W = 0; W < 4; ++W)
        {
            Body->Wheels[W].SteerLever = 0.1f * static_cast<float>(W + 1);
        }
        Body->Input.Steer = 1.f;
        Body->PreStep(World, Frame60);
        Body->Substep(H, World);
        const float Angle = FMath::DegreesToRadians(30.f) * Body->SteerApplied;
        ASSERT_GT(Angle, 0.f);
        std::array<float, 3> Expected{};
        for (int32 W = 0; W < 4; ++W)
        {
            if (Wheels[W].bSteered && Wheels[W].TieRod >= 0)
            {
                Expected[Wheels[W].TieRod] = Angle * Body->Wheels[W].SteerLever;
            }
        }
        for (int32 Beam = 0; Beam < 3; ++Beam)
        {
            EXPECT_EQ(Body->SteerOffset[Beam], Expected[Beam])
                << (Wheels == First ? "first" : "second") << " build, beam " << Beam;
        }
    }
}

TEST(PreStep, DragOpposesTheBodyVelocityWithItsSquare)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 500.f);
    B.Node(1.f, 0.f, 0.f, 500.f);
    B.Beam(0, 1);
    B.Def->drivetrain.aero.cd = 0.3f;
    B.Def->drivetrain.aero.area = 2.f;
    auto Body = B.Build();
    FVQWorldCollision World;
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(20.f, 0.f, 0.f);
    }
    Body->SteerAlignment = 5.f;
    Body->PreStep(World, Frame60);
    // 20^2 x 0.3 x 0.6125 x 2 / 1000 kg.
    ExpectNear(Body->AeroAcceleration, FVector3f(-0.147f, 0.f, 0.f), 1.e-5f);
    EXPECT_FLOAT_EQ(Body->SteerAlignment, 0.f);
    // The gearbox ran with the frame's velocity.
    EXPECT_NEAR(Body->SpeedKmh, 72.f, 0.01f);
    // The pre-step hands that velocity to its gearbox alone: asked after it, GetVelocity sums the
    // nodes as they are now.
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(0.f, -3.f, 0.f);
    }
    ExpectNear(Body->GetVelocity(), FVector3f(0.f, -3.f, 0.f), 1.e-6f);
}

TEST(PostStep, ABreakGroupBreaksWholeAndTheListsAreRebuiltOnce)
{
    // A square of four Normal beams plus a diagonal; beams 0, 1 and 4 form group "lid".
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.f, 0.f);
    B.Node(1.f, 1.f, 0.f);
    B.Node(0.f, 1.f, 0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        B.Beam(I, (I + 1) % 4);
    }
    B.Beam(0, 2, EVQBeamType::Spring);
    for (const int32 J : {0, 1, 4})
    {
        B.Def->beams[J].breakGroup = FName("lid");
    }
    B.Def->beams[2].breakGroup = FName("other");
    auto Body = B.Build();
    Body->SetDamageMode(1);
    FVQWorldCollision World;
    // Beam 0 is weak and crushed: it breaks in the sub-step.
    Body->Strength[0] = 1.f;
    Body->Deform[0] = 1.f;
    Body->RebuildSolverLists();
    Body->PreStep(World, H);
    Body->Positions[1] = Body->PrevPositions[1] = FVector3f(0.9f, 0.f, 0.f);
    Body->Substep(H, World);
    ASSERT_EQ(Body->BrokenThisFrame.size(), 1u);
    // The broken beam's record stays in place, moving nothing, until the frame's end.
    ASSERT_EQ(Body->Constraints.size(), 4u);

    Body->PostStep(H);

    EXPECT_EQ(Body->BrokenThisFrame, (std::vector<int32>{0, 1, 4}));
    EXPECT_EQ(Body->BrokenBeamCount, 3);
    EXPECT_TRUE(Body->bBeamBroken[4]);
    EXPECT_FALSE(Body->bBeamBroken[2]);
    EXPECT_FALSE(Body->bBeamBroken[3]);
    // Beam 1 was a Normal beam: the records of the rest were rebuilt.
    ASSERT_EQ(Body->Constraints.size(), 2u);
    EXPECT_EQ(Body->Constraints[0].Beam + Body->Constraints[1].Beam, 2 + 3);
}

TEST(PostStep, ConnectivityFollowsBreakageAfterAtLeast50Milliseconds)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.f, 0.f);
    B.Beam(0, 1);
    auto Body = B.Build();
    Body->bBeamBroken[0] = 1;
    Body->bConnectivityDirty = true;
    Body->ConnectivityTimer = 0.f;

    Body->PostStep(0.03f);
    EXPECT_TRUE(Body->bConnectivityDirty);
    EXPECT_EQ(Body->NodePart[0], Body->NodePart[1]);

    Body->PostStep(0.03f);
    EXPECT_FALSE(Body->bConnectivityDirty);
    EXPECT_NE(Body->NodePart[0], Body->NodePart[1]);
    EXPECT_FLOAT_EQ(Body->ConnectivityTimer, 0.f);
}

TEST(PostStep, GlassShattersOnceWhenAPaneBreaksOrIsBentForGood)
{
    FDefBuilder B;
    for (int32 I = 0; I < 6; ++I)
    {
        B.Node(static_cast<float>(I), 0.f, 0.f);
    }
    for (int32 I = 0; I < 5; ++I)
    {
        B.Beam(I, I + 1);
    }
    B.Def->beams[0].group = FName("glass_bent");
    B.Def->beams[1].group = FName("glass_slightly");
    B.Def->beams[2].group = FName("glass_broken");
    B.Def->beams[3].group = FName("glass_broken");
    auto Body = B.Build();
    ASSERT_EQ(Body->GlassGroups.Num(), 3);
    Body->RestLength[0] = 1.007f;
    Body->RestLength[1] = 0.995f;
    Body->bBeamBroken[3] = 1;

    Body->PostStep(H);
    EXPECT_EQ(Body->ShatteredThisFrame, (std::vector<FName>{FName("glass_bent"), FName("glass_broken")}));
    EXPECT_TRUE(Body->ShatteredGlass.contains(FName("glass_broken")));
    EXPECT_FALSE(Body->ShatteredGlass.contains(FName("glass_slightly")));

    // Reported once.
    Body->ShatteredThisFrame.clear();
    Body->PostStep(H);
    EXPECT_TRUE(Body->ShatteredThisFrame.empty());
}

// Every beam counts whose rest length moved by more than 2 mm, either way, wherever it lies among the
// beams (full groups of eight and the rest); a length that is no number is not counted.
namespace
{
// A straight chain of unit beams along X.
auto BuildChain(int32 Nodes)
{
    FDefBuilder B;
    for (int32 I = 0; I < Nodes; ++I)
    {
        B.Node(static_cast<float>(I), 0.f, 0.f);
    }
    for (int32 I = 0; I + 1 < Nodes; ++I)
    {
        B.Beam(I, I + 1);
    }
    return B.Build();
}
} // namespace

TEST(PostStep, DeformedCountTakesEveryBeamBeyondTheOffset)
{
    auto Body = BuildChain(19);
    const std::pair<int32, float> Changes[] = {{0, 0.0025f},   {3, -0.003f},
                                               {7, 0.0021f},   {8, std::numeric_limits<float>::quiet_NaN()},
                                               {9, 0.001f},    {12, std::numeric_limits<float>::infinity()},
                                               {15, -0.0019f}, {16, 0.01f},
                                               {17, -0.01f}};
    for (const auto& [Beam, Change] : Changes)
    {
        Body->RestLength[size_t(Beam)] = Body->InitialLength[size_t(Beam)] + Change;
    }
    Body->PostStep(StepsPerFrame * H);
    EXPECT_EQ(Body->DeformedBeamCount, 6);
}

TEST(PostStep, DeformedCountAndSteeringFeedback)
{
    auto Body = BuildChain(4);
    Body->RestLength[0] = 1.0025f;
    Body->RestLength[1] = 0.9985f;

    // 33 sub-steps at 2000 Hz summed 5000 N: a mean of 151.5 N per 1/2000 s, x 0.0002.
    Body->SteerAlignment = 5000.f;
    Body->PostStep(StepsPerFrame * H);
    EXPECT_EQ(Body->DeformedBeamCount, 1);
    EXPECT_NEAR(Body->SteerAlignment, 5000.f / 33.f * 0.0002f, 1.e-5f);

    Body->SteerAlignment = -1.e7f;
    Body->PostStep(StepsPerFrame * H);
    EXPECT_FLOAT_EQ(Body->SteerAlignment, -1.f);
    // A frame without sub-steps does not divide by less than one.
    Body->SteerAlignment = 10.f;
    Body->PostStep(0.0001f);
    EXPECT_NEAR(Body->SteerAlignment, 0.002f, 1.e-7f);
}

namespace
{
struct FSleepCase
{
    const char* Name;
    bool bMaySleep;
    float Throttle;
    float Steer;
    // Where the pre-step's ramp has brought the steering.
    float SteerRamp;
    float Speed;
    bool bExpectAsleep;
};

const FSleepCase SleepTable[] = {
    {"QuietAndStillFallsAsleep", true, 0.f, 0.f, 0.f, 0.015f, true},
    {"NotWhileTheSyncForbidsIt", false, 0.f, 0.f, 0.f, 0.f, false},
    {"NotWithThrottle", true, 0.02f, 0.f, 0.f, 0.f, false},
    {"NotWhileTheSteeringStillMoves", true, 0.f, 0.5f, 0.f, 0.f, false},
    // A creep of a few centimetres a second is motion a player sees: a wreck's loosened bonnet that
    // fell asleep so, half way through its swing, swung on when woken.
    {"NotWhileANodeMoves", true, 0.f, 0.f, 0.f, 0.03f, false},
    // The ramp stops at full lock and steers straight for no number: the steering has settled.
    {"AtFullLockWithTheInputBeyondIt", true, 0.f, 1.05f, 1.f, 0.f, true},
    {"WithASteerInputThatIsNoNumber", true, 0.f, std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f, true},
};

class SleepCases : public ::testing::TestWithParam<FSleepCase>
{
};
} // namespace

TEST_P(SleepCases, FallsAsleepAfterTwoQuietSeconds)
{
    const FSleepCase& Case = GetParam();
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.f, 0.f);
    auto Body = B.Build();
    Body->bMaySleep = Case.bMaySleep;
    Body->Input.Throttle = Case.Throttle;
    Body->Input.Steer = Case.Steer;
    Body->SteerRamp = Case.SteerRamp;
    Body->Velocities[1] = FVector3f(0.f, Case.Speed, 0.f);

    for (int32 F = 0; F < 4; ++F)
    {
        Body->PostStep(0.5f);
    }
    // 2 s are not enough: the timer must exceed them.
    EXPECT_FALSE(Body->bSleeping);
    Body->PostStep(0.5f);
    EXPECT_EQ(Body->bSleeping, Case.bExpectAsleep);
    EXPECT_EQ(Body->SleepTimer > 0.f, Case.bExpectAsleep);
    // Asleep, it lies at rest: woken, it does not take up the creep it had seconds before.
    EXPECT_EQ(Body->Velocities[1] == FVector3f(0.f), Case.bExpectAsleep || Case.Speed == 0.f);
}

INSTANTIATE_TEST_SUITE_P(Solver, SleepCases, ::testing::ValuesIn(SleepTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

namespace
{
// The corners of a braced square, counter-clockwise from the origin.
struct FBracedSquare
{
    int32 C0, C1, C2, C3;
};

// Adds a square of side Size in the plane z = 0 with its four sides and both diagonals.
FBracedSquare AddBracedSquare(FDefBuilder& B, float Size = 1.f)
{
    const FBracedSquare S{B.Node(0.f, 0.f, 0.f), B.Node(Size, 0.f, 0.f), B.Node(Size, Size, 0.f),
                          B.Node(0.f, Size, 0.f)};
    for (const auto& [A, Z] :
         {std::pair{S.C0, S.C1}, {S.C1, S.C2}, {S.C2, S.C3}, {S.C3, S.C0}, {S.C0, S.C2}, {S.C1, S.C3}})
    {
        B.Beam(A, Z);
    }
    return S;
}

// A flat square panel braced by its diagonals: bending it out of its plane stretches no beam to first
// order, so only the damping of a resting car's flexing stops a corner that flaps.
struct FFlexCase
{
    const char* Name;
    float Throttle;
    // Added to every node, m/s; and the panel's turn about its normal, rad/s.
    FVector3f Drift;
    float Spin;
    // The flap of one corner out of the plane, m/s.
    float Flap;
    bool bExpectDamped;
};

const FFlexCase FlexTable[] = {
    {"ARestingPanelStopsFlapping", 0.f, FVector3f(0.f), 0.f, 0.05f, true},
    // Its rigid motion is no flexing: a slow turn is kept as it is.
    {"ItsSlowTurnIsKept", 0.f, FVector3f(0.f), 0.05f, 0.f, false},
    // A car that moves or is driven is left alone.
    {"NotWhileItMoves", 0.f, FVector3f(1.f, 0.f, 0.f), 0.f, 0.05f, false},
    {"NotWhileItIsDriven", 0.5f, FVector3f(0.f), 0.f, 0.05f, false},
};

class FlexCases : public ::testing::TestWithParam<FFlexCase>
{
};
} // namespace

TEST_P(FlexCases, ACarAtRestIsDampedAcrossItsBeams)
{
    const FFlexCase& Case = GetParam();
    FDefBuilder B;
    const auto [C0, C1, C2, C3] = AddBracedSquare(B);
    auto Body = B.Build();
    Body->Input.Throttle = Case.Throttle;
    const FVector3f Centre(0.5f, 0.5f, 0.f);
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Body->Velocities[size_t(I)] =
            Case.Drift + (FVector3f(0.f, 0.f, Case.Spin) ^ (Body->Positions[size_t(I)] - Centre));
    }
    Body->Velocities[size_t(C0)].Z += Case.Flap;
    const std::vector<FVector3f> Before = Body->Velocities;
    // The flap as the corners' twist: zero for any rigid motion of the panel.
    const auto Twist = [&]()
    {
        const auto Z = [&](int32 I) { return Body->Velocities[size_t(I)].Z; };
        return Z(C0) - Z(C1) + Z(C2) - Z(C3);
    };

    // The damping waits for a second of rest, then takes the flap within the next.
    for (int32 F = 0; F < 120; ++F)
    {
        Body->PostStep(Frame60);
    }
    if (!Case.bExpectDamped)
    {
        for (int32 I = 0; I < Body->NumNodes(); ++I)
        {
            EXPECT_LT((Body->Velocities[size_t(I)] - Before[size_t(I)]).Size(), 1.e-6f) << "node " << I;
        }
        return;
    }
    EXPECT_LT(FMath::Abs(Twist()), 0.001f * Case.Flap);
    // Equal and opposite impulses: the momentum the flap brought stays, as the panel's rigid motion.
    FVector3f Momentum(0.f);
    for (const FVector3f& V : Body->Velocities)
    {
        Momentum += V;
    }
    EXPECT_NEAR(Momentum.Z, Case.Flap, 1.e-6f);
    EXPECT_NEAR(Momentum.X, 0.f, 1.e-6f);
    EXPECT_NEAR(Momentum.Y, 0.f, 1.e-6f);
}

INSTANTIATE_TEST_SUITE_P(Solver, FlexCases, ::testing::ValuesIn(FlexTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

// The velocity the post-step hands to the visual sync is GetVelocity's as the post-step left the
// nodes, to the bit, frame after frame: at rest, while the damping moves the nodes, on falling asleep
// and once asleep; a car too fast for the rest test hands none. The small panel turns too fast for
// the rest test but slowly enough to fall asleep, so no damping runs before its sleep.
TEST(PostStep, TheVelocityHandedToTheSyncIsTheOneItLeft)
{
    struct FCase
    {
        const char* Name;
        float Size;
        float Spin;
        float Drift;
        bool bExpectKnown;
    };
    const FCase Cases[] = {{"RestingAndDamped", 1.f, 0.f, 0.f, true},
                           {"TurningSmallPanel", 0.1f, 0.15f, 0.f, true},
                           {"TooFast", 1.f, 0.f, 3.f, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FDefBuilder B;
        const float L = Case.Size;
        const int32 C0 = AddBracedSquare(B, L).C0;
        auto Body = B.Build();
        Body->bMaySleep = true;
        const FVector3f Centre(0.5f * L, 0.5f * L, 0.f);
        for (int32 I = 0; I < Body->NumNodes(); ++I)
        {
            Body->Velocities[size_t(I)] =
                FVector3f(Case.Drift, 0.f, 0.005f) +
                (FVector3f(0.f, 0.f, Case.Spin) ^ (Body->Positions[size_t(I)] - Centre));
        }
        // A slow flap, which the damping takes (where it runs) before the sleep stops everything.
        Body->Velocities[size_t(C0)] += FVector3f(0.002f, -0.001f, 0.006f);
        int32 Known = 0;
        int32 AsleepKnown = 0;
        for (int32 F = 0; F < 300; ++F)
        {
            Body->PostStep(Frame60);
            if (!Body->bPostStepVelocityKnown)
            {
                continue;
            }
            ++Known;
            AsleepKnown += Body->bSleeping;
            const FVector3f Now = Body->GetVelocity();
            ASSERT_EQ(std::memcmp(&Body->PostStepVelocity, &Now, sizeof(FVector3f)), 0)
                << "frame " << F << ": " << Body->PostStepVelocity.Z << " against " << Now.Z;
        }
        EXPECT_EQ(Known > 0, Case.bExpectKnown);
        EXPECT_EQ(Body->bSleeping, Case.bExpectKnown);
        EXPECT_EQ(AsleepKnown > 0, Case.bExpectKnown);
    }
}

// Two braced panels joined by two beams rest as one part; torn apart while the damping runs, each is a
// part of its own, so the slow turn of one about its own centre is its rigid motion and is kept.
// Damped by the parts as they were before the tear, that turn would be taken for flexing.
TEST(FlexCases, APartTornOffAtRestIsDampedAsAPartOfItsOwn)
{
    FDefBuilder B;
    std::array<std::array<int32, 4>, 2> Panels{};
    for (int32 P = 0; P < 2; ++P)
    {
        const float X = 2.f * static_cast<float>(P);
        Panels[size_t(P)] = {B.Node(X, 0.f, 0.f), B.Node(X + 1.f, 0.f, 0.f), B.Node(X + 1.f, 1.f, 0.f),
                             B.Node(X, 1.f, 0.f)};
        const auto& C = Panels[size_t(P)];
        for (const auto& [A, Z] :
             {std::pair{C[0], C[1]}, {C[1], C[2]}, {C[2], C[3]}, {C[3], C[0]}, {C[0], C[2]}, {C[1], C[3]}})
        {
            B.Beam(A, Z);
        }
    }
    B.Beam(Panels[0][1], Panels[1][0]);
    const int32 LinkA = B.LastBeam();
    B.Beam(Panels[0][2], Panels[1][3]);
    const int32 LinkB = B.LastBeam();
    auto Body = B.Build();
    // At rest for well over the second the damping waits for, so it has run on the joined panels.
    for (int32 F = 0; F < 90; ++F)
    {
        Body->PostStep(Frame60);
    }
    ASSERT_EQ(Body->NodePart[size_t(Panels[0][0])], Body->NodePart[size_t(Panels[1][0])]);

    const std::array<int32, 2> Links = {LinkA, LinkB};
    Body->ApplyDamageState({}, Links);
    Body->RefreshConnectivity();
    ASSERT_NE(Body->NodePart[size_t(Panels[0][0])], Body->NodePart[size_t(Panels[1][0])]);
    const FVector3f Centre(2.5f, 0.5f, 0.f);
    for (const int32 Node : Panels[1])
    {
        Body->Velocities[size_t(Node)] =
            FVector3f(0.f, 0.f, 0.05f) ^ (Body->Positions[size_t(Node)] - Centre);
    }
    const std::vector<FVector3f> Before = Body->Velocities;
    for (int32 F = 0; F < 10; ++F)
    {
        Body->PostStep(Frame60);
    }
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        EXPECT_LT((Body->Velocities[size_t(I)] - Before[size_t(I)]).Size(), 1.e-6f) << "node " << I;
    }
}

// The damping moves each end by its inverse mass as InvMasses holds it at the time: a corner pinned
// (no inverse mass) while the panel is being damped is moved no more, while the others still are, and
// once freed it is damped again.
TEST(FlexCases, ACornerPinnedWhileTheDampingRunsIsNotMoved)
{
    FDefBuilder B;
    const auto [C0, C1, C2, C3] = AddBracedSquare(B);
    auto Body = B.Build();
    Body->bMaySleep = false;
    Body->Velocities[size_t(C0)].Z = 0.05f;
    const auto Same = [](const FVector3f& L, const FVector3f& R)
    { return std::memcmp(&L, &R, sizeof(L)) == 0; };
    // A second of rest, then a few frames of damping.
    for (int32 F = 0; F < 64; ++F)
    {
        Body->PostStep(Frame60);
    }
    std::vector<FVector3f> Before = Body->Velocities;
    Body->PostStep(Frame60);
    ASSERT_FALSE(Same(Body->Velocities[size_t(C2)], Before[size_t(C2)])) << "the damping has not begun";

    const float InvMass = Body->InvMasses[size_t(C2)];
    Body->InvMasses[size_t(C2)] = 0.f;
    const FVector3f Pinned = Body->Velocities[size_t(C2)];
    for (int32 F = 0; F < 5; ++F)
    {
        Before = Body->Velocities;
        Body->PostStep(Frame60);
        ASSERT_TRUE(Same(Body->Velocities[size_t(C2)], Pinned)) << "frame " << F;
        EXPECT_FALSE(Same(Body->Velocities[size_t(C0)], Before[size_t(C0)])) << "frame " << F;
    }
    Body->InvMasses[size_t(C2)] = InvMass;
    Body->PostStep(Frame60);
    EXPECT_FALSE(Same(Body->Velocities[size_t(C2)], Pinned));
}

// A beam between two nodes at one place has no direction to be damped across: it takes no impulse,
// and the panel it hangs on stops flapping as it would without it.
TEST(FlexCases, ABeamOfNoLengthTakesNoImpulse)
{
    FDefBuilder B;
    const auto [C0, C1, C2, C3] = AddBracedSquare(B);
    const int32 OnC0 = B.Node(0.f, 0.f, 0.f);
    B.Beam(OnC0, C0);
    B.Beam(OnC0, C1);
    auto Body = B.Build();
    Body->Velocities[size_t(C0)].Z = 0.05f;
    Body->Velocities[size_t(OnC0)].Z = 0.05f;
    for (int32 F = 0; F < 120; ++F)
    {
        Body->PostStep(Frame60);
    }
    ASSERT_TRUE(AllFinite(*Body));
    const auto Z = [&](int32 I) { return Body->Velocities[size_t(I)].Z; };
    EXPECT_LT(FMath::Abs(Z(C0) - Z(C1) + Z(C2) - Z(C3)), 1.e-4f);
}

// The wide pass works out the damping impulses eight beams at a time, the scalar one four: the same
// bits either way, on a strip of braced panels with 31 damped beams (full groups and a remainder)
// and a beam of no length, whose lane must stay masked on both.
TEST(FlexCases, DampingImpulsesAreTheSameOnEitherPass)
{
    const FScopedBeamPass Pass;
    if (!Pass.Use(true))
    {
        GTEST_SKIP() << "no wide pass on this machine";
    }
    FDefBuilder B;
    std::vector<std::array<int32, 2>> Columns;
    for (int32 K = 0; K < 6; ++K)
    {
        const float X = static_cast<float>(K);
        Columns.push_back({B.Node(X, 0.f, 0.f), B.Node(X, 1.f, 0.1f * X)});
        B.Beam(Columns.back()[0], Columns.back()[1]);
        if (K > 0)
        {
            const auto& L = Columns[size_t(K - 1)];
            const auto& R = Columns.back();
            for (const auto& [A, Z] : {std::pair{L[0], R[0]}, {L[1], R[1]}, {L[0], R[1]}, {L[1], R[0]}})
            {
                B.Beam(A, Z);
            }
        }
    }
    const int32 OnCorner = B.Node(0.f, 0.f, 0.f);
    B.Beam(OnCorner, Columns[0][0]);
    B.Beam(OnCorner, Columns[0][1]);
    const auto Scalar = B.Build();
    FVQSoftBody Wide = *Scalar;
    for (FVQSoftBody* Body : {Scalar.get(), &Wide})
    {
        for (int32 I = 0; I < Body->NumNodes(); ++I)
        {
            Body->Velocities[size_t(I)] =
                FVector3f(0.f, 0.f, 0.04f * FMath::Sin(1.7f * static_cast<float>(I)));
        }
    }
    const std::vector<FVector3f> Start = Wide.Velocities;
    for (int32 F = 0; F < 120; ++F)
    {
        Pass.Use(false);
        Scalar->PostStep(Frame60);
        Pass.Use(true);
        Wide.PostStep(Frame60);
        for (int32 I = 0; I < Wide.NumNodes(); ++I)
        {
            ASSERT_EQ(
                std::memcmp(&Scalar->Velocities[size_t(I)], &Wide.Velocities[size_t(I)], sizeof(FVector3f)),
                0)
                << "node " << I << ", frame " << F;
        }
    }
    ASSERT_TRUE(AllFinite(Wide));
    // The damping ran (else the test would compare untouched velocities).
    float Changed = 0.f;
    for (int32 I = 0; I < Wide.NumNodes(); ++I)
    {
        Changed = FMath::Max(Changed, (Wide.Velocities[size_t(I)] - Start[size_t(I)]).Size());
    }
    EXPECT_GT(Changed, 1.e-3f);
}

// A structure whose halves are mirror images (y negated), moving as mirror images, stays so to the
// bit while it is damped. Its centre-plane nodes are each an end of a beam and of that beam's image,
// where the four ends' changes go three ways: each must reach its own node, and the centre node
// keeps no sideways speed at all.
TEST(FlexCases, AMirroredStructureStaysMirroredToTheBit)
{
    FDefBuilder B;
    struct FColumn
    {
        int32 Left, Centre, Right;
    };
    std::vector<FColumn> Columns;
    for (int32 K = 0; K < 4; ++K)
    {
        const float X = static_cast<float>(K);
        const float Z = 0.1f * X * X;
        Columns.push_back({B.Node(X, 1.f, Z), B.Node(X, 0.f, Z + 0.2f), B.Node(X, -1.f, Z)});
        const FColumn& C = Columns.back();
        B.Beam(C.Centre, C.Left);
        B.Beam(C.Centre, C.Right);
        if (K > 0)
        {
            const FColumn& L = Columns[size_t(K - 1)];
            for (const auto& [A, Z2] : {std::pair{L.Left, C.Left},
                                        {L.Centre, C.Centre},
                                        {L.Right, C.Right},
                                        {L.Centre, C.Left},
                                        {L.Centre, C.Right},
                                        {L.Left, C.Centre},
                                        {L.Right, C.Centre}})
            {
                B.Beam(A, Z2);
            }
        }
    }
    auto Body = B.Build();
    for (const FColumn& C : Columns)
    {
        const float K = static_cast<float>(C.Centre);
        const FVector3f Left(0.01f * FMath::Cos(2.3f * K), 0.03f * FMath::Sin(1.1f * K),
                             0.04f * FMath::Sin(1.7f * K));
        Body->Velocities[size_t(C.Left)] = Left;
        Body->Velocities[size_t(C.Right)] = FVector3f(Left.X, -Left.Y, Left.Z);
        Body->Velocities[size_t(C.Centre)] = FVector3f(0.02f * FMath::Sin(K), 0.f, 0.03f * FMath::Cos(K));
    }
    const std::vector<FVector3f> Start = Body->Velocities;
    for (int32 F = 0; F < 120; ++F)
    {
        Body->PostStep(Frame60);
        for (const FColumn& C : Columns)
        {
            const FVector3f& L = Body->Velocities[size_t(C.Left)];
            const FVector3f Image(L.X, -L.Y, L.Z);
            ASSERT_EQ(std::memcmp(&Image, &Body->Velocities[size_t(C.Right)], sizeof(FVector3f)), 0)
                << "column of node " << C.Centre << ", frame " << F;
            ASSERT_EQ(Body->Velocities[size_t(C.Centre)].Y, 0.f) << "node " << C.Centre << ", frame " << F;
        }
    }
    // The damping ran (else the halves would only have kept their start).
    float Changed = 0.f;
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Changed = FMath::Max(Changed, (Body->Velocities[size_t(I)] - Start[size_t(I)]).Size());
    }
    EXPECT_GT(Changed, 1.e-3f);
}

TEST(FrameEvents, AreClaimedOncePerSteppedFrameAlsoWhilePaused)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    auto Body = B.Build();
    FVQWorldCollision World;
    uint32 Sync = 0;
    uint32 Camera = 0;
    EXPECT_FALSE(Body->ClaimFrameEvents(Sync));

    StepFrame(*Body, World);
    EXPECT_TRUE(Body->ClaimFrameEvents(Sync));
    // The paused path syncs again without stepping: nothing new.
    EXPECT_FALSE(Body->ClaimFrameEvents(Sync));
    EXPECT_FALSE(Body->ClaimFrameEvents(Sync));
    // Every reader has a claim of its own.
    EXPECT_TRUE(Body->ClaimFrameEvents(Camera));

    StepFrame(*Body, World);
    EXPECT_TRUE(Body->ClaimFrameEvents(Sync));
}
