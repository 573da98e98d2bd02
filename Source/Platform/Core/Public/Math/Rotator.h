#pragma once

// Orientation as pitch, yaw and roll in degrees (double). +Yaw turns +X toward +Y, +pitch turns +X
// toward +Z (nose up), +roll turns +Y toward -Z (right side down). A rotator applies roll first,
// then pitch, then yaw; as a quaternion it is Yaw * Pitch * Roll.
//
// The members that go through a quaternion live in Rotator.cpp: this header is reached from
// Vector.h before TQuat is complete.

#include "Math/MathFwd.h"
#include "Math/Vector.h"
#include "Math/Quat.h"

struct FRotator
{
    double Pitch{};
    double Yaw{};
    double Roll{};

    static const FRotator ZeroRotator;

    constexpr FRotator() = default;
    constexpr explicit FRotator(double InF) : Pitch(InF), Yaw(InF), Roll(InF) {}
    constexpr FRotator(double InPitch, double InYaw, double InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll)
    {
    }
    explicit FRotator(const FQuat& Q);

    constexpr FRotator operator+(const FRotator& R) const
    {
        return {Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll};
    }
    constexpr FRotator operator-(const FRotator& R) const
    {
        return {Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll};
    }
    constexpr FRotator operator*(double Scale) const { return {Pitch * Scale, Yaw * Scale, Roll * Scale}; }
    friend constexpr FRotator operator*(double Scale, const FRotator& R) { return R * Scale; }
    constexpr FRotator& operator+=(const FRotator& R)
    {
        Pitch += R.Pitch;
        Yaw += R.Yaw;
        Roll += R.Roll;
        return *this;
    }
    constexpr FRotator& operator-=(const FRotator& R)
    {
        Pitch -= R.Pitch;
        Yaw -= R.Yaw;
        Roll -= R.Roll;
        return *this;
    }
    constexpr bool operator==(const FRotator& R) const
    {
        return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll;
    }
    constexpr bool operator!=(const FRotator& R) const { return !(*this == R); }

    // Angle comparisons are made on the wrapped differences, so 180 equals -180.
    bool Equals(const FRotator& R, double Tolerance = 1.e-4) const
    {
        return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance &&
               FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance &&
               FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
    }
    bool IsNearlyZero(double Tolerance = 1.e-4) const { return Equals(FRotator(), Tolerance); }
    constexpr bool IsZero() const { return Pitch == 0.0 && Yaw == 0.0 && Roll == 0.0; }
    bool ContainsNaN() const { return !std::isfinite(Pitch) || !std::isfinite(Yaw) || !std::isfinite(Roll); }

    FQuat Quaternion() const;
    FVector RotateVector(const FVector& V) const;
    FVector UnrotateVector(const FVector& V) const;
    FRotator GetInverse() const;

    // The rotated X axis (the direction the rotator faces); roll does not change it.
    FVector Vector() const
    {
        const double P = FMath::DegreesToRadians(Pitch);
        const double Yw = FMath::DegreesToRadians(Yaw);
        const double CP = std::cos(P);
        return FVector(CP * std::cos(Yw), CP * std::sin(Yw), std::sin(P));
    }

    // Each angle wrapped to (-180, 180].
    FRotator GetNormalized() const { return {NormalizeAxis(Pitch), NormalizeAxis(Yaw), NormalizeAxis(Roll)}; }
    void Normalize() { *this = GetNormalized(); }

    static double ClampAxis(double Angle)
    {
        Angle = std::fmod(Angle, 360.0);
        if (Angle < 0.0)
        {
            Angle += 360.0;
        }
        // fmod of a tiny negative angle can round up to exactly 360.
        return Angle >= 360.0 ? 0.0 : Angle;
    }
    static double NormalizeAxis(double Angle)
    {
        Angle = ClampAxis(Angle);
        return Angle > 180.0 ? Angle - 360.0 : Angle;
    }
};

inline constexpr FRotator FRotator::ZeroRotator(0.0, 0.0, 0.0);

template <typename T> FRotator TVector<T>::Rotation() const
{
    const double DX = double(X), DY = double(Y), DZ = double(Z);
    const double YawDeg = FMath::RadiansToDegrees(std::atan2(DY, DX));
    const double PitchDeg = FMath::RadiansToDegrees(std::atan2(DZ, std::sqrt(DX * DX + DY * DY)));
    return FRotator(PitchDeg, YawDeg, 0.0);
}

template <typename T> FRotator TVector<T>::ToOrientationRotator() const
{
    return Rotation();
}
