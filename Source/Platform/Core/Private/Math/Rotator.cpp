#include "Math/Rotator.h"

FRotator::FRotator(const FQuat& Q) : FRotator(Q.Rotator()) {}

FQuat FRotator::Quaternion() const
{
    // Roll about -X, then pitch about -Y, then yaw about +Z (see the sign conventions in Quat.h).
    const FQuat YawQ(FVector::ZAxisVector, FMath::DegreesToRadians(Yaw));
    const FQuat PitchQ(FVector::YAxisVector, -FMath::DegreesToRadians(Pitch));
    const FQuat RollQ(FVector::XAxisVector, -FMath::DegreesToRadians(Roll));
    return YawQ * PitchQ * RollQ;
}

FVector FRotator::RotateVector(const FVector& V) const
{
    return Quaternion().RotateVector(V);
}

FVector FRotator::UnrotateVector(const FVector& V) const
{
    return Quaternion().UnrotateVector(V);
}

FRotator FRotator::GetInverse() const
{
    return Quaternion().Inverse().Rotator();
}

template <typename T> FRotator TQuat<T>::Rotator() const
{
    // Read the angles off the rotated axes, in double precision whatever T is. With the rotator
    // R = Yaw * Pitch * Roll: the X axis is (cp cy, cp sy, sp), and the Z components of the Y and Z
    // axes are -sr cp and cr cp.
    const TQuat<double> Q(*this);
    const FVector Forward = Q.GetAxisX();
    const FVector Right = Q.GetAxisY();
    const FVector Up = Q.GetAxisZ();

    const double Horizontal = std::sqrt(Forward.X * Forward.X + Forward.Y * Forward.Y);
    const double PitchRad = std::atan2(Forward.Z, Horizontal);
    double YawRad = 0.0;
    double RollRad = 0.0;
    if (Horizontal > 1.e-9)
    {
        YawRad = std::atan2(Forward.Y, Forward.X);
        RollRad = std::atan2(-Right.Z, Up.Z);
    }
    else
    {
        // Looking straight up or down only yaw minus roll is defined; keep it all in the yaw.
        // With roll 0 the Y axis is (-sy, cy, 0) at any pitch.
        YawRad = std::atan2(-Right.X, Right.Y);
    }
    return FRotator(FMath::RadiansToDegrees(PitchRad),
                    FRotator::NormalizeAxis(FMath::RadiansToDegrees(YawRad)),
                    FRotator::NormalizeAxis(FMath::RadiansToDegrees(RollRad)));
}

template <typename T> TQuat<T>::TQuat(const FRotator& R)
{
    *this = TQuat<T>(R.Quaternion());
}

template FRotator TQuat<float>::Rotator() const;
template FRotator TQuat<double>::Rotator() const;
template TQuat<float>::TQuat(const FRotator& R);
template TQuat<double>::TQuat(const FRotator& R);
