#pragma once

// The one way the city builders turn a batch of instances into scenery: a hierarchical instanced mesh
// component of the actor, attached to its root, with its mesh, materials, collision, shadow, cull
// distance and per-instance floats, registered and listed among the actor's instance components.

#include "CoreMinimal.h"

#include <vector>

class AActor;
class UHierarchicalInstancedStaticMeshComponent;
class UMaterialInterface;
class UStaticMesh;

struct FVQInstancedScenery
{
    FName Name;
    UStaticMesh* Mesh = nullptr;
    // Slot by slot; a null entry keeps the slot's own material.
    std::vector<UMaterialInterface*> Materials;
    bool bCollide = true;
    bool bShadow = true;
    // cm; 0 never culls.
    int32 CullDistance = 0;
    int32 NumCustomData = 0;
};

// World-space transforms; the floats are given to the instances only when there are NumCustomData
// for every instance (otherwise they keep zeros).
UHierarchicalInstancedStaticMeshComponent* VQAddInstancedScenery(AActor& Owner,
                                                                 const FVQInstancedScenery& Kind,
                                                                 const std::vector<FTransform>& Transforms,
                                                                 const std::vector<float>& CustomData);
