// The knuckle frames and suspension references the build derives for each wheel.
//
// Both fixture corners have a vertical kingpin (LBJ 40 cm below UBJ) with the tie-rod joint 20 cm
// behind the lower ball joint and 10 cm above it, so the knuckle frame is e1 = up, e2 = back along
// the kingpin's normal, e3 = e1 x e2 = -y; the wheel centre sits 20 cm up the kingpin and 10 cm
// outboard of it.

#include "SoftBodyTestUtil.h"

#include <cmath>

using namespace VQSoftBodyTest;

namespace
{
struct FExpectedWheel
{
    const char* Name;
    FVector3f HubCentreLocal;
    float SteerLever;
    std::array<FVector3f, 4> KnuckleRest;
    std::vector<int32> KnuckleBeams;
    std::vector<int32> ArmBeams;
    std::vector<int32> ArmNodes;
    FVector3f FirstArmRest;
    FVector3f UbjRest;
    float InboardSign;
};

template <typename TArray> std::vector<int32> ToVector(const TArray& Array)
{
    return std::vector<int32>(Array.begin(), Array.end());
}
} // namespace

TEST(SoftBodyKnuckle, FixtureCornersGetTheirFramesAndReferences)
{
    // Knuckle masses H 2 kg, LBJ, UBJ, TR 1 kg: the mass centre is (96, -77, 28) cm at the front
    // left and (-104, 77, 28) cm at the rear right. The arm nodes (four arm inner ends and the spring
    // top) have their centroid 26 cm inboard of and 14 cm below the UBJ.
    const FExpectedWheel Expected[] = {
        {"front left",
         {0.2f, 0.f, 0.1f},
         0.2f, // the tie-rod joint 0.2 m behind the kingpin, the tie rod along y
         {FVector3f(0.04f, -0.03f, 0.02f), FVector3f(0.04f, 0.02f, -0.18f), FVector3f(0.04f, 0.02f, 0.22f),
          FVector3f(-0.16f, 0.02f, -0.08f)},
         {34, 35, 36, 37, 38, 39},
         {40, 41, 42, 43},
         {12, 13, 14, 15, 17},
         {0.10f, 0.04f, -0.26f},
         {0.f, -0.26f, 0.14f},
         1.f},
        {"rear right",
         {0.2f, 0.f, -0.1f},
         0.1f, // no tie rod: the default lever
         {FVector3f(0.04f, 0.03f, 0.02f), FVector3f(0.04f, -0.02f, -0.18f), FVector3f(0.04f, -0.02f, 0.22f),
          FVector3f(-0.16f, -0.02f, -0.08f)},
         {61, 62, 63, 64, 65, 66},
         {67, 68, 69, 70}, // the Normal toe link from TR (beam 71) is no arm
         {22, 23, 24, 25, 27},
         {0.10f, -0.04f, -0.26f},
         {0.f, 0.26f, 0.14f},
         -1.f},
    };
    const auto Body = BuildFixture();
    ASSERT_EQ(Body->Wheels.size(), 2u);
    for (size_t W = 0; W < 2; ++W)
    {
        SCOPED_TRACE(Expected[W].Name);
        const FVQWheelState& Wheel = Body->Wheels[W];
        const FExpectedWheel& E = Expected[W];
        ExpectNear(Wheel.HubCentreLocal, E.HubCentreLocal);
        // The design-space axle (y) in the knuckle frame: along -e3.
        ExpectNear(Wheel.AxleLocal, FVector3f(0.f, 0.f, -1.f));
        EXPECT_NEAR(Wheel.SteerLever, E.SteerLever, Tol);
        EXPECT_NEAR(Wheel.SpringRest, std::sqrt(0.04f + 0.25f), Tol);
        for (int32 I = 0; I < 4; ++I)
        {
            ExpectNear(Wheel.KnuckleRest[I], E.KnuckleRest[I]);
        }
        EXPECT_EQ(ToVector(Wheel.KnuckleBeams), E.KnuckleBeams);
        EXPECT_EQ(ToVector(Wheel.ArmBeams), E.ArmBeams);
        EXPECT_EQ(ToVector(Wheel.ArmNodes), E.ArmNodes);
        ASSERT_EQ(Wheel.ArmRest.Num(), Wheel.ArmNodes.Num());
        ExpectNear(Wheel.ArmRest[0], E.FirstArmRest);
        ExpectNear(Wheel.UbjRest, E.UbjRest);
        EXPECT_EQ(Wheel.InboardSign, E.InboardSign);
        // Nothing else of the state is touched by the build but what the reset sets.
        EXPECT_EQ(Wheel.Spin, 0.f);
        EXPECT_TRUE(Wheel.KnuckleRotation.IsIdentity());
        EXPECT_FALSE(Wheel.bDetached);
    }
}

TEST(SoftBodyKnuckle, DegenerateKnuckleGivesZeroAxesNotNaN)
{
    // All four knuckle nodes on one point (and weightless as far as the floor allows), a tie rod
    // from it, and a spring whose far end is node a.
    FDefBuilder B;
    const int32 Point = B.Node(0, 0, 0, 0.f);
    const int32 Inner = B.Node(0, 0.5f, 0);
    const int32 Tie = static_cast<int32>(B.Def->beams.size());
    B.Beam(Point, Inner, EVQBeamType::Steer);
    const int32 Spring = static_cast<int32>(B.Def->beams.size());
    B.Beam(Inner, Point, EVQBeamType::Spring);
    FVQWheelDef& W = B.Def->wheels.emplace_back();
    W.H = W.LBJ = W.UBJ = W.TR = Point;
    W.center = FVector3f(0.f, -0.1f, 0.f);
    W.tierodBeam = Tie;
    W.springBeam = Spring;
    const auto Body = B.Build();

    const FVQWheelState& Wheel = Body->Wheels[0];
    EXPECT_EQ(Wheel.HubCentreLocal, FVector3f(0.f));
    EXPECT_EQ(Wheel.AxleLocal, FVector3f(0.f));
    EXPECT_FLOAT_EQ(Wheel.SteerLever, 0.1f);
    EXPECT_FLOAT_EQ(Wheel.SpringRest, 0.5f);
    for (const FVector3f& Rest : Wheel.KnuckleRest)
    {
        EXPECT_EQ(Rest, FVector3f(0.f));
    }
    // The spring's end away from the LBJ is node a here.
    EXPECT_EQ(ToVector(Wheel.ArmNodes), (std::vector<int32>{Inner}));
    EXPECT_EQ(Wheel.InboardSign, 1.f);
}

// The wheels' knuckles are held to their shapes side by side only where no wheel moves a node that
// another wheel reads: a knuckle node of one that is a knuckle or arm node of another sends the car
// back to one wheel after another.
TEST(SoftBodyKnuckle, WheelsThatShareANodeAreMatchedOneAfterAnother)
{
    struct FCase
    {
        const char* Name;
        void (*Change)(FVQVehicleDef&);
        int8 Apart;
    };
    const FCase Cases[] = {
        {"the fixture's two corners", [](FVQVehicleDef&) {}, 1},
        {"the rear tie-rod joint is the front one",
         [](FVQVehicleDef& Def) { Def.wheels[1].TR = Def.wheels[0].TR; }, 0},
        {"a rear arm ends at the front hub node",
         [](FVQVehicleDef& Def)
         {
             FVQBeamDef& Arm = Def.beams.emplace_back();
             Arm.a = Def.wheels[1].LBJ;
             Arm.b = Def.wheels[0].H;
         },
         0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A copy: the loaded definition is shared with the other tests.
        const auto Def = std::make_shared<FVQVehicleDef>(*LoadFixture());
        Case.Change(*Def);
        FVQSoftBody Body;
        ASSERT_TRUE(Body.Build(Def, FTransform::Identity));
        EXPECT_EQ(Body.Wheels[0].KnuckleMatchesApart, -1);
        FVQWorldCollision World;
        Body.Substep(FVQSoftBody::DefaultSubstepSeconds, World);
        EXPECT_EQ(Body.Wheels[0].KnuckleMatchesApart, Case.Apart);
    }
}
