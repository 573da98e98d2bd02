#pragma once

#include "PhysicsEngine/ShapeElem.h"

#include <vector>

// All simple collision elements of one body.
struct FKAggregateGeom
{
    DECLARE_STRUCT(FKAggregateGeom)

    std::vector<FKSphereElem> SphereElems;
    std::vector<FKBoxElem> BoxElems;
    std::vector<FKSphylElem> SphylElems;
    std::vector<FKConvexElem> ConvexElems;
    std::vector<FKTaperedCapsuleElem> TaperedCapsuleElems;

    int32 GetElementCount() const
    {
        return static_cast<int32>(SphereElems.size() + BoxElems.size() + SphylElems.size() +
                                  ConvexElems.size() + TaperedCapsuleElems.size());
    }
    void EmptyElements()
    {
        SphereElems.clear();
        BoxElems.clear();
        SphylElems.clear();
        ConvexElems.clear();
        TaperedCapsuleElems.clear();
    }
    // Summed volume of the elements at a scale, cm^3 (tapered capsules are not counted).
    double GetVolume(const FVector& Scale) const;
    // Box of all elements in the body frame; invalid when there is none.
    FBox3f CalcAABB() const;
};
