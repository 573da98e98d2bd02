#pragma once

// The camera rig's arithmetic as pure functions, so the spring and the shake can be tested alone.

#include "CoreMinimal.h"

namespace VQCamera
{
// The spring is stepped in pieces no longer than this, s: a normal frame is one piece, and explicit
// stepping of the chase spring would diverge for frames longer than about 0.11 s.
inline constexpr double MaxSpringStep = 1.0 / 30.0;
// A frame this long settles the spring completely (e^(-7.5 * 2) is below 1e-6), s.
inline constexpr double SpringSettleSeconds = 2.0;

// The horizontal unit direction of Forward; zero when Forward is (nearly) vertical.
inline FVector Heading(const FVector& Forward)
{
    return FVector(Forward.X, Forward.Y, 0.0).GetSafeNormal();
}

// Per axis: Velocity += (-Stiffness (Location - Target) - Damping Velocity) dt; Location += Velocity
// dt; in pieces of at most MaxSpringStep, so it stays bounded for any frame length.
inline void StepChaseSpring(FVector& Location, FVector& Velocity, const FVector& Target, double Seconds,
                            double Stiffness, double Damping)
{
    if (!(Seconds > 0.0))
    {
        return;
    }
    if (Seconds >= SpringSettleSeconds)
    {
        Location = Target;
        Velocity = FVector(0.0);
        return;
    }
    const int32 Pieces = FMath::Max(1, FMath::CeilToInt(Seconds / MaxSpringStep));
    const double H = Seconds / Pieces;
    for (int32 Piece = 0; Piece < Pieces; ++Piece)
    {
        Velocity += ((Location - Target) * -Stiffness - Velocity * Damping) * H;
        Location += Velocity * H;
    }
}

// Chase spring: stiffness and damping per axis, critically damped at 7.5 rad/s.
inline constexpr double ChaseStiffness = 56.25;
inline constexpr double ChaseDamping = 15.0;

// Head movement in the cockpit: the head leans against the car's acceleration (m/s^2 in the car's
// axes, at most MaxHeadAcceleration long), by HeadLean cm per m/s^2 along and across and half that
// up, within HeadReach, times the player's strength 0..2; a spring of HeadStiffness and HeadDamping
// (11 rad/s, damping ratio 0.75) carries it there in steps of at most MaxHeadStep.
inline constexpr double MaxHeadAcceleration = 80.0;
inline constexpr double HeadLean = 0.42;
inline constexpr double HeadReachForward = 6.0;
inline constexpr double HeadReachSide = 5.0;
inline constexpr double HeadReachUp = 2.5;
inline constexpr double HeadStiffness = 121.0;
inline constexpr double HeadDamping = 16.5;
inline constexpr double MaxHeadStep = 0.04;
// The acceleration the head follows is smoothed at this rate while the car is simulated, and fades
// at the slower one while it is not, 1/s.
inline constexpr double HeadFollowRate = 9.0;
inline constexpr double HeadFadeRate = 4.0;

// Where the head leans to for a (smoothed) acceleration and the player's strength.
inline FVector HeadTarget(const FVector& Acceleration, double Strength)
{
    return FVector(FMath::Clamp(-HeadLean * Strength * Acceleration.X, -HeadReachForward, HeadReachForward),
                   FMath::Clamp(-HeadLean * Strength * Acceleration.Y, -HeadReachSide, HeadReachSide),
                   FMath::Clamp(-0.5 * HeadLean * Strength * Acceleration.Z, -HeadReachUp, HeadReachUp));
}

// One step of the head spring towards Target for a frame of Seconds (> 0).
inline void StepHeadSpring(FVector& Offset, FVector& Velocity, const FVector& Target, double Seconds)
{
    const double H = FMath::Min(Seconds, MaxHeadStep);
    Velocity += ((Target - Offset) * HeadStiffness - Velocity * HeadDamping) * H;
    Offset += Velocity * H;
}

// What an impact of this intensity adds to the shake level: nothing up to 4, at most 0.8.
inline float ShakeFromImpact(float Intensity)
{
    return FMath::Clamp((Intensity - 4.f) / 14.f, 0.f, 0.8f);
}
} // namespace VQCamera
