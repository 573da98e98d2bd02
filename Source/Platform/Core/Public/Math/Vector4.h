/*
 * Holds four components of one floating-point type and links them to the 3D vector. The arithmetic
 * operators treat W like the other three components, and the compound forms assign the result of
 * the plain ones. A 3D vector comes in through a constructor that also sets W, and goes back
 * through the TVector constructor defined at the end, once both types are complete.
 */
#pragma once

// 4D vector; FVector4f is used for packed values such as a sphere (centre XYZ, radius W).
// A default-constructed vector is zero.

#include "Math/MathFwd.h"
#include "Math/Vector.h"

template <typename T> struct TVector4
{
    static_assert(std::is_floating_point_v<T>, "TVector4 is for float and double only");

    T X{};
    T Y{};
    T Z{};
    T W{};

    constexpr TVector4() = default;
    constexpr TVector4(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    // W becomes 1 when omitted, whereas a default-constructed vector has W = 0.
    constexpr explicit TVector4(const TVector<T>& V, T InW = T(1)) : X(V.X), Y(V.Y), Z(V.Z), W(InW) {}
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TVector4(const TVector4<U>& V)
        : X(T(V.X)), Y(T(V.Y)), Z(T(V.Z)), W(T(V.W))
    {
    }

    constexpr T& operator[](int32 Index)
    {
        // With asserts compiled out, an index outside 0 to 3 falls through to W.
        assert(Index >= 0 && Index < 4);
        return Index == 0 ? X : (Index == 1 ? Y : (Index == 2 ? Z : W));
    }
    constexpr T operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < 4);
        return Index == 0 ? X : (Index == 1 ? Y : (Index == 2 ? Z : W));
    }

    constexpr TVector4 operator-() const { return {-X, -Y, -Z, -W}; }
    constexpr TVector4 operator+(const TVector4& V) const { return {X + V.X, Y + V.Y, Z + V.Z, W + V.W}; }
    constexpr TVector4 operator-(const TVector4& V) const { return {X - V.X, Y - V.Y, Z - V.Z, W - V.W}; }
    constexpr TVector4 operator*(const TVector4& V) const { return {X * V.X, Y * V.Y, Z * V.Z, W * V.W}; }
    constexpr TVector4 operator*(T Scale) const { return {X * Scale, Y * Scale, Z * Scale, W * Scale}; }
    friend constexpr TVector4 operator*(T Scale, const TVector4& V) { return V * Scale; }
    constexpr TVector4& operator+=(const TVector4& V) { return *this = *this + V; }
    constexpr TVector4& operator-=(const TVector4& V) { return *this = *this - V; }
    constexpr TVector4& operator*=(T Scale) { return *this = *this * Scale; }
    constexpr bool operator==(const TVector4& V) const
    {
        return X == V.X && Y == V.Y && Z == V.Z && W == V.W;
    }
    constexpr bool operator!=(const TVector4& V) const { return !(*this == V); }

    // The tolerance is inclusive and applies to each component separately, not to the distance; a
    // NaN component makes the result false.
    constexpr bool Equals(const TVector4& V, T Tolerance = T(1.e-4)) const
    {
        return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance &&
               FMath::Abs(Z - V.Z) <= Tolerance && FMath::Abs(W - V.W) <= Tolerance;
    }

    // Leaves W out, so a packed fourth value does not affect the result.
    static constexpr T Dot3(const TVector4& A, const TVector4& B)
    {
        return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
    }
    static constexpr T Dot4(const TVector4& A, const TVector4& B) { return Dot3(A, B) + A.W * B.W; }
    T Size() const { return std::sqrt(SizeSquared()); }
    // W counts toward the length: (0, 0, 3, 4) gives 25 here and 5 from Size.
    constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
    // Infinite components count as well as NaN.
    bool ContainsNaN() const
    {
        return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !std::isfinite(W);
    }
};

// Drops W without dividing by it, so (2, 4, 6, 2) becomes (2, 4, 6).
template <typename T> constexpr TVector<T>::TVector(const TVector4<T>& V) : X(V.X), Y(V.Y), Z(V.Z) {}
