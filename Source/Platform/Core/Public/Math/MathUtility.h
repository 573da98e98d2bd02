#pragma once

// Scalar math helpers in the engine's vocabulary. Everything is inline and allocation-free; the
// functions that convert to int32 saturate instead of invoking undefined behaviour, so that a NaN
// or an exploded simulation value gives a usable (if meaningless) integer rather than a trap.

#include "CoreTypes.h"

#include <cassert>
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

inline constexpr float UE_PI = 3.14159265358979323846f;
inline constexpr float UE_TWO_PI = 6.28318530717958647692f;
inline constexpr float UE_HALF_PI = 1.57079632679489661923f;
inline constexpr double UE_DOUBLE_PI = 3.14159265358979323846;
inline constexpr double UE_DOUBLE_TWO_PI = 6.28318530717958647692;
inline constexpr double UE_DOUBLE_HALF_PI = 1.57079632679489661923;
inline constexpr float UE_SMALL_NUMBER = 1.e-8f;
inline constexpr float UE_KINDA_SMALL_NUMBER = 1.e-4f;
inline constexpr double UE_DOUBLE_SMALL_NUMBER = 1.e-8;
inline constexpr double UE_DOUBLE_KINDA_SMALL_NUMBER = 1.e-4;

namespace VQMathDetail
{
// Mixed-type Min/Max/Clamp are offered only when a floating-point type is involved: they then
// compute in the wider type, as `FMath::Clamp(FloatValue, 0.0, 1.0)` is meant to. Mixed integer
// signedness stays a compile error instead of silently comparing as unsigned.
template <typename... Ts>
concept MixedArithmetic = (std::is_arithmetic_v<Ts> && ...) && (std::is_floating_point_v<Ts> || ...) &&
                          !(std::is_same_v<std::common_type_t<Ts...>, Ts> && ...);

template <typename T> constexpr int32 ToInt32Saturated(T Value)
{
    if (!(Value > T(-2147483649.0)))
    {
        return Value != Value ? 0 : std::numeric_limits<int32>::min();
    }
    if (Value >= T(2147483648.0))
    {
        return std::numeric_limits<int32>::max();
    }
    return static_cast<int32>(Value);
}
} // namespace VQMathDetail

struct FMath
{
    template <typename T> static constexpr T Abs(const T A) { return A < T(0) ? -A : A; }

    // -1, 0 or +1 in the argument's type.
    template <typename T> static constexpr T Sign(const T A)
    {
        return A > T(0) ? T(1) : (A < T(0) ? T(-1) : T(0));
    }

    template <typename T> static constexpr T Min(const T A, const T B) { return A < B ? A : B; }
    template <typename T> static constexpr T Max(const T A, const T B) { return A > B ? A : B; }
    template <typename T> static constexpr T Min3(const T A, const T B, const T C)
    {
        return Min(Min(A, B), C);
    }
    template <typename T> static constexpr T Max3(const T A, const T B, const T C)
    {
        return Max(Max(A, B), C);
    }
    template <typename T> static constexpr T Clamp(const T X, const T Lo, const T Hi)
    {
        return X < Lo ? Lo : (X < Hi ? X : Hi);
    }

    template <typename A, typename B>
    requires VQMathDetail::MixedArithmetic<A, B>
    static constexpr std::common_type_t<A, B> Min(const A X, const B Y)
    {
        using T = std::common_type_t<A, B>;
        return Min<T>(T(X), T(Y));
    }
    template <typename A, typename B>
    requires VQMathDetail::MixedArithmetic<A, B>
    static constexpr std::common_type_t<A, B> Max(const A X, const B Y)
    {
        using T = std::common_type_t<A, B>;
        return Max<T>(T(X), T(Y));
    }
    template <typename A, typename B, typename C>
    requires VQMathDetail::MixedArithmetic<A, B, C>
    static constexpr std::common_type_t<A, B, C> Clamp(const A X, const B Lo, const C Hi)
    {
        using T = std::common_type_t<A, B, C>;
        return Clamp<T>(T(X), T(Lo), T(Hi));
    }

    template <typename T> static constexpr T Square(const T A) { return A * A; }
    template <typename T> static constexpr T Cube(const T A) { return A * A * A; }

    // Works for scalars and for every math type with + - and scalar *.
    template <typename T, typename U>
    static constexpr T Lerp(const T& A, const std::type_identity_t<T>& B, const U& Alpha)
    {
        return static_cast<T>(A + Alpha * (B - A));
    }

    static float Sqrt(float V) { return std::sqrt(V); }
    static double Sqrt(double V) { return std::sqrt(V); }
    static float InvSqrt(float V) { return 1.0f / std::sqrt(V); }
    static double InvSqrt(double V) { return 1.0 / std::sqrt(V); }

    static float Sin(float V) { return std::sin(V); }
    static double Sin(double V) { return std::sin(V); }
    static float Cos(float V) { return std::cos(V); }
    static double Cos(double V) { return std::cos(V); }
    static float Tan(float V) { return std::tan(V); }
    static double Tan(double V) { return std::tan(V); }
    static float Asin(float V) { return std::asin(V); }
    static double Asin(double V) { return std::asin(V); }
    static float Acos(float V) { return std::acos(V); }
    static double Acos(double V) { return std::acos(V); }
    static float Atan(float V) { return std::atan(V); }
    static double Atan(double V) { return std::atan(V); }
    static float Atan2(float Y, float X) { return std::atan2(Y, X); }
    static double Atan2(double Y, double X) { return std::atan2(Y, X); }
    template <typename A, typename B>
    requires VQMathDetail::MixedArithmetic<A, B>
    static std::common_type_t<A, B> Atan2(A Y, B X)
    {
        using T = std::common_type_t<A, B>;
        return std::atan2(T(Y), T(X));
    }
    template <typename T> static void SinCos(T* OutSin, T* OutCos, T Value)
    {
        *OutSin = std::sin(Value);
        *OutCos = std::cos(Value);
    }

    static float Exp(float V) { return std::exp(V); }
    static double Exp(double V) { return std::exp(V); }
    static float Loge(float V) { return std::log(V); }
    static double Loge(double V) { return std::log(V); }
    static float Pow(float A, float B) { return std::pow(A, B); }
    static double Pow(double A, double B) { return std::pow(A, B); }
    template <typename A, typename B>
    requires VQMathDetail::MixedArithmetic<A, B>
    static std::common_type_t<A, B> Pow(A X, B Y)
    {
        using T = std::common_type_t<A, B>;
        return std::pow(T(X), T(Y));
    }

    // Remainder of X / Y with the sign of X; 0 when Y is (nearly) zero instead of NaN.
    template <std::floating_point T> static T Fmod(T X, std::type_identity_t<T> Y)
    {
        return std::abs(Y) <= T(1.e-8) ? T(0) : std::fmod(X, Y);
    }

    static float FloorToFloat(float V) { return std::floor(V); }
    static double FloorToDouble(double V) { return std::floor(V); }
    static float CeilToFloat(float V) { return std::ceil(V); }
    static double CeilToDouble(double V) { return std::ceil(V); }
    static float Frac(float V) { return V - std::floor(V); }
    static double Frac(double V) { return V - std::floor(V); }

    // Conversions to int32 round as named and saturate at the int32 range (NaN gives 0).
    template <std::floating_point T> static int32 FloorToInt(T V)
    {
        return VQMathDetail::ToInt32Saturated(std::floor(V));
    }
    template <std::floating_point T> static int32 CeilToInt(T V)
    {
        return VQMathDetail::ToInt32Saturated(std::ceil(V));
    }
    template <std::floating_point T> static int32 TruncToInt(T V)
    {
        return VQMathDetail::ToInt32Saturated(V);
    }
    // Halves round up (toward +infinity): -0.5 gives 0, 2.5 gives 3.
    template <std::floating_point T> static int32 RoundToInt(T V)
    {
        return VQMathDetail::ToInt32Saturated(std::floor(V + T(0.5)));
    }

    template <std::floating_point T> static bool IsFinite(T V) { return std::isfinite(V); }
    template <std::floating_point T> static bool IsNaN(T V) { return std::isnan(V); }

    template <std::floating_point T>
    static constexpr bool IsNearlyZero(T V, std::type_identity_t<T> Tolerance = T(1.e-8))
    {
        return Abs(V) <= Tolerance;
    }
    template <std::floating_point T>
    static constexpr bool IsNearlyEqual(T A, std::type_identity_t<T> B,
                                        std::type_identity_t<T> Tolerance = T(1.e-8))
    {
        return Abs(A - B) <= Tolerance;
    }

    template <std::floating_point T> static constexpr T DegreesToRadians(T Degrees)
    {
        return Degrees * T(UE_DOUBLE_PI / 180.0);
    }
    template <std::floating_point T> static constexpr T RadiansToDegrees(T Radians)
    {
        return Radians * T(180.0 / UE_DOUBLE_PI);
    }

    // Angle wrapped to [-180, 180] degrees / [-pi, pi] radians.
    template <std::floating_point T> static T UnwindDegrees(T A)
    {
        A = std::fmod(A, T(360));
        if (A > T(180))
        {
            A -= T(360);
        }
        else if (A < T(-180))
        {
            A += T(360);
        }
        return A;
    }
    template <std::floating_point T> static T UnwindRadians(T A)
    {
        A = std::fmod(A, T(UE_DOUBLE_TWO_PI));
        if (A > T(UE_DOUBLE_PI))
        {
            A -= T(UE_DOUBLE_TWO_PI);
        }
        else if (A < T(-UE_DOUBLE_PI))
        {
            A += T(UE_DOUBLE_TWO_PI);
        }
        return A;
    }

    // Moves Current toward Target by the fraction DeltaTime * InterpSpeed (at most all the way);
    // snaps to Target for a non-positive speed or once the remaining distance is negligible.
    template <std::floating_point T>
    static T FInterpTo(T Current, std::type_identity_t<T> Target, std::type_identity_t<T> DeltaTime,
                       std::type_identity_t<T> InterpSpeed)
    {
        if (InterpSpeed <= T(0))
        {
            return Target;
        }
        const T Dist = Target - Current;
        if (Dist * Dist < T(1.e-8))
        {
            return Target;
        }
        return Current + Dist * Clamp(DeltaTime * InterpSpeed, T(0), T(1));
    }

    // Smooth one-dimensional gradient noise in [-1, 1], zero at whole numbers; deterministic.
    static float PerlinNoise1D(float Value);
};
