#pragma once

// A seeded stream of pseudo-random numbers whose sequence is fixed by its seed, so traffic and
// generated cities come out the same for the same seed on every machine. Every draw first advances
// the 32-bit state (state * 196314165 + 907633515, wrapping) and then reads the new state.

#include "CoreTypes.h"

#include <algorithm>
#include <bit>

class FRandomStream
{
public:
    FRandomStream() = default;
    explicit FRandomStream(int32 InSeed) { Initialize(InSeed); }

    void Initialize(int32 InSeed)
    {
        InitialSeed = InSeed;
        Seed = static_cast<uint32>(InSeed);
    }
    // Back to the state Initialize left.
    void Reset() { Seed = static_cast<uint32>(InitialSeed); }

    int32 GetInitialSeed() const { return InitialSeed; }
    int32 GetCurrentSeed() const { return static_cast<int32>(Seed); }

    // A fraction in [0, 1) from the upper 23 bits of the advanced state.
    float GetFraction()
    {
        MutateSeed();
        return std::bit_cast<float>((Seed >> 9) | 0x3F800000u) - 1.f;
    }
    float FRand() { return GetFraction(); }

    // An integer in [Min, Max]; always one draw, also when the range holds one value, so the
    // sequence of later draws does not depend on the ranges asked for.
    int32 RandRange(int32 Min, int32 Max)
    {
        const int64 Range = static_cast<int64>(Max) - static_cast<int64>(Min) + 1;
        const float Fraction = GetFraction();
        if (Range <= 0)
        {
            return Min;
        }
        const int64 Offset = static_cast<int64>(static_cast<double>(Fraction) * static_cast<double>(Range));
        return static_cast<int32>(std::min(static_cast<int64>(Min) + Offset, static_cast<int64>(Max)));
    }
    // A float in [Min, Max), in single precision as callers compute it.
    float FRandRange(float Min, float Max) { return Min + (Max - Min) * GetFraction(); }

private:
    void MutateSeed() { Seed = Seed * 196314165u + 907633515u; }

    int32 InitialSeed = 0;
    uint32 Seed = 0;
};
