#pragma once

// How the body mesh's own space relates to the car's: for car axis j,
//   car_j = Sign[j] * Scale * mesh[Map[j]] + Offset[j]
// (car space is the actor's local space in centimetres). The fit finds the axis map, signs, uniform
// scale and offset that put the mesh's bones best onto their nodes; the visual sync and the damage
// grid use the inverse every frame.

#include "CoreMinimal.h"

#include <array>
#include <span>

struct FVQMeshFit
{
    std::array<int32, 3> Map = {0, 1, 2};
    std::array<double, 3> Sign = {1.0, 1.0, 1.0};
    double Scale = 1.0;
    FVector Offset = FVector(0.0);

    bool IsIdentityMap() const
    {
        return Map[0] == 0 && Map[1] == 1 && Map[2] == 2 && Sign[0] > 0.0 && Sign[1] > 0.0 && Sign[2] > 0.0;
    }
    // Mirrors the mesh (an odd number of negative signs, or an odd permutation).
    bool IsMirrored() const;

    FVector MeshToCar(const FVector& Mesh) const
    {
        FVector Car;
        for (int32 J = 0; J < 3; ++J)
        {
            Car[J] = Sign[J] * Scale * Mesh[Map[J]] + Offset[J];
        }
        return Car;
    }
    FVector CarToMesh(const FVector& Car) const
    {
        FVector Mesh;
        for (int32 J = 0; J < 3; ++J)
        {
            Mesh[Map[J]] = (Car[J] - Offset[J]) * Sign[J] / Scale;
        }
        return Mesh;
    }
    // The car-space direction of mesh axis K (a signed car unit axis, without scale).
    FVector MeshAxisInCar(int32 K) const
    {
        FVector Axis(0.0);
        for (int32 J = 0; J < 3; ++J)
        {
            if (Map[J] == K)
            {
                Axis[J] = Sign[J];
            }
        }
        return Axis;
    }
    // A car-space rotation carried into mesh space (the same turn seen through the axis map).
    FQuat CarRotationToMesh(const FQuat& CarRotation) const;
    // The transform that draws the mesh in car space: a proper rotation, the uniform scale (one axis
    // negated for a mirror) and the offset.
    FTransform ToTransform() const;
};

// The best fit of Mesh points (mesh units) onto Car points (cm), pairwise; Mesh and Car have the same
// length. The 6 axis maps and 8 sign patterns are tried in a fixed order and the first with the
// smallest worst-pair distance wins; the identity stays when no candidate is usable.
FVQMeshFit FitMeshToCar(std::span<const FVector> Mesh, std::span<const FVector> Car);
