/*
 * Resolves the hit's stored component and actor references to plain pointers.
 */
#include "Engine/HitResult.h"

#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

UPrimitiveComponent* FHitResult::GetComponent() const
{
    return Component.Get();
}

AActor* FHitResult::GetActor() const
{
    return Actor.Get();
}
