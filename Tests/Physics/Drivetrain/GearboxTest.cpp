// The gearbox: manual requests and the shift time, the automatic's shift points, and reverse
// engagement with the pedal swap.

#include "DrivetrainTestUtil.h"

using namespace VQDriveTest;

namespace
{
constexpr float FrameSeconds = SubstepsPerFrame * SubstepSeconds;
constexpr float RpmToRadPerSec = UE_PI / 30.f;

// Runs gearbox frames until a shift under way has finished (at most a second).
void FinishShift(FVQSoftBody& Body)
{
    for (int32 Frame = 0; Frame < 60 && Body.ShiftTimer > 0.f; ++Frame)
    {
        Body.UpdateGearbox(FrameSeconds);
    }
}
} // namespace

TEST(Gearbox, ManualRequestsAreClampedToTheBox)
{
    struct FStep
    {
        int32 GearRequest;
        int32 ShiftRequest;
        int32 ExpectedGear;
    };
    constexpr int32 None = FVQDriveInput::NoGearRequest;
    const FStep Steps[] = {
        {9, 0, 5},                      // five speeds
        {1, 0, 1},                      //
        {None, -1, 0},                  // first -> neutral
        {None, -1, -1}, {None, -1, -1}, // nothing below reverse
        {None, +1, 0},  {-7, 0, -1},
    };
    FVQSoftBody Body;
    ASSERT_TRUE(Body.Build(LoadDriveCar(), FTransform::Identity));
    Body.Input.bAutomatic = false;
    for (size_t I = 0; I < std::size(Steps); ++I)
    {
        SCOPED_TRACE(testing::Message() << "step " << I);
        Body.Input.GearRequest = Steps[I].GearRequest;
        Body.Input.ShiftRequest = Steps[I].ShiftRequest;
        const int32 Before = Body.Gear;
        Body.UpdateGearbox(FrameSeconds);
        Body.Input.GearRequest = None;
        Body.Input.ShiftRequest = 0;
        EXPECT_EQ(Body.ShiftTimer > 0.f, Steps[I].ExpectedGear != Before);
        FinishShift(Body);
        EXPECT_EQ(Body.Gear, Steps[I].ExpectedGear);
    }
}

TEST(Gearbox, ShiftUnloadsTheEngineAndCutsThrottleUntilTheTimerRunsOut)
{
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(LoadDriveCar(), 0.7f, -0.2f)); // in the air
    FVQSoftBody& Body = Rig.Body;
    Body.Input.bAutomatic = false;
    Body.Input.bTCS = false;
    Body.Input.Throttle = 1.f;
    Body.EngineAngularVelocity = 300.f;
    Body.Input.ShiftRequest = 1;
    Body.UpdateGearbox(FrameSeconds);
    Body.Input.ShiftRequest = 0;
    ASSERT_FLOAT_EQ(Body.ShiftTimer, 0.22f);

    int32 FramesInShift = 0;
    while (Body.Gear == 1 && FramesInShift < 60)
    {
        Rig.Frame();
        ++FramesInShift;
        if (Body.ShiftTimer > 0.f)
        {
            EXPECT_EQ(Body.ClutchTorque, 0.f);
            EXPECT_FLOAT_EQ(Body.EffectiveThrottle, 0.15f);
        }
    }
    EXPECT_EQ(Body.Gear, 2);
    // 0.22 s at 1/60 s per frame: the timer runs out in the 14th frame after the request.
    EXPECT_EQ(FramesInShift, 14);
    Rig.Frame();
    EXPECT_NE(Body.ClutchTorque, 0.f);
    EXPECT_FLOAT_EQ(Body.EffectiveThrottle, 1.f);
}

TEST(Gearbox, AutomaticShiftPoints)
{
    struct FCase
    {
        const char* Name;
        int32 Gear;
        float Throttle;
        float EngineRpm;
        // Below 0.95 the shift points use the speed the driven wheels imply instead of the engine's.
        float Engagement;
        float WheelImpliedRpm;
        bool bContact;
        int32 ExpectedTarget;
        float FirstRatio = 3.2f;
        // The car's speed ahead, m/s: the shift points apply while it moves.
        float Speed = 10.f;
    };
    // Redline 6500: full throttle upshifts above 6250 rpm, throttle 0.2 above 3570 rpm; downshifts
    // below 2300 x throttle + 1300 rpm unless the lower gear would pass 5900 rpm.
    const FCase Cases[] = {
        {"full throttle above the shift point", 2, 1.f, 6300.f, 1.f, 0.f, true, 3},
        {"full throttle below it", 2, 1.f, 6200.f, 1.f, 0.f, true, 2},
        {"light throttle above its shift point", 2, 0.2f, 3600.f, 1.f, 0.f, true, 3},
        {"light throttle below it", 2, 0.2f, 3500.f, 1.f, 0.f, true, 2},
        {"no upshift in the air", 2, 1.f, 6300.f, 1.f, 0.f, false, 2},
        {"no upshift from top gear", 5, 1.f, 6300.f, 1.f, 0.f, true, 5},
        {"coasting downshift", 3, 0.f, 1200.f, 1.f, 0.f, true, 2},
        {"kick-down", 3, 1.f, 3500.f, 1.f, 0.f, true, 2},
        {"no downshift that would over-rev", 2, 1.f, 3000.f, 1.f, 0.f, true, 2, 4.5f},
        {"no downshift from first", 1, 0.f, 1000.f, 1.f, 0.f, true, 1},
        {"slipping clutch: the wheels are slow", 1, 1.f, 6300.f, 0.5f, 3000.f, true, 1},
        {"slipping clutch: the wheels are fast", 1, 1.f, 3000.f, 0.5f, 6300.f, true, 2},
        {"neutral engages first", 0, 0.f, 900.f, 0.f, 0.f, true, 1},
        // Stopped in a high gear (after a crash): it stays in without throttle, and throttle takes
        // first at once.
        {"stopped without throttle holds its gear", 5, 0.f, 900.f, 1.f, 0.f, true, 5, 3.2f, 0.f},
        {"stopped with throttle takes first", 5, 0.5f, 900.f, 1.f, 0.f, true, 1, 3.2f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const auto Def = LoadDriveCar();
        Def->drivetrain.gearbox.ratios[0] = Case.FirstRatio;
        FVQSoftBody Body;
        ASSERT_TRUE(Body.Build(Def, FTransform::Identity));
        Body.Gear = Body.TargetGear = Case.Gear;
        Body.Input.Throttle = Case.Throttle;
        Body.EngineAngularVelocity = Case.EngineRpm * RpmToRadPerSec;
        Body.ClutchEngagement = Case.Engagement;
        for (FVector3f& Velocity : Body.Velocities)
        {
            Velocity = FVector3f(Case.Speed, 0.f, 0.f);
        }
        const float Ratio = Case.Gear >= 1 ? Def->drivetrain.gearbox.ratios[Case.Gear - 1] *
                                                 Def->drivetrain.gearbox.finalDrive
                                           : 1.f;
        for (FVQWheelState& Wheel : Body.Wheels)
        {
            Wheel.bContact = Case.bContact;
            Wheel.Spin = Case.WheelImpliedRpm * RpmToRadPerSec / Ratio;
        }
        Body.UpdateGearbox(FrameSeconds);
        EXPECT_EQ(Body.TargetGear, Case.ExpectedTarget);
        EXPECT_EQ(Body.ShiftTimer > 0.f, Case.ExpectedTarget != Case.Gear);
        EXPECT_EQ(Body.Gear, Case.Gear) << "the old gear stays in while shifting";
    }
}

// The automatic engages reverse when the brake is held at a standstill; then the brake pedal drives
// backwards and the throttle pedal brakes, and throttle held near standstill engages first again.
TEST(Gearbox, AutomaticReverseSwapsThePedals)
{
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(LoadDriveCar()));
    FVQSoftBody& Body = Rig.Body;
    Body.Input.Brake = 1.f;
    int32 Frames = 0;
    while (Body.TargetGear != -1 && Frames < 60)
    {
        Rig.Frame();
        ++Frames;
    }
    // More than 0.35 s: the 22nd frame.
    EXPECT_EQ(Frames, 22);
    EXPECT_EQ(Body.ReverseTimer, 0.f);
    EXPECT_NEAR(Rig.Velocity().Size(), 0.f, 0.01f) << "held by the brake meanwhile";
    for (int32 Frame = 0; Frame < 15; ++Frame)
    {
        Rig.Frame();
    }
    ASSERT_EQ(Body.Gear, -1);

    // The brake pedal now drives the car backwards.
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Rig.Frame();
    }
    EXPECT_LT(Body.SpeedKmh, -5.f);
    EXPECT_LT(Body.Wheels[2].Spin, 0.f);
    EXPECT_LT(Body.Wheels[2].DriveTorque, 0.f);

    // The throttle pedal brakes it; once slower than 0.8 m/s for 0.2 s the box goes into first.
    Body.Input.Brake = 0.f;
    Body.Input.Throttle = 1.f;
    const float ReverseSpeed = -Rig.Velocity().X;
    for (int32 Frame = 0; Frame < 10; ++Frame)
    {
        Rig.Frame();
    }
    EXPECT_LT(-Rig.Velocity().X, ReverseSpeed - 1.f) << "braking";
    Frames = 0;
    while (Body.TargetGear != 1 && Frames < 300)
    {
        Rig.Frame();
        ++Frames;
    }
    EXPECT_EQ(Body.TargetGear, 1);
    EXPECT_GT(Body.SpeedKmh, -0.8f * 3.6f);
    FinishShift(Body);
    EXPECT_EQ(Body.Gear, 1);
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Rig.Frame();
    }
    EXPECT_GT(Body.SpeedKmh, 5.f) << "forward again on the throttle";
}
