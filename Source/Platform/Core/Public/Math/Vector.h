#pragma once

// 3D vector. FVector (double) is the engine world's type (centimetres); FVector3f (float) is the
// simulation's (metres, relative to a body origin). Converting between them is always spelled out
// (`FVector3f(WorldVector)`), so precision is never lost by accident.
//
// A default-constructed vector is zero. Axes: X forward, Y right, Z up (left-handed).

#include "Math/MathFwd.h"
#include "Math/MathUtility.h"

template <typename T> struct TVector
{
    static_assert(std::is_floating_point_v<T>, "TVector is for float and double only");

    T X{};
    T Y{};
    T Z{};

    static const TVector ZeroVector;
    static const TVector OneVector;
    static const TVector UpVector;
    static const TVector DownVector;
    static const TVector ForwardVector;
    static const TVector BackwardVector;
    static const TVector RightVector;
    static const TVector LeftVector;
    static const TVector XAxisVector;
    static const TVector YAxisVector;
    static const TVector ZAxisVector;

    constexpr TVector() = default;
    constexpr explicit TVector(T InF) : X(InF), Y(InF), Z(InF) {}
    constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TVector(const TVector<U>& V)
        : X(T(V.X)), Y(T(V.Y)), Z(T(V.Z))
    {
    }
    // The X, Y, Z of a 4D vector (defined in Math/Vector4.h).
    constexpr explicit TVector(const TVector4<T>& V);

    constexpr T& operator[](int32 Index)
    {
        assert(Index >= 0 && Index < 3);
        return Index == 0 ? X : (Index == 1 ? Y : Z);
    }
    constexpr T operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < 3);
        return Index == 0 ? X : (Index == 1 ? Y : Z);
    }

    constexpr TVector operator-() const { return {-X, -Y, -Z}; }
    constexpr TVector operator+(const TVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
    constexpr TVector operator-(const TVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
    // Component-wise product and quotient.
    constexpr TVector operator*(const TVector& V) const { return {X * V.X, Y * V.Y, Z * V.Z}; }
    constexpr TVector operator/(const TVector& V) const { return {X / V.X, Y / V.Y, Z / V.Z}; }
    constexpr TVector operator*(T Scale) const { return {X * Scale, Y * Scale, Z * Scale}; }
    constexpr TVector operator/(T Scale) const
    {
        const T Inv = T(1) / Scale;
        return {X * Inv, Y * Inv, Z * Inv};
    }
    friend constexpr TVector operator*(T Scale, const TVector& V) { return V * Scale; }

    constexpr TVector& operator+=(const TVector& V)
    {
        X += V.X;
        Y += V.Y;
        Z += V.Z;
        return *this;
    }
    constexpr TVector& operator-=(const TVector& V)
    {
        X -= V.X;
        Y -= V.Y;
        Z -= V.Z;
        return *this;
    }
    constexpr TVector& operator*=(const TVector& V)
    {
        X *= V.X;
        Y *= V.Y;
        Z *= V.Z;
        return *this;
    }
    constexpr TVector& operator*=(T Scale)
    {
        X *= Scale;
        Y *= Scale;
        Z *= Scale;
        return *this;
    }
    constexpr TVector& operator/=(T Scale)
    {
        const T Inv = T(1) / Scale;
        X *= Inv;
        Y *= Inv;
        Z *= Inv;
        return *this;
    }

    constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
    constexpr bool operator!=(const TVector& V) const { return !(*this == V); }

    // Dot product (the engine's `A | B`) and cross product (`A ^ B`).
    constexpr T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
    constexpr TVector operator^(const TVector& V) const
    {
        return {Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X};
    }
    static constexpr T DotProduct(const TVector& A, const TVector& B) { return A | B; }
    static constexpr TVector CrossProduct(const TVector& A, const TVector& B) { return A ^ B; }

    T Size() const { return std::sqrt(X * X + Y * Y + Z * Z); }
    constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z; }
    T Size2D() const { return std::sqrt(X * X + Y * Y); }
    constexpr T SizeSquared2D() const { return X * X + Y * Y; }

    static T Dist(const TVector& A, const TVector& B) { return (B - A).Size(); }
    static T Distance(const TVector& A, const TVector& B) { return (B - A).Size(); }
    static constexpr T DistSquared(const TVector& A, const TVector& B) { return (B - A).SizeSquared(); }
    static T Dist2D(const TVector& A, const TVector& B) { return (B - A).Size2D(); }
    static constexpr T DistSquared2D(const TVector& A, const TVector& B) { return (B - A).SizeSquared2D(); }

    constexpr TVector ComponentMin(const TVector& V) const
    {
        return {FMath::Min(X, V.X), FMath::Min(Y, V.Y), FMath::Min(Z, V.Z)};
    }
    constexpr TVector ComponentMax(const TVector& V) const
    {
        return {FMath::Max(X, V.X), FMath::Max(Y, V.Y), FMath::Max(Z, V.Z)};
    }
    static constexpr TVector Min(const TVector& A, const TVector& B) { return A.ComponentMin(B); }
    static constexpr TVector Max(const TVector& A, const TVector& B) { return A.ComponentMax(B); }
    constexpr T GetMax() const { return FMath::Max3(X, Y, Z); }
    constexpr T GetMin() const { return FMath::Min3(X, Y, Z); }
    constexpr T GetAbsMax() const { return FMath::Max3(FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)); }
    constexpr TVector GetAbs() const { return {FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)}; }

    constexpr bool IsZero() const { return X == T(0) && Y == T(0) && Z == T(0); }
    constexpr bool IsNearlyZero(T Tolerance = T(1.e-4)) const
    {
        return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
    }
    constexpr bool Equals(const TVector& V, T Tolerance = T(1.e-4)) const
    {
        return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance &&
               FMath::Abs(Z - V.Z) <= Tolerance;
    }
    constexpr bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < T(0.01); }
    // True when any component is NaN or infinite.
    bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z); }

    // Normalises in place when the squared length exceeds Tolerance; otherwise leaves the vector
    // unchanged and returns false.
    bool Normalize(T Tolerance = T(1.e-8))
    {
        const T SquareSum = SizeSquared();
        if (SquareSum > Tolerance)
        {
            *this *= T(1) / std::sqrt(SquareSum);
            return true;
        }
        return false;
    }

    // The unit vector: unchanged when the squared length is exactly 1, ResultIfZero when it is
    // below Tolerance. The exact-1 shortcut keeps already-unit vectors bit-identical.
    TVector GetSafeNormal(T Tolerance = T(1.e-8), const TVector& ResultIfZero = TVector()) const
    {
        const T SquareSum = SizeSquared();
        if (SquareSum == T(1))
        {
            return *this;
        }
        if (SquareSum < Tolerance)
        {
            return ResultIfZero;
        }
        return *this * (T(1) / std::sqrt(SquareSum));
    }
    // Unit vector of (X, Y, 0), with the same rules as GetSafeNormal.
    TVector GetSafeNormal2D(T Tolerance = T(1.e-8), const TVector& ResultIfZero = TVector()) const
    {
        const T SquareSum = SizeSquared2D();
        if (SquareSum == T(1))
        {
            return Z == T(0) ? *this : TVector(X, Y, T(0));
        }
        if (SquareSum < Tolerance)
        {
            return ResultIfZero;
        }
        const T Scale = T(1) / std::sqrt(SquareSum);
        return {X * Scale, Y * Scale, T(0)};
    }
    // Divides by the length without a check; only for vectors known to be non-zero.
    TVector GetUnsafeNormal() const { return *this * (T(1) / Size()); }

    // This vector scaled down to MaxSize when longer (zero for a non-positive MaxSize).
    TVector GetClampedToMaxSize(T MaxSize) const
    {
        if (MaxSize < T(1.e-4))
        {
            return TVector();
        }
        const T SquareSum = SizeSquared();
        if (SquareSum > MaxSize * MaxSize)
        {
            return *this * (MaxSize / std::sqrt(SquareSum));
        }
        return *this;
    }

    // Projection onto a unit normal, and the part of V perpendicular to a unit plane normal.
    constexpr TVector ProjectOnToNormal(const TVector& Normal) const { return Normal * (*this | Normal); }
    static constexpr TVector VectorPlaneProject(const TVector& V, const TVector& PlaneNormal)
    {
        return V - V.ProjectOnToNormal(PlaneNormal);
    }

    // Rotation by an angle about a unit axis; positive angles turn the way a quaternion of that
    // axis and angle does (about +Z: +X toward +Y).
    TVector RotateAngleAxisRad(T AngleRad, const TVector& Axis) const
    {
        const T S = std::sin(AngleRad);
        const T C = std::cos(AngleRad);
        return *this * C + (Axis ^ *this) * S + Axis * ((Axis | *this) * (T(1) - C));
    }
    TVector RotateAngleAxis(T AngleDeg, const TVector& Axis) const
    {
        return RotateAngleAxisRad(FMath::DegreesToRadians(AngleDeg), Axis);
    }

    // The orientation that points +X along this vector, without roll (defined in Math/Rotator.h
    // and Math/Quat.h).
    FRotator Rotation() const;
    FRotator ToOrientationRotator() const;
    TQuat<T> ToOrientationQuat() const;
};

template <typename T> constexpr TVector<T> TVector<T>::ZeroVector(T(0), T(0), T(0));
template <typename T> constexpr TVector<T> TVector<T>::OneVector(T(1), T(1), T(1));
template <typename T> constexpr TVector<T> TVector<T>::UpVector(T(0), T(0), T(1));
template <typename T> constexpr TVector<T> TVector<T>::DownVector(T(0), T(0), T(-1));
template <typename T> constexpr TVector<T> TVector<T>::ForwardVector(T(1), T(0), T(0));
template <typename T> constexpr TVector<T> TVector<T>::BackwardVector(T(-1), T(0), T(0));
template <typename T> constexpr TVector<T> TVector<T>::RightVector(T(0), T(1), T(0));
template <typename T> constexpr TVector<T> TVector<T>::LeftVector(T(0), T(-1), T(0));
template <typename T> constexpr TVector<T> TVector<T>::XAxisVector(T(1), T(0), T(0));
template <typename T> constexpr TVector<T> TVector<T>::YAxisVector(T(0), T(1), T(0));
template <typename T> constexpr TVector<T> TVector<T>::ZAxisVector(T(0), T(0), T(1));

// The orientation members above return FRotator and TQuat: bring their definitions along so that
// including this header alone is enough to use them.
#include "Math/Rotator.h"
