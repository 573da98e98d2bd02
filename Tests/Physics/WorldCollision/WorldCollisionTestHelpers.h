#pragma once

// Small hand-made collision worlds for the query and hierarchy tests.

#include "Physics/VQWorldCollision.h"

#include <gtest/gtest.h>

namespace VQCollisionTest
{
inline FVector3f V(float X, float Y, float Z)
{
    return FVector3f(X, Y, Z);
}

inline void ExpectNear(const FVector3f& Actual, const FVector3f& Expected, float Tolerance = 1.e-5f)
{
    EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
    EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
    EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}

// A level floor triangle at z = 0, facing up, covering x, y in [-Size, Size] below the diagonal.
inline void AddFloorTriangle(FVQWorldCollision& World, float Size = 1.f, float Friction = 0.6f, float Z = 0.f)
{
    World.AddTriangle(V(-Size, -Size, Z), V(Size, -Size, Z), V(-Size, Size, Z),
                      FVQWorldCollision::TriangleThickness, Friction);
}

// An axis-aligned static box shape.
inline void AddBox(FVQWorldCollision& World, const FVector3f& Centre, const FVector3f& HalfExtents,
                   float Friction = 0.5f)
{
    World.AddBoxShape(Centre, FQuat4f(), HalfExtents, Friction);
}

// A bare primitive with only bounds (enough for the hierarchy), centred at Centre.
inline void AddBoundsOnly(FVQWorldCollision& World, const FVector3f& Centre, float HalfSize = 0.1f)
{
    FVQConvexShape& Shape = World.ConvexShapes.emplace_back();
    Shape.Bounds = FBox3f::BuildAABB(Centre, FVector3f(HalfSize));
}
} // namespace VQCollisionTest
