// The chase spring and the shake level, alone.

#include "Vehicle/VQVehicleCameraMath.h"

#include <gtest/gtest.h>

namespace
{
constexpr double Stiffness = 56.25;
constexpr double Damping = 15.0;
} // namespace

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
