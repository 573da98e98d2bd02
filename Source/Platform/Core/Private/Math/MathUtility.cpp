#include "Math/MathUtility.h"

namespace
{
// Pseudo-random gradient in [-1, 1] for a lattice point (an integer hash finaliser).
float LatticeGradient(int32 Index)
{
    uint32 H = static_cast<uint32>(Index) * 0x9E3779B1u;
    H ^= H >> 16;
    H *= 0x85EBCA6Bu;
    H ^= H >> 13;
    H *= 0xC2B2AE35u;
    H ^= H >> 16;
    return static_cast<float>(H & 0xFFFFu) * (2.0f / 65535.0f) - 1.0f;
}
} // namespace

float FMath::PerlinNoise1D(float Value)
{
    if (!std::isfinite(Value))
    {
        return 0.0f;
    }
    const float Floor = std::floor(Value);
    const int32 Cell = VQMathDetail::ToInt32Saturated(Floor);
    const float T = Value - Floor;
    const float Fade = T * T * T * (T * (T * 6.0f - 15.0f) + 10.0f);
    const float Left = LatticeGradient(Cell) * T;
    const float Right = LatticeGradient(Cell + 1) * (T - 1.0f);
    // The interpolated gradients reach at most 0.5 in magnitude; scale to [-1, 1].
    return Clamp(2.0f * Lerp(Left, Right, Fade), -1.0f, 1.0f);
}
