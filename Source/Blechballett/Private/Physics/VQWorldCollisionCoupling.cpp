// The per-frame coupling of the proxies with the engine's rigid bodies: engine -> proxies before the
// cars step, proxies moved along during the sub-steps, proxies -> engine afterwards for the bodies a
// car has pushed.

#include "Physics/VQWorldCollision.h"

#include "Components/PrimitiveComponent.h"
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

void FVQWorldCollision::RefreshDynamicBodies()
{
    // Backwards, so that the proxy moved into a removed one's place has been refreshed already.
    for (int32 Index = static_cast<int32>(DynamicBodies.size()) - 1; Index >= 0; --Index)
    {
        FVQDynamicBody& Body = DynamicBodies[Index];
        const UPrimitiveComponent* Component = Body.Component.Get();
        if (!Component)
        {
            RemoveDynamicBody(Index);
            continue;
        }
        Body.Position = FVector3f(Component->GetComponentLocation() * 0.01);
        Body.Rotation = FQuat4f(Component->GetComponentQuat());
        Body.LinearVelocity = FVector3f(Component->GetPhysicsLinearVelocity() * 0.01);
        Body.AngularVelocity = FVector3f(Component->GetPhysicsAngularVelocityInRadians());
        Body.AngularImpulse = FVector3f(0.f);
        Body.bTouched = false;
        Body.Bounds = ComputeDynamicBodyBounds(Body);
    }
}

void FVQWorldCollision::ApplyBodyResults()
{
    // Below this the cars' angular impulse is noise and the body is left to spin as the engine says.
    constexpr float MinAngularImpulse = 1.e-4f;
    for (const FVQDynamicBody& Body : DynamicBodies)
    {
        if (!Body.bTouched)
        {
            continue;
        }
        UPrimitiveComponent* Component = Body.Component.Get();
        if (!Component)
        {
            continue;
        }
        Component->SetPhysicsLinearVelocity(FVector(Body.LinearVelocity) * 100.0);
        Component->SetWorldLocation(FVector(Body.Position) * 100.0, false, nullptr, ETeleportType::None);
        if (Body.AngularImpulse.GetAbsMax() > MinAngularImpulse)
        {
            // kg m^2/s to kg cm^2/s.
            Component->AddAngularImpulseInRadians(FVector(Body.AngularImpulse) * 10000.0);
        }
        Component->WakeAllRigidBodies();
    }
}
