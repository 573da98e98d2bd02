// Car against car, node against node: when the candidates are made again, the push apart by inverse
// mass, the removal of the approach with friction, and the marks, events and wear of hard hits; and
// beam against beam, where the nodes are too far apart to meet.

#include "Physics/SoftBody/SoftBodyTestUtil.h"
#include "Physics/VQPairCache.h"
#include "Physics/VQSoftBody.h"

#include <gtest/gtest.h>

using namespace VQSoftBodyTest;

namespace
{
constexpr float NodeRadius = 0.075f;
constexpr float H = 0.0005f;

// A body of free nodes (no beams) at the given positions, in reduced-damage mode so that hits leave
// marks.
std::unique_ptr<FVQSoftBody> Nodes(std::initializer_list<FVector3f> Positions, float Mass = 1.f)
{
    FDefBuilder Builder;
    for (const FVector3f& P : Positions)
    {
        Builder.Node(P.X, P.Y, P.Z, Mass);
    }
    std::unique_ptr<FVQSoftBody> Body = Builder.Build();
    Body->SetDamageMode(0);
    // Positions as given (the build places the rest shape at the identity spawn).
    int32 Index = 0;
    for (const FVector3f& P : Positions)
    {
        Body->Positions[Index++] = P;
    }
    return Body;
}

// Bounds as the pre-step keeps them: the box of the nodes, grown a little as a car's wheels grow it
// (a box of one node would have no size).
void RefreshBounds(FVQSoftBody& Body)
{
    Body.Bounds.Init();
    for (const FVector3f& P : Body.Positions)
    {
        Body.Bounds += P;
    }
    Body.Bounds = Body.Bounds.ExpandBy(0.1f);
}

void Collide(FVQSoftBody& A, FVQSoftBody& B, FVQPairCache& Cache)
{
    RefreshBounds(A);
    RefreshBounds(B);
    A.CollideWith(B, Cache, H, NodeRadius);
}
} // namespace

// The candidates are kept while the nodes may have closed on each other by less than the slack (6 cm
// beyond the contact distance), and made again once they may have: a node moving off or back is
// followed at once, small moves and a shift of both cars together are not.
TEST(CarContacts, CandidatesAreMadeAgainOnceTheNodesMayHaveMovedTheSlack)
{
    auto A = Nodes({FVector3f(0.f), FVector3f(0.f, 0.f, 1.f)});
    auto B = Nodes({FVector3f(0.2f, 0.f, 0.f), FVector3f(0.f, 0.f, 1.2f)});
    struct FStep
    {
        const char* Name;
        float NodeX; // of B's first node
        float Shift; // of both cars, along y
        int32 Refreshes;
        size_t Candidates;
    };
    const FStep Steps[] = {
        {"first call", 0.2f, 0.f, 1, 2},
        {"a node 3 cm farther", 0.23f, 0.f, 1, 2},
        {"both cars 1 m along", 0.23f, 1.f, 1, 2},
        {"a node far off", 3.f, 1.f, 2, 1},
        {"and back", 0.2f, 1.f, 3, 2},
    };
    FVQPairCache Cache;
    for (const FStep& Step : Steps)
    {
        const FVector3f Shift(0.f, Step.Shift, 0.f);
        A->Positions[0] = Shift;
        A->Positions[1] = FVector3f(0.f, 0.f, 1.f) + Shift;
        B->Positions[0] = FVector3f(Step.NodeX, 0.f, 0.f) + Shift;
        B->Positions[1] = FVector3f(0.f, 0.f, 1.2f) + Shift;
        Collide(*A, *B, Cache);
        EXPECT_EQ(Cache.Refreshes, Step.Refreshes) << Step.Name;
        EXPECT_EQ(Cache.Candidates.size(), Step.Candidates) << Step.Name;
    }
    // The lists (node of the first car, node of the second) in the first car's node order.
    EXPECT_EQ(Cache.Candidates, (std::vector<std::pair<int32, int32>>{{0, 0}, {1, 1}}));
}

TEST(CarContacts, SecondCarIsTakenInTheFirstCarsFrame)
{
    // The same touching pair, once with equal origins and once with B's origin 1000 m away and its
    // positions relative to it.
    auto A = Nodes({FVector3f(0.f)});
    auto B = Nodes({FVector3f(1000.f, 0.f, 0.1f)});
    B->Origin = FVector(-1000.0, 0.0, 0.0);
    FVQPairCache Cache;
    Collide(*A, *B, Cache);
    ASSERT_EQ(Cache.Candidates.size(), 1u);
    EXPECT_NEAR(A->Positions[0].Z, -0.025f, 1.e-5f);
    EXPECT_NEAR(B->Positions[0].Z, 0.125f, 1.e-5f);
}

TEST(CarContacts, CandidatesFollowTheNodesNotTheFramesBounds)
{
    // The frame's bounds still hold the cars 0.3 m apart, but the nodes have closed to 0.1 m since:
    // they are found and pushed apart.
    auto A = Nodes({FVector3f(0.f)});
    auto B = Nodes({FVector3f(0.1f, 0.f, 0.f)});
    A->Bounds = FBox3f(FVector3f(-1.3f, 0.f, 0.f), FVector3f(-0.3f, 0.f, 0.f));
    B->Bounds = FBox3f(FVector3f(0.f), FVector3f(1.f, 0.f, 0.f));
    FVQPairCache Cache;
    A->CollideWith(*B, Cache, H, NodeRadius);
    ASSERT_EQ(Cache.Candidates.size(), 1u);
    EXPECT_NEAR(B->Positions[0].X - A->Positions[0].X, 0.15f, 1.e-6f);
}

TEST(CarContacts, BoundsApartOrNodesTooFarGiveNoCandidates)
{
    // Boxes 0.3 m apart (a pair for the subsystem) have no overlap region.
    auto A = Nodes({FVector3f(0.f), FVector3f(1.f)});
    auto B = Nodes({FVector3f(1.3f, 0.f, 0.f), FVector3f(2.3f, 1.f, 1.f)});
    FVQPairCache Cache;
    Collide(*A, *B, Cache);
    EXPECT_TRUE(Cache.Candidates.empty());
    // Overlapping boxes whose nodes are 0.22 m apart: still none.
    auto C = Nodes({FVector3f(0.22f, 0.f, 0.f), FVector3f(-1.f, 1.f, 1.f)});
    FVQPairCache Other;
    Collide(*A, *C, Other);
    EXPECT_TRUE(Other.Candidates.empty());
}

TEST(CarContacts, NodesArePushedToTheContactDistanceByInverseMass)
{
    struct FCase
    {
        float MassA, MassB;
    };
    for (const FCase& Case : {FCase{1.f, 1.f}, FCase{1.f, 1000.f}, FCase{4.f, 1.f}})
    {
        auto A = Nodes({FVector3f(0.f)}, Case.MassA);
        auto B = Nodes({FVector3f(0.f, 0.1f, 0.f)}, Case.MassB);
        FVQPairCache Cache;
        Collide(*A, *B, Cache);
        const float MoveA = -A->Positions[0].Y;
        const float MoveB = B->Positions[0].Y - 0.1f;
        EXPECT_NEAR(B->Positions[0].Y - A->Positions[0].Y, 0.15f, 1.e-6f) << Case.MassB;
        EXPECT_NEAR(MoveA * Case.MassA, MoveB * Case.MassB, 1.e-5f) << Case.MassB;
        // At rest: no velocity change.
        EXPECT_EQ(A->Velocities[0], FVector3f(0.f));
    }
    // Coincident nodes have no direction and are left alone.
    auto A = Nodes({FVector3f(0.5f)});
    auto B = Nodes({FVector3f(0.5f)});
    FVQPairCache Cache;
    Collide(*A, *B, Cache);
    EXPECT_EQ(A->Positions[0], FVector3f(0.5f));
    EXPECT_EQ(B->Positions[0], FVector3f(0.5f));
}

TEST(CarContacts, HeadOnHitsByApproachSpeed)
{
    struct FCase
    {
        float Closing;
        bool bEvent;
        bool bMarks;
        float Wear;
    };
    const FCase Cases[] = {
        {10.f, true, true, 0.16f},
        {2.8f, false, true, 0.016f},
        {2.f, false, false, 0.f},
        {-1.f, false, false, 0.f}, // moving apart: positions corrected only
    };
    for (const FCase& Case : Cases)
    {
        auto A = Nodes({FVector3f(0.f)});
        auto B = Nodes({FVector3f(0.1f, 0.f, 0.f)});
        A->Origin = FVector(10.0, 20.0, 0.0);
        B->Origin = A->Origin;
        A->Velocities[0] = FVector3f(0.5f * Case.Closing, 0.f, 0.f);
        B->Velocities[0] = FVector3f(-0.5f * Case.Closing, 0.f, 0.f);
        FVQPairCache Cache;
        Collide(*A, *B, Cache);
        if (Case.Closing > 0.f)
        {
            // Equal masses: both end with the same normal velocity, here 0.
            EXPECT_NEAR(A->Velocities[0].X, 0.f, 1.e-6f) << Case.Closing;
            EXPECT_NEAR(B->Velocities[0].X, 0.f, 1.e-6f) << Case.Closing;
        }
        else
        {
            EXPECT_EQ(A->Velocities[0].X, -0.5f);
        }
        ASSERT_EQ(A->EffectEvents.size(), Case.bEvent ? 1u : 0u) << Case.Closing;
        EXPECT_TRUE(B->EffectEvents.empty());
        if (Case.bEvent)
        {
            const FVQEffectEvent& Event = A->EffectEvents[0];
            EXPECT_EQ(Event.Kind, FVQEffectEvent::KindImpact);
            EXPECT_FLOAT_EQ(Event.Intensity, Case.Closing);
            EXPECT_EQ(Event.Normal, FVector3f(-1.f, 0.f, 0.f));
            EXPECT_NEAR(Event.Position.X, 10.f - 0.025f, 1.e-5f);
            EXPECT_FLOAT_EQ(Event.Position.Y, 20.f);
        }
        EXPECT_EQ(A->ImpactMark[0] > 0.f, Case.bMarks) << Case.Closing;
        EXPECT_EQ(B->ImpactMark[0] > 0.f, Case.bMarks) << Case.Closing;
        EXPECT_NEAR(A->Wear[0], Case.Wear, 1.e-6f) << Case.Closing;
        EXPECT_NEAR(B->WearSum, Case.Wear, 1.e-6f) << Case.Closing;
    }
}

TEST(CarContacts, FrictionSlidesOrSticksWithinHalfTheNormalImpulse)
{
    // B passes A along +Y while closing slowly along the contact normal +X.
    struct FCase
    {
        FVector3f VelocityB;
        FVector3f ExpectedA;
        FVector3f ExpectedB;
    };
    const FCase Cases[] = {
        // Sliding at 4 m/s: the tangential speeds move together by 2 x 0.5 x 0.1 only.
        {FVector3f(-0.2f, 4.f, 0.f), FVector3f(-0.1f, 0.05f, 0.f), FVector3f(-0.1f, 3.95f, 0.f)},
        // Slow sliding under a firm push sticks: equal tangential velocities.
        {FVector3f(-1.f, 0.2f, 0.f), FVector3f(-0.5f, 0.1f, 0.f), FVector3f(-0.5f, 0.1f, 0.f)},
    };
    for (const FCase& Case : Cases)
    {
        auto A = Nodes({FVector3f(0.f)});
        auto B = Nodes({FVector3f(0.12f, 0.f, 0.f)});
        B->Velocities[0] = Case.VelocityB;
        FVQPairCache Cache;
        Collide(*A, *B, Cache);
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            EXPECT_NEAR(A->Velocities[0][Axis], Case.ExpectedA[Axis], 1.e-6f) << Case.VelocityB.Y;
            EXPECT_NEAR(B->Velocities[0][Axis], Case.ExpectedB[Axis], 1.e-6f) << Case.VelocityB.Y;
        }
        // Sliding at 4 m/s wears by 3 x 0.004.
        EXPECT_NEAR(A->Wear[0], Case.VelocityB.Y > 1.f ? 0.012f : 0.f, 1.e-6f);
    }
}

TEST(CarContacts, EventsCapAndStaleCandidatesAreSkipped)
{
    // Forty hard hits in one call: the first car keeps at most 32 events.
    FDefBuilder BuilderA;
    FDefBuilder BuilderB;
    for (int32 Node = 0; Node < 40; ++Node)
    {
        BuilderA.Node(Node * 1.f, 0.f, 0.f);
        BuilderB.Node(Node * 1.f, 0.1f, 0.f);
    }
    auto A = BuilderA.Build();
    auto B = BuilderB.Build();
    for (int32 Node = 0; Node < 40; ++Node)
    {
        B->Velocities[Node] = FVector3f(0.f, -5.f, 0.f);
    }
    FVQPairCache Cache;
    Collide(*A, *B, Cache);
    EXPECT_EQ(Cache.Candidates.size(), 40u);
    EXPECT_EQ(A->EffectEvents.size(), size_t(FVQSoftBody::MaxEffectEventsPerFrame));

    // Cached pairs that name nodes the bodies no longer have are ignored until the next refresh.
    auto Small = Nodes({FVector3f(0.f)});
    auto Other = Nodes({FVector3f(0.f, 0.1f, 0.f)});
    FVQPairCache Stale;
    Stale.Candidates = {{39, 0}, {0, 39}, {0, 0}};
    Stale.CandidateDistances = {0.f, 0.f, 0.f};
    Stale.MadeFromA = Small->Positions;
    Stale.MadeFromB = Other->Positions;
    Collide(*Small, *Other, Stale);
    EXPECT_NEAR(Other->Positions[0].Y - Small->Positions[0].Y, 0.15f, 1.e-6f);
}

// Two beams a metre long crossing at right angles 10 cm apart, their nodes half a metre from each
// other: no node pair is near, but the beams are pushed to the contact distance at their crossing,
// each end by its lever share, and the approach at the crossing is taken out. A beam whose ends are
// fixed in place (inverse mass 0 is not possible, so a heavy one) hardly moves.
TEST(CarContacts, CrossingBeamsArePushedApartAtTheirClosestPoints)
{
    struct FCase
    {
        float MassA;
        float MassB;
    };
    for (const FCase& Case : {FCase{1.f, 1.f}, FCase{1000.f, 1.f}})
    {
        FDefBuilder BuildA;
        BuildA.Node(-0.5f, 0.f, 0.f, Case.MassA);
        BuildA.Node(0.5f, 0.f, 0.f, Case.MassA);
        BuildA.Beam(0, 1);
        FDefBuilder BuildB;
        BuildB.Node(0.f, -0.5f, 0.1f, Case.MassB);
        BuildB.Node(0.f, 0.5f, 0.1f, Case.MassB);
        BuildB.Beam(0, 1);
        auto A = BuildA.Build();
        auto B = BuildB.Build();
        for (FVector3f& V : B->Velocities)
        {
            V = FVector3f(0.f, 0.f, -5.f);
        }
        FVQPairCache Cache;
        Collide(*A, *B, Cache);
        EXPECT_TRUE(Cache.Candidates.empty());
        ASSERT_EQ(Cache.BeamCandidates.size(), 1u);
        const float Gap = B->Positions[0].Z - A->Positions[0].Z;
        EXPECT_NEAR(Gap, 2.f * NodeRadius, 1.e-5f) << Case.MassA;
        EXPECT_NEAR(B->Positions[0].Z, B->Positions[1].Z, 1.e-6f);
        // Shared by mass: the light beam takes the move.
        EXPECT_NEAR(B->Positions[0].Z - 0.1f,
                    (2.f * NodeRadius - 0.1f) * Case.MassA / (Case.MassA + Case.MassB), 1.e-4f)
            << Case.MassA;
        // The crossing no longer closes; momentum is kept.
        const float Closing = B->Velocities[0].Z - A->Velocities[0].Z;
        EXPECT_NEAR(Closing, 0.f, 1.e-4f);
        const float Momentum = Case.MassA * (A->Velocities[0].Z + A->Velocities[1].Z) +
                               Case.MassB * (B->Velocities[0].Z + B->Velocities[1].Z);
        EXPECT_NEAR(Momentum, Case.MassB * 2.f * -5.f, 1.e-2f * Case.MassB);
    }
}
