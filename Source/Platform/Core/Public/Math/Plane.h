#pragma once

// Plane as a normal (X, Y, Z) and offset W: the points p with Normal . p = W. PlaneDot(p) is the
// signed distance (for a unit normal), positive on the side the normal points to.

#include "Math/MathFwd.h"
#include "Math/Vector.h"

template <typename T> struct TPlane
{
    T X{};
    T Y{};
    T Z{};
    T W{};

    constexpr TPlane() = default;
    constexpr TPlane(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    constexpr TPlane(const TVector<T>& Normal, T InW) : X(Normal.X), Y(Normal.Y), Z(Normal.Z), W(InW) {}
    // The plane through Base with the given normal.
    constexpr TPlane(const TVector<T>& Base, const TVector<T>& Normal)
        : X(Normal.X), Y(Normal.Y), Z(Normal.Z), W(Base | Normal)
    {
    }
    // The plane through three points; the unit normal is (B - A) x (C - A). Collinear points give
    // a zero normal and W = 0.
    TPlane(const TVector<T>& A, const TVector<T>& B, const TVector<T>& C)
    {
        const TVector<T> N = ((B - A) ^ (C - A)).GetSafeNormal();
        X = N.X;
        Y = N.Y;
        Z = N.Z;
        W = A | N;
    }
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TPlane(const TPlane<U>& P)
        : X(T(P.X)), Y(T(P.Y)), Z(T(P.Z)), W(T(P.W))
    {
    }

    constexpr T PlaneDot(const TVector<T>& P) const { return X * P.X + Y * P.Y + Z * P.Z - W; }
    constexpr TVector<T> GetNormal() const { return {X, Y, Z}; }
    // The point of the plane closest to the origin (for a unit normal).
    constexpr TVector<T> GetOrigin() const { return GetNormal() * W; }
    // The same plane facing the other way.
    constexpr TPlane Flip() const { return {-X, -Y, -Z, -W}; }

    constexpr bool operator==(const TPlane& P) const { return X == P.X && Y == P.Y && Z == P.Z && W == P.W; }
    constexpr bool operator!=(const TPlane& P) const { return !(*this == P); }
    constexpr bool Equals(const TPlane& P, T Tolerance = T(1.e-4)) const
    {
        return FMath::Abs(X - P.X) <= Tolerance && FMath::Abs(Y - P.Y) <= Tolerance &&
               FMath::Abs(Z - P.Z) <= Tolerance && FMath::Abs(W - P.W) <= Tolerance;
    }
};
