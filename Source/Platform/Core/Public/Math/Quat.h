#pragma once

// Rotation quaternion, stored (X, Y, Z, W). FQuat (double) is the engine world's; FQuat4f (float)
// is the simulation's. A default-constructed quaternion is the identity.
//
// RotateVector(V) is q V q*. In the left-handed, Z-up frame a positive angle about +Z turns +X
// toward +Y (positive yaw); positive pitch is a negative angle about +Y and positive roll a
// negative angle about +X. The product A * B applies B first, then A.

#include "Math/MathFwd.h"
#include "Math/Vector.h"

template <typename T> struct TQuat
{
    static_assert(std::is_floating_point_v<T>, "TQuat is for float and double only");

    T X{};
    T Y{};
    T Z{};
    T W{1};

    static const TQuat Identity;

    constexpr TQuat() = default;
    constexpr TQuat(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    // Rotation by AngleRad about a unit axis.
    TQuat(const TVector<T>& Axis, T AngleRad)
    {
        const T HalfAngle = T(0.5) * AngleRad;
        const T S = std::sin(HalfAngle);
        X = Axis.X * S;
        Y = Axis.Y * S;
        Z = Axis.Z * S;
        W = std::cos(HalfAngle);
    }
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TQuat(const TQuat<U>& Q)
        : X(T(Q.X)), Y(T(Q.Y)), Z(T(Q.Z)), W(T(Q.W))
    {
    }
    // The rotation of a rotator (roll, then pitch, then yaw).
    explicit TQuat(const FRotator& R);

    // Composition: (A * B).RotateVector(V) == A.RotateVector(B.RotateVector(V)).
    constexpr TQuat operator*(const TQuat& Q) const
    {
        return {W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
                W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z};
    }
    constexpr TQuat& operator*=(const TQuat& Q) { return *this = *this * Q; }
    constexpr TVector<T> operator*(const TVector<T>& V) const { return RotateVector(V); }

    // Plain 4D arithmetic, for blending.
    constexpr TQuat operator*(T Scale) const { return {X * Scale, Y * Scale, Z * Scale, W * Scale}; }
    constexpr TQuat operator+(const TQuat& Q) const { return {X + Q.X, Y + Q.Y, Z + Q.Z, W + Q.W}; }
    constexpr TQuat operator-(const TQuat& Q) const { return {X - Q.X, Y - Q.Y, Z - Q.Z, W - Q.W}; }
    constexpr TQuat operator-() const { return {-X, -Y, -Z, -W}; }
    // 4D dot product.
    constexpr T operator|(const TQuat& Q) const { return X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W; }

    constexpr bool operator==(const TQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
    constexpr bool operator!=(const TQuat& Q) const { return !(*this == Q); }
    // Same rotation within Tolerance per component; q and -q count as equal.
    constexpr bool Equals(const TQuat& Q, T Tolerance = T(1.e-4)) const
    {
        const auto Near = [Tolerance](T A, T B) { return FMath::Abs(A - B) <= Tolerance; };
        return (Near(X, Q.X) && Near(Y, Q.Y) && Near(Z, Q.Z) && Near(W, Q.W)) ||
               (Near(X, -Q.X) && Near(Y, -Q.Y) && Near(Z, -Q.Z) && Near(W, -Q.W));
    }
    constexpr bool IsIdentity(T Tolerance = T(1.e-8)) const { return Equals(TQuat(), Tolerance); }

    T Size() const { return std::sqrt(SizeSquared()); }
    constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
    constexpr bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < T(0.01); }
    bool ContainsNaN() const
    {
        return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !std::isfinite(W);
    }

    // Scales to unit length; a quaternion whose squared length is below Tolerance becomes the identity.
    void Normalize(T Tolerance = T(1.e-8))
    {
        const T SquareSum = SizeSquared();
        if (SquareSum >= Tolerance)
        {
            *this = *this * (T(1) / std::sqrt(SquareSum));
        }
        else
        {
            *this = TQuat();
        }
    }
    TQuat GetNormalized(T Tolerance = T(1.e-8)) const
    {
        TQuat Result = *this;
        Result.Normalize(Tolerance);
        return Result;
    }

    // The opposite rotation (the conjugate; assumes a unit quaternion).
    constexpr TQuat Inverse() const { return {-X, -Y, -Z, W}; }

    constexpr TVector<T> RotateVector(const TVector<T>& V) const
    {
        const TVector<T> Q(X, Y, Z);
        const TVector<T> Twice = (Q ^ V) * T(2);
        return V + Twice * W + (Q ^ Twice);
    }
    constexpr TVector<T> UnrotateVector(const TVector<T>& V) const
    {
        const TVector<T> Q(-X, -Y, -Z);
        const TVector<T> Twice = (Q ^ V) * T(2);
        return V + Twice * W + (Q ^ Twice);
    }

    // The rotated X, Y and Z axes (the columns of the rotation matrix).
    constexpr TVector<T> GetAxisX() const
    {
        return {T(1) - T(2) * (Y * Y + Z * Z), T(2) * (X * Y + W * Z), T(2) * (X * Z - W * Y)};
    }
    constexpr TVector<T> GetAxisY() const
    {
        return {T(2) * (X * Y - W * Z), T(1) - T(2) * (X * X + Z * Z), T(2) * (Y * Z + W * X)};
    }
    constexpr TVector<T> GetAxisZ() const
    {
        return {T(2) * (X * Z + W * Y), T(2) * (Y * Z - W * X), T(1) - T(2) * (X * X + Y * Y)};
    }
    constexpr TVector<T> GetForwardVector() const { return GetAxisX(); }
    constexpr TVector<T> GetRightVector() const { return GetAxisY(); }
    constexpr TVector<T> GetUpVector() const { return GetAxisZ(); }

    // Angle in [0, 2 pi] and unit axis; the axis is +X when the rotation is (nearly) none.
    T GetAngle() const { return T(2) * std::acos(FMath::Clamp(W, T(-1), T(1))); }
    TVector<T> GetRotationAxis() const
    {
        const T S = std::sqrt(FMath::Max(T(1) - W * W, T(0)));
        if (S >= T(1.e-4))
        {
            return {X / S, Y / S, Z / S};
        }
        return TVector<T>(T(1), T(0), T(0));
    }
    void ToAxisAndAngle(TVector<T>& OutAxis, T& OutAngle) const
    {
        OutAngle = GetAngle();
        OutAxis = GetRotationAxis();
    }

    // Angle in [0, pi] of the rotation that carries this orientation onto Q.
    T AngularDistance(const TQuat& Q) const
    {
        const T Inner = *this | Q;
        return std::acos(FMath::Clamp(T(2) * Inner * Inner - T(1), T(-1), T(1)));
    }

    // Spherical interpolation along the shorter arc; the result is normalised.
    static TQuat Slerp(const TQuat& A, const TQuat& B, T Alpha)
    {
        const T RawCos = A | B;
        const T Cos = RawCos >= T(0) ? RawCos : -RawCos;
        T ScaleA = T(1) - Alpha;
        T ScaleB = Alpha;
        if (Cos < T(0.9999))
        {
            const T Omega = std::acos(Cos);
            const T InvSin = T(1) / std::sin(Omega);
            ScaleA = std::sin(ScaleA * Omega) * InvSin;
            ScaleB = std::sin(ScaleB * Omega) * InvSin;
        }
        if (RawCos < T(0))
        {
            ScaleB = -ScaleB;
        }
        return (A * ScaleA + B * ScaleB).GetNormalized();
    }

    // The rotation whose rotated X, Y, Z axes are the given orthonormal vectors (the columns of its
    // matrix). Input that is not orthonormal still gives a unit quaternion (never NaN for finite
    // input), but not a meaningful one.
    static TQuat MakeFromAxes(const TVector<T>& XAxis, const TVector<T>& YAxis, const TVector<T>& ZAxis)
    {
        const T M00 = XAxis.X, M10 = XAxis.Y, M20 = XAxis.Z;
        const T M01 = YAxis.X, M11 = YAxis.Y, M21 = YAxis.Z;
        const T M02 = ZAxis.X, M12 = ZAxis.Y, M22 = ZAxis.Z;
        const T Trace = M00 + M11 + M22;
        TQuat Q;
        // Branch on the largest of W, X, Y, Z so the square root is taken of a large number.
        if (Trace > T(0))
        {
            const T S = std::sqrt(Trace + T(1)) * T(2);
            Q = TQuat((M21 - M12) / S, (M02 - M20) / S, (M10 - M01) / S, T(0.25) * S);
        }
        else if (M00 > M11 && M00 > M22)
        {
            const T S = std::sqrt(T(1) + M00 - M11 - M22) * T(2);
            Q = TQuat(T(0.25) * S, (M01 + M10) / S, (M02 + M20) / S, (M21 - M12) / S);
        }
        else if (M11 > M22)
        {
            const T S = std::sqrt(T(1) + M11 - M00 - M22) * T(2);
            Q = TQuat((M01 + M10) / S, T(0.25) * S, (M12 + M21) / S, (M02 - M20) / S);
        }
        else
        {
            const T S = std::sqrt(T(1) + M22 - M00 - M11) * T(2);
            Q = TQuat((M02 + M20) / S, (M12 + M21) / S, T(0.25) * S, (M10 - M01) / S);
        }
        return Q.GetNormalized();
    }

    // The rotation whose X axis points along XAxis exactly and whose Z axis is as close to ZAxis as
    // that allows. A zero XAxis counts as +X; a ZAxis that is zero or parallel to XAxis is replaced
    // by world up (or world forward when XAxis itself points up or down).
    static TQuat MakeFromXZ(const TVector<T>& XAxis, const TVector<T>& ZAxis)
    {
        const TVector<T> NewX = XAxis.GetSafeNormal(T(1.e-8), TVector<T>(T(1), T(0), T(0)));
        TVector<T> Norm = ZAxis.GetSafeNormal();
        if (Norm.IsZero() || FMath::Abs(NewX | Norm) > T(1) - T(1.e-4))
        {
            Norm = FMath::Abs(NewX.Z) < T(1) - T(1.e-4) ? TVector<T>(T(0), T(0), T(1))
                                                        : TVector<T>(T(1), T(0), T(0));
        }
        const TVector<T> NewY = (Norm ^ NewX).GetSafeNormal();
        const TVector<T> NewZ = NewX ^ NewY;
        return MakeFromAxes(NewX, NewY, NewZ);
    }

    // Pitch, yaw, roll in degrees; pitch in [-90, 90], yaw and roll in (-180, 180]. At pitch +-90
    // the roll is folded into the yaw (roll 0).
    FRotator Rotator() const;
};

template <typename T> constexpr TQuat<T> TQuat<T>::Identity(T(0), T(0), T(0), T(1));

template <typename T> TQuat<T> TVector<T>::ToOrientationQuat() const
{
    const T YawRad = std::atan2(Y, X);
    const T PitchRad = std::atan2(Z, std::sqrt(X * X + Y * Y));
    return TQuat<T>(TVector<T>(T(0), T(0), T(1)), YawRad) * TQuat<T>(TVector<T>(T(0), T(1), T(0)), -PitchRad);
}
