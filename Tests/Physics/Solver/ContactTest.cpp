// The contact phases of a sub-step: node push-out and friction, engine-body proxies and their
// reactions, wear, impact marks and effect events, wheel-rim probes, knuckle shape matching and the
// rotation extraction.

#include "AllocationCounter.h"
#include "SolverTestUtil.h"

#include "Physics/VQProxyReactions.h"
#include "Physics/VQRotationExtraction.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace VQSolverTest;

namespace
{
constexpr float Radius = 0.035f;

// Loose colliding nodes of 1 kg (no beams) at the given positions.
std::unique_ptr<FVQSoftBody> MakeNodes(std::initializer_list<FVector3f> Points, bool bGravity)
{
    FDefBuilder B;
    for (const FVector3f& P : Points)
    {
        B.Node(P.X, P.Y, P.Z, 1.f, true);
    }
    return B.Build(bGravity);
}

// A 40 m floor at z = 0 with the given friction.
FVQWorldCollision MakeFloorWorld(float Friction = 0.7f)
{
    FVQWorldCollision World;
    AddFloor(World, 0.f, 20.f, Friction);
    World.RebuildBvh();
    return World;
}

// One sub-step with the frame's candidates gathered first.
void Step(FVQSoftBody& Body, FVQWorldCollision& World)
{
    Body.PreStep(World, H);
    Body.Substep(H, World);
}
} // namespace

TEST(NodeContacts, Resting1mmInsideTheGroundDoesNotLaunch)
{
    auto Body = MakeNodes({FVector3f(2.f, -3.f, Radius - 0.001f)}, true);
    FVQWorldCollision World = MakeFloorWorld();
    for (int32 S = 0; S < 20; ++S)
    {
        Step(*Body, World);
        EXPECT_NEAR(Body->Velocities[0].Z, 0.f, 1.e-3f) << "sub-step " << S;
        EXPECT_NEAR(Body->Positions[0].Z, Radius, 1.e-5f) << "sub-step " << S;
    }
    ASSERT_FALSE(Body->Contacts.empty());
    EXPECT_EQ(Body->Contacts[0].BodyIndex, -1);
    EXPECT_FLOAT_EQ(Body->Contacts[0].Friction, 0.7f);
}

// Over the shared edge of the floor's two triangles a node touches both; once the first has pushed it
// out, the second measures it where it now is and finds nothing left to push.
TEST(NodeContacts, OverTheSharedEdgeOfTwoTrianglesANodeLeavesOnce)
{
    auto Body = MakeNodes({FVector3f(1.f, 1.f, Radius - 0.0005f)}, false);
    FVQWorldCollision World = MakeFloorWorld();
    Step(*Body, World);
    ASSERT_FALSE(Body->Contacts.empty());
    EXPECT_NEAR(Body->Positions[0].Z, Radius, 1.e-6f);
}

TEST(NodeContacts, DeepNodeLeavesAtBoundedSpeedBeyondItsOwnMotion)
{
    // 10 cm inside: out by 2.5 m/s x h per sub-step, plus whatever it moved in by itself.
    for (const float OwnSpeed : {0.f, -1.f})
    {
        auto Body = MakeNodes({FVector3f(2.f, -3.f, Radius - 0.1f)}, false);
        FVQWorldCollision World = MakeFloorWorld();
        float Z = Body->Positions[0].Z;
        for (int32 S = 0; S < 10; ++S)
        {
            Body->Velocities[0] = FVector3f(0.f, 0.f, OwnSpeed);
            Step(*Body, World);
            const float Expected = Z + 2.5f * H;
            EXPECT_NEAR(Body->Positions[0].Z, Expected, 1.e-6f) << "own speed " << OwnSpeed;
            Z = Body->Positions[0].Z;
            // The push-out's separation speed is taken off again.
            EXPECT_NEAR(Body->Velocities[0].Z, 0.f, 1.e-3f);
        }
    }
}

namespace
{
struct FEdgeCase
{
    const char* Name;
    // The velocities of the beam's node A (in front of the wall's face) and B (past its end), m/s.
    FVector3f VelocityA;
    FVector3f VelocityB;
};

// A beam of the body, two 1 kg nodes, from in front of a wall's face (x = 0, from y = -2 m up to its
// end at y = 0) to 0.6 m past the wall's end, B 4 mm nearer the face than A, its line just clear of
// the wall's edge; one sub-step with the given velocities, the wall without friction. Gives the
// velocities after it and the contact's record of A.
void HitTheWallsEdge(const FEdgeCase& Case, FVector3f& OutA, FVector3f& OutB, FVQNodeContact& OutContact)
{
    FDefBuilder B;
    const float Tilt = 0.004f;
    const float AX = -Radius - 0.0001f - Tilt * (0.2f + Radius) / 0.8f;
    B.Node(AX, -0.2f, 0.f, 1.f, true);
    B.Node(AX + Tilt, 0.6f, 0.f, 1.f, true);
    B.Beam(0, 1);
    for (FVQNodeDef& Node : B.Def->nodes)
    {
        Node.part = FName("body");
    }
    auto Body = B.Build();
    FVQWorldCollision World;
    World.AddBoxShape(FVector3f(0.25f, -1.f, 0.f), FQuat4f(), FVector3f(0.25f, 1.f, 1.f), 0.f);
    World.RebuildBvh();
    Body->Velocities[0] = Case.VelocityA;
    Body->Velocities[1] = Case.VelocityB;
    Step(*Body, World);
    OutA = Body->Velocities[0];
    OutB = Body->Velocities[1];
    // A driven into the face touches it by itself too; the beam's records follow the nodes' own.
    const auto Beam = std::find_if(Body->Contacts.begin(), Body->Contacts.end(),
                                   [](const FVQNodeContact& C) { return C.End == FVQNodeContact::BeamEndA; });
    ASSERT_NE(Beam, Body->Contacts.end()) << Case.Name;
    ASSERT_EQ(Beam + 1 - Body->Contacts.begin(), static_cast<ptrdiff_t>(Body->Contacts.size()) - 1)
        << Case.Name;
    EXPECT_EQ((Beam + 1)->End, FVQNodeContact::BeamEndB) << Case.Name;
    OutContact = *Beam;
}
} // namespace

// At a beam's contact the point on the beam is stopped, shared by its two nodes as on a lever; the
// end that swings round the edge keeps its speed, and neither node is driven into the wall.
TEST(BeamContacts, AtAWallsEdgeOnlyTheContactPointsApproachIsStopped)
{
    const FEdgeCase Cases[] = {
        {"B swinging round a held A", FVector3f(0.f), FVector3f(4.f, 0.f, 0.f)},
        {"the whole beam driven into the edge", FVector3f(4.f, 0.f, 0.f), FVector3f(4.f, 0.f, 0.f)},
    };
    for (const FEdgeCase& Case : Cases)
    {
        FVector3f A, B;
        FVQNodeContact Contact;
        HitTheWallsEdge(Case, A, B, Contact);
        const FVector3f& N = Contact.Normal;
        const float T = 1.f - Contact.Lever;
        ASSERT_GT(T, 0.1f) << Case.Name;
        ASSERT_LT(T, 0.4f) << Case.Name;
        // The point on the edge leaves with no approach and no separation.
        EXPECT_NEAR(((A * (1.f - T) + B * T) | N), 0.f, 0.02f) << Case.Name;
        // No energy is made, and no node is driven into the wall beyond its own approach.
        const float Before = Case.VelocityA.SizeSquared() + Case.VelocityB.SizeSquared();
        EXPECT_LE(A.SizeSquared() + B.SizeSquared(), Before * 1.0001f) << Case.Name;
        EXPECT_GE(A | N, FMath::Min(Case.VelocityA | N, 0.f) - 0.01f) << Case.Name;
        EXPECT_GE(B | N, FMath::Min(Case.VelocityB | N, 0.f) - 0.01f) << Case.Name;
        if (Case.VelocityA.IsNearlyZero())
        {
            // B, the long end of the lever, keeps most of its speed: stopped whole at every
            // sub-step it swung on, its beams' push was lost at the contact.
            EXPECT_GT(B.X, 3.4f) << Case.Name;
            EXPECT_GT(A | N, 0.1f) << Case.Name << ": A, the short end, is pushed back off the edge";
        }
    }
}

namespace
{
struct FFrictionCase
{
    const char* Name;
    float SurfaceFriction;
    float Sliding;
    float Approach;
    float ExpectedSliding;
    // How deep inside the ground the node starts, m.
    float Inside = 0.f;
};

// Node friction 0.6 (the file default); gravity adds g h to the push-out budget.
constexpr float GH = 9.81f * H;
const FFrictionCase FrictionTable[] = {
    {"SlidingWithoutApproachKeepsSliding", 0.7f, 10.f, 0.f, 10.f - 0.6f * GH},
    {"PressedInHardEnoughStopsSliding", 0.7f, 2.f, 5.f, 0.f},
    {"PressedInTooLittleSlidesWithTheBudget", 0.7f, 10.f, 1.f, 10.f - 0.6f * (1.f + GH)},
    {"TheLowerOfNodeAndSurfaceFrictionCounts", 0.3f, 10.f, 1.f, 10.f - 0.3f * (1.f + GH)},
    // Pushed out of 1 mm at 2 m/s, a separation taken off again at once: no impulse, no friction.
    {"LeavingAnOldDepthAddsNothingToTheBudget", 0.7f, 10.f, 0.f, 10.f - 0.6f * GH, 0.001f},
};

class FrictionCases : public ::testing::TestWithParam<FFrictionCase>
{
};
} // namespace

TEST_P(FrictionCases, CoulombWithinTheNormalBudget)
{
    const FFrictionCase& Case = GetParam();
    auto Body = MakeNodes({FVector3f(2.f, -3.f, Radius - Case.Inside)}, true);
    FVQWorldCollision World = MakeFloorWorld(Case.SurfaceFriction);
    Body->Velocities[0] = FVector3f(Case.Sliding, 0.f, -Case.Approach);
    Step(*Body, World);
    EXPECT_NEAR(Body->Velocities[0].X, Case.ExpectedSliding, 2.e-3f);
    EXPECT_NEAR(Body->Velocities[0].Z, 0.f, 1.e-3f);
}

INSTANTIATE_TEST_SUITE_P(Solver, FrictionCases, ::testing::ValuesIn(FrictionTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

namespace
{
struct FSlopeCase
{
    const char* Name;
    float Degrees;
    bool bSlides;
};

// Node friction 0.6 against the floor's 0.7: the cone reaches to atan 0.6 = 31 degrees.
const FSlopeCase SlopeTable[] = {
    {"FiveDegreesHolds", 5.f, false},        {"TwentyDegreesHolds", 20.f, false},
    {"TwentyFiveDegreesHolds", 25.f, false}, {"TwentyNineDegreesHolds", 29.f, false},
    {"ThirtyFiveDegreesSlides", 35.f, true}, {"FortyFiveDegreesSlides", 45.f, true},
};

class SlopeCases : public ::testing::TestWithParam<FSlopeCase>
{
};

FVector3f MeanVelocity(const FVQSoftBody& Body)
{
    FVector3f Sum(0.f);
    for (const FVector3f& V : Body.Velocities)
    {
        Sum += V;
    }
    return Sum / static_cast<float>(Body.Velocities.size());
}
} // namespace

// A small tetrahedron of four equal nodes standing on three colliding ones: within the friction cone
// a steady push along the slope must not creep it down, however long it stands; beyond it the body
// slides with Coulomb's acceleration g (sin a - mu cos a).
TEST_P(SlopeCases, AResting3NodeBodyHoldsWithinTheFrictionConeAndSlidesBeyondIt)
{
    const FSlopeCase& Case = GetParam();
    const float Angle = Case.Degrees * 3.14159265f / 180.f;
    const float S = std::tan(Angle);
    FVQWorldCollision World;
    const FVector3f A(-50.f, -50.f, -50.f * S), B(50.f, -50.f, 50.f * S), C(50.f, 50.f, 50.f * S),
        D(-50.f, 50.f, -50.f * S);
    World.AddTriangle(A, B, C, FVQWorldCollision::TriangleThickness, 0.7f);
    World.AddTriangle(A, C, D, FVQWorldCollision::TriangleThickness, 0.7f);
    World.RebuildBvh();
    FDefBuilder Def;
    const float Z = Radius / std::cos(Angle) + 0.001f;
    const int32 N0 = Def.Node(0.f, 0.f, Z, 10.f, true);
    const int32 N1 = Def.Node(0.5f, 0.f, Z + 0.5f * S, 10.f, true);
    const int32 N2 = Def.Node(0.f, 0.5f, Z, 10.f, true);
    const int32 N3 = Def.Node(0.2f, 0.2f, Z + 0.4f + 0.2f * S, 10.f, false);
    for (const auto& [P, Q] : {std::pair{N0, N1}, {N1, N2}, {N0, N2}, {N0, N3}, {N1, N3}, {N2, N3}})
    {
        Def.Beam(P, Q);
    }
    auto Body = Def.Build(true);
    // One second to land and settle (or to start sliding).
    for (int32 F = 0; F < 60; ++F)
    {
        StepFrame(*Body, World);
    }
    if (Case.bSlides)
    {
        // The acceleration over the next second, down the slope's line of fall.
        const FVector3f Down = FVector3f(-std::cos(Angle), 0.f, -std::sin(Angle));
        const float Before = MeanVelocity(*Body) | Down;
        for (int32 F = 0; F < 60; ++F)
        {
            StepFrame(*Body, World);
        }
        const float Coulomb = 9.81f * (std::sin(Angle) - 0.6f * std::cos(Angle));
        EXPECT_NEAR((MeanVelocity(*Body) | Down) - Before, Coulomb, 0.05f * Coulomb);
        return;
    }
    // Ten seconds of standing.
    const FVector Start = Body->Origin + FVector(Body->Positions[N0]);
    for (int32 F = 0; F < 600; ++F)
    {
        StepFrame(*Body, World);
    }
    EXPECT_LT((Body->Origin + FVector(Body->Positions[N0]) - Start).Size(), 1.e-4);
}

INSTANTIATE_TEST_SUITE_P(Solver, SlopeCases, ::testing::ValuesIn(SlopeTable),
                         [](const auto& Info) { return FString(Info.param.Name); });

TEST(NodeContacts, WearGrowsWithSlidingAndHits)
{
    auto Body = MakeNodes({FVector3f(2.f, -3.f, Radius), FVector3f(3.f, -3.f, Radius)}, false);
    FVQWorldCollision World = MakeFloorWorld();
    Body->Velocities[0] = FVector3f(5.f, 0.f, 0.f);
    // A 6 m/s hit: budget 6.
    Body->Velocities[1] = FVector3f(0.f, 0.f, -6.f);
    Body->PreStep(World, H);
    // A push-out budget needs a penetration; without gravity the slider only touches, so give it one.
    Body->Positions[0].Z = Radius - 0.0001f;
    Body->PrevPositions = Body->Positions;
    Body->Substep(H, World);
    EXPECT_NEAR(Body->Wear[0], (5.f - 1.2f) * H * 0.18f, 1.e-5f);
    EXPECT_NEAR(Body->Wear[1], (6.f - 3.f) * 0.012f, 1.e-4f);
    EXPECT_NEAR(Body->WearSum, Body->Wear[0] + Body->Wear[1], 1.e-6f);
}

TEST(NodeContacts, HardHitsMakeImpactEventsAtMost32PerFrame)
{
    // 40 nodes hitting the floor at 5 m/s in the same sub-step.
    FDefBuilder B;
    for (int32 I = 0; I < 40; ++I)
    {
        B.Node(static_cast<float>(I) * 0.5f - 10.f, -13.f, Radius, 1.f, true);
    }
    auto Body = B.Build(false);
    FVQWorldCollision World = MakeFloorWorld();
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(0.f, 0.f, -5.f);
    }
    Step(*Body, World);
    ASSERT_EQ(Body->EffectEvents.size(), 32u);
    const FVQEffectEvent& Event = Body->EffectEvents[0];
    EXPECT_EQ(Event.Kind, FVQEffectEvent::KindImpact);
    EXPECT_NEAR(Event.Intensity, 5.f, 1.e-3f);
    ExpectNear(Event.Normal, FVector3f(0.f, 0.f, 1.f), 1.e-6f);
    ExpectNear(Event.Position, FVector3f(Body->Origin) + Body->Positions[0], 1.e-5f);
    // The next frame starts empty.
    Body->PreStep(World, H);
    EXPECT_TRUE(Body->EffectEvents.empty());
}

TEST(NodeContacts, FastScrapesMakeAboutOneEventIn64Contacts)
{
    FDefBuilder B;
    for (int32 I = 0; I < 20; ++I)
    {
        B.Node(-15.f, static_cast<float>(I) * 0.5f - 5.f, Radius, 1.f, true);
    }
    auto Body = B.Build(true);
    FVQWorldCollision World = MakeFloorWorld();
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(5.f, 0.f, 0.f);
    }
    int32 Contacts = 0;
    int32 Scrapes = 0;
    for (int32 F = 0; F < 12; ++F)
    {
        Body->PreStep(World, StepsPerFrame * H);
        for (int32 S = 0; S < StepsPerFrame; ++S)
        {
            Body->Substep(H, World);
            Contacts += static_cast<int32>(Body->Contacts.size());
        }
        ASSERT_LT(Body->EffectEvents.size(), 32u) << "the cap would bias the count";
        for (const FVQEffectEvent& Event : Body->EffectEvents)
        {
            EXPECT_EQ(Event.Kind, FVQEffectEvent::KindScrape);
            EXPECT_GT(Event.Intensity, 3.f);
            ++Scrapes;
        }
        Body->PostStep(StepsPerFrame * H);
    }
    const double Rate = double(Scrapes) / double(Contacts);
    EXPECT_NEAR(Rate, 1.0 / 64.0, 0.3 / 64.0) << Scrapes << " scrapes in " << Contacts << " contacts";
}

// Each car draws its scrapes from its own generator: a car's events are the same whether or not
// another car scraped on the same thread before it, so the events do not depend on how the cars were
// shared among the worker threads.
TEST(NodeContacts, ScrapeEventsOfACarDoNotDependOnOtherCarsOfTheThread)
{
    const auto MakeScraper = []()
    {
        FDefBuilder B;
        for (int32 I = 0; I < 20; ++I)
        {
            B.Node(-15.f, static_cast<float>(I) * 0.5f - 5.f, Radius, 1.f, true);
        }
        auto Body = B.Build(true);
        for (FVector3f& V : Body->Velocities)
        {
            V = FVector3f(5.f, 0.f, 0.f);
        }
        return Body;
    };
    const auto Run = [](FVQSoftBody& Body, FVQSoftBody* Other, FVQWorldCollision& World)
    {
        std::vector<float> Xs;
        for (int32 F = 0; F < 6; ++F)
        {
            Body.PreStep(World, StepsPerFrame * H);
            for (int32 S = 0; S < StepsPerFrame; ++S)
            {
                if (Other)
                {
                    Other->PreStep(World, H);
                    Other->Substep(H, World);
                }
                Body.Substep(H, World);
            }
            for (const FVQEffectEvent& Event : Body.EffectEvents)
            {
                Xs.push_back(Event.Position.Y);
            }
            Body.PostStep(StepsPerFrame * H);
        }
        return Xs;
    };
    FVQWorldCollision World = MakeFloorWorld();
    auto Alone = MakeScraper();
    auto Shared = MakeScraper();
    auto Neighbour = MakeScraper();
    const std::vector<float> AloneEvents = Run(*Alone, nullptr, World);
    ASSERT_GT(AloneEvents.size(), 3u);
    EXPECT_EQ(Run(*Shared, Neighbour.get(), World), AloneEvents);
}

TEST(ImpactMarks, MarkTheNodeAndItsNeighboursInReducedDamageOnly)
{
    // A row along x; distances from node 0: 0.5, 1.0, 1.25, 1.35, 2.0.
    FDefBuilder B;
    for (const float X : {0.f, 0.5f, 1.f, 1.25f, 1.35f, 2.f})
    {
        B.Node(X, 0.f, 0.f);
    }
    {
        auto Full = B.Build();
        Full->SetDamageMode(1);
        Full->MarkImpact(0, 20.f);
        for (int32 I = 0; I < Full->NumNodes(); ++I)
        {
            EXPECT_FALSE(Full->bNodeMarked[I]);
        }
    }
    auto Body = B.Build();
    Body->MarkImpact(0, 2.4f);
    Body->MarkImpact(-1, 20.f);
    Body->MarkImpact(99, 20.f);
    EXPECT_FALSE(Body->bNodeMarked[0]);

    // 20 m/s: 0.49 s within 1.3 m.
    Body->MarkImpact(0, 20.f);
    const bool Expected[] = {true, true, true, true, false, false};
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        EXPECT_EQ(Body->bNodeMarked[I] != 0, Expected[I]) << "node " << I;
        EXPECT_NEAR(Body->ImpactMark[I], Expected[I] ? 0.49f : 0.f, 1.e-6f) << "node " << I;
    }
    // A weaker hit does not shorten a mark.
    Body->MarkImpact(1, 3.f);
    EXPECT_NEAR(Body->ImpactMark[1], 0.49f, 1.e-6f);

    // The post-step lets marks fade.
    Body->PostStep(0.2f);
    EXPECT_NEAR(Body->ImpactMark[0], 0.29f, 1.e-6f);
    EXPECT_TRUE(Body->bNodeMarked[0]);
    Body->PostStep(0.3f);
    EXPECT_FLOAT_EQ(Body->ImpactMark[0], 0.f);
    EXPECT_FALSE(Body->bNodeMarked[0]);
}

TEST(ImpactMarks, AHardLandingMarksTheNode)
{
    auto Body = MakeNodes({FVector3f(2.f, -3.f, Radius)}, false);
    FVQWorldCollision World = MakeFloorWorld();
    Body->Velocities[0] = FVector3f(0.f, 0.f, -4.f);
    Step(*Body, World);
    EXPECT_TRUE(Body->bNodeMarked[0]);
    EXPECT_NEAR(Body->ImpactMark[0], 0.25f + 0.012f * 4.f, 1.e-3f);
}

namespace
{
// A world with one engine-body proxy: a 1 m cube of Mass kg whose top face is at z = 0.
FVQWorldCollision MakeProxyWorld(float Mass)
{
    FVQWorldCollision World;
    FVQDynamicBody& Body = World.DynamicBodies.emplace_back();
    Body.Hull.push_back(FVQWorldCollision::MakeBoxShape(FVector3f(0.f), FQuat4f(), FVector3f(0.5f), 0.5f,
                                                        FVQWorldCollision::EVQBoxBounds::Cube));
    Body.Position = FVector3f(0.2f, 0.f, -0.5f);
    Body.Rotation = FQuat4f();
    Body.Mass = Mass;
    Body.InverseMass = 1.f / Mass;
    Body.Bounds = FVQWorldCollision::ComputeDynamicBodyBounds(Body);
    return World;
}
} // namespace

TEST(ProxyContacts, TheBodyTakesItsShareOfTheHitAsAReaction)
{
    auto Direct = MakeNodes({FVector3f(0.f, 0.f, Radius)}, false);
    auto Gathered = MakeNodes({FVector3f(0.f, 0.f, Radius)}, false);
    FVQWorldCollision DirectWorld = MakeProxyWorld(3.f);
    FVQWorldCollision GatheredWorld = MakeProxyWorld(3.f);
    FVQProxyReactionBuffer Buffer;
    Buffer.Reserve(8);
    Gathered->ProxyReactions = &Buffer;
    for (FVQSoftBody* Body : {Direct.get(), Gathered.get()})
    {
        Body->Velocities[0] = FVector3f(0.f, 0.f, -4.f);
    }

    Step(*Direct, DirectWorld);
    Step(*Gathered, GatheredWorld);

    // The push-out stopped the 1 kg node; the 3 kg body takes 3/4 of its 4 kg m/s.
    ASSERT_EQ(Direct->Contacts.size(), 1u);
    EXPECT_EQ(Direct->Contacts[0].BodyIndex, 0);
    EXPECT_NEAR(Direct->Velocities[0].Z, 0.f, 1.e-3f);
    const FVQDynamicBody& Body = DirectWorld.DynamicBodies[0];
    EXPECT_TRUE(Body.bTouched);
    EXPECT_NEAR(Body.LinearVelocity.Z, -1.f, 1.e-3f);
    // Pushed 0.2 m off its centre along -x: the reaction turns it about -y.
    EXPECT_NEAR(Body.AngularImpulse.Y, -0.2f * 3.f, 1.e-3f);

    // Gathered: the world is left alone until the buffer is applied, then it matches.
    ASSERT_EQ(Buffer.Num(), 1);
    EXPECT_FALSE(GatheredWorld.DynamicBodies[0].bTouched);
    Buffer.ApplyTo(GatheredWorld);
    const FVQDynamicBody& Applied = GatheredWorld.DynamicBodies[0];
    EXPECT_TRUE(Applied.bTouched);
    ExpectNear(Applied.LinearVelocity, Body.LinearVelocity, 0.f);
    ExpectNear(Applied.AngularImpulse, Body.AngularImpulse, 0.f);
    ExpectNear(Gathered->Velocities[0], Direct->Velocities[0], 0.f);

    Buffer.Reset();
    EXPECT_TRUE(Buffer.IsEmpty());
    // A reaction for a body the world does not hold is dropped.
    Buffer.Add(5, FVector3f(1.f), FVector3f(1.f));
    Buffer.ApplyTo(GatheredWorld);
    ExpectNear(GatheredWorld.DynamicBodies[0].LinearVelocity, Body.LinearVelocity, 0.f);
}

TEST(ProxyContacts, ANodeDeepInsideABodyIsPushedOutWhole)
{
    // The level's push-out limit does not apply to bodies that move.
    auto Body = MakeNodes({FVector3f(0.f, 0.f, Radius - 0.05f)}, false);
    FVQWorldCollision World = MakeProxyWorld(1000.f);
    Step(*Body, World);
    EXPECT_NEAR(Body->Positions[0].Z, Radius, 1.e-5f);
    ASSERT_EQ(Body->Contacts.size(), 1u);
    EXPECT_NEAR(Body->Contacts[0].Depth, 0.05f, 1.e-5f);
}

// A node's candidates take their turns in order, each on the place the ones before left it at: a stale
// index and a triangle the node lies too far behind are passed over, and after the box wall has pushed
// it out, the engine body under it still does.
TEST(NodeContacts, EveryCandidateAfterAHitStillTakesItsTurn)
{
    auto Body = MakeNodes({FVector3f(0.5f - Radius + 0.001f, 0.f, Radius - 0.002f)}, false);
    FVQWorldCollision World = MakeProxyWorld(1000.f);
    // The wall's face at x = 0.5; the triangle 0.26 m above the node faces up.
    World.AddBoxShape(FVector3f(1.f, 0.f, 0.5f), FQuat4f(), FVector3f(0.5f, 1.f, 1.f), 0.5f);
    World.AddTriangle(FVector3f(-1.f, -1.f, 0.29f), FVector3f(1.f, -1.f, 0.29f), FVector3f(0.f, 1.f, 0.29f),
                      FVQWorldCollision::TriangleThickness, 0.7f);
    World.RebuildBvh();
    Body->PreStep(World, H);
    FVQNodeCandidates& Candidates = Body->NodeCandidates[0];
    ASSERT_EQ(Candidates.NumStatic, 2);
    ASSERT_EQ(Candidates.NumDynamic, 1);
    Candidates.Static[2] = Candidates.Static[1];
    Candidates.Static[1] = Candidates.Static[0];
    Candidates.Static[0] = -7;
    Candidates.NumStatic = 3;

    Body->Substep(H, World);
    ASSERT_EQ(Body->Contacts.size(), 2u);
    EXPECT_EQ(Body->Contacts[0].BodyIndex, -1);
    ExpectNear(Body->Contacts[0].Normal, FVector3f(-1.f, 0.f, 0.f), 1.e-6f);
    EXPECT_EQ(Body->Contacts[1].BodyIndex, 0);
    ExpectNear(Body->Contacts[1].Normal, FVector3f(0.f, 0.f, 1.f), 1.e-6f);
    ExpectNear(Body->Positions[0], FVector3f(0.5f - Radius, 0.f, Radius), 1.e-5f);
}

namespace
{
// One wheel of radius 0.3 m and width 0.2 m (axle along y) whose knuckle is a rigid tetrahedron of
// four beams-joined nodes that do not collide; optional arm nodes inboard (+y) of it.
struct FWheelRig
{
    std::unique_ptr<FVQSoftBody> Body;
    std::array<int32, 4> Knuckle{};
    int32 ArmBeam = -1;
};

FWheelRig MakeWheelRig(bool bArms, const FVector3f& Centre = FVector3f(0.f, 0.f, 0.5f))
{
    FDefBuilder B;
    FWheelRig Rig;
    const int32 Hub = B.Node(Centre.X, Centre.Y, Centre.Z, 10.f);
    const int32 Lbj = B.Node(Centre.X, Centre.Y + 0.05f, Centre.Z - 0.15f, 10.f);
    const int32 Ubj = B.Node(Centre.X - 0.02f, Centre.Y + 0.07f, Centre.Z + 0.15f, 10.f);
    const int32 Tr = B.Node(Centre.X - 0.12f, Centre.Y + 0.08f, Centre.Z, 10.f);
    Rig.Knuckle = {Hub, Lbj, Ubj, Tr};
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = I + 1; J < 4; ++J)
        {
            B.Beam(Rig.Knuckle[I], Rig.Knuckle[J]);
        }
    }
    if (bArms)
    {
        const int32 A1 = B.Node(Centre.X + 0.2f, Centre.Y + 0.5f, Centre.Z - 0.15f, 5.f);
        const int32 A2 = B.Node(Centre.X - 0.2f, Centre.Y + 0.5f, Centre.Z - 0.15f, 5.f);
        const int32 A3 = B.Node(Centre.X, Centre.Y + 0.45f, Centre.Z + 0.15f, 5.f);
        B.Beam(Lbj, A1);
        Rig.ArmBeam = B.LastBeam();
        B.Beam(Lbj, A2);
        B.Beam(Ubj, A3);
    }
    FVQWheelDef& Wheel = B.Def->wheels.emplace_back();
    Wheel.center = Centre;
    Wheel.radius = 0.3f;
    Wheel.width = 0.2f;
    Wheel.H = Hub;
    Wheel.LBJ = Lbj;
    Wheel.UBJ = Ubj;
    Wheel.TR = Tr;
    Rig.Body = B.Build(false);
    // The tyre model keeps the centre up to date; it does not run here.
    Rig.Body->Wheels[0].Center = Centre;
    return Rig;
}

FVector3f KnuckleNode(const FWheelRig& Rig, int32 I)
{
    return Rig.Body->Positions[Rig.Knuckle[I]];
}
} // namespace

TEST(WheelRims, WheelPushedIntoAWallMovesItsWholeKnuckleOut)
{
    FWheelRig Rig = MakeWheelRig(false);
    FVQWorldCollision World;
    // A wall facing -y whose face is 1 cm inside the wheel's outer face (y = +0.1).
    World.AddBoxShape(FVector3f(0.f, 0.59f, 0.5f), FQuat4f(), FVector3f(1.f, 0.5f, 1.f), 0.5f);
    World.RebuildBvh();
    std::array<FVector3f, 4> Before;
    for (int32 I = 0; I < 4; ++I)
    {
        Before[I] = KnuckleNode(Rig, I);
    }

    Step(*Rig.Body, World);

    // A 3 cm probe depth, limited to 30 m/s x h.
    for (int32 I = 0; I < 4; ++I)
    {
        ExpectNear(KnuckleNode(Rig, I), Before[I] + FVector3f(0.f, -30.f * H, 0.f), 1.e-5f);
    }
    EXPECT_EQ(Rig.Body->Contacts.size(), 4u);
    // Its separation speed is taken off again.
    EXPECT_NEAR(Rig.Body->Velocities[Rig.Knuckle[0]].Y, 0.f, 1.e-3f);
}

// The probes meet a wall of ground triangles as they meet a box: the wheel's face 1 cm inside the wall
// moves the knuckle out, and a hub already behind the wall leaves it where it is. References to no
// triangle among the candidates are passed over.
TEST(WheelRims, ATriangleWallPushesTheKnuckleUnlessTheHubIsBehindIt)
{
    struct FCase
    {
        const char* Name;
        // Where the wall, facing -y, stands.
        float WallY;
        float ExpectedMoveY;
    };
    const FCase Cases[] = {
        {"the outer face 1 cm inside the wall", 0.09f, -30.f * H},
        {"the hub behind the wall", -0.05f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        FWheelRig Rig = MakeWheelRig(false);
        FVQWorldCollision World;
        const float Y = Case.WallY;
        World.AddTriangle(FVector3f(-1.f, Y, -0.5f), FVector3f(1.f, Y, -0.5f), FVector3f(-1.f, Y, 1.5f), 0.25f,
                          0.5f);
        World.AddTriangle(FVector3f(1.f, Y, -0.5f), FVector3f(1.f, Y, 1.5f), FVector3f(-1.f, Y, 1.5f), 0.25f,
                          0.5f);
        World.RebuildBvh();
        ASSERT_EQ(World.Triangles.size(), 2u) << Case.Name;
        ASSERT_LT(World.Triangles[0].Normal.Y, -0.99f) << Case.Name;
        std::array<FVector3f, 4> Before;
        for (int32 I = 0; I < 4; ++I)
        {
            Before[I] = KnuckleNode(Rig, I);
        }
        Rig.Body->PreStep(World, H);
        FVQPrimitiveRefArray& Candidates = Rig.Body->Wheels[0].Candidates;
        ASSERT_FALSE(Candidates.IsEmpty()) << Case.Name;
        for (const int32 Index : {-1, 2, 1000})
        {
            FVQPrimitiveRef Bad;
            Bad.Kind = FVQPrimitiveRef::KindTriangle;
            Bad.Index = Index;
            Candidates.Add(Bad);
        }
        Rig.Body->Substep(H, World);

        for (int32 I = 0; I < 4; ++I)
        {
            ExpectNear(KnuckleNode(Rig, I), Before[I] + FVector3f(0.f, Case.ExpectedMoveY, 0.f), 1.e-5f);
        }
        EXPECT_EQ(Rig.Body->Contacts.size(), Case.ExpectedMoveY != 0.f ? 4u : 0u) << Case.Name;
    }
}

// The probes pass over a triangle only where none of them can reach it: a plane of two triangles moves
// the knuckle exactly as a box whose face lies in it does (the box takes every probe's test), at tilts
// that bring the rim, the faces or both to the plane and at distances from touching deep to out of
// reach.
TEST(WheelRims, ATrianglePlaneMovesTheKnuckleAsABoxFaceInItDoes)
{
    const FVector3f Centre(0.f, 0.f, 0.5f);
    for (const float TiltDegrees : {0.f, 30.f, 60.f, 90.f})
    {
        int32 Moved = 0;
        int32 Left = 0;
        for (int32 Step = 0; Step < 10; ++Step)
        {
            // Clear of the probes' radius at every tilt, where the box and the triangle may round apart.
            const float Distance = 0.065f + 0.03f * Step;
            const FQuat4f Turn(FVector3f(1.f, 0.f, 0.f), -FMath::DegreesToRadians(TiltDegrees));
            const FVector3f Normal = Turn.RotateVector(FVector3f(0.f, -1.f, 0.f));
            const FVector3f Face = Centre - Normal * Distance;
            std::array<FVector3f, 4> Moves[2];
            size_t NumContacts[2] = {};
            for (int32 Kind = 0; Kind < 2; ++Kind)
            {
                FWheelRig Rig = MakeWheelRig(false, Centre);
                FVQWorldCollision World;
                if (Kind == 0)
                {
                    World.AddBoxShape(Face - Normal * 0.5f, Turn, FVector3f(2.f, 0.5f, 2.f), 0.5f);
                }
                else
                {
                    const FVector3f T1 = Turn.RotateVector(FVector3f(2.f, 0.f, 0.f));
                    const FVector3f T2 = Turn.RotateVector(FVector3f(0.f, 0.f, 2.f));
                    World.AddTriangle(Face - T1 - T2, Face + T1 - T2, Face - T1 + T2, 0.25f, 0.5f);
                    World.AddTriangle(Face + T1 - T2, Face + T1 + T2, Face - T1 + T2, 0.25f, 0.5f);
                    ASSERT_EQ(World.Triangles.size(), 2u);
                    ExpectNear(World.Triangles[0].Normal, Normal, 1.e-5f);
                }
                World.RebuildBvh();
                Rig.Body->PreStep(World, H);
                std::array<FVector3f, 4> Before;
                for (int32 I = 0; I < 4; ++I)
                {
                    Before[I] = KnuckleNode(Rig, I);
                }
                Rig.Body->Substep(H, World);
                for (int32 I = 0; I < 4; ++I)
                {
                    Moves[Kind][I] = KnuckleNode(Rig, I) - Before[I];
                }
                NumContacts[Kind] = Rig.Body->Contacts.size();
            }
            const std::string Case =
                "tilt " + std::to_string(TiltDegrees) + ", plane " + std::to_string(Distance) + " m away";
            EXPECT_EQ(NumContacts[1], NumContacts[0]) << Case;
            for (int32 I = 0; I < 4; ++I)
            {
                ExpectNear(Moves[1][I], Moves[0][I], 1.e-5f);
            }
            (NumContacts[0] > 0 ? Moved : Left) += 1;
        }
        // Each tilt meets the plane near and leaves it far, but for the floor across the axle, which
        // the tyre holds alone.
        EXPECT_EQ(Moved > 0, TiltDegrees < 90.f) << TiltDegrees;
        EXPECT_GT(Left, 0) << TiltDegrees;
    }
}

TEST(WheelRims, AFlatFloorUnderTheWheelMakesNoRimContact)
{
    // Rim probes 5 mm into the floor, but the floor faces across the axle.
    FWheelRig Rig = MakeWheelRig(false, FVector3f(0.f, 0.f, 0.25f));
    FVQWorldCollision World = MakeFloorWorld();
    Rig.Body->PreStep(World, H);
    ASSERT_FALSE(Rig.Body->Wheels[0].Candidates.IsEmpty());
    Rig.Body->Substep(H, World);
    EXPECT_TRUE(Rig.Body->Contacts.empty());
    EXPECT_NEAR(KnuckleNode(Rig, 0).Z, 0.25f, 1.e-6f);
}

TEST(KnuckleMatching, ADistortedKnuckleMovesMostOfTheWayBackWithoutMomentum)
{
    FWheelRig Rig = MakeWheelRig(false);
    FVQSoftBody& Body = *Rig.Body;
    Body.bTestNoBeams = true;
    FVQWorldCollision World;
    Body.Positions[Rig.Knuckle[3]] += FVector3f(0.f, 0.f, 0.02f);
    const auto Distortion = [&Body, &Rig]()
    {
        float Max = 0.f;
        for (int32 I = 0; I < 4; ++I)
        {
            for (int32 J = I + 1; J < 4; ++J)
            {
                const float Now = FVector3f::Dist(KnuckleNode(Rig, I), KnuckleNode(Rig, J));
                const float Rest =
                    FVector3f::Dist(Body.RestPositions[Rig.Knuckle[I]], Body.RestPositions[Rig.Knuckle[J]]);
                Max = FMath::Max(Max, FMath::Abs(Now - Rest));
            }
        }
        return Max;
    };
    const float Before = Distortion();
    const FVector MomentBefore = MassWeightedSum(Body.NumNodes(), Body.Positions.data(), Body.Masses.data());

    Body.Substep(H, World);

    EXPECT_LT(Distortion(), 0.15f * Before);
    const FVector MomentAfter = MassWeightedSum(Body.NumNodes(), Body.Positions.data(), Body.Masses.data());
    EXPECT_NEAR((MomentAfter - MomentBefore).Size(), 0.0, 1.e-5);

    // A broken knuckle beam (here from a damage report) leaves the wheel alone.
    Body.Positions[Rig.Knuckle[3]] += FVector3f(0.f, 0.f, 0.02f);
    std::fill(Body.Velocities.begin(), Body.Velocities.end(), FVector3f(0.f));
    const int32 Broken[] = {Body.Wheels[0].KnuckleBeams[0]};
    Body.ApplyDamageState({}, Broken);
    const FVector3f Distorted = KnuckleNode(Rig, 3);
    Body.Substep(H, World);
    ExpectNear(KnuckleNode(Rig, 3), Distorted, 1.e-6f);
}

TEST(KnuckleMatching, TheUpperBallJointStaysNearItsPlaceOnTheArms)
{
    // Pulled 0.3 m inboard and 0.3 m up: held to 0.1 m inboard and 0.16 m up relative to the arms.
    FVector3f Offsets[2];
    for (const bool bArmBroken : {false, true})
    {
        FWheelRig Rig = MakeWheelRig(true);
        FVQSoftBody& Body = *Rig.Body;
        ASSERT_EQ(Body.Wheels[0].ArmNodes.Num(), 3);
        ASSERT_EQ(Body.Wheels[0].InboardSign, 1.f);
        Body.bTestNoBeams = true;
        if (bArmBroken)
        {
            Body.bBeamBroken[Rig.ArmBeam] = 1;
        }
        FVQWorldCollision World;
        const FVector3f Rest = KnuckleNode(Rig, 2);
        Body.Positions[Rig.Knuckle[2]] += FVector3f(0.f, 0.3f, 0.3f);
        Body.Substep(H, World);
        Offsets[bArmBroken ? 1 : 0] = KnuckleNode(Rig, 2) - Rest;
    }
    EXPECT_LE(Offsets[0].Y, 0.1f + 1.e-5f);
    EXPECT_LE(Offsets[0].Z, 0.16f + 1.e-5f);
    // With an arm beam broken only the knuckle's own shape pulls it back.
    EXPECT_GT(Offsets[1].Y, Offsets[0].Y + 0.01f);
    EXPECT_GT(Offsets[1].Z, Offsets[0].Z + 0.01f);
}

// The matching takes what is broken from the sub-step a beam breaks in, and again after a repair: a
// knuckle beam that breaks stops the knuckle's matching, and after the repair an arm beam that breaks
// stops only the arms' (the break count is back where it was before the repair by then).
TEST(KnuckleMatching, SeesEachBreakFromTheSubStepItHappensIn)
{
    FWheelRig Rig = MakeWheelRig(true);
    FVQSoftBody& Body = *Rig.Body;
    const auto Beam = [&Body](int32 A, int32 B)
    {
        for (int32 J = 0; J < Body.NumBeams(); ++J)
        {
            if ((Body.BeamNodeA[J] == A && Body.BeamNodeB[J] == B) ||
                (Body.BeamNodeA[J] == B && Body.BeamNodeB[J] == A))
            {
                return J;
            }
        }
        return -1;
    };
    const int32 KnuckleBeam = Beam(Rig.Knuckle[0], Rig.Knuckle[3]);
    ASSERT_GE(KnuckleBeam, 0);
    const int32 ArmNode = Body.BeamNodeA[Rig.ArmBeam] == Rig.Knuckle[1] ? Body.BeamNodeB[Rig.ArmBeam]
                                                                         : Body.BeamNodeA[Rig.ArmBeam];
    // Rebuilt in place with the knuckle beam giving way at the first pull, and the arm beam once it is
    // stretched by 1 % (not yet as the knuckle's pull reaches it).
    auto Weak = std::make_shared<FVQVehicleDef>(*Body.Def);
    for (const int32 J : {KnuckleBeam, Rig.ArmBeam})
    {
        Weak->beams[J].deform = Weak->beams[J].deformTension = 1.f;
    }
    Weak->beams[KnuckleBeam].strength = 1.f;
    Weak->beams[Rig.ArmBeam].breakStrain = 0.01f;
    ASSERT_TRUE(Body.Build(Weak, FTransform::Identity));
    FVQWorldCollision World;
    const FVQWheelState& Wheel = Body.Wheels[0];
    Body.Substep(H, World);
    ASSERT_EQ(Body.BrokenBeamCount, 0);
    EXPECT_TRUE(Wheel.bKnuckleWhole);
    EXPECT_TRUE(Wheel.bArmsHold);

    Body.Positions[Rig.Knuckle[3]] += FVector3f(0.f, 0.f, 0.02f);
    Body.Substep(H, World);
    ASSERT_TRUE(Body.bBeamBroken[KnuckleBeam]);
    ASSERT_EQ(Body.BrokenBeamCount, 1);
    EXPECT_FALSE(Wheel.bKnuckleWhole);
    EXPECT_TRUE(Wheel.bArmsHold);

    Body.ResetToTransform(FTransform::Identity, true);
    Body.Positions[ArmNode] += FVector3f(0.f, 0.02f, 0.f);
    Body.Substep(H, World);
    ASSERT_FALSE(Body.bBeamBroken[KnuckleBeam]);
    ASSERT_TRUE(Body.bBeamBroken[Rig.ArmBeam]);
    ASSERT_EQ(Body.BrokenBeamCount, 1);
    EXPECT_TRUE(Wheel.bKnuckleWhole);
    EXPECT_FALSE(Wheel.bArmsHold);
}

// From a start 20 degrees off, one call lands on the rotation of a stretched matrix, also of one as
// long and thin as a knuckle's (where a plain gradient step gains only a few per cent per step), and
// of one flat in one axis, as three arm nodes are.
TEST(ExtractRotation, FindsTheRotationOfAStretchedMatrixInOneCall)
{
    const FQuat4f Truth(FVector3f(1.f, 2.f, 3.f).GetSafeNormal(), FMath::DegreesToRadians(20.f));
    const auto Error = [&Truth](const FQuat4f& Q)
    {
        return FMath::Max3((Q.GetAxisX() - Truth.GetAxisX()).Size(), (Q.GetAxisY() - Truth.GetAxisY()).Size(),
                           (Q.GetAxisZ() - Truth.GetAxisZ()).Size());
    };
    const FVector3f Stretches[] = {FVector3f(2.f, 1.f, 0.5f), FVector3f(1.f, 0.03f, 0.02f),
                                   FVector3f(1.f, 0.6f, 0.f)};
    for (const FVector3f& Stretch : Stretches)
    {
        // Columns of Truth x diag(Stretch).
        const std::array<FVector3f, 3> Columns = {Truth.GetAxisX() * Stretch.X, Truth.GetAxisY() * Stretch.Y,
                                                  Truth.GetAxisZ() * Stretch.Z};
        FQuat4f Q = FQuat4f::Identity;
        const FQuat4f Result = FVQSoftBody::ExtractRotation(Columns, Q);
        EXPECT_EQ(Result, Q);
        EXPECT_LT(Error(Q), 1.e-4f) << Stretch.X << " " << Stretch.Y << " " << Stretch.Z;
        EXPECT_NEAR(Q.SizeSquared(), 1.f, 1.e-5f);
    }

    // A zero matrix leaves the start alone.
    FQuat4f Unchanged = Truth;
    const std::array<FVector3f, 3> Zero{};
    EXPECT_EQ(FVQSoftBody::ExtractRotation(Zero, Unchanged), Truth);
}

// Four rotations side by side give each exactly what one call gives it: different shapes and
// starts on the lanes (stretched, flat, zero, a start 170 degrees off that takes plain steps), every
// batch size from none to four, with and without the early stop of the skinning. A lane mixed up with
// another, or an operation taken in another order, would show in the bits.
TEST(ExtractRotation, FourAtATimeGiveEachTheSameBitsAsOneCall)
{
    const FQuat4f Truth(FVector3f(1.f, 2.f, 3.f).GetSafeNormal(), FMath::DegreesToRadians(20.f));
    const auto ColumnsOf = [&Truth](const FVector3f& Stretch)
    {
        return std::array<FVector3f, 3>{Truth.GetAxisX() * Stretch.X, Truth.GetAxisY() * Stretch.Y,
                                        Truth.GetAxisZ() * Stretch.Z};
    };
    const std::array<FVector3f, 3> Columns[4] = {
        ColumnsOf(FVector3f(2.f, 1.f, 0.5f)), ColumnsOf(FVector3f(1.f, 0.03f, 0.02f)),
        ColumnsOf(FVector3f(1.f, 0.6f, 0.f)), std::array<FVector3f, 3>{}};
    const FQuat4f Starts[4] = {FQuat4f::Identity, FQuat4f(FVector3f(0.f, 0.f, 1.f), 0.3f),
                               FQuat4f(FVector3f(1.f, 0.f, 0.f), FMath::DegreesToRadians(170.f)), Truth};
    for (const float Tolerance : {0.f, 2.e-4f})
    {
        for (int32 Count = 0; Count <= 4; ++Count)
        {
            // Lane L takes shape and start (L + Count) % 4, so each batch size sees other pairings.
            FQuat4f One[4];
            FQuat4f Four[4];
            const std::array<FVector3f, 3>* Inputs[4] = {};
            FQuat4f* Outputs[4] = {};
            for (int32 L = 0; L < 4; ++L)
            {
                const int32 K = (L + Count) % 4;
                One[L] = Four[L] = Starts[K];
                Inputs[L] = &Columns[K];
                Outputs[L] = &Four[L];
            }
            VQRotationExtraction::ExtractRotations4(Inputs, Outputs, Count,
                                                    FVQSoftBody::MaxRotationIterations, Tolerance);
            for (int32 L = 0; L < 4; ++L)
            {
                if (L < Count)
                {
                    FVQSoftBody::ExtractRotation(*Inputs[L], One[L], FVQSoftBody::MaxRotationIterations,
                                                 Tolerance);
                }
                EXPECT_EQ(std::memcmp(&One[L], &Four[L], sizeof(FQuat4f)), 0)
                    << "lane " << L << " of " << Count << ", tolerance " << Tolerance;
            }
        }
    }
}

namespace
{
// ExtractRotationsOnLanes on the eight AVX lanes, the first Count of them taken from Columns and Q.
__attribute__((target("avx"), flatten)) void
ExtractOnEightLanes(const std::array<FVector3f, 3>* const (&Columns)[8], FQuat4f (&Q)[8], int32 Count,
                    float Tolerance)
{
    using VQRotationExtraction::FLanes8;
    alignas(32) float C[3][3][8] = {};
    alignas(32) float R[4][8] = {};
    for (int32 L = 0; L < Count; ++L)
    {
        for (int32 Col = 0; Col < 3; ++Col)
        {
            for (int32 Row = 0; Row < 3; ++Row)
            {
                C[Col][Row][L] = (*Columns[L])[Col][Row];
            }
        }
        const float Start[4] = {Q[L].X, Q[L].Y, Q[L].Z, Q[L].W};
        for (int32 K = 0; K < 4; ++K)
        {
            R[K][L] = Start[K];
        }
    }
    FLanes8 CL[3][3];
    for (int32 Col = 0; Col < 3; ++Col)
    {
        for (int32 Row = 0; Row < 3; ++Row)
        {
            CL[Col][Row] = FLanes8::Load(C[Col][Row]);
        }
    }
    FLanes8 QL[4] = {FLanes8::Load(R[0]), FLanes8::Load(R[1]), FLanes8::Load(R[2]), FLanes8::Load(R[3])};
    VQRotationExtraction::ExtractRotationsOnLanes(CL, QL, Count, FVQSoftBody::MaxRotationIterations,
                                                  Tolerance);
    for (int32 K = 0; K < 4; ++K)
    {
        QL[K].Store(R[K]);
    }
    for (int32 L = 0; L < Count; ++L)
    {
        Q[L] = FQuat4f(R[0][L], R[1][L], R[2][L], R[3][L]);
    }
}
} // namespace

// The eight-lane form as the four-lane one above, over eight different lanes: besides those shapes a
// reflection, a start that is already the answer, a start at the far side of the sphere (-Truth) and
// a lane of NaN columns, which must stop at once and leave its neighbours alone. The upper four lanes
// have their own masks and stores, so a batch size above four shows a fault there.
TEST(ExtractRotation, EightAtATimeGiveEachTheSameBitsAsOneCall)
{
    if (!__builtin_cpu_supports("avx"))
    {
        GTEST_SKIP() << "no AVX";
    }
    const FQuat4f Truth(FVector3f(1.f, 2.f, 3.f).GetSafeNormal(), FMath::DegreesToRadians(20.f));
    const auto ColumnsOf = [&Truth](const FVector3f& Stretch)
    {
        return std::array<FVector3f, 3>{Truth.GetAxisX() * Stretch.X, Truth.GetAxisY() * Stretch.Y,
                                        Truth.GetAxisZ() * Stretch.Z};
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const std::array<FVector3f, 3> Columns[8] = {
        ColumnsOf(FVector3f(2.f, 1.f, 0.5f)),
        ColumnsOf(FVector3f(1.f, 0.03f, 0.02f)),
        ColumnsOf(FVector3f(1.f, 0.6f, 0.f)),
        std::array<FVector3f, 3>{},
        ColumnsOf(FVector3f(1.f, 1.f, -1.f)),
        ColumnsOf(FVector3f(1.5f, 1.2f, 0.9f)),
        ColumnsOf(FVector3f(0.7f, 0.4f, 0.3f)),
        std::array<FVector3f, 3>{FVector3f(NaN), FVector3f(1.f, 0.f, 0.f), FVector3f(0.f, 1.f, 0.f)}};
    const FQuat4f Starts[8] = {FQuat4f::Identity,
                               FQuat4f(FVector3f(0.f, 0.f, 1.f), 0.3f),
                               FQuat4f(FVector3f(1.f, 0.f, 0.f), FMath::DegreesToRadians(170.f)),
                               Truth,
                               FQuat4f(FVector3f(0.f, 1.f, 0.f), 0.1f),
                               Truth,
                               FQuat4f(-Truth.X, -Truth.Y, -Truth.Z, -Truth.W),
                               FQuat4f(FVector3f(0.f, 0.f, 1.f), 0.2f)};
    for (const float Tolerance : {0.f, 2.e-4f})
    {
        for (int32 Shifted = 0; Shifted <= 17; ++Shifted)
        {
            // Every batch size twice, lane L with shape and start (L + Shifted) % 8: each batch size
            // sees other pairings, and every lane takes a moving shape.
            const int32 Count = Shifted / 2;
            FQuat4f One[8];
            FQuat4f Eight[8];
            const std::array<FVector3f, 3>* Inputs[8] = {};
            for (int32 L = 0; L < 8; ++L)
            {
                const int32 K = (L + Shifted) % 8;
                One[L] = Eight[L] = Starts[K];
                Inputs[L] = &Columns[K];
            }
            ExtractOnEightLanes(Inputs, Eight, Count, Tolerance);
            for (int32 L = 0; L < 8; ++L)
            {
                if (L < Count)
                {
                    FVQSoftBody::ExtractRotation(*Inputs[L], One[L], FVQSoftBody::MaxRotationIterations,
                                                 Tolerance);
                }
                EXPECT_EQ(std::memcmp(&One[L], &Eight[L], sizeof(FQuat4f)), 0)
                    << "lane " << L << " of " << Count << ", tolerance " << Tolerance;
            }
        }
    }
}

// A long ray over many primitives (more than the query's inline room of 16) allocates nothing and
// still finds the nearest hit. The test lives here, where the allocation counter is.
TEST(Raycast, OverManyCandidatesAllocatesNothing)
{
    FVQWorldCollision World;
    for (int32 I = 0; I < 40; ++I)
    {
        const float X = 2.f + static_cast<float>(I) * 0.5f;
        World.AddTriangle(FVector3f(X, -1.f, -1.f), FVector3f(X, 1.f, -1.f), FVector3f(X, 0.f, 1.f),
                          FVQWorldCollision::TriangleThickness, 0.7f);
        World.AddTriangle(FVector3f(X, 1.f, -1.f), FVector3f(X, -1.f, -1.f), FVector3f(X, 0.f, 1.f),
                          FVQWorldCollision::TriangleThickness, 0.7f);
    }
    World.RebuildBvh();
    float Distance = 0.f;
    FVector3f Normal;
    bool bHit = false;
    int64 Allocations = 0;
    {
        FVQAllocationScope Scope;
        const int64 Before = ThreadAllocationCount();
        bHit = World.Raycast(FVector3f(0.f), FVector3f(1.f, 0.f, 0.f), 30.f, Distance, Normal);
        Allocations = ThreadAllocationCount() - Before;
    }
    EXPECT_EQ(Allocations, 0);
    EXPECT_TRUE(bHit);
    EXPECT_NEAR(Distance, 2.f, 1.e-5f);
    EXPECT_NEAR(Normal.X, -1.f, 1.e-5f);
}
