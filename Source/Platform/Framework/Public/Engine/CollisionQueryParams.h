#pragma once

// Parameters of traces: what to ignore, which objects to look for, which responses to assume.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

#include <algorithm>
#include <vector>

class AActor;
class UPrimitiveComponent;

struct FCollisionQueryParams
{
    static const FCollisionQueryParams DefaultQueryParam;

    FCollisionQueryParams() = default;
    explicit FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex = false,
                                   const AActor* InIgnoreActor = nullptr);

    FName TraceTag;
    // Traces test the triangle meshes of static meshes instead of their simple collision.
    bool bTraceComplex = false;
    bool bReturnPhysicalMaterial = false;

    void AddIgnoredActor(const AActor* Actor);
    void AddIgnoredComponent(const UPrimitiveComponent* Component);
    // Object table indices of the ignored actors and components.
    const std::vector<int32>& GetIgnoredActors() const { return IgnoredActors; }
    const std::vector<int32>& GetIgnoredComponents() const { return IgnoredComponents; }
    bool IsIgnored(const UPrimitiveComponent* Component) const;

private:
    std::vector<int32> IgnoredActors;
    std::vector<int32> IgnoredComponents;
};

// Object-type queries: hit any query-enabled component whose object type is in the set.
struct FCollisionObjectQueryParams
{
    enum InitType
    {
        AllObjects,
        AllStaticObjects,
        AllDynamicObjects,
    };

    FCollisionObjectQueryParams() = default;
    explicit FCollisionObjectQueryParams(ECollisionChannel Channel) { AddObjectTypesToQuery(Channel); }
    explicit FCollisionObjectQueryParams(InitType Type);

    void AddObjectTypesToQuery(ECollisionChannel Channel) { ObjectTypesToQuery |= (1u << Channel); }
    void RemoveObjectTypesToQuery(ECollisionChannel Channel) { ObjectTypesToQuery &= ~(1u << Channel); }
    bool HasObjectType(ECollisionChannel Channel) const
    {
        return (ObjectTypesToQuery & (1u << Channel)) != 0;
    }
    bool IsValid() const { return ObjectTypesToQuery != 0; }

    uint32 ObjectTypesToQuery = 0;
};

// The responses the trace itself has to the object types it meets (all Block by default).
struct FCollisionResponseParams
{
    static const FCollisionResponseParams DefaultResponseParam;

    FCollisionResponseParams() = default;
    explicit FCollisionResponseParams(ECollisionResponse Default) : CollisionResponse(Default) {}

    FCollisionResponseContainer CollisionResponse;
};
