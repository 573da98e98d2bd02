// Proxy bookkeeping that needs no engine: bounds at a pose, moving touched proxies along during the
// sub-steps, and removal by swapping in the last proxy.

#include "WorldCollisionTestHelpers.h"

#include <cmath>

using namespace VQCollisionTest;

TEST(ProxyState, BoundsCoverHullAndSpheresInEveryOrientation)
{
    FVQDynamicBody Body;
    EXPECT_FALSE(FVQWorldCollision::ComputeDynamicBodyBounds(Body).IsValid());
    ExpectNear(FVQWorldCollision::ComputeDynamicBodyBounds(Body).Min, V(0, 0, 0));
    ExpectNear(FVQWorldCollision::ComputeDynamicBodyBounds(Body).Max, V(0, 0, 0));

    // A box of half extents (1, 0.5, 0.5) one metre ahead of the body origin, and a sphere behind it.
    Body.Hull.push_back(FVQWorldCollision::MakeBoxShape(V(1, 0, 0), FQuat4f(), V(1.f, 0.5f, 0.5f), 0.5f,
                                                        FVQWorldCollision::EVQBoxBounds::Cube));
    Body.Spheres.push_back(FVector4f(-2, 0, 0, 0.25f));
    Body.Position = V(10, 20, 30);
    Body.Rotation = FQuat4f(V(0, 0, 1), UE_HALF_PI);
    const FBox3f Bounds = FVQWorldCollision::ComputeDynamicBodyBounds(Body);
    ASSERT_TRUE(Bounds.IsValid());
    // The hull's local bounds are the cube of half size 1 around (1, 0, 0); turned, their centre is at
    // (0, 1, 0) and the cube of half the diagonal (sqrt(3)) is taken. The sphere sits at (0, -2, 0).
    const float HalfDiagonal = std::sqrt(3.f);
    ExpectNear(Bounds.Min, V(10 - HalfDiagonal, 20 - 2.25f, 30 - HalfDiagonal), 1.e-4f);
    ExpectNear(Bounds.Max, V(10 + HalfDiagonal, 21 + HalfDiagonal, 30 + HalfDiagonal), 1.e-4f);

    // Whatever the orientation, every hull corner stays inside.
    for (int32 Step = 0; Step < 16; ++Step)
    {
        Body.Rotation = FQuat4f(V(0.3f, 0.5f, 0.8f).GetSafeNormal(), 0.4f * static_cast<float>(Step));
        const FBox3f Turned = FVQWorldCollision::ComputeDynamicBodyBounds(Body);
        for (int32 Corner = 0; Corner < 8; ++Corner)
        {
            const FVector3f Local(1 + ((Corner & 1) ? 1.f : -1.f), (Corner & 2) ? 0.5f : -0.5f,
                                  (Corner & 4) ? 0.5f : -0.5f);
            EXPECT_TRUE(
                Turned.ExpandBy(1.e-4f).IsInsideOrOn(Body.Position + Body.Rotation.RotateVector(Local)));
        }
    }
}

TEST(ProxyState, AdvanceMovesOnlyTouchedProxies)
{
    FVQWorldCollision World;
    World.DynamicBodies.resize(2);
    for (FVQDynamicBody& Body : World.DynamicBodies)
    {
        Body.Position = V(1, 2, 3);
        Body.LinearVelocity = V(2, 0, -4);
        Body.Bounds = FBox3f(V(0, 1, 2), V(2, 3, 4));
        Body.Bounds.bIsValid = false;
    }
    World.DynamicBodies[1].bTouched = true;

    World.AdvanceDynamicBodies(0.5f);
    World.AdvanceDynamicBodies(0.5f);

    const FVQDynamicBody& Untouched = World.DynamicBodies[0];
    ExpectNear(Untouched.Position, V(1, 2, 3));
    EXPECT_FALSE(Untouched.Bounds.IsValid());
    ExpectNear(Untouched.Bounds.Min, V(0, 1, 2));

    const FVQDynamicBody& Touched = World.DynamicBodies[1];
    ExpectNear(Touched.Position, V(3, 2, -1));
    EXPECT_TRUE(Touched.Bounds.IsValid());
    ExpectNear(Touched.Bounds.Min, V(2, 1, -2));
    ExpectNear(Touched.Bounds.Max, V(4, 3, 0));
    // The rotation is not integrated.
    EXPECT_TRUE(Touched.Rotation.IsIdentity());
}

TEST(ProxyState, RemovalMovesTheLastProxyIntoTheGap)
{
    FVQWorldCollision World;
    World.DynamicBodies.resize(3);
    for (int32 Index = 0; Index < 3; ++Index)
    {
        World.DynamicBodies[Index].Mass = static_cast<float>(Index + 1);
    }
    World.RemoveDynamicBody(0);
    ASSERT_EQ(World.DynamicBodies.size(), 2u);
    EXPECT_EQ(World.DynamicBodies[0].Mass, 3.f);
    EXPECT_EQ(World.DynamicBodies[1].Mass, 2.f);
    World.RemoveDynamicBody(1);
    ASSERT_EQ(World.DynamicBodies.size(), 1u);
    EXPECT_EQ(World.DynamicBodies[0].Mass, 3.f);
    World.RemoveDynamicBody(5);
    World.RemoveDynamicBody(-1);
    EXPECT_EQ(World.DynamicBodies.size(), 1u);
}
