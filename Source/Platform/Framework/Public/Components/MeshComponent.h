#pragma once

// A primitive drawn from a mesh asset: material slots that can be overridden per component, shadow
// casting, the bounds the renderer culls with, and a render-state serial the renderer compares to
// see that buffers it keeps for the component (instances, bones) must be sent again.

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"
#include "Math/BoxSphereBounds.h"

#include <vector>

class UMaterialInterface;
class UMaterialInstanceDynamic;

class UMeshComponent : public UPrimitiveComponent
{
    DECLARE_CLASS(UMeshComponent, UPrimitiveComponent)

public:
    // Reflected: one entry per slot; a null entry leaves the mesh's own material in that slot.
    std::vector<UMaterialInterface*> OverrideMaterials;
    bool CastShadow = true;
    bool bCastDynamicShadow = true;
    // World-space bounds, kept up to date with the transform (UpdateBounds).
    FBoxSphereBounds Bounds;

    // The larger of the mesh's slot count and the number of overrides.
    virtual int32 GetNumMaterials() const;
    // The override of the slot, else the mesh's material; null for a slot out of range.
    virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const;
    // Overrides one slot (a negative index does nothing); the override list grows as needed.
    virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material);
    void SetMaterialByName(FName MaterialSlotName, UMaterialInterface* Material);
    // The mesh's slot names in slot order (empty for meshes without named slots).
    virtual std::vector<FName> GetMaterialSlotNames() const { return {}; }
    // The slot's index (names compared without regard to case), or INDEX_NONE.
    int32 GetMaterialIndex(FName MaterialSlotName) const;
    bool IsMaterialSlotNameValid(FName MaterialSlotName) const
    {
        return GetMaterialIndex(MaterialSlotName) != INDEX_NONE;
    }

    // Makes a dynamic instance of SourceMaterial (or of the slot's current material) and sets it on
    // the slot. Null when the slot is out of range, there is nothing to instance, or no render
    // module is linked (it provides the dynamic instances).
    UMaterialInstanceDynamic* CreateDynamicMaterialInstance(int32 ElementIndex,
                                                            UMaterialInterface* SourceMaterial = nullptr,
                                                            FName OptionalName = NAME_None);
    using FCreateDynamicMaterialFunction = UMaterialInstanceDynamic* (*)(UMeshComponent* Component,
                                                                         int32 ElementIndex,
                                                                         UMaterialInterface* Source,
                                                                         FName Name);
    // Set once by the render module at start-up.
    static void SetDynamicMaterialFactory(FCreateDynamicMaterialFunction Function);

    void SetCastShadow(bool bNewCastShadow) { CastShadow = bNewCastShadow; }

    // The bounds of the mesh placed by LocalToWorld; zero bounds at the origin of LocalToWorld when
    // the component has no mesh.
    virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const;
    void UpdateBounds() { Bounds = CalcBounds(GetComponentTransform()); }

    // Tells the renderer that per-component data (instances, pose, sections) changed.
    void MarkRenderStateDirty() { ++RenderStateSerial; }
    uint32 GetRenderStateSerial() const { return RenderStateSerial; }

protected:
    // The material the mesh asset puts in a slot, and its slot count.
    virtual UMaterialInterface* GetMeshMaterial(int32 ElementIndex) const { return nullptr; }
    virtual int32 GetNumMeshMaterials() const { return 0; }

    void OnRegister() override;
    void OnUpdateTransform(ETeleportType Teleport) override;

private:
    uint32 RenderStateSerial = 0;
};
