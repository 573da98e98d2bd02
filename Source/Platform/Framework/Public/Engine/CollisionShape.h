#pragma once

// The shape of an overlap query. Only boxes are asked for so far.

#include "CoreMinimal.h"

struct FCollisionShape
{
    enum class EShape : uint8
    {
        Box,
    };

    EShape ShapeType = EShape::Box;
    // Half extents in cm.
    FVector HalfExtent = FVector(0.0);

    static FCollisionShape MakeBox(const FVector& HalfExtent)
    {
        FCollisionShape Shape;
        Shape.HalfExtent = HalfExtent;
        return Shape;
    }
};
