#pragma once

// Draws from the C library generator, as the debris effects and the engine sound's voices make them:
// k = rand() & 0x7FFF, 0..32767.

#include "CoreMinimal.h"

#include <cstdlib>

namespace VQCRandom
{
inline float Fraction()
{
    return float(std::rand() & 0x7FFF) / 32767.f;
}

// a + k (b - a) / 32767.
inline float Range(float A, float B)
{
    return A + float(std::rand() & 0x7FFF) * (B - A) / 32767.f;
}

// Uniform in the unit ball by rejection (x, y, z drawn in that order), then normalised.
inline FVector UnitVector()
{
    for (;;)
    {
        const double X = 2.0 * Fraction() - 1.0;
        const double Y = 2.0 * Fraction() - 1.0;
        const double Z = 2.0 * Fraction() - 1.0;
        const double SizeSquared = X * X + Y * Y + Z * Z;
        if (SizeSquared <= 1.0 && SizeSquared >= 1.e-4)
        {
            return FVector(X, Y, Z) / std::sqrt(SizeSquared);
        }
    }
}

// A rotation by an angle 0..6.28 (drawn first) about a random axis.
inline FQuat Rotation()
{
    const double Angle = Range(0.f, 6.28f);
    const FVector Axis = UnitVector();
    return FQuat(Axis, Angle);
}
} // namespace VQCRandom
