/*
 * Draws the vehicle mesh without collision and derives its world bounds from LocalBounds.
 */
#include "VQVehicleMeshComponent.h"

IMPLEMENT_CLASS(UVQVehicleMeshComponent, "Blechballett") {}

UVQVehicleMeshComponent::UVQVehicleMeshComponent()
{
    SetCollisionEnabled(ECollisionEnabled::NoCollision);
    CastShadow = true;
    bCastDynamicShadow = true;
    bComponentUseFixedSkelBounds = false;
}

FBoxSphereBounds UVQVehicleMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
    if (!LocalBounds.bIsValid)
    {
        // Until LocalBounds is valid, the bounds are a point at the component's location.
        return FBoxSphereBounds(LocalToWorld.GetLocation(), FVector(0.0), 0.0);
    }
    const FVector Extent = (LocalBounds.Max - LocalBounds.Min) * 0.5;
    // The sphere radius is the half-diagonal, so it encloses the whole box.
    return FBoxSphereBounds((LocalBounds.Min + LocalBounds.Max) * 0.5, Extent, Extent.Size())
        .TransformBy(LocalToWorld);
}
