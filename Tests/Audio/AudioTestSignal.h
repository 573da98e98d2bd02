#pragma once

// Measurements on rendered sound, as an ear (or a meter) would take them.

#include "CoreTypes.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace VQAudioTest
{
// Magnitude of one frequency in a block of samples (Goertzel), normalised so that a sine of
// amplitude A reads about A/2.
inline double ToneMagnitude(std::span<const float> Samples, double Frequency, double SampleRate)
{
    const double W = 2.0 * 3.14159265358979323846 * Frequency / SampleRate;
    const double Coefficient = 2.0 * std::cos(W);
    double S1 = 0.0;
    double S2 = 0.0;
    for (float X : Samples)
    {
        const double S0 = X + Coefficient * S1 - S2;
        S2 = S1;
        S1 = S0;
    }
    const double Power = S1 * S1 + S2 * S2 - Coefficient * S1 * S2;
    return std::sqrt(std::max(Power, 0.0)) / double(Samples.size());
}

// The frequency (in whole Hz from Low to High) with the largest magnitude.
inline double PeakFrequency(std::span<const float> Samples, double Low, double High, double SampleRate)
{
    double Best = Low;
    double BestMagnitude = -1.0;
    for (double F = Low; F <= High; F += 1.0)
    {
        const double M = ToneMagnitude(Samples, F, SampleRate);
        if (M > BestMagnitude)
        {
            BestMagnitude = M;
            Best = F;
        }
    }
    return Best;
}

inline double Rms(std::span<const float> Samples)
{
    double Sum = 0.0;
    for (float X : Samples)
    {
        Sum += double(X) * X;
    }
    return Samples.empty() ? 0.0 : std::sqrt(Sum / double(Samples.size()));
}

inline float PeakAbs(std::span<const float> Samples)
{
    float Peak = 0.f;
    for (float X : Samples)
    {
        Peak = std::max(Peak, std::abs(X));
    }
    return Peak;
}
} // namespace VQAudioTest
