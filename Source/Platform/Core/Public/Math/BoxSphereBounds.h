#pragma once

// Bounds as a box (origin and half extent) together with a bounding sphere about the same origin,
// the form in which components report how much space they take up.

#include "Math/Box.h"
#include "Math/Transform.h"
#include "Math/Vector.h"

struct FBoxSphereBounds
{
    FVector Origin;
    FVector BoxExtent;
    double SphereRadius = 0.0;

    constexpr FBoxSphereBounds() = default;
    constexpr FBoxSphereBounds(const FVector& InOrigin, const FVector& InBoxExtent, double InSphereRadius)
        : Origin(InOrigin), BoxExtent(InBoxExtent), SphereRadius(InSphereRadius)
    {
    }
    // The sphere is the box's circumscribed sphere; an invalid box gives zero bounds.
    explicit FBoxSphereBounds(const FBox3f& Box)
    {
        if (Box.IsValid())
        {
            Origin = FVector(Box.Min + Box.Max) * 0.5;
            BoxExtent = FVector(Box.Max - Box.Min) * 0.5;
            SphereRadius = BoxExtent.Size();
        }
    }

    FBox3f GetBox() const { return FBox3f(FVector3f(Origin - BoxExtent), FVector3f(Origin + BoxExtent)); }

    // The bounds of the transformed box (all eight corners) and the sphere scaled by the largest
    // scale component.
    FBoxSphereBounds TransformBy(const FTransform& M) const
    {
        FVector Min(0.0), Max(0.0);
        for (int32 Corner = 0; Corner < 8; ++Corner)
        {
            const FVector Local(Origin.X + ((Corner & 1) ? BoxExtent.X : -BoxExtent.X),
                                Origin.Y + ((Corner & 2) ? BoxExtent.Y : -BoxExtent.Y),
                                Origin.Z + ((Corner & 4) ? BoxExtent.Z : -BoxExtent.Z));
            const FVector World = M.TransformPosition(Local);
            Min = Corner == 0 ? World : Min.ComponentMin(World);
            Max = Corner == 0 ? World : Max.ComponentMax(World);
        }
        return FBoxSphereBounds((Min + Max) * 0.5, (Max - Min) * 0.5,
                                SphereRadius * M.GetScale3D().GetAbsMax());
    }
};
