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

// What an impact of this intensity adds to the shake level: nothing up to 4, at most 0.8.
inline float ShakeFromImpact(float Intensity)
{
    return FMath::Clamp((Intensity - 4.f) / 14.f, 0.f, 0.8f);
}
} // namespace VQCamera
