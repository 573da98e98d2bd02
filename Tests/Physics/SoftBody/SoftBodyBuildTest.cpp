// Building a soft body from a definition: array contents, groups, solver lists, colouring, the
// explicit-beam clamp, neighbours and connectivity, and the definitions that must not be built.

#include "SoftBodyTestUtil.h"

#include "Math/RandomStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace VQSoftBodyTest;

// A body that was never built must already hold usable values. Some of them change in Build: the
// engine speed is 90 here but 900 * 0.10471976, about 94.25, in a built fixture, and Bounds starts
// invalid and is valid after building.
TEST(SoftBodyBuild, FreshBodyHasTheDocumentedDefaults)
{
    const FVQSoftBody Body;
    EXPECT_FALSE(Body.IsBuilt());
    EXPECT_EQ(Body.NumNodes(), 0);
    EXPECT_EQ(Body.Def, nullptr);
    EXPECT_EQ(Body.SubstepBatching, 1);
    EXPECT_TRUE(Body.bMaySleep);
    EXPECT_EQ(Body.Gear, 1);
    EXPECT_EQ(Body.TargetGear, 1);
    EXPECT_FLOAT_EQ(Body.EngineAngularVelocity, 90.f);
    EXPECT_FLOAT_EQ(Body.TcsFactor, 1.f);
    for (float Scale : {Body.DeformScale, Body.StrengthScale, Body.ToughnessScale, Body.AntiRollScale,
                        Body.SpringScale, Body.DamperScale})
    {
        EXPECT_FLOAT_EQ(Scale, 1.f);
    }
    EXPECT_FALSE(Body.bFullDamage);
    EXPECT_FALSE(Body.Bounds.IsValid());
    EXPECT_EQ(Body.Input.GearRequest, std::numeric_limits<int32>::min());
    EXPECT_TRUE(Body.Input.bAutomatic && Body.Input.bABS && Body.Input.bTCS && Body.Input.bEngineOn);
    EXPECT_EQ(Body.Input.Throttle, 0.f);

    const FVQWheelState Wheel;
    EXPECT_FLOAT_EQ(Wheel.SteerLever, 0.1f);
    EXPECT_FLOAT_EQ(Wheel.AbsFactor, 1.f);
    EXPECT_EQ(Wheel.Axle, FVector3f(0.f, 1.f, 0.f));
    EXPECT_EQ(Wheel.ContactNormal, FVector3f(0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(Wheel.InboardSign, 1.f);
    EXPECT_TRUE(Wheel.KnuckleRotation.IsIdentity());
}

TEST(SoftBodyBuild, FixtureFillsEveryArray)
{
    const auto Body = BuildFixture();
    const size_t N = Fixture::NumNodes;
    const size_t M = Fixture::NumBeams;
    // These arrays run in parallel, all indexed by node. Code that uses one node index across them
    // would read past the end of any array the build left short, so a newly added per-node array
    // belongs in this list.
    for (size_t Size :
         {Body->Positions.size(), Body->Velocities.size(), Body->Forces.size(), Body->RestPositions.size(),
          Body->Masses.size(), Body->InvMasses.size(), Body->NodeFriction.size(), Body->bNodeCollide.size(),
          Body->NodePart.size(), Body->bNodeFixed.size(), Body->NodeRotations.size(), Body->Wear.size(),
          Body->ImpactMark.size(), Body->bNodeMarked.size(), Body->Neighbours.size(),
          Body->PrevPositions.size(), Body->NodeCandidates.size(), Body->SkinNeighbours.size()})
    {
        EXPECT_EQ(Size, N);
    }
    // The same rule holds per beam. Every beam has an entry whatever its type, because the solver
    // lists below store indices into these arrays instead of copies.
    for (size_t Size :
         {Body->BeamNodeA.size(), Body->BeamNodeB.size(), Body->BeamType.size(), Body->bBeamBroken.size(),
          Body->BeamK.size(), Body->BeamC.size(), Body->BeamCRebound.size(), Body->RestLength.size(),
          Body->InitialLength.size(), Body->Deform.size(), Body->DeformTension.size(), Body->Strength.size(),
          Body->BreakStrain.size(), Body->Preload.size(), Body->MinLen.size(), Body->MaxLen.size(),
          Body->SteerOffset.size(), Body->bBeamDeformed.size(), Body->BeamBreakGroup.size()})
    {
        EXPECT_EQ(Size, M);
    }
    ASSERT_EQ(Body->Wheels.size(), 2u);

    // Every node collides except the antenna.
    std::vector<int32> ExpectedCollision;
    for (int32 I = 0; I < Fixture::Antenna; ++I)
    {
        ExpectedCollision.push_back(I);
    }
    EXPECT_EQ(Body->CollisionNodes, ExpectedCollision);
    // The sum is 160 + 34 + 0.5 = 194.5 kg. The last term is the antenna: it does not collide, yet
    // it still counts towards the mass, and its 0.5 kg gives the inverse mass of 2 checked next.
    EXPECT_FLOAT_EQ(Body->BodyMass, 8 * 20.f + 2 * 17.f + 0.5f);
    EXPECT_FLOAT_EQ(Body->InvMasses[Fixture::Antenna], 2.f);
    EXPECT_FLOAT_EQ(Body->NodeFriction[0], 0.6f);
    ExpectNear(Body->RestPositions[8], FVector3f(1.f, -0.8f, 0.3f));

    // Each beam lands in exactly one of three lists. Three indices here and six in ExplicitBeams
    // leave M - 9 distance constraints. The expected vectors also pin ascending beam order.
    EXPECT_EQ(Body->SupportBeams, (std::vector<int32>{44, 48, 75}));
    EXPECT_EQ(Body->ExplicitBeams, (std::vector<int32>{45, 46, 47, 72, 73, 74}));
    EXPECT_EQ(Body->Constraints.size(), M - 9);
    ExpectValidColouring(*Body);

    ASSERT_EQ(Body->GlassGroups.Num(), 1);
    const std::vector<int32>* Windscreen = Body->GlassGroups.Find(FName("GLASS_WS"));
    // Find returns a pointer, so the test has to stop here if the group is missing; the next line
    // dereferences it.
    ASSERT_NE(Windscreen, nullptr);
    EXPECT_EQ(*Windscreen, (std::vector<int32>{20, 21}));
    EXPECT_TRUE(Body->BreakGroups.empty());

    // Drivetrain start state and the closing reset.
    EXPECT_NEAR(Body->EngineAngularVelocity, 900.f * 0.10471976f, 1.e-3f);
    EXPECT_EQ(Body->Gear, 1);
    EXPECT_TRUE(Body->Bounds.IsValid());
    ExpectNear(Body->Bounds.Min, FVector3f(-1.2f, -0.8f, 0.1f));
    ExpectNear(Body->Bounds.Max, FVector3f(1.1f, 0.8f, 1.1f));
    for (const FQuat4f& Rotation : Body->NodeRotations)
    {
        EXPECT_TRUE(Rotation.IsIdentity());
    }
}

TEST(SoftBodyBuild, ConstraintRecordCarriesTheSubstepFactors)
{
    const auto Body = BuildFixture();
    // Beam 0 joins nodes 0 and 1 (20 kg each, 1.2 m apart): k 2e6, c 80, deform 150 000, built in
    // reduced damage for h = 0.0005 s.
    const auto It = std::find_if(Body->Constraints.begin(), Body->Constraints.end(),
                                 [](const FVQDistanceConstraint& R) { return R.Beam == 0; });
    // The constraints are ordered by colour, not by beam, so a record has to be searched for by
    // its Beam field. Stopping here keeps the checks below from dereferencing the end iterator.
    ASSERT_NE(It, Body->Constraints.end());
    EXPECT_FLOAT_EQ(It->K, 2.e6f);
    // Gamma is c / (k * h) = 80 / (2e6 * 0.0005) = 80 / 1000 = 0.08.
    EXPECT_FLOAT_EQ(It->Gamma, 0.08f);
    // The two inverse masses add up to 1/20 + 1/20 = 0.1, and the compliance term is 1 / (k * h^2)
    // = 1 / (2e6 * 2.5e-7) = 2. The factor is therefore 1 / (0.1 * (1 + Gamma) + 2) = 1 / 2.108,
    // about 0.474.
    EXPECT_FLOAT_EQ(It->Factor, 1.f / (0.1f * 1.08f + 2.f));
    EXPECT_FLOAT_EQ(It->Rest, 1.2f);
    // The limit is a force times h^2, which puts it in the units of the accumulated multiplier:
    // 1.35 * 150000 * 2.5e-7 = 0.050625. The lower limit mirrors it because this beam yields at
    // the same force in tension and compression.
    EXPECT_FLOAT_EQ(It->Upper, 1.35f * 150000.f * 2.5e-7f);
    EXPECT_FLOAT_EQ(It->Lower, -1.35f * 150000.f * 2.5e-7f);

    // A different sub-step length rebuilds the factors for it.
    Body->LastSubstepSeconds = 0.001f;
    // The step length is baked into the records, so changing LastSubstepSeconds has no effect on
    // them until the lists are rebuilt. The rebuild also refills Constraints, which is why the
    // record is looked up again instead of reusing the old iterator.
    Body->RebuildSolverLists();
    const auto Again = std::find_if(Body->Constraints.begin(), Body->Constraints.end(),
                                    [](const FVQDistanceConstraint& R) { return R.Beam == 0; });
    // Doubling h halves Gamma, 80 / (2e6 * 0.001) = 0.04, and quadruples the force limit to
    // 0.2025, since one goes with 1 / h and the other with h^2.
    EXPECT_FLOAT_EQ(Again->Gamma, 0.04f);
    EXPECT_FLOAT_EQ(Again->Upper, 1.35f * 150000.f * 1.e-6f);
}

TEST(SoftBodyBuild, BeamValuesFollowTheirTypeRules)
{
    FDefBuilder B;
    B.Node(0, 0, 0);
    B.Node(1, 0, 0);
    B.Node(1, 0, 0);
    // Nodes 1 and 2 share a position, so this beam has zero length. Each beam reference in this
    // test is filled in before the next B.Beam call, so nothing depends on an earlier reference
    // surviving later additions.
    FVQBeamDef& Coincident = B.Beam(1, 2);
    Coincident.c = 80.f;
    Coincident.cRebound = 0.f;
    Coincident.deform = 5000.f;
    Coincident.deformTension = 0.f;
    FVQBeamDef& Support = B.Beam(0, 1, EVQBeamType::Support);
    Support.slack = 0.03f;
    // For a support beam the slack decides the lower bound: 0.03 becomes a MinLen of -0.03 and
    // this 0.5 is ignored. The bounded beam below keeps its own minLen and maxLen unchanged.
    Support.minLen = 0.5f;
    FVQBeamDef& Bounded = B.Beam(0, 2, EVQBeamType::Bounded);
    Bounded.minLen = -0.04f;
    Bounded.maxLen = 0.06f;
    Bounded.cRebound = 120.f;
    const auto Body = B.Build();

    EXPECT_EQ(Body->RestLength[0], 0.f);
    EXPECT_EQ(Body->InitialLength[0], 0.f);
    // A zero cRebound means "same as c", so 80 is taken over. A zero deformTension falls back to
    // deform in the same way, giving 5000. The bounded beam's non-zero 120 is kept.
    EXPECT_FLOAT_EQ(Body->BeamCRebound[0], 80.f);
    EXPECT_FLOAT_EQ(Body->DeformTension[0], 5000.f);
    EXPECT_FLOAT_EQ(Body->MinLen[1], -0.03f);
    EXPECT_FLOAT_EQ(Body->MinLen[2], -0.04f);
    EXPECT_FLOAT_EQ(Body->MaxLen[2], 0.06f);
    EXPECT_FLOAT_EQ(Body->BeamCRebound[2], 120.f);
    EXPECT_FLOAT_EQ(Body->RestLength[1], 1.f);
    // The coincident pair must not put an infinity or NaN into the solver, where it would spread
    // to every node it touches.
    for (const FVQDistanceConstraint& Record : Body->Constraints)
    {
        EXPECT_TRUE(std::isfinite(Record.Factor) && std::isfinite(Record.Gamma));
    }
}

TEST(SoftBodyBuild, MassBelowTheFloorWeighsFiftyGrams)
{
    // The file's "mass": 0 through the parser, and a definition built in code that skips it.
    FVQVehicleDef Parsed;
    FString Error;
    // The first node asks for zero mass and the second leaves the mass out, which gives it the
    // default of 1 kg. The expected inverse masses are thus 1 / 0.05 = 20 and 1.
    ASSERT_TRUE(ParseVehicleDefinition(Parsed, R"({"nodes": [{"mass": 0}, {}]})", Error)) << Error;
    FDefBuilder B;
    B.Node(0, 0, 0, 0.f);
    B.Node(0, 0, 0, -3.f);
    // NaN compares false with everything, so a plain "less than the floor" test would let it
    // through. The floor has to catch it as well as zero and negative masses.
    B.Node(0, 0, 0, std::numeric_limits<float>::quiet_NaN());

    FVQSoftBody FromFile;
    ASSERT_TRUE(FromFile.Build(std::make_shared<FVQVehicleDef>(Parsed), FTransform::Identity));
    EXPECT_FLOAT_EQ(FromFile.InvMasses[0], 20.f);
    EXPECT_FLOAT_EQ(FromFile.InvMasses[1], 1.f);
    const auto FromCode = B.Build();
    for (float InvMass : FromCode->InvMasses)
    {
        EXPECT_FLOAT_EQ(InvMass, 20.f);
    }
}

TEST(SoftBodyBuild, BreakAndGlassGroupsByName)
{
    FDefBuilder B;
    for (int32 I = 0; I < 6; ++I)
    {
        B.Node(float(I), 0, 0);
    }
    B.Beam(0, 1).breakGroup = FName("door");
    B.Beam(1, 2).breakGroup = FName("hood");
    B.Beam(2, 3);
    // FName comparison ignores case, so "Door" joins the "door" group of beam 0 instead of opening
    // a third one.
    B.Beam(3, 4).breakGroup = FName("Door");
    B.Beam(0, 2).group = FName("GlassFront");
    B.Beam(1, 3).group = FName("glas");
    B.Beam(2, 4).group = FName("glass");
    B.Beam(3, 5).group = FName("rearglass");
    const auto Body = B.Build();

    ASSERT_EQ(Body->BreakGroups.size(), 2u);
    EXPECT_EQ(Body->BreakGroups[0], (std::vector<int32>{0, 3}));
    EXPECT_EQ(Body->BreakGroups[1], (std::vector<int32>{1}));
    // Groups are numbered in order of first appearance: door is 0 and hood is 1. Beams without a
    // break group get -1, and that includes the glass beams 4 to 7, because a glass group is not a
    // break group.
    EXPECT_EQ(Body->BeamBreakGroup, (std::vector<int32>{0, 1, -1, 0, -1, -1, -1, -1}));

    // A name counts as glass when it begins with "glass" in any case. "glas" is too short and
    // "rearglass" has the word in the wrong place, so two of the four names remain.
    EXPECT_EQ(Body->GlassGroups.Num(), 2);
    EXPECT_TRUE(Body->GlassGroups.Contains(FName("GlassFront")));
    EXPECT_TRUE(Body->GlassGroups.Contains(FName("glass")));
    EXPECT_FALSE(Body->GlassGroups.Contains(FName("glas")));
    EXPECT_FALSE(Body->GlassGroups.Contains(FName("rearglass")));
}

TEST(SoftBodyBuild, NeighboursAreTheNearestWithinReach)
{
    FDefBuilder B;
    B.Node(0, 0, 0);
    // 100 nodes 1..100 cm away along x, one just inside and one just outside 1.6 m along y.
    for (int32 I = 1; I <= 100; ++I)
    {
        B.Node(0.01f * I, 0, 0);
    }
    const int32 Inside = B.Node(0, 1.59f, 0);
    const int32 Outside = B.Node(0, 1.61f, 0);
    const auto Body = B.Build();

    const std::vector<FVQNodeNeighbour>& List = Body->Neighbours[0];
    // Node 0 has 101 nodes in reach, the 100 along x and the one at 1.59 m, but a list stops at
    // 96. The nearest ones win, so nodes 1 to 96 stay, in order of distance.
    ASSERT_EQ(List.size(), 96u);
    for (int32 I = 0; I < 96; ++I)
    {
        EXPECT_EQ(List[I].Node, I + 1);
        EXPECT_NEAR(List[I].RestDistance, 0.01f * (I + 1), 1.e-6f);
    }
    const auto Lists = [&Body](int32 Node, int32 Other)
    {
        const std::vector<FVQNodeNeighbour>& L = Body->Neighbours[Node];
        return std::any_of(L.begin(), L.end(),
                           [Other](const FVQNodeNeighbour& E) { return E.Node == Other; });
    };
    // Lists need not be symmetric. Inside has few enough nodes in reach to keep node 0, while node
    // 0's own full list has dropped Inside. Code must not assume that a neighbour lists the node
    // back.
    EXPECT_TRUE(Lists(Inside, 0));
    EXPECT_FALSE(Lists(Outside, 0));
    EXPECT_FALSE(Lists(5, 5));
}

// The neighbour lists come from a grid; they must be exactly what comparing every pair gives, also
// for nodes on cell borders, below the origin and far from it.
TEST(SoftBodyBuild, NeighboursFromTheGridAreThoseOfEveryPair)
{
    FDefBuilder B;
    // The fixed seed gives the same cloud on each run, so a failure can be repeated.
    FRandomStream Random(7);
    for (int32 I = 0; I < 400; ++I)
    {
        B.Node(Random.FRandRange(-4.f, 4.f), Random.FRandRange(-2.f, 2.f), Random.FRandRange(-1.f, 1.f));
    }
    // The borders are multiples of the 1.6 m reach. Each gets a node on the border, one just below
    // it and one 1.5999 m further on, which is barely in reach. The last of these nearly coincides
    // with the node just below the next border, so close distances are tested too.
    for (const float Border : {-3.2f, -1.6f, 0.f, 1.6f, 3.2f})
    {
        B.Node(Border, 0.f, 0.f);
        B.Node(Border + 1.5999f, 0.f, 0.f);
        B.Node(Border - 1.e-4f, 0.f, 0.f);
    }
    // At 5e6 a float moves in steps of 0.5, so the 1 m gap between these two nodes is still exact,
    // while their grid coordinates become very large.
    B.Node(5.e6f, 5.e6f, 0.f);
    B.Node(5.e6f, 5.e6f + 1.f, 0.f);
    const auto Body = B.Build();
    const int32 N = Body->NumNodes();
    for (int32 K = 0; K < N; ++K)
    {
        std::vector<FVQNodeNeighbour> Expected;
        for (int32 L = 0; L < N; ++L)
        {
            const float Distance = FVector3f::Dist(Body->RestPositions[K], Body->RestPositions[L]);
            // The reach is exclusive, so a node at exactly NeighbourRadius does not count.
            if (L != K && Distance < FVQSoftBody::NeighbourRadius)
            {
                Expected.push_back({L, Distance});
            }
        }
        // Equal distances are ordered by node index. Without that tie-break the order of equal
        // entries would be unspecified and the comparison below could fail at random.
        std::sort(Expected.begin(), Expected.end(),
                  [](const FVQNodeNeighbour& A, const FVQNodeNeighbour& C) {
                      return A.RestDistance < C.RestDistance ||
                             (A.RestDistance == C.RestDistance && A.Node < C.Node);
                  });
        // Taking the smaller size means resize can only cut the list at MaxNeighbours, never pad
        // it with empty entries.
        Expected.resize(std::min(Expected.size(), size_t(FVQSoftBody::MaxNeighbours)));
        const std::vector<FVQNodeNeighbour>& Actual = Body->Neighbours[K];
        ASSERT_EQ(Actual.size(), Expected.size()) << "node " << K;
        for (size_t I = 0; I < Expected.size(); ++I)
        {
            EXPECT_EQ(Actual[I].Node, Expected[I].Node) << "node " << K;
            // Exact equality is intended: both sides must compute the distance from the same rest
            // positions in the same float arithmetic.
            EXPECT_EQ(Actual[I].RestDistance, Expected[I].RestDistance) << "node " << K;
        }
    }
    // The last node is far from the cloud and sees just its partner 1 m away.
    EXPECT_EQ(Body->Neighbours[N - 1].size(), 1u);
}

// "Part" here is the part named in the definition, not the connected piece in NodePart: in the
// intact fixture every node shares one NodePart value, yet the knuckle still keeps to itself in
// these lists.
TEST(SoftBodyBuild, SkinningNeighboursStayWithinTheirPart)
{
    const auto Body = BuildFixture();
    // Node 0 has twelve Normal beams inside the body part (one of them doubles the 0-5 edge); the
    // ten nearest remain, so the far corners 6 and 3 drop out.
    const std::vector<int32>& List = Body->SkinNeighbours[0];
    ASSERT_EQ(List.size(), 10u);
    EXPECT_EQ(List.front(), 14);
    // A doubled beam is listed twice and uses two of the ten places; the build does not remove
    // duplicates.
    EXPECT_EQ(std::count(List.begin(), List.end(), 5), 2);
    EXPECT_EQ(std::count(List.begin(), List.end(), 6), 0);
    EXPECT_EQ(std::count(List.begin(), List.end(), 3), 0);
    for (size_t I = 1; I < List.size(); ++I)
    {
        EXPECT_LE(FVector3f::Dist(Body->RestPositions[0], Body->RestPositions[List[I - 1]]),
                  FVector3f::Dist(Body->RestPositions[0], Body->RestPositions[List[I]]));
    }
    // The knuckle is its own part: its nodes list each other only, not the arm nodes.
    EXPECT_EQ(std::set<int32>(Body->SkinNeighbours[9].begin(), Body->SkinNeighbours[9].end()),
              (std::set<int32>{8, 10, 11}));
    EXPECT_EQ(Body->SkinNeighbours[Fixture::Antenna], (std::vector<int32>{7}));
}

TEST(SoftBodyBuild, ColouringOverflowsOnlyPastSixtyThreeConstraintsAtANode)
{
    FDefBuilder B;
    const int32 Hub = B.Node(0, 0, 0);
    for (int32 I = 0; I < 70; ++I)
    {
        // The last angle is 0.09 * 69 = 6.21, just short of a full turn of 6.283, so no two rim
        // nodes coincide.
        const float Angle = 0.09f * I;
        B.Node(std::cos(Angle), std::sin(Angle), 0);
        // The hub is always the B end of a spoke. The chain beams below never end at the hub, so
        // testing B is enough to count spokes later.
        B.Beam(I + 1, Hub);
    }
    // A chain among the rim nodes adds records that share nodes with the spokes.
    for (int32 I = 1; I < 70; ++I)
    {
        B.Beam(I, I + 1);
    }
    const auto Body = B.Build();
    ExpectValidColouring(*Body);

    // Colours 0..62 hold one spoke each; the last seven spokes share the overflow colour.
    int32 SpokesInOverflow = 0;
    // ConstraintColourEnds holds the exclusive end of each colour, so colour 63, the overflow,
    // runs from the end of colour 62 to its own end. All 70 spokes share the hub and need
    // different colours; 63 find one and 70 - 63 = 7 are left. Records in the overflow can
    // therefore share a node.
    for (int32 R = Body->ConstraintColourEnds[62]; R < Body->ConstraintColourEnds[63]; ++R)
    {
        SpokesInOverflow += Body->Constraints[R].B == Hub ? 1 : 0;
    }
    EXPECT_EQ(SpokesInOverflow, 7);
    // Colour 0 comes first, ordered by A; the hub's first spoke took it.
    ASSERT_GT(Body->ConstraintColourEnds[0], 0);
    EXPECT_EQ(Body->Constraints[0].Beam, 0);
}

TEST(SoftBodyBuild, StiffnessAFileCanZeroGivesFiniteRecords)
{
    FDefBuilder B;
    B.Node(0, 0, 0);
    B.Node(1, 0, 0);
    // Gamma and the compliance both divide by k. A zero k would give infinity, and the undamped
    // beam below would give 0 / 0, which is NaN. The negative and NaN values further down must be
    // replaced as well.
    B.Beam(0, 1).k = 0.f;
    FVQBeamDef& Undamped = B.Beam(0, 1);
    Undamped.k = 0.f;
    Undamped.c = 0.f;
    B.Beam(0, 1).k = -50.f;
    B.Beam(0, 1).k = std::numeric_limits<float>::quiet_NaN();
    const auto Body = B.Build();
    // Such beams are kept with a substitute stiffness, not dropped.
    ASSERT_EQ(Body->Constraints.size(), 4u);
    for (const FVQDistanceConstraint& Record : Body->Constraints)
    {
        EXPECT_TRUE(std::isfinite(Record.K) && Record.K > 0.f);
        EXPECT_TRUE(std::isfinite(Record.Gamma));
        EXPECT_TRUE(std::isfinite(Record.Factor));
        // Zero is allowed here: with a tiny stiffness the compliance is so large that the factor
        // may vanish, which simply makes the beam do nothing.
        EXPECT_GE(Record.Factor, 0.f);
    }
}

TEST(SoftBodyBuild, ExplicitBeamsAreClampedForStability)
{
    // Two 1 kg nodes: limits 2.2 / h^2 = 8.8e6 N/m and 0.9 / h = 1800 N s/m per node.
    FDefBuilder B;
    B.Node(0, 0, 0);
    B.Node(1, 0, 0);
    FVQBeamDef& Spring = B.Beam(0, 1, EVQBeamType::Spring);
    Spring.k = 2.e7f;
    Spring.c = 3000.f;
    Spring.cRebound = 1000.f;
    FVQBeamDef& Soft = B.Beam(0, 1, EVQBeamType::Damper);
    // With all its values zero this beam adds no stiffness or damping to the nodes, so the results
    // for beam 0 follow from its own numbers.
    Soft.k = 0.f;
    Soft.c = 0.f;
    Soft.cRebound = 0.f;
    FVQBeamDef& Rod = B.Beam(0, 1);
    Rod.k = 5.e7f;
    Rod.c = 9000.f;
    const auto Body = B.Build();

    EXPECT_FLOAT_EQ(Body->BeamK[0], 8.8e6f);
    EXPECT_FLOAT_EQ(Body->BeamC[0], 1800.f);
    // Rebound damping is scaled by the same ratio as c, 1800 / 3000 = 0.6, so 1000 becomes 600
    // although it was already under the limit. This keeps the proportion between compression and
    // rebound.
    EXPECT_FLOAT_EQ(Body->BeamCRebound[0], 600.f);
    // Normal beams are constraints and not clamped.
    EXPECT_FLOAT_EQ(Body->BeamK[2], 5.e7f);
    EXPECT_FLOAT_EQ(Body->BeamC[2], 9000.f);

    // The fixture's suspension stays below every limit and keeps its values exactly.
    const auto Fixture = BuildFixture();
    // The comparison is exact, so a beam within the limits must come through without even a
    // rounding change.
    EXPECT_EQ(Fixture->BeamK[Fixture::FrontSpring], 60000.f);
    EXPECT_EQ(Fixture->BeamCRebound[Fixture::FrontDamper], 1200.f);
}

TEST(SoftBodyBuild, UnbuildableDefinitionsBuildNothing)
{
    struct FCase
    {
        const char* Name;
        void (*Spoil)(FVQVehicleDef&);
    };
    // Each case breaks a single index in an otherwise good definition, so a failure points at one
    // missing range check. A new kind of index in the definition needs its own case here.
    const FCase Cases[] = {
        {"no nodes", [](FVQVehicleDef& D) { D = FVQVehicleDef(); }},
        {"beam end past the nodes",
         [](FVQVehicleDef& D) { D.beams[3].b = static_cast<int32>(D.nodes.size()); }},
        {"negative beam end", [](FVQVehicleDef& D) { D.beams[0].a = -1; }},
        {"knuckle node past the nodes", [](FVQVehicleDef& D) { D.wheels[1].TR = 1000; }},
        {"negative knuckle node", [](FVQVehicleDef& D) { D.wheels[0].UBJ = -2; }},
        {"spring beam past the beams", [](FVQVehicleDef& D) { D.wheels[0].springBeam = 77; }},
        {"tie-rod beam past the beams", [](FVQVehicleDef& D) { D.wheels[0].tierodBeam = 500; }},
        {"damper beam past the beams", [](FVQVehicleDef& D) { D.wheels[1].damperBeam = 77; }},
        {"anti-roll beam past the beams", [](FVQVehicleDef& D) { D.antiRollBars[0].right = 77; }},
        {"listed wheel beam past the beams", [](FVQVehicleDef& D) { D.wheels[0].beams.push_back(900); }},
        {"reference node past the nodes", [](FVQVehicleDef& D) { D.refNodes[2] = 29; }},
    };
    const std::shared_ptr<FVQVehicleDef> Good = LoadFixture();
    for (const FCase& Case : Cases)
    {
        // Every case works on a fresh copy, otherwise the damage of one case would carry over and
        // hide a missing check in the next.
        auto Spoilt = std::make_shared<FVQVehicleDef>(*Good);
        Case.Spoil(*Spoilt);
        FVQSoftBody Body;
        EXPECT_FALSE(Body.Build(Spoilt, FTransform::Identity)) << Case.Name;
        EXPECT_FALSE(Body.IsBuilt()) << Case.Name;
        // Failure must leave the body empty, not half filled, because callers see it through
        // IsBuilt and the arrays alike.
        EXPECT_TRUE(Body.Positions.empty() && Body.BeamNodeA.empty() && Body.Wheels.empty()) << Case.Name;
        EXPECT_EQ(Body.Def, nullptr) << Case.Name;
    }
    FVQSoftBody Body;
    EXPECT_FALSE(Body.Build(nullptr, FTransform::Identity));
    EXPECT_FALSE(Body.IsBuilt());

    // "None" (any negative index) is not out of range.
    auto NoneBeams = std::make_shared<FVQVehicleDef>(*Good);
    // Negative means "none" for these optional beam indices only. For beam ends and knuckle nodes,
    // which must exist, the cases above reject it. Building into the body that has just failed
    // also shows that a failure does not block a later build.
    NoneBeams->wheels[0].tierodBeam = -7;
    NoneBeams->antiRollBars[0].left = -1;
    EXPECT_TRUE(Body.Build(NoneBeams, FTransform::Identity));
}

TEST(SoftBodyBuild, ConnectivityFollowsTheBeamsThatHoldParts)
{
    const auto Body = BuildFixture();
    EXPECT_EQ(Body->BodyPart, Body->NodePart[0]);
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        EXPECT_EQ(Body->NodePart[I], Body->BodyPart) << "node " << I;
    }
    EXPECT_FALSE(Body->bConnectivityDirty);

    // Which beams of the front corner are broken, and whether the wheel then hangs on the body.
    // Only Normal, Spring and Steer beams hold it; damper, bump stop and support beam do not.
    struct FCase
    {
        std::vector<int32> Broken;
        bool bDetached;
    };
    // The first case cuts everything that holds the wheel. Each of the others leaves one link, the
    // tie rod, the spring or beam 43, and one is enough to keep it attached.
    const FCase Cases[] = {
        {{40, 41, 42, 43, Fixture::FrontSpring, Fixture::FrontTieRod}, true},
        {{40, 41, 42, 43, Fixture::FrontSpring}, false},
        {{40, 41, 42, 43, Fixture::FrontTieRod}, false},
        {{40, 41, 42, Fixture::FrontSpring, Fixture::FrontTieRod}, false},
    };
    for (const FCase& Case : Cases)
    {
        const auto Damaged = BuildFixture();
        for (int32 Beam : Case.Broken)
        {
            Damaged->bBeamBroken[Beam] = 1;
        }
        // The test writes the broken flags directly, so it has to mark the connectivity as stale
        // itself before asking for the refresh.
        Damaged->bConnectivityDirty = true;
        Damaged->RefreshConnectivity();
        EXPECT_FALSE(Damaged->bConnectivityDirty);
        EXPECT_EQ(Damaged->Wheels[0].bDetached, Case.bDetached) << "broken " << Case.Broken.size();
        EXPECT_FALSE(Damaged->Wheels[1].bDetached);
        EXPECT_EQ(Damaged->BodyPart, Damaged->NodePart[0]);
        for (int32 I = 0; I < Damaged->NumNodes(); ++I)
        {
            // A part id names a node of that part.
            EXPECT_EQ(Damaged->NodePart[Damaged->NodePart[I]], Damaged->NodePart[I]);
        }
        if (Case.bDetached)
        {
            // A detached knuckle stays in one piece: its nodes share a part id with each other but
            // no longer with the body.
            for (int32 Node : Fixture::FrontKnuckle)
            {
                EXPECT_EQ(Damaged->NodePart[Node], Damaged->NodePart[8]);
                EXPECT_NE(Damaged->NodePart[Node], Damaged->BodyPart);
            }
        }
    }
}

TEST(SoftBodyBuild, BodyPartIsTheFirstReferenceNodesPart)
{
    FDefBuilder B;
    for (int32 I = 0; I < 4; ++I)
    {
        B.Node(float(I), 0, 0);
    }
    B.Beam(0, 1);
    B.Beam(2, 3);
    // The wheel hangs on the second pair.
    FVQWheelDef& Wheel = B.Def->wheels.emplace_back();
    // The four knuckle roles share two nodes, so the wheel lies wholly in the 2-3 pair and its
    // attachment depends only on which pair counts as the body.
    Wheel.H = Wheel.LBJ = 3;
    Wheel.UBJ = Wheel.TR = 2;

    // Without reference nodes the part of node 0 is the body, here the pair 0-1, so the wheel
    // counts as detached. Naming node 2 as the reference below swaps the roles without changing a
    // beam.
    const auto NoReference = B.Build();
    EXPECT_EQ(NoReference->BodyPart, NoReference->NodePart[0]);
    EXPECT_NE(NoReference->NodePart[0], NoReference->NodePart[2]);
    EXPECT_TRUE(NoReference->Wheels[0].bDetached);

    B.Def->refNodes = {2};
    const auto SecondPair = B.Build();
    EXPECT_EQ(SecondPair->BodyPart, SecondPair->NodePart[2]);
    EXPECT_FALSE(SecondPair->Wheels[0].bDetached);
}

TEST(SoftBodyBuild, RebuildLeavesBrokenBeamsOut)
{
    const auto Body = BuildFixture();
    for (int32 Beam : {0, Fixture::FrontTieRod, Fixture::FrontSpring})
    {
        Body->bBeamBroken[Beam] = 1;
    }
    // Setting a flag does not touch the solver lists; the rebuild filters them. Beam 0 leaves the
    // constraints, the tie rod leaves SupportBeams and the spring leaves ExplicitBeams, so each
    // list loses one entry and keeps its order.
    Body->RebuildSolverLists();
    EXPECT_EQ(Body->Constraints.size(), static_cast<size_t>(Fixture::NumBeams - 9 - 1));
    EXPECT_EQ(Body->SupportBeams, (std::vector<int32>{48, 75}));
    EXPECT_EQ(Body->ExplicitBeams, (std::vector<int32>{46, 47, 72, 73, 74}));
    ExpectValidColouring(*Body);
}
