// The per-frame coupling of the proxies with the engine's rigid bodies: engine -> proxies before the
// cars step, proxies moved along during the sub-steps, proxies -> engine afterwards for the bodies a
// car has pushed.

#include "Physics/VQWorldCollision.h"

#include "Math/MathUtility.h"

#include <utility>

FBox3f FVQWorldCollision::ComputeDynamicBodyBounds(const FVQDynamicBody& Body)
{
    FBox3f Bounds;
    for (const FVQConvexShape& Shape : Body.Hull)
    {
        if (!Shape.Bounds.IsValid())
        {
            continue;
        }
        // A cube of half the local diagonal holds the shape in every orientation.
        const FVector3f Centre = Body.Position + Body.Rotation.RotateVector(Shape.Bounds.GetCenter());
        const float HalfDiagonal = 0.5f * Shape.Bounds.GetSize().Size();
        Bounds += FBox3f::BuildAABB(Centre, FVector3f(HalfDiagonal));
    }
    for (const FVector4f& Sphere : Body.Spheres)
    {
        const FVector3f Centre =
            Body.Position + Body.Rotation.RotateVector(FVector3f(Sphere.X, Sphere.Y, Sphere.Z));
        Bounds += FBox3f::BuildAABB(Centre, FVector3f(Sphere.W));
    }
    return Bounds;
}

void FVQWorldCollision::RemoveDynamicBody(int32 Index)
{
    if (Index < 0 || Index >= static_cast<int32>(DynamicBodies.size()))
    {
        return;
    }
    if (Index != static_cast<int32>(DynamicBodies.size()) - 1)
    {
        DynamicBodies[Index] = std::move(DynamicBodies.back());
    }
    DynamicBodies.pop_back();
}

void FVQWorldCollision::AdvanceDynamicBodies(float DeltaSeconds)
{
    for (FVQDynamicBody& Body : DynamicBodies)
    {
        if (!Body.bTouched)
        {
            continue;
        }
        const FVector3f Step = Body.LinearVelocity * DeltaSeconds;
        Body.Position += Step;
        Body.Bounds.Min += Step;
        Body.Bounds.Max += Step;
        Body.Bounds.bIsValid = true;
    }
}
