#pragma once

// Rotation, translation and 3D scale (double): a position p maps to R(S p) + T. The product A * B
// applies A first, then B, so a child's local transform times its parent's world transform gives
// the child's world transform.
//
// Non-uniform scale combined with rotation is not closed under products and inverses (the result
// would need shear); as in any such engine transform, `A * B` and `Inverse()` are exact for uniform
// scale and approximate otherwise. The InverseTransform* members are always exact.

#include "Math/MathFwd.h"
#include "Math/Vector.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"

struct FTransform
{
    static const FTransform Identity;

    constexpr FTransform() = default;
    constexpr FTransform(const FQuat& InRotation, const FVector& InTranslation,
                         const FVector& InScale3D = FVector(1.0))
        : Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
    {
    }
    FTransform(const FRotator& InRotation, const FVector& InTranslation,
               const FVector& InScale3D = FVector(1.0))
        : Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale3D)
    {
    }
    constexpr explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
    constexpr explicit FTransform(const FQuat& InRotation) : Rotation(InRotation) {}
    explicit FTransform(const FRotator& InRotation) : Rotation(InRotation.Quaternion()) {}

    FVector TransformPosition(const FVector& P) const
    {
        return Rotation.RotateVector(Scale3D * P) + Translation;
    }
    FVector TransformPositionNoScale(const FVector& P) const
    {
        return Rotation.RotateVector(P) + Translation;
    }
    FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scale3D * V); }
    FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
    FQuat TransformRotation(const FQuat& Q) const { return Rotation * Q; }

    // A zero scale component maps to 0 on that axis instead of dividing by zero.
    FVector InverseTransformPosition(const FVector& P) const
    {
        return Rotation.UnrotateVector(P - Translation) * GetSafeScaleReciprocal();
    }
    FVector InverseTransformPositionNoScale(const FVector& P) const
    {
        return Rotation.UnrotateVector(P - Translation);
    }
    FVector InverseTransformVector(const FVector& V) const
    {
        return Rotation.UnrotateVector(V) * GetSafeScaleReciprocal();
    }
    FVector InverseTransformVectorNoScale(const FVector& V) const { return Rotation.UnrotateVector(V); }
    FQuat InverseTransformRotation(const FQuat& Q) const { return Rotation.Inverse() * Q; }

    FTransform Inverse() const
    {
        const FQuat InvRotation = Rotation.Inverse();
        const FVector InvScale = GetSafeScaleReciprocal();
        return FTransform(InvRotation, InvRotation.RotateVector(-Translation) * InvScale, InvScale);
    }

    // A first, then B.
    FTransform operator*(const FTransform& B) const
    {
        return FTransform(B.Rotation * Rotation,
                          B.Rotation.RotateVector(B.Scale3D * Translation) + B.Translation,
                          Scale3D * B.Scale3D);
    }
    FTransform& operator*=(const FTransform& B) { return *this = *this * B; }

    const FQuat& GetRotation() const { return Rotation; }
    void SetRotation(const FQuat& InRotation) { Rotation = InRotation; }
    FRotator Rotator() const { return Rotation.Rotator(); }
    const FVector& GetLocation() const { return Translation; }
    void SetLocation(const FVector& InLocation) { Translation = InLocation; }
    const FVector& GetTranslation() const { return Translation; }
    void SetTranslation(const FVector& InTranslation) { Translation = InTranslation; }
    void AddToTranslation(const FVector& Delta) { Translation += Delta; }
    const FVector& GetScale3D() const { return Scale3D; }
    void SetScale3D(const FVector& InScale3D) { Scale3D = InScale3D; }

    bool Equals(const FTransform& Other, double Tolerance = 1.e-4) const
    {
        return Rotation.Equals(Other.Rotation, Tolerance) &&
               Translation.Equals(Other.Translation, Tolerance) && Scale3D.Equals(Other.Scale3D, Tolerance);
    }
    bool ContainsNaN() const
    {
        return Rotation.ContainsNaN() || Translation.ContainsNaN() || Scale3D.ContainsNaN();
    }

private:
    FVector GetSafeScaleReciprocal() const
    {
        const auto Reciprocal = [](double S) { return FMath::Abs(S) <= 1.e-8 ? 0.0 : 1.0 / S; };
        return FVector(Reciprocal(Scale3D.X), Reciprocal(Scale3D.Y), Reciprocal(Scale3D.Z));
    }

    FQuat Rotation;
    FVector Translation;
    FVector Scale3D{1.0, 1.0, 1.0};
};

inline const FTransform FTransform::Identity{};
