// Steering at a standstill or at walking pace deforms nothing: full lock held, or a short tap while
// pulling away, leaves every beam as built, turns both front wheels to the lock and no further, and
// the car then drives away as briskly as the same run without the steering.

#include "DrivingRun.h"

#include <cmath>
#include <cstdio>
#include <ostream>

using namespace VQDriveTest;

namespace
{
struct FSteerCase
{
    const char* Name;
    const char* Car;
    float Steer;      // the input held, -1 full left
    float Seconds;    // how long it is held
    float StartSpeed; // m/s while steering
    bool bThrottle;   // full throttle while steering too (pulling away)
};

void PrintTo(const FSteerCase& Case, std::ostream* Out)
{
    *Out << Case.Car << " " << Case.Name;
}

const FSteerCase Cases[] = {
    {"LeftStanding", "Vortice", -1.f, 1.5f, 0.f, false},
    {"RightStanding", "Vortice", 1.f, 1.5f, 0.f, false},
    {"LeftWalking", "Vortice", -1.f, 1.5f, 1.4f, false},
    {"RightWalking", "Vortice", 1.f, 1.5f, 1.4f, false},
    {"RightTapPullingAway", "Vortice", 1.f, 0.15f, 0.f, true},
    {"LeftStanding", "Falco", -1.f, 1.5f, 0.f, false},
    {"RightStanding", "Falco", 1.f, 1.5f, 0.f, false},
    {"LeftWalking", "Falco", -1.f, 1.5f, 1.4f, false},
    {"RightWalking", "Falco", 1.f, 1.5f, 1.4f, false},
    {"RightTapPullingAway", "Falco", 1.f, 0.15f, 0.f, true},
};

constexpr float SettleSeconds = 0.5f;
constexpr float DriveSeconds = 2.f;

// Angle between a front wheel's axle and the rear axle, degrees.
float WheelAngleDeg(const FDrivingRun& Run, int32 Wheel)
{
    const FVector3f Rear = Run.Body.Wheels[2].Axle.GetSafeNormal2D();
    const FVector3f Front = Run.Body.Wheels[Wheel].Axle.GetSafeNormal2D();
    return FMath::RadiansToDegrees(std::acos(FMath::Clamp(Front | Rear, -1.f, 1.f)));
}

struct FSteerRun
{
    FDrivingRun Run;
    int32 DeformedWhileSteering = -1;
    int32 BrokenWhileSteering = -1;
    float WheelAngles[2] = {0.f, 0.f};
    float Speed = 0.f;

    // Settles the car, steers as the case says (Steer 0 for the reference), then drives straight
    // ahead at full throttle for DriveSeconds.
    bool Drive(const FSteerCase& Case, float Steer)
    {
        if (!Run.Init(Case.Car, FTransform(FVector(-15000.0, 0.0, 5.0))))
        {
            return false;
        }
        Run.Settle(SettleSeconds);
        if (Case.StartSpeed > 0.f)
        {
            Run.CoastInNeutral(Case.StartSpeed, true);
        }
        Run.Body.Input = FVQDriveInput();
        Run.Body.Input.Steer = Steer;
        Run.Body.Input.Throttle = Case.bThrottle ? 1.f : 0.f;
        const float Start = Run.Time;
        while (Run.Time - Start < Case.Seconds)
        {
            Run.Frame();
        }
        DeformedWhileSteering = Run.Body.DeformedBeamCount;
        BrokenWhileSteering = Run.Body.BrokenBeamCount;
        WheelAngles[0] = WheelAngleDeg(Run, 0);
        WheelAngles[1] = WheelAngleDeg(Run, 1);

        Run.Body.Input.Steer = 0.f;
        Run.Body.Input.Throttle = 1.f;
        const float DriveStart = Run.Time;
        while (Run.Time - DriveStart < DriveSeconds)
        {
            Run.Frame();
        }
        Speed = Run.ForwardSpeed();
        return Run.IsSound();
    }
};
} // namespace

class SteerAtRest : public ::testing::TestWithParam<FSteerCase>
{
};

TEST_P(SteerAtRest, DeformsNothingAndDrivesAwayAfterwards)
{
    const FSteerCase& Case = GetParam();
    FSteerRun Straight;
    ASSERT_TRUE(Straight.Drive(Case, 0.f));
    FSteerRun Steered;
    ASSERT_TRUE(Steered.Drive(Case, Case.Steer));
    const FVQSoftBody& Body = Steered.Run.Body;
    std::printf(
        "[ figures  ] %s %s: wheels at %.1f and %.1f deg, deformed %d broken %d, %.1f km/h after %.0f s "
        "(%.1f km/h without steering)\n",
        Case.Car, Case.Name, Steered.WheelAngles[0], Steered.WheelAngles[1], Body.DeformedBeamCount,
        Body.BrokenBeamCount, Steered.Speed * 3.6f, DriveSeconds, Straight.Speed * 3.6f);

    EXPECT_EQ(Steered.DeformedWhileSteering, 0);
    EXPECT_EQ(Steered.BrokenWhileSteering, 0);
    EXPECT_EQ(Body.DeformedBeamCount, 0);
    EXPECT_EQ(Body.BrokenBeamCount, 0);
    if (Case.Seconds >= 1.f)
    {
        // Held at full lock: both front wheels at the lock, neither turned past it.
        const float Lock = Body.Def->drivetrain.steering.maxWheelAngleDeg;
        EXPECT_NEAR(Steered.WheelAngles[0], Lock, 3.f);
        EXPECT_NEAR(Steered.WheelAngles[1], Lock, 3.f);
    }
    EXPECT_GE(Steered.Speed, 0.9f * Straight.Speed) << "the car crawls after steering";
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, SteerAtRest, ::testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<FSteerCase>& Info)
                         { return FString(Info.param.Car) + Info.param.Name; });
