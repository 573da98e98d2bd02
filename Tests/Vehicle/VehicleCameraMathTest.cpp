// The chase spring and the shake level, alone.

#include "Vehicle/VQVehicleCameraMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The car's own spring.
constexpr double Stiffness = VQCamera::ChaseStiffness;
constexpr double Damping = VQCamera::ChaseDamping;
} // namespace

// What the player sees of the chase camera: it trails the car as a critically damped spring of
// 7.5 rad/s, x(t) = x0 (1 + w t) e^(-w t), worked out here rather than taken from the code.
TEST(ChaseSpring, TrailsAsACriticallyDampedSpringOfSevenAndAHalfRadiansPerSecond)
{
    constexpr double W = 7.5;
    constexpr double Start = 500.0;
    FVector Location(Start, 0.0, 0.0);
    FVector Velocity(0.0);
    double Time = 0.0;
    for (const double Until : {0.1, 0.2, 0.4, 0.8})
    {
        while (Time < Until - 1.e-9)
        {
            VQCamera::StepChaseSpring(Location, Velocity, FVector(0.0), 1.0 / 1200.0, Stiffness, Damping);
            Time += 1.0 / 1200.0;
        }
        EXPECT_NEAR(Location.X, Start * (1.0 + W * Time) * std::exp(-W * Time), 0.01 * Start) << Time;
    }
}

// The cockpit head: it leans 0.42 cm per m/s^2 against the car's acceleration (half of that up),
// within 6, 5 and 2.5 cm, and swings there as a spring of 11 rad/s at damping ratio 0.75.
TEST(HeadSpring, LeansAgainstTheAccelerationAndSwingsAtElevenRadiansPerSecond)
{
    struct FCase
    {
        FVector Acceleration;
        double Strength;
        FVector Target;
    };
    const FCase Cases[] = {
        {FVector(10.0, 0.0, 0.0), 1.0, FVector(-4.2, 0.0, 0.0)},
        {FVector(-10.0, 5.0, 10.0), 1.0, FVector(4.2, -2.1, -2.1)},
        {FVector(10.0, 5.0, 10.0), 2.0, FVector(-6.0, -4.2, -2.5)},
        {FVector(-40.0, -40.0, -40.0), 1.0, FVector(6.0, 5.0, 2.5)},
        {FVector(30.0, 30.0, 30.0), 0.0, FVector(0.0)},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_LT(FVector::Dist(VQCamera::HeadTarget(Case.Acceleration, Case.Strength), Case.Target), 1.e-9)
            << Case.Acceleration.X << " " << Case.Strength;
    }

    constexpr double W0 = 11.0;
    constexpr double Zeta = 0.75;
    const double Wd = W0 * std::sqrt(1.0 - Zeta * Zeta);
    FVector Offset(0.0);
    FVector Velocity(0.0);
    const FVector Target(-4.0, 0.0, 0.0);
    double Time = 0.0;
    for (const double Until : {0.1, 0.2, 0.3, 0.6})
    {
        while (Time < Until - 1.e-9)
        {
            VQCamera::StepHeadSpring(Offset, Velocity, Target, 1.0 / 1200.0);
            Time += 1.0 / 1200.0;
        }
        const double Expected =
            Target.X *
            (1.0 - std::exp(-Zeta * W0 * Time) *
                       (std::cos(Wd * Time) + Zeta / std::sqrt(1.0 - Zeta * Zeta) * std::sin(Wd * Time)));
        EXPECT_NEAR(Offset.X, Expected, 0.02 * std::abs(Target.X)) << Time;
    }
    // A long frame is stepped as one of 0.04 s at most.
    FVector Long(0.0), LongVelocity(0.0), Short(0.0), ShortVelocity(0.0);
    VQCamera::StepHeadSpring(Long, LongVelocity, Target, 0.5);
    VQCamera::StepHeadSpring(Short, ShortVelocity, Target, 0.04);
    EXPECT_EQ(Long, Short);
}

TEST(ChaseSpring, OneFrameIsOneExplicitStep)
{
    FVector Location(100.0, 0.0, 0.0);
    FVector Velocity(0.0, 10.0, 0.0);
    const FVector Target(0.0);
    const double Dt = 1.0 / 60.0;
    VQCamera::StepChaseSpring(Location, Velocity, Target, Dt, Stiffness, Damping);
    const FVector ExpectedVelocity =
        FVector(0.0, 10.0, 0.0) +
        (FVector(100.0, 0.0, 0.0) * -Stiffness - FVector(0.0, 10.0, 0.0) * Damping) * Dt;
    EXPECT_LT(FVector::Dist(Velocity, ExpectedVelocity), 1.e-9);
    EXPECT_LT(FVector::Dist(Location, FVector(100.0, 0.0, 0.0) + ExpectedVelocity * Dt), 1.e-9);
}

TEST(ChaseSpring, StaysBoundedForAnyFrameLength)
{
    // One explicit step of 0.2 s would throw the camera further out than it started.
    for (const double Dt : {0.05, 0.12, 0.2, 0.5, 1.9, 3.0, 60.0})
    {
        FVector Location(1000.0, -500.0, 300.0);
        FVector Velocity(0.0);
        const FVector Target(0.0, 0.0, 175.0);
        const double Start = FVector::Dist(Location, Target);
        // At least 4 s in all, by which time the spring has settled.
        const int32 Frames = FMath::Max(20, FMath::CeilToInt(4.0 / Dt));
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            VQCamera::StepChaseSpring(Location, Velocity, Target, Dt, Stiffness, Damping);
            ASSERT_LE(FVector::Dist(Location, Target), Start) << "frame " << Dt << " s, step " << Frame;
        }
        EXPECT_LT(FVector::Dist(Location, Target), 1.0) << Dt;
    }
}

TEST(CameraShake, ImpactIntensityToShake)
{
    EXPECT_FLOAT_EQ(VQCamera::ShakeFromImpact(4.f), 0.f);
    EXPECT_FLOAT_EQ(VQCamera::ShakeFromImpact(2.f), 0.f);
    EXPECT_FLOAT_EQ(VQCamera::ShakeFromImpact(11.f), 0.5f);
    EXPECT_FLOAT_EQ(VQCamera::ShakeFromImpact(18.f), 0.8f);
    EXPECT_FLOAT_EQ(VQCamera::ShakeFromImpact(40.f), 0.8f);
}
