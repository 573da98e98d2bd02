// The force and constraint phases of a sub-step: plastic yield, hardening and breaking of Normal
// beams, the force-based beams and anti-roll bars, support and steering beams, the rebuild on a new
// sub-step length, and gravity and the test switches.

#include "SolverTestUtil.h"
#include "Support/VQScopedBeamPass.h"

#include "Physics/VQNodeRecords.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace VQSolverTest;

namespace
{
constexpr float H2 = H * H;

// Two nodes of 1 kg, 1 m apart along x, joined by one Normal beam; full damage (all scales 1).
std::unique_ptr<FVQSoftBody> MakeBar(float Deform, float DeformTension, float Strength, float BreakStrain,
                                     float C = 0.f)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.f, 0.f);
    FVQBeamDef& Beam = B.Beam(0, 1);
    Beam.k = 1.e6f;
    Beam.c = C;
    Beam.deform = Deform;
    Beam.deformTension = DeformTension;
    Beam.strength = Strength;
    Beam.breakStrain = BreakStrain;
    auto Body = B.Build();
    Body->SetDamageMode(1);
    return Body;
}

float BeamLength(const FVQSoftBody& Body, int32 Beam)
{
    return FVector3f::Dist(Body.Positions[Body.BeamNodeA[Beam]], Body.Positions[Body.BeamNodeB[Beam]]);
}

// Places the nodes of a bar (as built by MakeBar) Length apart about x = 0.5, at rest.
void PlaceBar(FVQSoftBody& Body, float Length, float ApproachSpeed = 0.f)
{
    Body.Positions[0] = Body.PrevPositions[0] = FVector3f(0.5f - 0.5f * Length, 0.f, 0.f);
    Body.Positions[1] = Body.PrevPositions[1] = FVector3f(0.5f + 0.5f * Length, 0.f, 0.f);
    Body.Velocities[0] = FVector3f(ApproachSpeed, 0.f, 0.f);
    Body.Velocities[1] = FVector3f(-ApproachSpeed, 0.f, 0.f);
}

struct FYieldCase
{
    const char* Name;
    float DeformTensionInFile;
    float Strength;
    float BreakStrain;
    // Incoming lambda in units of the compressive limit (positive) or of the tensile limit (negative).
    float LambdaInLimits;
    float Length;
    float LimitScale;
    float ExpectedRest;
    // The yield force of the overloaded direction afterwards.
    float ExpectedYield;
    float ExpectedWork;
    bool bExpectBroken;
};

// deform 1000 N, k 1e6 N/m, two 1 kg nodes (w sum 2), h = 0.5 ms, rest 1 m.
const FYieldCase YieldCases[] = {
    {"CompressionShortensAndHardens", 0.f, 1.e12f, 0.f, 2.f, 0.99f, 1.f, 0.9915f, 1021.25f, 8.5f, false},
    {"CompressionHardeningStopsAtThreeTimesPlusOne", 0.f, 1.e12f, 0.f, 2.f, 0.1f, 1.f, 0.1015f, 3001.f,
     898.5f, false},
    // A file writing deformTension 0 means "as deform": the tensile yield hardens from 1000 N and is
    // capped at 3 x 1000 + 1 N, not at 3 x 0 + 1 N.
    {"TensionWithDeformTensionZeroHardensFromDeform", 0.f, 1.e12f, 0.f, -2.f, 1.01f, 1.f, 1.0085f, 1021.25f,
     8.5f, false},
    {"TensionCapUsesTheEffectiveTensileYield", 0.f, 1.e12f, 0.f, -2.f, 1.9f, 1.f, 1.8985f, 3001.f, 898.5f,
     false},
    {"TensionWithItsOwnYield", 2000.f, 1.e12f, 0.f, -2.f, 1.02f, 1.f, 1.017f, 2085.f, 34.f, false},
    {"UnclampedForceAboveStrengthBreaks", 0.f, 1500.f, 0.f, 2.f, 0.99f, 1.f, 0.9915f, 1021.25f, 8.5f, true},
    {"LimitScaleRaisesYieldAndStrength", 0.f, 1500.f, 0.f, 4.f, 0.99f, 3.f, 0.9945f, 1013.75f, 16.5f, false},
    {"PlasticStrainBeyondBreakStrainBreaks", 0.f, 1.e12f, 0.005f, 2.f, 0.99f, 1.f, 0.9915f, 1021.25f, 8.5f,
     true},
};

// The node positions after one beam pass on the scalar pass and on the wide one ([0] and [1]), each
// on a body built by Builder whose nodes Place puts where the case needs them.
template <typename FPlace>
std::array<std::vector<FVector3f>, 2> AfterBothPasses(FDefBuilder& Builder, FPlace&& Place)
{
    std::array<std::vector<FVector3f>, 2> Shapes;
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        auto Body = Builder.Build();
        Place(*Body);
        Body->SolveBeamPass(H);
        EXPECT_EQ(Body->YieldCount, 0) << (bWide ? "wide" : "scalar");
        Shapes[bWide ? 1 : 0] = Body->Positions;
    }
    return Shapes;
}

// The node positions after one whole sub-step (no collision world) on the scalar pass and on the wide
// one ([0] and [1]), each on a body built by Builder whose nodes Place puts where the case needs them.
template <typename FPlace>
std::array<std::vector<FVector3f>, 2> AfterOneSubstepOnBothPasses(FDefBuilder& Builder, FPlace&& Place)
{
    std::array<std::vector<FVector3f>, 2> Shapes;
    FVQWorldCollision World;
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        auto Body = Builder.Build();
        Place(*Body);
        Body->Substep(H, World);
        Shapes[bWide ? 1 : 0] = Body->Positions;
    }
    return Shapes;
}

class DeformConstraintCases : public ::testing::TestWithParam<FYieldCase>
{
};
} // namespace

TEST_P(DeformConstraintCases, YieldsHardensAndBreaksByTheNumbers)
{
    const FYieldCase& Case = GetParam();
    auto Body = MakeBar(1000.f, Case.DeformTensionInFile, Case.Strength, Case.BreakStrain);
    ASSERT_EQ(Body->Constraints.size(), 1u);
    FVQDistanceConstraint Record = Body->Constraints[0];
    // The solver's limits for h (built for the default sub-step length).
    ASSERT_NEAR(Record.Upper / H2, 1000.f, 0.01f);
    const bool bCompression = Case.LambdaInLimits > 0.f;
    float Lambda = bCompression ? Case.LambdaInLimits * Record.Upper : -Case.LambdaInLimits * Record.Lower;

    const bool bBroken = Body->DeformConstraint(Record, Lambda, Case.Length, 2.f, H2, Case.LimitScale);

    EXPECT_EQ(bBroken, Case.bExpectBroken);
    EXPECT_NEAR(Record.Rest, Case.ExpectedRest, 2.e-5f);
    EXPECT_FLOAT_EQ(Body->RestLength[0], Record.Rest);
    EXPECT_TRUE(Body->bBeamDeformed[0]);
    EXPECT_NEAR(Body->DeformationSum, Case.ExpectedWork, Case.ExpectedWork * 1.e-3f);
    if (bCompression)
    {
        EXPECT_NEAR(Body->Deform[0], Case.ExpectedYield, 0.05f);
        EXPECT_NEAR(Record.Upper / H2, Case.ExpectedYield, 0.05f);
        EXPECT_FLOAT_EQ(Lambda, Case.LimitScale * Body->Constraints[0].Upper);
    }
    else
    {
        EXPECT_NEAR(Body->DeformTension[0], Case.ExpectedYield, 0.05f);
        EXPECT_NEAR(-Record.Lower / H2, Case.ExpectedYield, 0.05f);
        EXPECT_FLOAT_EQ(Lambda, Case.LimitScale * Body->Constraints[0].Lower);
    }
    EXPECT_EQ(Body->bBeamBroken[0] != 0, Case.bExpectBroken);
    EXPECT_EQ(Body->BrokenBeamCount, Case.bExpectBroken ? 1 : 0);
    EXPECT_EQ(Body->BrokenThisFrame.size(), Case.bExpectBroken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Solver, DeformConstraintCases, ::testing::ValuesIn(YieldCases),
                         [](const auto& Info) { return FString(Info.param.Name); });

TEST(BeamSolver, OverloadedBeamYieldsInItsSubstepAndASecondEqualLoadDeformsItLess)
{
    auto Body = MakeBar(1000.f, 0.f, 1.e12f, 0.f);
    FVQWorldCollision World;

    PlaceBar(*Body, 1.f, 5.f);
    Body->Substep(H, World);
    EXPECT_EQ(Body->YieldCount, 1);
    const float First = 1.f - Body->RestLength[0];
    EXPECT_GT(First, 0.003f);
    EXPECT_GT(Body->Deform[0], 1000.f);
    EXPECT_FLOAT_EQ(Body->Constraints[0].Rest, Body->RestLength[0]);

    const float Rest = Body->RestLength[0];
    PlaceBar(*Body, Rest, 5.f);
    Body->Substep(H, World);
    const float Second = Rest - Body->RestLength[0];
    EXPECT_GT(Second, 0.f);
    EXPECT_LT(Second, First);
}

TEST(BeamSolver, MarkedNodeMakesItsBeamsYieldAtTheFullDamageLimits)
{
    // Reduced damage: unmarked beams yield at ToughnessScale (3) times their limit.
    for (const bool bMarked : {false, true})
    {
        auto Body = MakeBar(1000.f, 0.f, 1.e12f, 0.f);
        Body->SetDamageMode(0);
        Body->bNodeMarked[1] = bMarked ? 1 : 0;
        FVQWorldCollision World;
        // lambda = (rest - L) / 6 is twice the reduced-damage limit of 1.35 x 1000 N x h^2, below
        // three times it.
        PlaceBar(*Body, 1.f - 6.f * 2.f * 1350.f * H2);
        Body->Substep(H, World);
        EXPECT_EQ(Body->YieldCount, bMarked ? 1 : 0) << "marked " << bMarked;
    }
}

// A broken record moves nothing from then on and every other record is still solved in its pass,
// on both passes; the frame's end takes the record out of the list.
TEST(BeamSolver, BrokenBeamLeavesThePassAndTheOthersAreStillSolved)
{
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        SCOPED_TRACE(FVQSoftBody::IsVectorBeamPassEnabled() ? "wide pass" : "scalar pass");
        // A chain 0-1-2-3 along x; beam 0 is weak and crushed, beam 1 is stretched a little.
        FDefBuilder B;
        for (int32 I = 0; I < 4; ++I)
        {
            B.Node(static_cast<float>(I), 0.f, 0.f);
        }
        B.Beam(0, 1).strength = 1000.f;
        B.Def->beams[0].deform = 100.f;
        B.Beam(1, 2);
        B.Beam(2, 3);
        auto Body = B.Build();
        Body->SetDamageMode(1);
        FVQWorldCollision World;
        // Colours: beams 0 and 2 share colour 0, beam 1 (last in the list) has colour 1.
        ASSERT_EQ(Body->Constraints.back().Beam, 1);
        Body->Positions[1] = FVector3f(0.5f, 0.f, 0.f);
        Body->Positions[2] = FVector3f(1.52f, 0.f, 0.f);
        Body->Positions[3] = FVector3f(2.52f, 0.f, 0.f);
        Body->PrevPositions = Body->Positions;

        Body->Substep(H, World);

        EXPECT_TRUE(Body->bBeamBroken[0]);
        ASSERT_EQ(Body->BrokenThisFrame.size(), 1u);
        EXPECT_EQ(Body->BrokenThisFrame[0], 0);
        EXPECT_EQ(Body->BrokenBeamCount, 1);
        EXPECT_TRUE(Body->bConnectivityDirty);
        EXPECT_LT(BeamLength(*Body, 1), 1.0199f);
        // Nothing was applied for the broken beam: node 0 stays, in this sub-step and the next.
        ExpectNear(Body->Positions[0], FVector3f(0.f), 1.e-7f);
        Body->Positions[1] = FVector3f(0.2f, 0.f, 0.f);
        Body->PrevPositions = Body->Positions;
        Body->Substep(H, World);
        ExpectNear(Body->Positions[0], FVector3f(0.f), 1.e-7f);
        Body->PostStep(H);
        ASSERT_EQ(Body->Constraints.size(), 2u);
        EXPECT_NE(Body->Constraints[0].Beam, 0);
        EXPECT_NE(Body->Constraints[1].Beam, 0);
    }
}

namespace
{
struct FExplicitCase
{
    const char* Name;
    EVQBeamType Type;
    float K, C, CRebound, Preload, MinLen, MaxLen, BreakStrain;
    float Length;
    // Rate of lengthening, m/s.
    float VRel;
    // Expected tension (positive pulls the ends together).
    float ExpectedForce;
    bool bExpectBroken;
};

// A force beam with a case's parameters.
void TakeCase(FVQBeamDef& Beam, const FExplicitCase& Case)
{
    Beam.k = Case.K;
    Beam.c = Case.C;
    Beam.cRebound = Case.CRebound;
    Beam.preload = Case.Preload;
    Beam.minLen = Case.MinLen;
    Beam.maxLen = Case.MaxLen;
    Beam.breakStrain = Case.BreakStrain;
}

const FExplicitCase ExplicitCases[] = {
    {"SpringWithPreloadAndDamping", EVQBeamType::Spring, 1000.f, 10.f, 10.f, 50.f, 0.f, 0.f, 0.f, 1.1f, 2.f,
     0.1f * 1000.f - 50.f + 20.f, false},
    {"DamperPullsWithReboundWhenExtending", EVQBeamType::Damper, 0.f, 10.f, 30.f, 0.f, 0.f, 0.f, 0.f, 1.f,
     2.f, 60.f, false},
    {"DamperPushesWithCWhenCompressing", EVQBeamType::Damper, 0.f, 10.f, 30.f, 0.f, 0.f, 0.f, 0.f, 1.f, -2.f,
     -20.f, false},
    {"BoundedBetweenItsStopsIsFree", EVQBeamType::Bounded, 1000.f, 100.f, 100.f, 0.f, -0.1f, 0.1f, 0.f, 1.05f,
     2.f, 0.f, false},
    {"BoundedPastItsUpperStopPulls", EVQBeamType::Bounded, 1000.f, 0.f, 0.f, 0.f, -0.1f, 0.1f, 0.f, 1.2f, 0.f,
     100.f, false},
    {"BoundedUpperStopNeverPushes", EVQBeamType::Bounded, 1000.f, 100.f, 100.f, 0.f, -0.1f, 0.1f, 0.f, 1.2f,
     -2.f, 0.f, false},
    // (8 / rest x 0.1 + 1) x (-0.1) x 1000.
    {"BoundedBelowItsLowerStopPushesProgressively", EVQBeamType::Bounded, 1000.f, 0.f, 0.f, 0.f, -0.1f, 0.1f,
     0.f, 0.8f, 0.f, -180.f, false},
    {"SpringPastItsBreakStrainBreaksWithoutForce", EVQBeamType::Spring, 1000.f, 0.f, 0.f, 0.f, 0.f, 0.f,
     0.05f, 1.1f, 0.f, 0.f, true},
};

class ExplicitBeamCases : public ::testing::TestWithParam<FExplicitCase>
{
};
} // namespace

TEST_P(ExplicitBeamCases, ForceAlongTheBeam)
{
    const FExplicitCase& Case = GetParam();
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, 0.f, 0.f);
    TakeCase(B.Beam(0, 1, Case.Type), Case);
    auto Body = B.Build();
    FVQWorldCollision World;
    Body->Positions[1] = FVector3f(Case.Length, 0.f, 0.f);
    Body->Velocities[1] = FVector3f(Case.VRel, 0.f, 0.f);

    Body->Substep(H, World);

    // Forces hold this sub-step's beam forces (no gravity, no drivetrain).
    ExpectNear(Body->Forces[0], FVector3f(Case.ExpectedForce, 0.f, 0.f), 1.e-3f);
    ExpectNear(Body->Forces[1], FVector3f(-Case.ExpectedForce, 0.f, 0.f), 1.e-3f);
    EXPECT_EQ(Body->bBeamBroken[0] != 0, Case.bExpectBroken);
    EXPECT_EQ(Body->bConnectivityDirty, Case.bExpectBroken);
}

INSTANTIATE_TEST_SUITE_P(Solver, ExplicitBeamCases, ::testing::ValuesIn(ExplicitCases),
                         [](const auto& Info) { return FString(Info.param.Name); });

// On the wide pass the force beams are worked out eight at a time. Every case above on a pair of nodes
// of its own, and the first three again, make a group of eight and one of three; the last pair ends at
// the last node, which is worked out on its own. Each pair takes its case's force and both passes give
// the same bits; again once the suspension scales have changed the stiffness and damping and a rest
// length was written, which a sub-step must read as they are now.
TEST(BeamSolver, ForceBeamsSideBySideTakeEachCasesForceOnBothPasses)
{
    std::vector<FExplicitCase> Cases(std::begin(ExplicitCases), std::end(ExplicitCases));
    Cases.insert(Cases.end(), std::begin(ExplicitCases), std::begin(ExplicitCases) + 3);
    FDefBuilder B;
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        const FExplicitCase& Case = Cases[I];
        const float Y = 2.f * static_cast<float>(I);
        TakeCase(B.Beam(B.Node(0.f, Y, 0.f), B.Node(1.f, Y, 0.f), Case.Type), Case);
    }
    const auto Place = [&Cases](FVQSoftBody& Body)
    {
        for (size_t I = 0; I < Cases.size(); ++I)
        {
            const float Y = 2.f * static_cast<float>(I);
            Body.Positions[2 * I] = FVector3f(0.f, Y, 0.f);
            Body.Positions[2 * I + 1] = FVector3f(Cases[I].Length, Y, 0.f);
            Body.Velocities[2 * I] = FVector3f(0.f);
            Body.Velocities[2 * I + 1] = FVector3f(Cases[I].VRel, 0.f, 0.f);
        }
    };
    FVQWorldCollision World;
    std::unique_ptr<FVQSoftBody> Bodies[2];
    const FScopedBeamPass Pass;
    const auto StepBoth = [&]
    {
        for (const bool bWide : {false, true})
        {
            Pass.Use(bWide);
            Place(*Bodies[bWide]);
            Bodies[bWide]->Substep(H, World);
        }
        const FVQSoftBody& Plain = *Bodies[0];
        const FVQSoftBody& Wide = *Bodies[1];
        EXPECT_EQ(
            std::memcmp(Plain.Forces.data(), Wide.Forces.data(), Plain.Forces.size() * sizeof(FVector3f)), 0);
        EXPECT_EQ(std::memcmp(Plain.Positions.data(), Wide.Positions.data(),
                              Plain.Positions.size() * sizeof(FVector3f)),
                  0);
        EXPECT_EQ(Plain.bBeamBroken, Wide.bBeamBroken);
        EXPECT_EQ(Plain.BrokenThisFrame, Wide.BrokenThisFrame);
    };
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        Bodies[bWide] = B.Build();
    }
    StepBoth();
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        SCOPED_TRACE(Cases[I].Name);
        ExpectNear(Bodies[1]->Forces[2 * I], FVector3f(Cases[I].ExpectedForce, 0.f, 0.f), 1.e-3f);
        EXPECT_EQ(Bodies[1]->bBeamBroken[I] != 0, Cases[I].bExpectBroken);
    }

    for (const auto& Body : Bodies)
    {
        Body->SetSuspensionScales(1.5f, 0.5f, 1.f);
        // The first case's spring, 5 cm longer at rest.
        Body->RestLength[0] += 0.05f;
    }
    StepBoth();
    // (0.05 x 1500 - 50) + 10 x 2 x 0.5.
    ExpectNear(Bodies[1]->Forces[0], FVector3f(35.f, 0.f, 0.f), 1.e-3f);
}

namespace
{
// Two vertical spring beams without stiffness of their own, left (0-1) and right (2-3), and a bar of
// 1000 N/m between them.
FDefBuilder AntiRollBarSides()
{
    FDefBuilder B;
    B.Node(0.f, -1.f, 0.f);
    B.Node(0.f, -1.f, 1.f);
    B.Node(0.f, 1.f, 0.f);
    B.Node(0.f, 1.f, 1.f);
    B.Beam(0, 1, EVQBeamType::Spring).k = 0.f;
    B.Beam(2, 3, EVQBeamType::Spring).k = 0.f;
    for (FVQBeamDef& Beam : B.Def->beams)
    {
        Beam.c = Beam.cRebound = 0.f;
    }
    B.Def->antiRollBars.push_back({0, 1, 1000.f});
    return B;
}

// The bar's forces with the beam 0 side (nodes 0-1) compressed: E pushes nodes 0 and 1 apart and pulls
// nodes 2 and 3 together.
void ExpectBarForces(const FVQSoftBody& Body, float E)
{
    ExpectNear(Body.Forces[0], FVector3f(0.f, 0.f, -E), 1.e-3f);
    ExpectNear(Body.Forces[1], FVector3f(0.f, 0.f, E), 1.e-3f);
    ExpectNear(Body.Forces[2], FVector3f(0.f, 0.f, E), 1.e-3f);
    ExpectNear(Body.Forces[3], FVector3f(0.f, 0.f, -E), 1.e-3f);
}
} // namespace

TEST(BeamSolver, AntiRollBarPushesTheMoreCompressedSideApart)
{
    FDefBuilder B = AntiRollBarSides();
    FVQWorldCollision World;

    for (const float Scale : {1.f, 0.5f})
    {
        auto Body = B.Build();
        Body->AntiRollScale = Scale;
        Body->Positions[1].Z = 0.9f; // left compressed by 0.1 m
        Body->Substep(H, World);
        const float E = 100.f * Scale;
        ExpectBarForces(*Body, E);
    }

    // A broken side takes the bar out.
    auto Body = B.Build();
    Body->bBeamBroken[1] = 1;
    Body->Positions[1].Z = 0.9f;
    Body->Substep(H, World);
    ExpectNear(Body->Forces[0], FVector3f(0.f), 1.e-6f);
}

// The bars act as the definition of the body's last build gives them: built again from one whose bar
// has its sides the other way round and twice the stiffness (after a bar with no left beam, which
// does nothing), the forces are the new bar's.
TEST(BeamSolver, AntiRollBarsAreTheLastBuildsOwn)
{
    FDefBuilder B = AntiRollBarSides();
    auto Swapped = std::make_shared<FVQVehicleDef>(*B.Def);
    Swapped->antiRollBars = {{-1, 0, 500.f}, {1, 0, 2000.f}};
    FVQWorldCollision World;
    auto Body = B.Build();
    for (const float E : {100.f, 200.f})
    {
        SCOPED_TRACE(E);
        if (E > 100.f)
        {
            ASSERT_TRUE(Body->Build(Swapped, FTransform::Identity));
            Body->bTestNoGravity = true;
            Body->bTestNoDrivetrain = true;
        }
        Body->Positions[1].Z = 0.9f; // the beam 0 side compressed by 0.1 m
        Body->Substep(H, World);
        ExpectBarForces(*Body, E);
    }
}

namespace
{
// A heavy anchor (node 0) and a 1 kg node 1 m above it on one support or steering beam.
std::unique_ptr<FVQSoftBody> MakeSupport(EVQBeamType Type, float Deform, float Slack)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 1.e6f);
    B.Node(0.f, 0.f, 1.f);
    FVQBeamDef& Beam = B.Beam(0, 1, Type);
    Beam.k = 1.e6f;
    Beam.c = 0.f;
    Beam.slack = Slack;
    Beam.deform = Deform;
    Beam.deformTension = Deform;
    auto Body = B.Build();
    Body->SetDamageMode(1);
    return Body;
}

void PlaceTop(FVQSoftBody& Body, float Z)
{
    Body.Positions[1] = Body.PrevPositions[1] = FVector3f(0.f, 0.f, Z);
}
} // namespace

TEST(BeamSolver, SupportBeamResistsOnlyBelowRestMinusSlack)
{
    FVQWorldCollision World;
    auto Body = MakeSupport(EVQBeamType::Support, 1.e9f, 0.02f);

    // Within the slack and when stretched: no correction.
    for (const float Z : {0.99f, 1.1f})
    {
        PlaceTop(*Body, Z);
        Body->Substep(H, World);
        EXPECT_NEAR(Body->Positions[1].Z, Z, 1.e-7f);
    }
    // 3 cm beyond the slack: lambda = 0.03 / (1 / (k h^2) + w) with w ~ 1.
    PlaceTop(*Body, 0.95f);
    Body->Substep(H, World);
    EXPECT_NEAR(Body->Positions[1].Z, 0.95f + 0.03f / 5.f, 1.e-5f);
    EXPECT_FLOAT_EQ(Body->RestLength[0], 1.f);
}

// The support acts exactly where the beam's length, the rounded root of its rounded square, is below
// its reach: swept in the last bits of the length across the reach, where a shortcut on the squared
// length must leave the decision to the root.
TEST(BeamSolver, SupportBeamActsExactlyBelowItsReachInTheLastBits)
{
    FVQWorldCollision World;
    for (const float Slack : {0.02f, 0.f, 0.7f})
    {
        auto Body = MakeSupport(EVQBeamType::Support, 1.e9f, Slack);
        Body->bTestNoGravity = true;
        // So stiff that a shortfall of one unit in the last place moves the top by one.
        Body->BeamK[0] = 1.e12f;
        const float Reach = Body->RestLength[0] + Body->MinLen[0];
        float Z = Reach;
        for (int32 Step = 0; Step < 64; ++Step)
        {
            Z = std::nextafter(Z, 0.f);
        }
        for (int32 Step = 0; Step < 128; ++Step, Z = std::nextafter(Z, 2.f))
        {
            SCOPED_TRACE(testing::Message() << "slack " << Slack << ", length " << Z << ", step " << Step);
            PlaceTop(*Body, Z);
            Body->Velocities[1] = FVector3f(0.f);
            Body->Substep(H, World);
            EXPECT_EQ(Body->Positions[1].Z != Z, std::sqrt(Z * Z) - Reach < 0.f);
        }
    }
}

// With the wide beam pass on, the support beams are measured eight at a time before any of them acts; a
// beam whose node an earlier one of its eight moved must be measured again. A tower of twelve support
// beams (a batch of eight and four) in threes: one pushed 3 cm into its reach, the next 1 mm beyond its
// reach until the first pushes their shared node into it, and one that stays beyond. Both ways give the
// same bits, and every middle beam acts.
TEST(BeamSolver, SupportBeamsMeasuredEightAtATimeActAsOneAfterAnother)
{
    FDefBuilder B;
    float Z = 0.f;
    B.Node(0.f, 0.f, Z, 1.e6f);
    constexpr int32 Links = 12;
    for (int32 I = 0; I < Links; ++I)
    {
        Z += 1.f;
        B.Node(0.f, 0.f, Z);
        FVQBeamDef& Beam = B.Beam(I, I + 1, EVQBeamType::Support);
        Beam.k = 1.e6f;
        Beam.c = 0.f;
        Beam.slack = 0.02f;
        Beam.deform = 1.e9f;
    }
    const float Lengths[3] = {0.95f, 0.981f, 0.99f};
    std::vector<FVector3f> Start;
    const auto Place = [&](FVQSoftBody& Body)
    {
        float Top = 0.f;
        for (int32 I = 0; I < Links; ++I)
        {
            Top += Lengths[I % 3];
            Body.Positions[I + 1] = Body.PrevPositions[I + 1] = FVector3f(0.f, 0.f, Top);
        }
        Start = Body.Positions;
    };
    const auto Result = AfterOneSubstepOnBothPasses(B, Place);
    for (int32 I = 0; I <= Links; ++I)
    {
        EXPECT_EQ(std::memcmp(&Result[0][I], &Result[1][I], sizeof(FVector3f)), 0) << "node " << I;
    }
    for (int32 I = 1; I < Links; I += 3)
    {
        // The middle beam of each three pushes its top node up.
        EXPECT_GT(Result[0][I + 1].Z, Start[I + 1].Z) << "beam " << I;
    }
}

// Each support beam's reach is its own rest length less its own slack, also where eight are measured
// side by side: beams of different slacks on pairs of their own (a batch of eight and two, the last
// ending at the last node), each 2 mm inside its reach, so that a beam measured against a neighbour's
// larger slack would be left idle; two steering beams among them, 2 mm short, are pulled to their
// length. Every beam pushes its top node up, by the same bits both ways.
TEST(BeamSolver, SupportBeamsMeasuredSideBySideTakeEachTheirOwnSlack)
{
    struct FCase
    {
        EVQBeamType Type;
        float Slack;
    };
    const FCase Cases[] = {{EVQBeamType::Support, 0.30f}, {EVQBeamType::Support, 0.01f},
                           {EVQBeamType::Support, 0.20f}, {EVQBeamType::Steer, 0.f},
                           {EVQBeamType::Support, 0.02f}, {EVQBeamType::Support, 0.10f},
                           {EVQBeamType::Support, 0.05f}, {EVQBeamType::Support, 0.25f},
                           {EVQBeamType::Steer, 0.f},     {EVQBeamType::Support, 0.15f}};
    FDefBuilder B;
    for (const FCase& Case : Cases)
    {
        const float X = static_cast<float>(B.Def->nodes.size());
        const int32 Bottom = B.Node(X, 0.f, 0.f, 1.e6f);
        B.Node(X, 0.f, 1.f);
        FVQBeamDef& Beam = B.Beam(Bottom, Bottom + 1, Case.Type);
        Beam.k = 1.e6f;
        Beam.c = 0.f;
        Beam.slack = Case.Slack;
        Beam.deform = 1.e9f;
        Beam.deformTension = 1.e9f;
        Beam.strength = 1.e12f;
    }
    const auto Place = [&](FVQSoftBody& Body)
    {
        for (size_t I = 0; I < std::size(Cases); ++I)
        {
            const int32 Top = static_cast<int32>(2 * I + 1);
            Body.Positions[Top].Z = Body.PrevPositions[Top].Z = 1.f - Cases[I].Slack - 0.002f;
        }
    };
    const auto Result = AfterOneSubstepOnBothPasses(B, Place);
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        const size_t Top = 2 * I + 1;
        EXPECT_GT(Result[1][Top].Z, 1.f - Cases[I].Slack - 0.002f) << "beam " << I;
        EXPECT_EQ(std::memcmp(&Result[0][Top], &Result[1][Top], sizeof(FVector3f)), 0) << "beam " << I;
    }
}

TEST(BeamSolver, YieldingSupportShortensButNeverBelowFivePercent)
{
    FVQWorldCollision World;
    auto Body = MakeSupport(EVQBeamType::Support, 1000.f, 0.02f);
    PlaceTop(*Body, 0.95f);
    Body->Substep(H, World);
    // lambda (Deform h^2) x w + L + Deform / k + slack.
    EXPECT_NEAR(Body->RestLength[0], 1000.f * H2 + 0.95f + 0.001f + 0.02f, 1.e-5f);
    EXPECT_TRUE(Body->bBeamDeformed[0]);
    EXPECT_GT(Body->DeformationSum, 0.f);

    PlaceTop(*Body, 0.01f);
    Body->Substep(H, World);
    EXPECT_NEAR(Body->RestLength[0], 0.05f, 1.e-6f);
    EXPECT_FALSE(Body->bBeamBroken[0]);
}

TEST(BeamSolver, SteeringBeamFollowsItsOffsetYieldsAndBreaks)
{
    FVQWorldCollision World;
    {
        auto Body = MakeSupport(EVQBeamType::Steer, 1.e9f, 0.f);
        Body->SteerOffset[0] = 0.05f;
        Body->Substep(H, World);
        // Pushed toward rest + offset: lambda = 0.05 / 5.
        EXPECT_NEAR(Body->Positions[1].Z, 1.01f, 1.e-5f);
        EXPECT_FALSE(Body->bBeamDeformed[0]);
    }
    {
        // The same push needs 0.01 / h^2 = 40 kN: a 1 kN steering beam yields, its rest following.
        auto Body = MakeSupport(EVQBeamType::Steer, 1000.f, 0.f);
        Body->SteerOffset[0] = 0.05f;
        Body->Strength[0] = 1.e12f;
        Body->Substep(H, World);
        EXPECT_TRUE(Body->bBeamDeformed[0]);
        EXPECT_NEAR(Body->RestLength[0], 1000.f * H2 + 1.f + 0.001f - 0.05f, 1.e-5f);
        EXPECT_FALSE(Body->bBeamBroken[0]);
    }
    {
        auto Body = MakeSupport(EVQBeamType::Steer, 1000.f, 0.f);
        Body->SteerOffset[0] = 0.05f;
        Body->Strength[0] = 20000.f;
        const FVector3f Before = Body->Positions[1];
        Body->Substep(H, World);
        EXPECT_TRUE(Body->bBeamBroken[0]);
        ASSERT_EQ(Body->BrokenThisFrame.size(), 1u);
        // A broken steering beam gets no correction.
        ExpectNear(Body->Positions[1], Before, 1.e-7f);
    }
}

TEST(BeamSolver, ChangedSubstepLengthRebuildsTheFactorsOnTheNextSubstep)
{
    auto Body = MakeBar(1000.f, 0.f, 1.e12f, 0.f, 100.f);
    FVQWorldCollision World;

    Body->Substep(0.0005f, World);
    EXPECT_FLOAT_EQ(Body->LastSubstepSeconds, 0.0005f);
    // 1 / (2 (c / (k h) + 1) + 1 / (k h^2)).
    EXPECT_NEAR(Body->Constraints[0].Factor, 1.f / (2.f * 1.2f + 4.f), 1.e-6f);

    Body->Substep(0.001f, World);
    EXPECT_FLOAT_EQ(Body->LastSubstepSeconds, 0.001f);
    EXPECT_NEAR(Body->Constraints[0].Gamma, 0.1f, 1.e-6f);
    EXPECT_NEAR(Body->Constraints[0].Factor, 1.f / (2.f * 1.1f + 1.f), 1.e-6f);
    EXPECT_NEAR(Body->Constraints[0].Upper, 1000.f * 1.e-6f, 1.e-9f);

    // A change within rounding keeps the records as they are.
    Body->Constraints[0].Factor = 0.123f;
    Body->Substep(0.001f + 5.e-8f, World);
    EXPECT_FLOAT_EQ(Body->Constraints[0].Factor, 0.123f);
}

TEST(BeamSolver, GravityDragAndTheTestSwitches)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f, 2.f);
    FVQWorldCollision World;

    auto Falling = B.Build(true);
    Falling->AeroAcceleration = FVector3f(-1.f, 0.f, 0.f);
    Falling->Substep(H, World);
    ExpectNear(Falling->Velocities[0], FVector3f(-H, 0.f, -9.81f * H), 1.e-7f);
    ExpectNear(Falling->Positions[0], FVector3f(-H2, 0.f, -9.81f * H2), 1.e-9f);
    ExpectNear(Falling->Forces[0], FVector3f(-2.f, 0.f, -2.f * 9.81f), 1.e-5f);

    // No gravity means no drag either.
    auto Floating = B.Build(false);
    Floating->AeroAcceleration = FVector3f(-1.f, 0.f, 0.f);
    Floating->Substep(H, World);
    ExpectNear(Floating->Velocities[0], FVector3f(0.f), 0.f);

    // A fixed node is not integrated.
    auto Fixed = B.Build(true);
    Fixed->bNodeFixed[0] = 1;
    Fixed->Substep(H, World);
    ExpectNear(Fixed->Positions[0], FVector3f(0.f), 0.f);

    // Without the beam pass a crushed beam stays crushed.
    auto Bar = MakeBar(1.e9f, 0.f, 1.e12f, 0.f);
    Bar->bTestNoBeams = true;
    PlaceBar(*Bar, 0.9f);
    Bar->Substep(H, World);
    EXPECT_NEAR(BeamLength(*Bar, 0), 0.9f, 1.e-7f);
}

// Four nodes' packed moves and places go into their own nodes' two records, neither overwriting the
// other, and the impact marks become -1 and +0 exactly (the pass picks the limit scale by the sign bit).
TEST(BeamSolver, NodeRecordsOfFourTakeEachNodesCoordinatesAndFourthValue)
{
    float Moves[12];
    float Places[12];
    for (int32 I = 0; I < 12; ++I)
    {
        Moves[I] = 1.f + static_cast<float>(I);
        Places[I] = -100.f - static_cast<float>(I);
    }
    const __m128 M[3] = {_mm_loadu_ps(Moves), _mm_loadu_ps(Moves + 4), _mm_loadu_ps(Moves + 8)};
    const __m128 C[3] = {_mm_loadu_ps(Places), _mm_loadu_ps(Places + 4), _mm_loadu_ps(Places + 8)};
    const uint8 Marks[4] = {0, 1, 0, 7};
    const float InvMass[4] = {0.5f, 0.25f, 2.f, 4.f};
    FVQBeamNode Nodes[4];
    VQNodeRecords::StoreFourNodes(Nodes, M, _mm_loadu_ps(InvMass), C, VQNodeRecords::MarksOfFour(Marks));
    for (int32 K = 0; K < 4; ++K)
    {
        EXPECT_EQ(Nodes[K].Move.X, Moves[3 * K]) << K;
        EXPECT_EQ(Nodes[K].Move.Y, Moves[3 * K + 1]) << K;
        EXPECT_EQ(Nodes[K].Move.Z, Moves[3 * K + 2]) << K;
        EXPECT_EQ(Nodes[K].Move.W, InvMass[K]) << K;
        EXPECT_EQ(Nodes[K].Before.X, Places[3 * K]) << K;
        EXPECT_EQ(Nodes[K].Before.Y, Places[3 * K + 1]) << K;
        EXPECT_EQ(Nodes[K].Before.Z, Places[3 * K + 2]) << K;
        const float Expected = Marks[K] ? -1.f : 0.f;
        EXPECT_EQ(std::memcmp(&Nodes[K].Before.W, &Expected, sizeof(float)), 0)
            << K << ": " << Nodes[K].Before.W;
    }
}

// The pass called on its own copies the node records in itself: with no beam to move them, every
// node (the eight-at-a-time ones, the four-at-a-time ones and the rest) comes back to the same bits.
TEST(BeamSolver, ThePassOnItsOwnCopiesTheNodesInAndOutUnchanged)
{
    FDefBuilder B;
    for (int32 I = 0; I < 15; ++I)
    {
        B.Node(0.1f * I - 0.3f, 1.f / (I + 3.f), -0.7f * I, 1.f + I);
    }
    for (const bool bWide : {true, false})
    {
        const FScopedBeamPass Pass;
        Pass.Use(bWide);
        auto Body = B.Build();
        const std::vector<FVector3f> Before = Body->Positions;
        Body->SolveBeamPass(H);
        ASSERT_EQ(Body->Positions.size(), Before.size());
        EXPECT_EQ(std::memcmp(Body->Positions.data(), Before.data(), Before.size() * sizeof(FVector3f)), 0);
    }
}

// Free nodes a kilometre out, where a sub-step's move is below a position's last bit: what rounding the
// pass's result to the positions leaves out goes into the velocity update, so that the nodes keep
// their velocities to far better than the 6 cm/s that a rounded move would give them. The wide pass
// (eight nodes at a time, then four, then one by one) and the scalar one must give the same bits.
TEST(BeamSolver, NodesFarOutKeepTheirVelocitiesThroughThePassesCopyOut)
{
    FDefBuilder B;
    constexpr int32 N = 15;
    for (int32 I = 0; I < N; ++I)
    {
        B.Node(1000.f + 0.37f * I, -500.f + 0.11f * I, 250.f);
    }
    FVQWorldCollision World;
    std::array<std::vector<FVector3f>, 2> Positions;
    std::array<std::vector<FVector3f>, 2> Velocities;
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        auto Body = B.Build();
        for (int32 I = 0; I < N; ++I)
        {
            Body->Velocities[I] = FVector3f(0.0123f + 0.001f * I, -0.0071f, 0.0049f * I);
        }
        for (int32 S = 0; S < 5; ++S)
        {
            Body->Substep(H, World);
        }
        for (int32 I = 0; I < N; ++I)
        {
            ExpectNear(Body->Velocities[I], FVector3f(0.0123f + 0.001f * I, -0.0071f, 0.0049f * I), 1.e-4f);
        }
        Positions[bWide ? 1 : 0] = Body->Positions;
        Velocities[bWide ? 1 : 0] = Body->Velocities;
    }
    EXPECT_EQ(std::memcmp(Positions[0].data(), Positions[1].data(), N * sizeof(FVector3f)), 0);
    EXPECT_EQ(std::memcmp(Velocities[0].data(), Velocities[1].data(), N * sizeof(FVector3f)), 0);
}

// A stretched chain of sixteen beams makes two colours of one batch each, and the two share nodes:
// the wide pass must take the second colour's batch only after the first has moved their nodes, as
// the scalar pass does (a batch read before those moves would undo them by millimetres).
TEST(BeamSolver, WideAndScalarPassesAgreeOnAChainWhoseColoursShareNodes)
{
    FDefBuilder B;
    for (int32 I = 0; I <= 16; ++I)
    {
        B.Node(0.1f * I, 0.5f, 1.f);
    }
    for (int32 I = 0; I < 16; ++I)
    {
        B.Beam(I, I + 1).k = 1.e6f;
    }
    const auto Shapes = AfterBothPasses(B,
                                        [](FVQSoftBody& Body)
                                        {
                                            for (int32 I = 0; I <= 16; ++I)
                                            {
                                                Body.Positions[I] = Body.PrevPositions[I] =
                                                    FVector3f(0.11f * I + 0.001f * (I % 3), 0.5f, 1.f);
                                            }
                                        });
    for (int32 I = 0; I <= 16; ++I)
    {
        ExpectNear(Shapes[1][I], Shapes[0][I], 1.e-6f);
    }
}

// The wide pass moves a beam's ends along its earlier direction only where the beam has turned little
// within the sub-step, and along its present one otherwise: it must pick the same as the scalar pass
// for each lane of one batch, and stay finite where the earlier direction is reversed, square to the
// beam or of no length, and where the beam itself has no length.
TEST(BeamSolver, WideAndScalarPassesMoveEachBeamAlongTheSameDirection)
{
    struct FTurnCase
    {
        const char* Name;
        FVector3f Now;
        FVector3f Before;
    };
    const FTurnCase Cases[] = {
        {"Stretched", {1.01f, 0.f, 0.f}, {1.f, 0.f, 0.f}},
        {"Compressed", {0.99f, 0.f, 0.f}, {1.f, 0.f, 0.f}},
        {"TurnedALittle", {1.01f, 0.f, 0.f}, {0.8f, 0.4f, 0.f}},
        {"TurnedPastTheLimit", {1.01f, 0.f, 0.f}, {1.f, 1.f, 0.f}},
        {"Reversed", {1.01f, 0.f, 0.f}, {-1.f, 0.f, 0.f}},
        {"SquareToTheBeam", {0.f, 0.f, 1.01f}, {0.f, 1.f, 0.f}},
        {"NoEarlierLength", {1.01f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
        {"NoLengthNow", {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}},
    };
    constexpr int32 NumCases = static_cast<int32>(std::size(Cases));
    FDefBuilder B;
    for (int32 C = 0; C < NumCases; ++C)
    {
        B.Node(0.f, 2.f * C, 0.f);
        B.Node(1.f, 2.f * C, 0.f, 2.f);
        FVQBeamDef& Beam = B.Beam(2 * C, 2 * C + 1);
        Beam.k = 1.e6f;
        Beam.deform = Beam.deformTension = Beam.strength = 1.e12f;
    }
    const auto Shapes = AfterBothPasses(B,
                                        [&Cases](FVQSoftBody& Body)
                                        {
                                            for (int32 C = 0; C < NumCases; ++C)
                                            {
                                                const FVector3f A(0.f, 2.f * C, 0.f);
                                                Body.Positions[2 * C] = Body.PrevPositions[2 * C] = A;
                                                Body.Positions[2 * C + 1] = A + Cases[C].Now;
                                                Body.PrevPositions[2 * C + 1] = A + Cases[C].Before;
                                            }
                                        });
    for (int32 C = 0; C < NumCases; ++C)
    {
        SCOPED_TRACE(Cases[C].Name);
        for (const int32 Node : {2 * C, 2 * C + 1})
        {
            ASSERT_TRUE(FMath::IsFinite(Shapes[1][Node].X) && FMath::IsFinite(Shapes[1][Node].Y) &&
                        FMath::IsFinite(Shapes[1][Node].Z));
            ExpectNear(Shapes[1][Node], Shapes[0][Node], 1.e-6f);
        }
    }
}

// Two mirrored beams that meet at the centre plane make a block of the first colour; the beam
// across their outer ends takes the next colour, alone in its batch. The two batches end and start
// runs of odd length and of different kinds, but they share nodes, so the wide pass must not take
// them side by side: the second would read the outer ends before the block moved them.
TEST(BeamSolver, WideAndScalarPassesAgreeWhereABlockAndTheNextColourShareNodes)
{
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, -1.f, 0.f);
    B.Node(1.f, 1.f, 0.f);
    B.Beam(0, 1).k = 1.e6f;
    B.Beam(0, 2).k = 1.e6f;
    B.Beam(1, 2).k = 1.e6f;
    const FVector3f Stretched[3] = {{-0.01f, 0.f, 0.f}, {1.02f, -1.01f, 0.f}, {1.02f, 1.01f, 0.f}};
    const auto Shapes = AfterBothPasses(B,
                                        [&Stretched](FVQSoftBody& Body)
                                        {
                                            for (int32 I = 0; I < 3; ++I)
                                            {
                                                Body.Positions[I] = Body.PrevPositions[I] = Stretched[I];
                                            }
                                        });
    for (int32 I = 0; I < 3; ++I)
    {
        ExpectNear(Shapes[1][I], Shapes[0][I], 1.e-6f);
    }
}

// A block whose one beam breaks: for the rest of the frame the broken record's lane moves nothing and
// its partner is solved alone, on both passes. The wide pass keeps per lane what the block's
// coupling needs of the record, so that copy must follow the record's retirement within the pass,
// not only at the next rebuild.
TEST(BeamSolver, ABlockWhoseBeamBrokeMovesOnlyItsPartnerForTheRestOfTheFrame)
{
    // Two alike beams from the centre plane, at an angle that couples them. Reduced damage, one end
    // of the crushed beam marked: it yields and breaks at the full limits, while its partner, pushed
    // through the block's coupling too, holds at three times them.
    FDefBuilder B;
    B.Node(0.f, 0.f, 0.f);
    B.Node(1.f, -0.3f, 0.f);
    B.Node(1.f, 0.3f, 0.f);
    for (const int32 End : {1, 2})
    {
        FVQBeamDef& Beam = B.Beam(0, End);
        Beam.k = 1.e6f;
        Beam.deform = Beam.deformTension = 1000.f;
        Beam.strength = 2000.f;
    }
    const auto Place = [](FVQSoftBody& Body, const FVector3f(&At)[3])
    {
        for (int32 I = 0; I < 3; ++I)
        {
            Body.Positions[I] = Body.PrevPositions[I] = At[I];
        }
    };
    const FVector3f Crushed[3] = {{0.f, 0.f, 0.f}, {0.97f, -0.291f, 0.f}, {1.0002f, 0.30006f, 0.f}};
    const FVector3f Stretched[3] = {{0.f, 0.f, 0.f}, {1.f, -0.3f, 0.f}, {1.0004f, 0.30012f, 0.f}};
    std::array<std::vector<FVector3f>, 2> Shapes;
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        SCOPED_TRACE(bWide ? "wide pass" : "scalar pass");
        Pass.Use(bWide);
        auto Body = B.Build();
        Body->SetDamageMode(0);
        Body->bNodeMarked[1] = 1;
        ASSERT_EQ(Body->ConstraintColourEnds[0] - Body->ConstraintBlockStarts[0], 2);
        Place(*Body, Crushed);
        Body->SolveBeamPass(H);
        ASSERT_TRUE(Body->bBeamBroken[0]);
        ASSERT_FALSE(Body->bBeamBroken[1]);
        Place(*Body, Stretched);
        Body->SolveBeamPass(H);
        ExpectNear(Body->Positions[1], Stretched[1], 0.f);
        EXPECT_GT((Body->Positions[2] - Stretched[2]).Size(), 1.e-5f);
        Shapes[bWide ? 1 : 0] = Body->Positions;
    }
    for (int32 I = 0; I < 3; ++I)
    {
        ExpectNear(Shapes[1][I], Shapes[0][I], 1.e-6f);
    }
}

// Reduced damage: a beam yields at the full limits where either of its ends is marked, and at
// ToughnessScale times them otherwise, in every lane of a batch on both passes. Eight bars, each
// loaded between the two limits, unmarked, marked at one end, at the other or at both.
TEST(BeamSolver, AMarkOnEitherEndOfABeamGivesTheFullLimitsInEveryLane)
{
    FDefBuilder B;
    for (int32 Bar = 0; Bar < 8; ++Bar)
    {
        B.Node(0.f, 2.f * Bar, 0.f);
        B.Node(1.f, 2.f * Bar, 0.f);
        FVQBeamDef& Beam = B.Beam(2 * Bar, 2 * Bar + 1);
        Beam.k = 1.e6f;
        Beam.deform = 1000.f;
        Beam.strength = 1.e12f;
    }
    // As in MarkedNodeMakesItsBeamsYieldAtTheFullDamageLimits: twice the reduced-damage limit.
    const float Length = 1.f - 6.f * 2.f * 1350.f * H2;
    for (const bool bWide : {false, true})
    {
        SCOPED_TRACE(bWide ? "wide pass" : "scalar pass");
        const FScopedBeamPass Pass;
        Pass.Use(bWide);
        auto Body = B.Build();
        Body->SetDamageMode(0);
        std::vector<float> RestBefore;
        for (int32 Bar = 0; Bar < 8; ++Bar)
        {
            Body->Positions[2 * Bar] = Body->PrevPositions[2 * Bar] =
                FVector3f(0.5f - 0.5f * Length, 2.f * Bar, 0.f);
            Body->Positions[2 * Bar + 1] = Body->PrevPositions[2 * Bar + 1] =
                FVector3f(0.5f + 0.5f * Length, 2.f * Bar, 0.f);
            Body->bNodeMarked[2 * Bar] = (Bar & 1) != 0;
            Body->bNodeMarked[2 * Bar + 1] = (Bar & 2) != 0;
        }
        for (const FVQDistanceConstraint& Record : Body->Constraints)
        {
            RestBefore.push_back(Record.Rest);
        }
        Body->SolveBeamPass(H);
        ASSERT_EQ(Body->Constraints.size(), 8u);
        for (size_t R = 0; R < 8; ++R)
        {
            const FVQDistanceConstraint& Record = Body->Constraints[R];
            const int32 Bar = Record.Beam;
            const bool bMarked = (Bar & 3) != 0;
            EXPECT_EQ(Record.Rest != RestBefore[R], bMarked) << "bar " << Bar;
        }
        EXPECT_EQ(Body->YieldCount, 6);
    }
}
