#pragma once

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"

class UStaticMesh;

class UStaticMeshComponent : public UPrimitiveComponent
{
    DECLARE_CLASS(UStaticMeshComponent, UPrimitiveComponent)

public:
    UStaticMesh* GetStaticMesh() const { return StaticMesh; }
    // Rebuilds the physics body when the mesh changes. False when NewMesh is already set.
    virtual bool SetStaticMesh(UStaticMesh* NewMesh);
    // The mesh's body setup, or null without a mesh.
    UBodySetup* GetBodySetup() const override;

    // Reflected as "StaticMesh" (an asset path in level files).
    UStaticMesh* StaticMesh = nullptr;
};
