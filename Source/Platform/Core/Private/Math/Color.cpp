/*
 * Converts colours between bytes and linear floats, applying the sRGB curve to red, green and blue
 * but never to alpha.
 */
#include "Math/Color.h"

namespace
{
float SRGBToLinear(uint8 Byte)
{
    const float C = static_cast<float>(Byte) / 255.0f;
    return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f);
}

float LinearToSRGB(float C)
{
    return C <= 0.0031308f ? C * 12.92f : 1.055f * std::pow(C, 1.0f / 2.4f) - 0.055f;
}

uint8 ToByte(float C)
{
    // Clamp would pass a NaN through as the upper bound; a broken colour should be black instead.
    if (!(C == C))
    {
        return 0;
    }
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 128, and 1.0 gives 255.5, cut to 255.
    return static_cast<uint8>(FMath::Clamp(C, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

// Scales the bytes without the sRGB curve, for data that is already linear.
FLinearColor FColor::ReinterpretAsLinear() const
{
    return FLinearColor(R / 255.0f, G / 255.0f, B / 255.0f, A / 255.0f);
}

FLinearColor::FLinearColor(const FColor& Color)
    : R(SRGBToLinear(Color.R)), G(SRGBToLinear(Color.G)), B(SRGBToLinear(Color.B)), A(Color.A / 255.0f)
{
}

FColor FLinearColor::ToFColor(bool bSRGB) const
{
    if (bSRGB)
    {
        return FColor(ToByte(LinearToSRGB(R)), ToByte(LinearToSRGB(G)), ToByte(LinearToSRGB(B)), ToByte(A));
    }
    return FColor(ToByte(R), ToByte(G), ToByte(B), ToByte(A));
}
