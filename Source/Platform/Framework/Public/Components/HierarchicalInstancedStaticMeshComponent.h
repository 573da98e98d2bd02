#pragma once

// Instances kept in a hierarchy for culling large counts. Our renderer draws every instanced mesh
// the same way, so this is the instanced mesh under the name the game's city code asks for, with its
// per-instance custom data and batched updates.

#include "Components/InstancedStaticMeshComponent.h"

class UHierarchicalInstancedStaticMeshComponent : public UInstancedStaticMeshComponent
{
    DECLARE_CLASS(UHierarchicalInstancedStaticMeshComponent, UInstancedStaticMeshComponent)
};
