// The driveline: launch with the clutch, the engine's speed limits, differentials and the centre
// split, anti-lock, traction control, definitions whose values would divide by zero, and the wheel's
// angle.

#include "DrivetrainTestUtil.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace VQDriveTest;

namespace
{
constexpr float RadPerSecToRpm = 9.549296f;
constexpr int32 FrontLeft = 0;
constexpr int32 RearLeft = 2;
constexpr int32 RearRight = 3;
} // namespace

// Full throttle from rest: the automatic clutch slips with the engine above its launch speed, then
// closes, and the car pulls away.
TEST(Driveline, AutomaticLaunchSlipsTheClutchThenCloses)
{
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(LoadDriveCar()));
    FVQSoftBody& Body = Rig.Body;
    Body.Input.Throttle = 1.f;
    const float LaunchRpm = 1300.f + Body.Def->drivetrain.engine.idleRpm + 250.f;
    bool bSlipped = false;
    bool bClosed = false;
    for (int32 Frame = 0; Frame < 90; ++Frame)
    {
        Rig.Frame();
        const float EngineRpm = Body.EngineAngularVelocity * RadPerSecToRpm;
        if (Body.ClutchEngagement > 0.f && Body.ClutchEngagement < 1.f)
        {
            bSlipped = true;
            // Engagement rises from 0.35 at the launch speed by 1 per 350 rpm.
            EXPECT_GT(EngineRpm, LaunchRpm - 0.35f * 350.f);
        }
        if (!bSlipped)
        {
            EXPECT_EQ(Body.ClutchTorque, 0.f) << "open while the engine revs up";
        }
        bClosed = bClosed || Body.ClutchEngagement == 1.f;
    }
    EXPECT_TRUE(bSlipped);
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(Body.Gear, 1);
    EXPECT_GT(Rig.Velocity().X, 2.f);
}

TEST(Driveline, ManualClutchPedalDecouplesTheEngine)
{
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(LoadDriveCar()));
    FVQSoftBody& Body = Rig.Body;
    Body.Input.bAutomatic = false;
    Body.Input.Throttle = 0.6f;
    Body.Input.Clutch = 1.f;
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Rig.Frame();
    }
    EXPECT_EQ(Body.ClutchEngagement, 0.f);
    EXPECT_EQ(Body.ClutchTorque, 0.f);
    EXPECT_NEAR(Rig.Velocity().X, 0.f, 1.e-3f);
    EXPECT_GT(Body.EngineAngularVelocity * RadPerSecToRpm, 4000.f) << "the engine revs freely";

    Body.Input.Clutch = 0.f;
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Rig.Frame();
    }
    EXPECT_EQ(Body.ClutchEngagement, 1.f);
    EXPECT_GT(Rig.Velocity().X, 1.f);
}

TEST(Driveline, EngineSpeedStaysBetweenItsLimits)
{
    struct FCase
    {
        const char* Name;
        bool bEngineOn;
        float Throttle;
        int32 Gear;
        float Brake;
        float MinRpm;
        float MaxRpm;
    };
    // Idle 900, limiter 6800: at least 55 % of idle while running, at most 105 % of the limiter.
    const FCase Cases[] = {
        {"full throttle in neutral bounces off the limiter", true, 1.f, 0, 0.f, 6000.f, 7140.f},
        {"stalling against held wheels in gear holds 55 % of idle", true, 0.f, 1, 1.f, 495.f, 1000.f},
        {"switched off it spins down to rest", false, 1.f, 0, 0.f, 0.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar(), 0.7f, -0.2f)); // in the air
        FVQSoftBody& Body = Rig.Body;
        Body.Input.bAutomatic = false;
        Body.Input.bEngineOn = Case.bEngineOn;
        Body.Input.Throttle = Case.Throttle;
        // Service brakes and handbrake together hold the driven wheels against the clutch.
        Body.Input.Brake = Body.Input.Handbrake = Case.Brake;
        Body.Gear = Body.TargetGear = Case.Gear;
        float Lowest = 1.e9f;
        float Highest = 0.f;
        for (int32 Frame = 0; Frame < 120; ++Frame)
        {
            Rig.Frame();
            if (Frame >= 90)
            {
                Lowest = FMath::Min(Lowest, Body.EngineAngularVelocity * RadPerSecToRpm);
                Highest = FMath::Max(Highest, Body.EngineAngularVelocity * RadPerSecToRpm);
            }
        }
        EXPECT_GE(Lowest, Case.MinRpm * 0.999f);
        EXPECT_LE(Highest, Case.MaxRpm * 1.0001f);
    }
}

TEST(Driveline, DifferentialsSplitTorqueByTheirKind)
{
    struct FCase
    {
        const char* Type;
        float SpinA;
        float SpinB;
        float Torque;
        float ExpectedA;
        float ExpectedB;
    };
    // Wheel inertia 1 kg m^2 and 2000 sub-steps a second: equalising 10 rad/s in one sub-step takes
    // 10 / (2 x 0.0005) = 10000 N m; a limited-slip differential with preload 50 and lock ratio 0.25
    // allows 0.25 |T| + 50.
    const FCase Cases[] = {
        {"open", 10.f, 20.f, 400.f, 200.f, 200.f},       {"LSD", 10.f, 20.f, 400.f, 350.f, 50.f},
        {"lsd", 20.f, 10.f, -400.f, -350.f, -50.f},      {"lsd", 10.f, 10.0001f, 400.f, 200.1f, 199.9f},
        {"Locked", 10.f, 20.f, 400.f, 10200.f, -9800.f}, {"viscous", 10.f, 20.f, 400.f, 200.f, 200.f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Type << " " << Case.SpinA << " " << Case.SpinB);
        const auto Def = LoadDriveCar();
        Def->drivetrain.differential.type = Case.Type;
        Def->drivetrain.differential.preload = 50.f;
        Def->drivetrain.differential.lockRatio = 0.25f;
        FVQSoftBody Body;
        ASSERT_TRUE(Body.Build(Def, FTransform::Identity));
        Body.Wheels[RearLeft].Spin = Case.SpinA;
        Body.Wheels[RearRight].Spin = Case.SpinB;
        Body.SplitDifferentialTorque(RearLeft, RearRight, Case.Torque);
        EXPECT_NEAR(Body.Wheels[RearLeft].DriveTorque, Case.ExpectedA, 0.02f);
        EXPECT_NEAR(Body.Wheels[RearRight].DriveTorque, Case.ExpectedB, 0.02f);
    }
}

// The shares of the drive torque with all wheels at rest: one axle through its differential, the
// centre coupling's front share on four driven wheels, and equal parts otherwise.
TEST(Driveline, DriveTorqueReachesTheDrivenWheels)
{
    struct FCase
    {
        const char* Name;
        std::array<bool, 4> Driven;
        std::array<float, 4> Shares;
    };
    const FCase Cases[] = {
        {"rear-wheel drive", {false, false, true, true}, {0.f, 0.f, 0.5f, 0.5f}},
        {"four-wheel drive, 40 % to the front", {true, true, true, true}, {0.2f, 0.2f, 0.3f, 0.3f}},
        {"three driven wheels", {true, false, true, true}, {1.f / 3.f, 0.f, 1.f / 3.f, 1.f / 3.f}},
        {"one driven wheel", {false, true, false, false}, {0.f, 1.f, 0.f, 0.f}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const auto Def = LoadDriveCar();
        for (int32 W = 0; W < 4; ++W)
        {
            Def->wheels[W].driven = Case.Driven[W];
        }
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(Def, 0.7f, -0.2f)); // in the air
        FVQSoftBody& Body = Rig.Body;
        Body.Input.bAutomatic = false;
        Body.Input.Throttle = 1.f;
        Body.EngineAngularVelocity = 400.f;
        Rig.Substep();
        const float Total =
            Body.ClutchTorque * Def->drivetrain.gearbox.ratios[0] * Def->drivetrain.gearbox.finalDrive;
        EXPECT_FLOAT_EQ(Body.ClutchTorque, Def->drivetrain.clutch.maxTorque) << "a slipping clutch";
        for (int32 W = 0; W < 4; ++W)
        {
            EXPECT_NEAR(Body.Wheels[W].DriveTorque, Case.Shares[W] * Total, 1.e-3f * Total) << "wheel " << W;
        }
    }
}

// A wheel torn off takes no more drive torque: the other three share it equally, without the centre
// coupling, until a repair brings the four-wheel split back. Both are seen in the first sub-step
// after the change, by the driveline's own list of driven wheels.
TEST(Driveline, ATornOffWheelTakesNoDriveTorqueUntilTheRepair)
{
    const auto Def = LoadDriveCar();
    for (FVQWheelDef& Wheel : Def->wheels)
    {
        Wheel.driven = true;
    }
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(Def, 0.7f, -0.2f)); // in the air
    FVQSoftBody& Body = Rig.Body;
    Body.Input.bAutomatic = false;
    Body.Input.Throttle = 1.f;
    const auto Shares = [&Rig, &Body, &Def]()
    {
        for (FVQWheelState& Wheel : Body.Wheels)
        {
            Wheel.Spin = 0.f;
            Wheel.DriveTorque = 0.f;
        }
        Body.EngineAngularVelocity = 400.f;
        Rig.Substep();
        const float Total =
            Body.ClutchTorque * Def->drivetrain.gearbox.ratios[0] * Def->drivetrain.gearbox.finalDrive;
        std::array<float, 4> Out{};
        for (int32 W = 0; W < 4; ++W)
        {
            Out[W] = Body.Wheels[W].DriveTorque / Total;
        }
        return Out;
    };
    const auto ExpectShares = [](const std::array<float, 4>& Got, const std::array<float, 4>& Expected)
    {
        for (int32 W = 0; W < 4; ++W)
        {
            EXPECT_NEAR(Got[W], Expected[W], 1.e-3f) << "wheel " << W;
        }
    };
    ExpectShares(Shares(), {0.2f, 0.2f, 0.3f, 0.3f});

    // Every beam from the front left knuckle to the rest of the car, as a damage report breaks them.
    const FVQWheelDef& Front = Def->wheels[FrontLeft];
    const auto IsKnuckle = [&Front](int32 Node)
    { return Node == Front.H || Node == Front.LBJ || Node == Front.UBJ || Node == Front.TR; };
    std::vector<int32> Broken;
    for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
    {
        if (IsKnuckle(Body.BeamNodeA[Beam]) != IsKnuckle(Body.BeamNodeB[Beam]))
        {
            Broken.push_back(Beam);
        }
    }
    Body.ApplyDamageState({}, Broken);
    const FTransform Place(FVector(0.0, 0.0, 20.0));
    Body.ResetToTransform(Place, false);
    ASSERT_TRUE(Body.Wheels[FrontLeft].bDetached);
    ExpectShares(Shares(), {0.f, 1.f / 3.f, 1.f / 3.f, 1.f / 3.f});

    Body.ResetToTransform(Place, true);
    ASSERT_FALSE(Body.Wheels[FrontLeft].bDetached);
    ExpectShares(Shares(), {0.2f, 0.2f, 0.3f, 0.3f});
}

TEST(Driveline, CentreCouplingSendsTorqueToTheSlowerAxle)
{
    const auto Def = LoadDriveCar();
    for (FVQWheelDef& Wheel : Def->wheels)
    {
        Wheel.driven = true;
    }
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(Def, 0.7f, -0.2f));
    FVQSoftBody& Body = Rig.Body;
    Body.Input.bAutomatic = false;
    Body.Input.Throttle = 1.f;
    Body.EngineAngularVelocity = 400.f;
    // The rear axle spins 5 rad/s faster, far more than the coupling can hold back at once.
    for (int32 W = 0; W < 4; ++W)
    {
        Body.Wheels[W].Spin = W < 2 ? 0.f : 5.f;
    }
    Rig.Substep();
    const FVQDifferentialDef& Diff = Def->drivetrain.differential;
    const float Total =
        Body.ClutchTorque * Def->drivetrain.gearbox.ratios[0] * Def->drivetrain.gearbox.finalDrive;
    const float Coupling = std::abs(Total) * Diff.centerLockRatio + Diff.centerPreload;
    const float Front = Body.Wheels[0].DriveTorque + Body.Wheels[1].DriveTorque;
    const float Rear = Body.Wheels[2].DriveTorque + Body.Wheels[3].DriveTorque;
    EXPECT_NEAR(Front, Total * Diff.frontShare + Coupling, 1.e-3f * Total);
    EXPECT_NEAR(Rear, Total * (1.f - Diff.frontShare) - Coupling, 1.e-3f * Total);
}

// Full braking from 30 m/s: with anti-lock the front wheel keeps turning near -0.11 slip until it
// is down to 1.5 m/s; without, it locks at once. Neutral, so that only the brakes act.
TEST(Driveline, AntiLockKeepsTheWheelsTurning)
{
    float StopDistance[2] = {0.f, 0.f};
    for (const bool bAntiLock : {true, false})
    {
        SCOPED_TRACE(bAntiLock ? "with anti-lock" : "without anti-lock");
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar()));
        FVQSoftBody& Body = Rig.Body;
        Body.Input.bAutomatic = false;
        Body.Input.bABS = bAntiLock;
        Body.Gear = Body.TargetGear = 0;
        Rig.SetVelocity(FVector3f(30.f, 0.f, 0.f));
        Body.Input.Brake = 1.f;
        const FVQWheelState& Wheel = Body.Wheels[FrontLeft];
        const float Radius = Body.Def->wheels[FrontLeft].radius;
        bool bActive = false;
        bool bLocked = false;
        double SlipSum = 0.0;
        int32 SlipCount = 0;
        while (Rig.Velocity().X > 0.05f && Rig.Time < 10.f)
        {
            Rig.Substep();
            bActive = bActive || Wheel.bAbsActive;
            if (Wheel.Spin * Radius > 2.f)
            {
                SlipSum += Wheel.SlipRatio;
                ++SlipCount;
            }
            if (Rig.Velocity().X > 2.f && Wheel.Spin == 0.f)
            {
                bLocked = true;
            }
        }
        StopDistance[bAntiLock ? 0 : 1] = Rig.Position().X;
        EXPECT_EQ(bActive, bAntiLock);
        EXPECT_EQ(bLocked, !bAntiLock);
        if (bAntiLock)
        {
            ASSERT_GT(SlipCount, 0);
            EXPECT_NEAR(SlipSum / SlipCount, -0.11, 0.04);
        }
    }
    EXPECT_LT(StopDistance[0], StopDistance[1]) << "anti-lock stops shorter";
}

// Full throttle from rest on a slippery surface (friction 0.2): traction control cuts the throttle
// and keeps the driven wheels from spinning up.
TEST(Driveline, TractionControlCutsThrottleWhenTheWheelsSpin)
{
    for (const bool bTraction : {true, false})
    {
        SCOPED_TRACE(bTraction ? "with traction control" : "without traction control");
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar(), 0.2f));
        FVQSoftBody& Body = Rig.Body;
        Body.Input.bTCS = bTraction;
        Body.Input.Throttle = 1.f;
        const float Radius = Body.Def->wheels[RearLeft].radius;
        float LowestFactor = 1.f;
        float LowestThrottle = 1.f;
        float FastestSpin = 0.f;
        for (int32 Frame = 0; Frame < 90; ++Frame)
        {
            Rig.Frame();
            LowestFactor = FMath::Min(LowestFactor, Body.TcsFactor);
            LowestThrottle = FMath::Min(LowestThrottle, Body.EffectiveThrottle);
            FastestSpin = FMath::Max(FastestSpin, Body.Wheels[RearLeft].Spin * Radius - Rig.Velocity().X);
        }
        if (bTraction)
        {
            EXPECT_LT(LowestFactor, 0.2f);
            EXPECT_LT(LowestThrottle, 0.2f);
            EXPECT_LT(FastestSpin, 10.f);
            EXPECT_EQ(Body.Gear, 1);
        }
        else
        {
            EXPECT_EQ(LowestFactor, 1.f);
            EXPECT_GT(FastestSpin, 20.f) << "the wheels spin up";
        }
        EXPECT_GT(Rig.Velocity().X, 0.5f);
    }
}

// Zero inertias, relaxation lengths, nominal load, radius, gear ratios, idle speed and shift time are
// nonsense, but the car must go on without a single non-finite value.
TEST(Driveline, DegenerateDefinitionStaysFinite)
{
    const auto Def = LoadDriveCar();
    for (FVQWheelDef& Wheel : Def->wheels)
    {
        Wheel.inertia = 0.f;
        // The rear wheels keep their size so that they touch the ground.
        Wheel.radius = Wheel.center.X > 0.f ? 0.f : Wheel.radius;
        Wheel.relaxLong = 0.f;
        Wheel.relaxLat = 0.f;
        Wheel.nominalLoad = 0.f;
    }
    Def->drivetrain.engine.inertia = 0.f;
    Def->drivetrain.engine.idleRpm = 0.f;
    Def->drivetrain.gearbox.ratios = {0.f, 0.f, 1.f};
    Def->drivetrain.gearbox.shiftTime = 0.f;
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(Def, 0.7f, 0.05f));
    FVQSoftBody& Body = Rig.Body;
    Body.Input.Throttle = 1.f;
    Body.Gear = Body.TargetGear = 3;
    Body.Wheels[FrontLeft].Spin = 30.f;
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Body.Input.Brake = Frame > 15 ? 1.f : 0.f;
        Rig.Frame();
    }
    EXPECT_TRUE(std::isfinite(Body.EngineAngularVelocity) && std::isfinite(Body.EngineTorque) &&
                std::isfinite(Body.ClutchTorque));
    for (const FVQWheelState& Wheel : Body.Wheels)
    {
        EXPECT_TRUE(std::isfinite(Wheel.Spin) && std::isfinite(Wheel.SlipRatio) &&
                    std::isfinite(Wheel.SlipAngle) && std::isfinite(Wheel.Mu) && std::isfinite(Wheel.Load) &&
                    std::isfinite(Wheel.ForceLong) && std::isfinite(Wheel.ForceLat) &&
                    std::isfinite(Wheel.DriveTorque));
    }
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        EXPECT_TRUE(IsFinite(Body.Positions[I]) && IsFinite(Body.Forces[I])) << "node " << I;
    }

    // Without a shift time a requested gear engages at once instead of never.
    Body.Input = FVQDriveInput();
    Body.Input.bAutomatic = false;
    Body.Input.GearRequest = 1;
    Body.UpdateGearbox(1.f / 60.f);
    EXPECT_EQ(Body.Gear, 1);
    EXPECT_EQ(Body.ShiftTimer, 0.f);
}

// A wheel's angle advances by its spin over the sub-step and stays within one turn, forward across a
// whole turn, backward across zero, and from an angle beyond a turn.
TEST(Driveline, WheelAngleFollowsItsSpinWithinOneTurn)
{
    struct FCase
    {
        float Angle;
        float Spin;
    };
    const FCase Cases[] = {{6.2f, 380.f}, {0.05f, -380.f}, {3.f, 100.f}, {0.f, -0.5f}, {20.f, 10.f}};
    const float TwoPi = 2.f * UE_PI;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "angle " << Case.Angle << ", spin " << Case.Spin);
        FVQSoftBody Body;
        ASSERT_TRUE(Body.Build(LoadDriveCar(), FTransform::Identity));
        FVQWorldCollision Nothing;
        FVQWheelState& Wheel = Body.Wheels[FrontLeft];
        Wheel.SpinAngle = Case.Angle;
        Wheel.Spin = Case.Spin;
        Body.UpdateDrivetrain(SubstepSeconds, Nothing);
        EXPECT_GE(Wheel.SpinAngle, 0.f);
        EXPECT_LT(Wheel.SpinAngle, TwoPi);
        const double Advance =
            double(Wheel.SpinAngle) - (double(Case.Angle) + double(Wheel.Spin) * SubstepSeconds);
        const double Turns = Advance / TwoPi;
        EXPECT_NEAR(Turns, std::round(Turns), 1.e-5);
    }
}
