#pragma once

// Colours: FLinearColor (float RGBA, linear light) for materials and painting, FColor (8-bit RGBA,
// sRGB-encoded by convention) for pixels. The conversions between them apply the sRGB curve
// unless they say otherwise.

#include "Math/MathFwd.h"
#include "Math/MathUtility.h"

struct FColor
{
    uint8 R = 0;
    uint8 G = 0;
    uint8 B = 0;
    uint8 A = 0;

    static const FColor White;
    static const FColor Black;
    static const FColor Transparent;

    constexpr FColor() = default;
    constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : R(InR), G(InG), B(InB), A(InA) {}

    constexpr bool operator==(const FColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
    constexpr bool operator!=(const FColor& C) const { return !(*this == C); }

    // The bytes divided by 255, without the sRGB curve.
    FLinearColor ReinterpretAsLinear() const;
};

struct FLinearColor
{
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;

    static const FLinearColor White;
    static const FLinearColor Black;
    static const FLinearColor Transparent;

    constexpr FLinearColor() = default;
    constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA)
    {
    }
    // Decodes an sRGB colour; alpha is taken as linear.
    explicit FLinearColor(const FColor& Color);

    constexpr FLinearColor operator+(const FLinearColor& C) const
    {
        return {R + C.R, G + C.G, B + C.B, A + C.A};
    }
    constexpr FLinearColor operator-(const FLinearColor& C) const
    {
        return {R - C.R, G - C.G, B - C.B, A - C.A};
    }
    constexpr FLinearColor operator*(const FLinearColor& C) const
    {
        return {R * C.R, G * C.G, B * C.B, A * C.A};
    }
    constexpr FLinearColor operator*(float Scale) const
    {
        return {R * Scale, G * Scale, B * Scale, A * Scale};
    }
    friend constexpr FLinearColor operator*(float Scale, const FLinearColor& C) { return C * Scale; }
    constexpr FLinearColor operator/(float Scale) const { return *this * (1.0f / Scale); }
    constexpr FLinearColor& operator+=(const FLinearColor& C) { return *this = *this + C; }
    constexpr FLinearColor& operator*=(float Scale) { return *this = *this * Scale; }
    constexpr bool operator==(const FLinearColor& C) const
    {
        return R == C.R && G == C.G && B == C.B && A == C.A;
    }
    constexpr bool operator!=(const FLinearColor& C) const { return !(*this == C); }

    constexpr bool Equals(const FLinearColor& C, float Tolerance = 1.e-4f) const
    {
        return FMath::Abs(R - C.R) <= Tolerance && FMath::Abs(G - C.G) <= Tolerance &&
               FMath::Abs(B - C.B) <= Tolerance && FMath::Abs(A - C.A) <= Tolerance;
    }
    constexpr FLinearColor CopyWithNewOpacity(float NewOpacity) const { return {R, G, B, NewOpacity}; }
    constexpr FLinearColor GetClamped(float InMin = 0.0f, float InMax = 1.0f) const
    {
        return {FMath::Clamp(R, InMin, InMax), FMath::Clamp(G, InMin, InMax), FMath::Clamp(B, InMin, InMax),
                FMath::Clamp(A, InMin, InMax)};
    }

    // Channels clamped to 0..1 and rounded to bytes; with bSRGB the colour channels are encoded
    // with the sRGB curve (alpha never is).
    FColor ToFColor(bool bSRGB) const;
    // Linear colour from sRGB bytes (the same as the constructor from FColor).
    static FLinearColor FromSRGBColor(const FColor& Color) { return FLinearColor(Color); }
};

inline constexpr FColor FColor::White(255, 255, 255, 255);
inline constexpr FColor FColor::Black(0, 0, 0, 255);
inline constexpr FColor FColor::Transparent(0, 0, 0, 0);
inline constexpr FLinearColor FLinearColor::White(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Black(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Transparent(0.0f, 0.0f, 0.0f, 0.0f);
