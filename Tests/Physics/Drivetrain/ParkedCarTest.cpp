// A built-in car left alone on flat ground stays where it is: no input, brakes and handbrake
// released, the engine idling with the automatic in first (clutch open) or switched off. Before
// rolling resistance held the wheels, the small longitudinal pull of the tyres' side preload through
// the toe made such a car creep backwards ever faster, so it never fell asleep.

#include "DrivingRun.h"

#include <cmath>

using namespace VQDriveTest;

namespace
{
struct FParkedCase
{
    const char* Name;
    const char* Car;
    bool bEngineOn;
};

const FParkedCase ParkedCases[] = {
    {"Vortice idling", "Vortice", true},
    {"Vortice engine off", "Vortice", false},
    {"Falco idling", "Falco", true},
};
} // namespace

TEST(ParkedCar, StaysStillWithTheBrakesReleasedAndFallsAsleep)
{
    for (const FParkedCase& Case : ParkedCases)
    {
        SCOPED_TRACE(Case.Name);
        FDrivingRun Run;
        ASSERT_TRUE(Run.Init(Case.Car, FTransform(FVector(-15000.0, 0.0, 5.0))));
        // Down on its springs and at rest before the handbrake comes off.
        Run.Settle(1.5f);
        Run.Body.Input = FVQDriveInput();
        Run.Body.Input.bEngineOn = Case.bEngineOn;
        const FVector Start = Run.Centre();
        float MaxSpeed = 0.f;
        while (Run.Time < 6.5f)
        {
            Run.Frame();
            MaxSpeed = FMath::Max(MaxSpeed, Run.Body.GetVelocity().Size());
        }
        ASSERT_TRUE(Run.IsSound());
        EXPECT_EQ(Run.Body.Gear, 1);
        EXPECT_EQ(Run.Body.ClutchEngagement, 0.f);
        EXPECT_LT(MaxSpeed, 0.02f);
        EXPECT_LT(FVector::Dist(Start, Run.Centre()), 0.01);
        for (const FVQWheelState& Wheel : Run.Body.Wheels)
        {
            EXPECT_TRUE(Wheel.bContact);
            EXPECT_LT(std::abs(Wheel.Spin), 0.1f);
        }

        // Left alone it goes to sleep.
        Run.Body.bMaySleep = true;
        const float SleepStart = Run.Time;
        while (!Run.Body.bSleeping && Run.Time < SleepStart + 4.f)
        {
            Run.Frame();
        }
        EXPECT_TRUE(Run.Body.bSleeping);
    }
}

// Free rolling without the engine: the rolling resistance slows the car (and its wheels) down at
// about rollingResistance x g, where a force at the contact alone would only have spun the wheels up.
TEST(ParkedCar, RollingResistanceSlowsAFreeRollingCar)
{
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init("Vortice", FTransform(FVector(-15000.0, 0.0, 5.0))));
    Run.Settle(0.5f);
    Run.CoastInNeutral(5.f, false);
    const float Before = Run.ForwardSpeed();
    const float T0 = Run.Time;
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        Run.Frame();
    }
    EXPECT_EQ(Run.Body.Gear, 0);
    const float Deceleration = (Before - Run.ForwardSpeed()) / (Run.Time - T0);
    const float Expected = Run.Body.Def->wheels[0].rollingResistance * 9.81f;
    // Aerodynamic drag adds a little at 5 m/s.
    EXPECT_GT(Deceleration, 0.8f * Expected);
    EXPECT_LT(Deceleration, 2.f * Expected);
}
