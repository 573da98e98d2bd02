#pragma once

// 2D vector. Slate lays out and paints in FVector2f (single precision is plenty for screen space);
// FVector2D (double) is the engine's general 2D type. Conversions between them are spelled out.
//
// Screen space: X right, Y down, origin top-left.

#include "Math/MathUtility.h"

#include <cmath>
#include <type_traits>

template <typename T> struct TVector2
{
    static_assert(std::is_floating_point_v<T>, "TVector2 is for float and double only");

    T X{};
    T Y{};

    constexpr TVector2() = default;
    constexpr explicit TVector2(T InF) : X(InF), Y(InF) {}
    constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TVector2(const TVector2<U>& V) : X(T(V.X)), Y(T(V.Y))
    {
    }

    static constexpr TVector2 Zero() { return {T(0), T(0)}; }
    static constexpr TVector2 Unit() { return {T(1), T(1)}; }

    constexpr TVector2 operator-() const { return {-X, -Y}; }
    constexpr TVector2 operator+(const TVector2& V) const { return {X + V.X, Y + V.Y}; }
    constexpr TVector2 operator-(const TVector2& V) const { return {X - V.X, Y - V.Y}; }
    // Component-wise product and quotient.
    constexpr TVector2 operator*(const TVector2& V) const { return {X * V.X, Y * V.Y}; }
    constexpr TVector2 operator/(const TVector2& V) const { return {X / V.X, Y / V.Y}; }
    constexpr TVector2 operator*(T Scale) const { return {X * Scale, Y * Scale}; }
    constexpr TVector2 operator/(T Scale) const { return {X / Scale, Y / Scale}; }
    friend constexpr TVector2 operator*(T Scale, const TVector2& V) { return V * Scale; }
    constexpr TVector2& operator+=(const TVector2& V)
    {
        X += V.X;
        Y += V.Y;
        return *this;
    }
    constexpr TVector2& operator-=(const TVector2& V)
    {
        X -= V.X;
        Y -= V.Y;
        return *this;
    }
    constexpr TVector2& operator*=(T Scale)
    {
        X *= Scale;
        Y *= Scale;
        return *this;
    }
    constexpr bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
    constexpr bool operator!=(const TVector2& V) const { return !(*this == V); }

    constexpr bool Equals(const TVector2& V, T Tolerance = T(1.e-4)) const
    {
        return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance;
    }

    static constexpr T DotProduct(const TVector2& A, const TVector2& B) { return A.X * B.X + A.Y * B.Y; }
    // The z of the 3D cross product: positive when B lies clockwise of A on screen (y down).
    static constexpr T CrossProduct(const TVector2& A, const TVector2& B) { return A.X * B.Y - A.Y * B.X; }

    constexpr T SizeSquared() const { return X * X + Y * Y; }
    T Size() const { return std::sqrt(SizeSquared()); }
    // Zero when the length is below the tolerance.
    TVector2 GetSafeNormal(T Tolerance = T(1.e-8)) const
    {
        const T Square = SizeSquared();
        if (Square <= Tolerance)
        {
            return {};
        }
        const T Inv = T(1) / std::sqrt(Square);
        return {X * Inv, Y * Inv};
    }
};

using FVector2D = TVector2<double>;
using FVector2f = TVector2<float>;
