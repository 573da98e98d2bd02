#pragma once

// Where a wheel mesh is drawn: its frame from the simulated axle and the car's up axis, its spin and
// the half turn that shows a mesh authored for the right side on the left.

#include "CoreMinimal.h"

#include <cmath>

namespace VQWheels
{
// The wheel frame: X forward (axle x up), Y the axle, Z = X x Y. An axle parallel to the up axis (a
// detached wheel lying flat) has no such forward, so the car's forward axis, made perpendicular to
// the axle, stands in; a zero axle gives the car's own frame.
inline FQuat AxleFrame(const FVector& Axle, const FVector& Up, const FVector& CarForward,
                       const FVector& CarRight)
{
    const FVector A = Axle.SizeSquared() < 1.e-8 ? CarRight : Axle.GetSafeNormal();
    FVector Forward = (A ^ Up).GetSafeNormal();
    if (Forward.IsZero())
    {
        Forward = (CarForward - A * (CarForward | A)).GetSafeNormal();
        if (Forward.IsZero())
        {
            Forward = (FMath::Abs(A.X) < 0.9 ? FVector(1.0, 0.0, 0.0) : FVector(0.0, 0.0, 1.0));
            Forward = (Forward - A * (Forward | A)).GetSafeNormal();
        }
    }
    return FQuat::MakeFromAxes(Forward, A, Forward ^ A);
}

// The uniform scale of the wheel meshes: 1, unless the mesh's bounding radius (cm) is more than five
// times off the wheel's own (a mesh authored in other units); then the power of ten that matches best.
inline float WheelMeshScaleFor(double MeshRadius, double WheelRadiusMetres, double WheelWidthMetres)
{
    const double Expected =
        std::sqrt(FMath::Square(100.0 * WheelRadiusMetres) + FMath::Square(50.0 * WheelWidthMetres));
    if (!(MeshRadius > 0.0) || (MeshRadius >= 0.2 * Expected && MeshRadius <= 5.0 * Expected))
    {
        return 1.f;
    }
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(Expected / MeshRadius) + 0.5)));
}

// Wheel: frame x spin (about Y) x flip; caliper: frame x flip. Side < 0 turns the mesh half a turn
// about Z, applied first.
inline FQuat WheelRotation(const FQuat& Frame, float SpinAngle, int32 Side, bool bSpin)
{
    const FQuat Flip = Side < 0 ? FQuat(FVector(0.0, 0.0, 1.0), UE_DOUBLE_PI) : FQuat::Identity;
    const FQuat Spin = bSpin ? FQuat(FVector(0.0, 1.0, 0.0), double(SpinAngle)) : FQuat::Identity;
    return Frame * Spin * Flip;
}
} // namespace VQWheels
