#pragma once

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"

class UStaticMesh;

class UStaticMeshComponent : public UMeshComponent
{
    DECLARE_CLASS(UStaticMeshComponent, UMeshComponent)

public:
    UStaticMesh* GetStaticMesh() const { return StaticMesh; }
    // Rebuilds the physics body when the mesh changes. False when NewMesh is already set.
    virtual bool SetStaticMesh(UStaticMesh* NewMesh);
    // The mesh's body setup, or null without a mesh.
    UBodySetup* GetBodySetup() const override;
    // The mesh's box placed by LocalToWorld.
    FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
    std::vector<FName> GetMaterialSlotNames() const override;

    // Reflected as "StaticMesh" (an asset path in level files).
    UStaticMesh* StaticMesh = nullptr;

protected:
    UMaterialInterface* GetMeshMaterial(int32 ElementIndex) const override;
    int32 GetNumMeshMaterials() const override;
};
