// Body frame, centre of mass and velocity of the body part, and the skinning rotations.

#include "SoftBodyTestUtil.h"
#include "Support/VQScopedBeamPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

using namespace VQSoftBodyTest;

namespace
{
void ExpectTransform(const FTransform& Actual, const FTransform& Expected)
{
    EXPECT_TRUE(Actual.GetRotation().Equals(Expected.GetRotation(), 1.e-5))
        << "rotation " << Actual.GetRotation().X << " " << Actual.GetRotation().Y << " "
        << Actual.GetRotation().Z << " " << Actual.GetRotation().W;
    EXPECT_TRUE(Actual.GetLocation().Equals(Expected.GetLocation(), 0.01))
        << "location " << Actual.GetLocation().X << " " << Actual.GetLocation().Y << " "
        << Actual.GetLocation().Z;
}

// Tears the front-left knuckle off the fixture.
void TearFrontWheelOff(FVQSoftBody& Body)
{
    for (int32 Beam : Fixture::FrontArms)
    {
        Body.bBeamBroken[Beam] = 1;
    }
    Body.bBeamBroken[Fixture::FrontSpring] = 1;
    Body.bBeamBroken[Fixture::FrontTieRod] = 1;
    Body.RefreshConnectivity();
    ASSERT_TRUE(Body.Wheels[0].bDetached);
}
} // namespace

TEST(SoftBodyQueries, BodyTransformAfterResetIsTheResetTransform)
{
    const FTransform Cases[] = {
        FTransform::Identity,
        FTransform(FRotator(0.0, 90.0, 0.0), FVector(1234.5, -250.0, 80.0)),
        FTransform(FRotator(20.0, -135.0, 30.0), FVector(300000.0, 120000.0, -4000.0)),
        FTransform(FRotator(-80.0, 10.0, 175.0), FVector(-55.0, 0.0, 12.0)),
    };
    const auto Body = BuildFixture();
    for (const FTransform& T : Cases)
    {
        Body->ResetToTransform(T, false);
        ExpectTransform(Body->GetBodyTransform(), T);
    }
}

TEST(SoftBodyQueries, RigidRotationOfTheNodesIsTheBodyRotation)
{
    const auto Body = BuildFixture();
    const FQuat4f Yaw90(FVector3f(0.f, 0.f, 1.f), UE_HALF_PI);
    const FVector3f Shift(0.3f, -0.2f, 0.1f);
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Body->Positions[I] = Yaw90.RotateVector(Body->RestPositions[I]) + Shift;
    }
    // A design-space point p goes to rotation(p) + location.
    ExpectTransform(Body->GetBodyTransform(), FTransform(FQuat(Yaw90), FVector(Shift) * 100.0));
}

TEST(SoftBodyQueries, ThreeReferenceNodesGiveNodeZerosPosition)
{
    FDefBuilder B;
    B.Node(1, 2, 3);
    B.Node(0, 1, 0);
    B.Node(0, 0, 1);
    B.Def->refNodes = {0, 1, 2};
    const auto Body = B.Build();
    Body->ResetToTransform(FTransform(FRotator(0.0, 90.0, 0.0), FVector(500.0, 0.0, 0.0)), false);
    // Node 0 turned by the yaw lies at (-2, 1, 3) m from the origin at 5 m.
    ExpectTransform(Body->GetBodyTransform(), FTransform(FQuat::Identity, FVector(300.0, 100.0, 300.0)));
}

// Asked right after the tear, the sums were last made for the whole car; made again for the new
// parts, they give the same answers to the bit.
TEST(SoftBodyQueries, TornOffPartsDoNotCountForCentreAndVelocity)
{
    const auto Body = BuildFixture();
    Body->PrepareBodySums();
    const FVector3f Whole = Body->GetCenterOfMass();

    TearFrontWheelOff(*Body);
    for (int32 Node : Fixture::FrontKnuckle)
    {
        Body->Positions[Node] += FVector3f(50.f, 0.f, 0.f);
        Body->Velocities[Node] = FVector3f(10.f, 0.f, 0.f);
    }
    std::array<FVector3f, 2> Centres, Velocities;
    for (const bool bMadeAgain : {false, true})
    {
        SCOPED_TRACE(bMadeAgain ? "sums made for the new parts" : "sums made before the tear");
        if (bMadeAgain)
        {
            Body->PrepareBodySums();
        }
        Body->Velocities[0] = FVector3f(0.f);
        // The 194.5 kg car without its 5 kg knuckle, whose mass centre is (0.96, -0.77, 0.28) m.
        ExpectNear(Body->GetCenterOfMass(),
                   (Whole * 194.5f - FVector3f(0.96f, -0.77f, 0.28f) * 5.f) / 189.5f);
        EXPECT_EQ(Body->GetVelocity(), FVector3f(0.f));

        Body->Velocities[0] = FVector3f(0.f, 189.5f / 20.f, 0.f);
        ExpectNear(Body->GetVelocity(), FVector3f(0.f, 1.f, 0.f));
        Centres[bMadeAgain] = Body->GetCenterOfMass();
        Velocities[bMadeAgain] = Body->GetVelocity();
    }
    EXPECT_EQ(std::memcmp(&Centres[0], &Centres[1], sizeof(FVector3f)), 0);
    EXPECT_EQ(std::memcmp(&Velocities[0], &Velocities[1], sizeof(FVector3f)), 0);
}

// The listed nodes' rotations are those of the full pass to the bit, whatever nodes share their
// groups of four; the others keep what they had, and a node out of range is passed over.
TEST(SoftBodyQueries, SkinningFramesOfListedNodesAreThoseOfAllNodes)
{
    const auto All = BuildFixture();
    const FQuat4f Turn(FVector3f(0.2f, -1.f, 0.5f).GetSafeNormal(), 0.3f);
    for (int32 I = 0; I < All->NumNodes(); ++I)
    {
        const FVector3f Rest = All->RestPositions[I];
        All->Positions[I] = Turn.RotateVector(Rest + FVector3f(0.f, 0.f, 0.03f * Rest.X * Rest.Y));
    }
    FVQSoftBody Listed = *All;
    std::vector<int32> Nodes;
    for (int32 I = 1; I < All->NumNodes(); I += 3)
    {
        Nodes.push_back(I);
    }
    Nodes.push_back(All->NumNodes());
    const std::vector<FQuat4f> Before = Listed.NodeRotations;
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        All->ComputeSkinningFrames(Turn.Inverse());
        Listed.ComputeSkinningFrames(Turn.Inverse(), Nodes);
    }
    for (int32 I = 0; I < All->NumNodes(); ++I)
    {
        const bool bListed = std::find(Nodes.begin(), Nodes.end(), I) != Nodes.end();
        const FQuat4f& Expected = bListed ? All->NodeRotations[I] : Before[I];
        EXPECT_EQ(std::memcmp(&Listed.NodeRotations[I], &Expected, sizeof(FQuat4f)), 0) << "node " << I;
    }
}

// With the wide pass the rotations go eight to a group on AVX lanes, else four on SSE lanes: the
// same bits either way, frame after frame while the body bends and turns (so the warm starts differ
// from the answers), for all nodes (full groups and a remainder) and for a list.
TEST(SoftBodyQueries, SkinningFramesOnEightLanesAreThoseOnFour)
{
    const FScopedBeamPass Pass;
    if (!Pass.Use(true))
    {
        GTEST_SKIP() << "no wide pass on this machine";
    }
    const auto Four = BuildFixture();
    std::vector<int32> Nodes;
    for (int32 I = 0; I < Four->NumNodes(); I += 3)
    {
        Nodes.push_back(I);
    }
    for (const bool bListed : {false, true})
    {
        FVQSoftBody Eight = *Four;
        for (int32 Frame = 0; Frame < 6; ++Frame)
        {
            const FQuat4f Turn(FVector3f(0.2f, -1.f, 0.5f).GetSafeNormal(),
                               0.15f * static_cast<float>(Frame));
            for (int32 I = 0; I < Four->NumNodes(); ++I)
            {
                const FVector3f Rest = Four->RestPositions[I];
                const float Bend = 0.02f * static_cast<float>(Frame) * Rest.X;
                Four->Positions[I] = Eight.Positions[I] =
                    Turn.RotateVector(Rest + FVector3f(0.f, Bend * Rest.Z, Bend * Rest.Y));
            }
            // About a tilted axis, so that every entry of the body's rotation takes part in turning
            // the columns (a plain yaw leaves zeros that hide the order of the sums).
            const FQuat4f Body(FVector3f(0.3f, -0.4f, 1.f).GetSafeNormal(),
                               0.05f * static_cast<float>(Frame));
            Pass.Use(false);
            bListed ? Four->ComputeSkinningFrames(Body, Nodes) : Four->ComputeSkinningFrames(Body);
            Pass.Use(true);
            bListed ? Eight.ComputeSkinningFrames(Body, Nodes) : Eight.ComputeSkinningFrames(Body);
            for (int32 I = 0; I < Four->NumNodes(); ++I)
            {
                EXPECT_EQ(std::memcmp(&Four->NodeRotations[I], &Eight.NodeRotations[I], sizeof(FQuat4f)), 0)
                    << "node " << I << ", frame " << Frame << (bListed ? ", listed" : ", all");
            }
        }
    }
}

// The eight-lane pass keeps its groups from one call to the next: they must follow a list edited in
// place, a list of another length, the switch to all nodes and back, and neighbour lists edited
// after the build, each call to the bits of the four-lane pass, which makes its groups afresh.
TEST(SoftBodyQueries, SkinningGroupsFollowTheListAndTheNeighbourLists)
{
    const FScopedBeamPass Pass;
    if (!Pass.Use(true))
    {
        GTEST_SKIP() << "no wide pass on this machine";
    }
    const auto Four = BuildFixture();
    const int32 N = Four->NumNodes();
    ASSERT_GT(N, 12);
    FVQSoftBody Eight = *Four;
    std::vector<int32> Nodes;
    for (int32 I = 0; I < N; I += 2)
    {
        Nodes.push_back(I);
    }
    struct FStep
    {
        const char* What;
        std::function<void()> Change;
        bool bAll;
    };
    // Moves the end of a listed node's neighbour list (and the start of the next node's) to Count
    // slots after its start, on both bodies.
    const auto CutNeighbours = [&](size_t Listed, int32 Count)
    {
        const size_t Node = size_t(Nodes[Listed]);
        ASSERT_GE(Four->SkinListStart[Node + 1] - Four->SkinListStart[Node], Count);
        Four->SkinListStart[Node + 1] = Eight.SkinListStart[Node + 1] = Four->SkinListStart[Node] + Count;
    };
    const FStep Steps[] = {
        {"first list", [] {}, false},
        {"same list again", [] {}, false},
        {"list edited in place", [&] { std::reverse(Nodes.begin(), Nodes.end()); }, false},
        {"a node swapped in place", [&] { Nodes[3] = 1; }, false},
        {"a shorter list", [&] { Nodes.resize(Nodes.size() - 3); }, false},
        {"all nodes", [] {}, true},
        {"the list again", [] {}, false},
        {"a node cut to one neighbour", [&] { CutNeighbours(1, 1); }, false},
        {"a neighbour list shortened", [&] { CutNeighbours(2, 2); }, false},
        {"all nodes after the edits", [] {}, true},
    };
    int32 Frame = 0;
    for (const FStep& Step : Steps)
    {
        Step.Change();
        ++Frame;
        const FQuat4f Turn(FVector3f(0.2f, -1.f, 0.5f).GetSafeNormal(), 0.1f * static_cast<float>(Frame));
        for (int32 I = 0; I < N; ++I)
        {
            const FVector3f Rest = Four->RestPositions[I];
            const float Bend = 0.03f * static_cast<float>(Frame) * Rest.X;
            Four->Positions[I] = Eight.Positions[I] = Turn.RotateVector(Rest + FVector3f(0.f, Bend * Rest.Z, Bend));
        }
        const FQuat4f Body(FVector3f(0.3f, -0.4f, 1.f).GetSafeNormal(), 0.05f * static_cast<float>(Frame));
        Pass.Use(false);
        Step.bAll ? Four->ComputeSkinningFrames(Body) : Four->ComputeSkinningFrames(Body, Nodes);
        Pass.Use(true);
        Step.bAll ? Eight.ComputeSkinningFrames(Body) : Eight.ComputeSkinningFrames(Body, Nodes);
        for (int32 I = 0; I < N; ++I)
        {
            EXPECT_EQ(std::memcmp(&Four->NodeRotations[I], &Eight.NodeRotations[I], sizeof(FQuat4f)), 0)
                << "node " << I << " after " << Step.What;
        }
    }
}

// The whole body's sums go by the mirror visits once the frame has made them (and, where AVX runs,
// two nodes of a visit side by side): the same bits as finding each node's image on the way, for a
// rigid turn about a tilted axis, a plain yaw, and a body flexing out of mirror.
TEST(SoftBodyQueries, AngularVelocityHasTheSameBitsWithTheMirrorVisitsMadeOrNot)
{
    const auto Fresh = BuildFixture();
    // Nodes in mirror pairs and nodes alone, on the centre plane or not.
    int32 Paired = 0;
    for (int32 I = 0; I < Fresh->NumNodes(); ++I)
    {
        const FVector3f Image = Fresh->RestPositions[I] * FVector3f(1.f, -1.f, 1.f);
        Paired += Fresh->RestPositions[I].Y != 0.f &&
                  std::find(Fresh->RestPositions.begin(), Fresh->RestPositions.end(), Image) !=
                      Fresh->RestPositions.end();
    }
    ASSERT_GE(Paired, 8);
    ASSERT_LT(Paired, Fresh->NumNodes());
    const FVector3f Axes[] = {FVector3f(0.3f, -0.2f, 1.f), FVector3f(0.f, 0.f, 1.f),
                              FVector3f(1.f, 0.4f, -0.7f)};
    for (int32 Case = 0; Case < 3; ++Case)
    {
        SCOPED_TRACE(Case);
        const FVector3f Omega = Axes[Case] * 0.8f;
        for (int32 I = 0; I < Fresh->NumNodes(); ++I)
        {
            const FVector3f Flex =
                Case == 2 ? FVector3f(0.01f * float(I % 5), -0.02f * float(I % 3), 0.003f * float(I))
                          : FVector3f(0.f);
            Fresh->Positions[I] = Fresh->RestPositions[I] + Flex;
            Fresh->Velocities[I] = (Omega ^ Fresh->Positions[I]) + Flex;
        }
        FVQSoftBody Made = *Fresh;
        Made.PrepareBodySums();
        const FVector3f Found = Fresh->GetAngularVelocity();
        const FVector3f Visited = Made.GetAngularVelocity();
        EXPECT_EQ(std::memcmp(&Found, &Visited, sizeof(FVector3f)), 0)
            << Found.X << " " << Found.Y << " " << Found.Z << " against " << Visited.X << " " << Visited.Y
            << " " << Visited.Z;
        if (Case < 2)
        {
            ExpectNear(Visited, Omega, 1.e-3f);
        }
    }
}

// Masses written after the frame made its sums (tests and tools write them directly) count at once:
// the centre, the velocity and the angular velocity are those of a body that never made its sums, to
// the bit, and writing the old masses back gives the old answers.
TEST(SoftBodyQueries, BodySumsFollowMassesWrittenAfterThem)
{
    const auto Fresh = BuildFixture();
    for (int32 I = 0; I < Fresh->NumNodes(); ++I)
    {
        Fresh->Positions[I] = Fresh->RestPositions[I] + FVector3f(0.01f * float(I % 4), 0.f, 0.f);
        Fresh->Velocities[I] = (FVector3f(0.2f, -0.1f, 0.9f) ^ Fresh->Positions[I]) + FVector3f(1.f, 0.f, 0.f);
    }
    FVQSoftBody Made = *Fresh;
    Made.PrepareBodySums();
    const auto Answers = [](const FVQSoftBody& Body)
    { return std::array<FVector3f, 3>{Body.GetCenterOfMass(), Body.GetVelocity(), Body.GetAngularVelocity()}; };
    const std::array<FVector3f, 3> Before = Answers(Made);
    const std::vector<float> Original = Fresh->Masses;
    struct FCase
    {
        const char* Name;
        int32 Node;
        float Scale;
    };
    const auto HasImage = [&](int32 I)
    {
        const FVector3f Rest = Fresh->RestPositions[I];
        return Rest.Y != 0.f && std::find(Fresh->RestPositions.begin(), Fresh->RestPositions.end(),
                                          Rest * FVector3f(1.f, -1.f, 1.f)) != Fresh->RestPositions.end();
    };
    ASSERT_TRUE(HasImage(0));
    ASSERT_FALSE(HasImage(Fixture::Antenna));
    const FCase Cases[] = {{"a node made heavier", 0, 4.f},
                           {"a node alone made lighter", Fixture::Antenna, 0.25f},
                           {"a node pinned to no mass", 1, 0.f}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Fresh->Masses = Original;
        Fresh->Masses[size_t(Case.Node)] *= Case.Scale;
        Made.Masses = Fresh->Masses;
        const std::array<FVector3f, 3> Expected = Answers(*Fresh);
        const std::array<FVector3f, 3> Actual = Answers(Made);
        EXPECT_EQ(std::memcmp(&Expected, &Actual, sizeof(Expected)), 0)
            << "velocity " << Actual[1].X << " against " << Expected[1].X;
        EXPECT_NE(std::memcmp(&Actual, &Before, sizeof(Actual)), 0) << "the masses changed nothing";
    }
    Made.Masses = Original;
    const std::array<FVector3f, 3> Restored = Answers(Made);
    EXPECT_EQ(std::memcmp(&Restored, &Before, sizeof(Before)), 0);
}

TEST(SoftBodyQueries, UnbuiltBodyAnswersWithoutReadingNodes)
{
    const FVQSoftBody Body;
    EXPECT_EQ(Body.GetCenterOfMass(), FVector3f(0.f));
    EXPECT_EQ(Body.GetVelocity(), FVector3f(0.f));
    ExpectTransform(Body.GetBodyTransform(), FTransform::Identity);
}

// A float sum would lose the small terms between the large ones (1e8 + 1 is 1e8 in float); the last
// entry lies beyond the count.
TEST(SoftBodyQueries, MassWeightedSumAddsInDoublePrecision)
{
    const FVector3f Positions[] = {FVector3f(1.e8f, 0.1f, 0.f), FVector3f(1.f, 0.2f, 3.f),
                                   FVector3f(-1.e8f, 0.f, 0.f), FVector3f(100.f)};
    const float Masses[] = {1.f, 3.f, 1.f, 1000.f};
    const FVector Sum = MassWeightedSum(3, Positions, Masses);
    EXPECT_DOUBLE_EQ(Sum.X, 3.0);
    EXPECT_DOUBLE_EQ(Sum.Y, double(0.1f) + 3.0 * double(0.2f));
    EXPECT_DOUBLE_EQ(Sum.Z, 9.0);
}

TEST(SoftBodyQueries, SkinningFramesFollowTheNeighbourhoodRotation)
{
    const auto Body = BuildFixture();
    const FQuat4f Turn = FQuat4f(FVector3f(1.f, 2.f, 3.f).GetSafeNormal(), 0.5f);
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Body->Positions[I] = Turn.RotateVector(Body->RestPositions[I]) + FVector3f(4.f, 5.f, 6.f);
    }
    const FQuat4f Preset(FVector3f(0.f, 1.f, 0.f), 0.25f);
    Body->NodeRotations[Fixture::Antenna] = Preset;

    // Four iterations a frame, warm-started from the previous frame: a well-spread neighbourhood
    // settles within a few frames; the flat ones of the arm nodes (two neighbours, nearly in line for
    // the rear toe link's inner node) take a few seconds.
    for (int32 Frame = 0; Frame < 400; ++Frame)
    {
        Body->ComputeSkinningFrames(FQuat4f::Identity);
    }
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        const FQuat4f Expected = I == Fixture::Antenna ? Preset : Turn;
        EXPECT_TRUE(Body->NodeRotations[I].Equals(Expected, 1.e-3f)) << "node " << I;
    }

    // Relative to the body's own rotation the rigidly turned nodes are not turned at all.
    for (FQuat4f& Rotation : Body->NodeRotations)
    {
        Rotation = FQuat4f::Identity;
    }
    Body->ComputeSkinningFrames(Turn.Inverse());
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        EXPECT_TRUE(Body->NodeRotations[I].Equals(FQuat4f::Identity, 1.e-3f)) << "node " << I;
    }
}
