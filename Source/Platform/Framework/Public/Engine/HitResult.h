#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

class AActor;
class UPrimitiveComponent;
class UPhysicalMaterial;

// The result of a trace. Positions are in world centimetres.
struct FHitResult
{
    // The trace ended on a blocking hit.
    bool bBlockingHit = false;
    // The trace started inside the hit shape.
    bool bStartPenetrating = false;
    // Fraction of the way from TraceStart to TraceEnd (1 when nothing was hit).
    float Time = 1.0f;
    // Distance from TraceStart to Location.
    double Distance = 0.0;
    // For line traces Location equals ImpactPoint and Normal equals ImpactNormal.
    FVector Location;
    FVector ImpactPoint;
    FVector Normal;
    FVector ImpactNormal;
    FVector TraceStart;
    FVector TraceEnd;
    // The instance of an instanced static mesh component, else INDEX_NONE.
    int32 Item = INDEX_NONE;
    TWeakObjectPtr<UPrimitiveComponent> Component;
    TWeakObjectPtr<AActor> Actor;
    TWeakObjectPtr<UPhysicalMaterial> PhysMaterial;

    UPrimitiveComponent* GetComponent() const;
    AActor* GetActor() const;
    bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
    void Reset(float InTime = 1.0f)
    {
        *this = FHitResult();
        Time = InTime;
    }
};
