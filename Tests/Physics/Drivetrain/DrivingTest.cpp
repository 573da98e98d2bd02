// The built-in cars drive like their descriptions: headless on the CrashTest ground at 2000 Hz, full
// throttle with the automatic gearbox and the assists on, stepped frame by frame as the physics
// subsystem does (pre-step, sub-steps, post-step every 1/60 s).

#include "DrivingRun.h"

#include <cmath>
#include <cstdio>
#include <ostream>

using namespace VQDriveTest;

namespace
{
constexpr float Gravity = 9.81f;

struct FCarFigures
{
    const char* Car;
    float ZeroToHundredMin; // s
    float ZeroToHundredMax;
    float BrakingMin; // m, from 100 km/h
    float BrakingMax;
    // Largest distance from the straight line while braking, m.
    float MaxBrakingDrift;
    // Lateral acceleration held on a 40 m circle, g.
    float MinCorneringG;
    float ZeroToTwoHundredMin; // s
    float ZeroToTwoHundredMax;
};

// Full braking with ABS from 200 km/h, m: the band of road cars on sports tyres of both classes.
constexpr float HighSpeedBrakingMin = 120.f;
constexpr float HighSpeedBrakingMax = 130.f;

void PrintTo(const FCarFigures& Figures, std::ostream* Out)
{
    *Out << Figures.Car;
}

const FCarFigures Figures[] = {
    {"Vortice", 2.9f, 3.6f, 30.f, 38.f, 0.5f, 0.9f, 9.f, 10.f},
    {"Falco", 4.0f, 5.0f, 32.f, 40.f, 0.5f, 0.85f, 13.5f, 14.5f},
};

// Spawn transform in engine units (cm), facing +X.
FTransform SpawnAt(double X, double Y)
{
    return FTransform(FVector(X * 100.0, Y * 100.0, 5.0));
}

// At full throttle, the seconds until the forward speed first reaches Target (m/s), interpolated
// within the frame that crosses it; -1 if it is not reached within MaxSeconds.
float SecondsToSpeed(FDrivingRun& Run, float Target, float MaxSeconds)
{
    Run.Body.Input.Throttle = 1.f;
    const float Start = Run.Time;
    float PreviousSpeed = Run.ForwardSpeed();
    while (Run.Time - Start < MaxSeconds)
    {
        const float Before = Run.Time;
        Run.Frame();
        const float Speed = Run.ForwardSpeed();
        if (Speed >= Target)
        {
            const float Fraction = (Target - PreviousSpeed) / FMath::Max(Speed - PreviousSpeed, 1.e-6f);
            return Before + (Run.Time - Before) * Fraction - Start;
        }
        PreviousSpeed = Speed;
    }
    return -1.f;
}
} // namespace

class Driving : public ::testing::TestWithParam<FCarFigures>
{
};

// Full throttle from rest to 100 km/h, then full braking to a stop on the main straight.
TEST_P(Driving, AcceleratesAndBrakesInItsBands)
{
    const FCarFigures& Car = GetParam();
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init(Car.Car, SpawnAt(-150.0, 0.0)));
    Run.Settle(0.5f);

    const float Start = Run.Time;
    const float ZeroToHundred = SecondsToSpeed(Run, 100.f / 3.6f, Car.ZeroToHundredMax + 1.f);
    ASSERT_TRUE(Run.IsSound());
    ASSERT_GT(ZeroToHundred, 0.f) << "did not reach 100 km/h";

    Run.Body.Input.Throttle = 0.f;
    Run.Body.Input.Brake = 1.f;
    const FVector BrakeStart = Run.Centre();
    const FVector3f Line = Run.Body.GetVelocity().GetSafeNormal();
    const float BrakeSpeed = Run.ForwardSpeed();
    float Drift = 0.f;
    while (Run.Body.GetVelocity().Size() > 0.1f && Run.Time - Start < 20.f)
    {
        Run.Frame();
        const FVector3f Travel(Run.Centre() - BrakeStart);
        Drift = FMath::Max(Drift, (Travel - Line * (Travel | Line)).Size2D());
    }
    ASSERT_TRUE(Run.IsSound());
    // Braking starts in the first frame at or above 100 km/h; the distance is scaled to exactly 100 km/h
    // (at a constant deceleration it grows with the square of the speed).
    const float Braking =
        static_cast<float>((Run.Centre() - BrakeStart).Size2D()) * FMath::Square(100.f / 3.6f / BrakeSpeed);
    std::printf(
        "[ figures  ] %s: 0-100 km/h %.2f s, braking from 100 km/h %.1f m (from %.1f km/h), drift %.2f m\n",
        Car.Car, ZeroToHundred, Braking, BrakeSpeed * 3.6f, Drift);

    EXPECT_GE(ZeroToHundred, Car.ZeroToHundredMin);
    EXPECT_LE(ZeroToHundred, Car.ZeroToHundredMax);
    EXPECT_GE(Braking, Car.BrakingMin);
    EXPECT_LE(Braking, Car.BrakingMax);
    EXPECT_LE(Drift, Car.MaxBrakingDrift);
}

// Full throttle from rest to 200 km/h on the open apron south of the test spots (1 km with nothing in
// the way), then full braking with ABS to a stop: the figures road tests of the two classes give.
TEST_P(Driving, ReachesTwoHundredAndStopsFromItInItsBands)
{
    const FCarFigures& Car = GetParam();
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init(Car.Car, SpawnAt(-650.0, -100.0)));
    Run.Settle(0.5f);

    constexpr float TwoHundred = 200.f / 3.6f;
    Run.Body.Input.Handbrake = 0.f;
    const float ZeroToTwoHundred = SecondsToSpeed(Run, TwoHundred, Car.ZeroToTwoHundredMax + 1.f);
    ASSERT_TRUE(Run.IsSound());
    ASSERT_GT(ZeroToTwoHundred, 0.f) << "did not reach 200 km/h";

    Run.Body.Input.Throttle = 0.f;
    Run.Body.Input.bABS = true;
    Run.Body.Input.Brake = 1.f;
    const FVector BrakeStart = Run.Centre();
    const float BrakeSpeed = Run.ForwardSpeed();
    const float BrakeTime = Run.Time;
    while (Run.Body.GetVelocity().Size() > 0.1f && Run.Time - BrakeTime < 10.f)
    {
        Run.Frame();
    }
    ASSERT_TRUE(Run.IsSound());
    const float Braking =
        static_cast<float>((Run.Centre() - BrakeStart).Size2D()) * FMath::Square(TwoHundred / BrakeSpeed);
    std::printf("[ figures  ] %s: 0-200 km/h %.2f s, braking from 200 km/h %.1f m\n", Car.Car,
                ZeroToTwoHundred, Braking);

    EXPECT_GE(ZeroToTwoHundred, Car.ZeroToTwoHundredMin);
    EXPECT_LE(ZeroToTwoHundred, Car.ZeroToTwoHundredMax);
    EXPECT_GE(Braking, HighSpeedBrakingMin);
    EXPECT_LE(Braking, HighSpeedBrakingMax);
}

// Steady cornering on a 40 m circle (a right-hand turn around a centre 40 m to the car's right): a
// simple driver steers along the circle and raises the speed gently until the lateral acceleration is
// a little above the figure, then holds it for 2 s.
TEST_P(Driving, HoldsAFortyMetreCircle)
{
    const FCarFigures& Car = GetParam();
    constexpr double Radius = 40.0;
    const FVector Centre(-100.0, -100.0, 0.0);
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init(Car.Car, SpawnAt(Centre.X, Centre.Y - Radius)));
    Run.Settle(0.5f);

    const float MaxWheelAngle = FMath::DegreesToRadians(Run.Body.Def->drivetrain.steering.maxWheelAngleDeg);
    const float Wheelbase = Run.Body.Def->wheels[0].center.X - Run.Body.Def->wheels[2].center.X;
    const float FeedForward = std::atan(Wheelbase / static_cast<float>(Radius)) / MaxWheelAngle;
    const float TargetSpeed = std::sqrt((Car.MinCorneringG + 0.05f) * Gravity * static_cast<float>(Radius));
    const float Start = Run.Time;
    float SpeedIntegral = 0.f;
    double LateralSum = 0.0;
    double RadiusErrorMax = 0.0;
    int32 Samples = 0;
    while (Run.Time - Start < 9.f)
    {
        const FVector ToCar = Run.Centre() - Centre;
        const double Distance = ToCar.Size2D();
        const FVector3f Velocity = Run.Body.GetVelocity();
        const float Speed = Velocity.Size2D();
        // Travel direction on the circle: clockwise seen from above, turning toward +Y.
        const FVector3f Tangent = FVector3f(FVector(0.0, 0.0, 1.0) ^ ToCar).GetSafeNormal2D();
        const FVector3f Heading = Speed > 0.5f
                                      ? Velocity.GetSafeNormal2D()
                                      : FVector3f(Run.Forward().X, Run.Forward().Y, 0.f).GetSafeNormal2D();
        const float HeadingError = std::atan2((Tangent ^ Heading).Z, Tangent | Heading);
        const float RadiusError = static_cast<float>(Distance - Radius);
        Run.Body.Input.Steer =
            FMath::Clamp(FeedForward + 0.08f * RadiusError - 1.2f * HeadingError, -1.f, 1.f);

        // The target speed rises by 2 m/s per second; part throttle only, as in a steady-state test.
        const float SpeedError = FMath::Min(TargetSpeed, 8.f + 2.f * (Run.Time - Start)) - Speed;
        SpeedIntegral = FMath::Clamp(SpeedIntegral + SpeedError * FrameDelta, -5.f, 5.f);
        Run.Body.Input.Throttle = FMath::Clamp(0.4f * SpeedError + 0.1f * SpeedIntegral, 0.f, 0.6f);
        Run.Frame();

        if (Run.Time - Start > 7.f)
        {
            LateralSum += double(Speed) * Speed / Distance;
            RadiusErrorMax = FMath::Max(RadiusErrorMax, FMath::Abs(Distance - Radius));
            ++Samples;
        }
    }
    ASSERT_TRUE(Run.IsSound());
    ASSERT_GT(Samples, 0);
    const double LateralG = LateralSum / Samples / Gravity;
    std::printf("[ figures  ] %s: 40 m circle at %.2f g, radius within %.2f m\n", Car.Car, LateralG,
                RadiusErrorMax);
    EXPECT_GE(LateralG, Car.MinCorneringG);
    EXPECT_LE(RadiusErrorMax, 1.5) << "the car does not hold the circle";
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, Driving, ::testing::ValuesIn(Figures),
                         [](const testing::TestParamInfo<FCarFigures>& Info)
                         { return FString(Info.param.Car); });
