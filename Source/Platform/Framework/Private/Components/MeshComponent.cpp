/*
 * Resolves which material each element of a mesh uses. Overrides set on the component win over the
 * mesh's own materials, which are asked for through GetMeshMaterial. Dynamic instances are made by
 * a factory function installed through SetDynamicMaterialFactory and shared by all mesh
 * components. Bounds are refreshed on registration and on transform updates.
 */
#include "Components/MeshComponent.h"

#include "Materials/MaterialInterface.h"

namespace
{
UMeshComponent::FCreateDynamicMaterialFunction GDynamicMaterialFactory = nullptr;
}

IMPLEMENT_CLASS(UMeshComponent, "Engine")
{
    Class.AddProperty("OverrideMaterials", &UMeshComponent::OverrideMaterials);
    Class.AddProperty("CastShadow", &UMeshComponent::CastShadow);
}

int32 UMeshComponent::GetNumMaterials() const
{
    // Overrides may outnumber the mesh's materials: 2 in the mesh and 4 overrides give 4.
    return FMath::Max(GetNumMeshMaterials(), static_cast<int32>(OverrideMaterials.size()));
}

UMaterialInterface* UMeshComponent::GetMaterial(int32 ElementIndex) const
{
    if (ElementIndex < 0)
    {
        return nullptr;
    }
    // A null or garbage override counts as none, so the element falls back to the mesh's material.
    if (ElementIndex < static_cast<int32>(OverrideMaterials.size()) &&
        IsValid(OverrideMaterials[size_t(ElementIndex)]))
    {
        return OverrideMaterials[size_t(ElementIndex)];
    }
    UMaterialInterface* MeshMaterial = GetMeshMaterial(ElementIndex);
    return IsValid(MeshMaterial) ? MeshMaterial : nullptr;
}

void UMeshComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
    if (ElementIndex < 0)
    {
        return;
    }
    if (ElementIndex >= static_cast<int32>(OverrideMaterials.size()))
    {
        // The gap is filled with nulls: setting element 3 on an empty list makes four entries, and
        // 0 to 2 still resolve to the mesh's materials.
        OverrideMaterials.resize(size_t(ElementIndex) + 1, nullptr);
    }
    OverrideMaterials[size_t(ElementIndex)] = Material;
    MarkRenderStateDirty();
}

void UMeshComponent::SetMaterialByName(FName MaterialSlotName, UMaterialInterface* Material)
{
    // An unknown name yields INDEX_NONE, a negative index that SetMaterial ignores.
    SetMaterial(GetMaterialIndex(MaterialSlotName), Material);
}

int32 UMeshComponent::GetMaterialIndex(FName MaterialSlotName) const
{
    if (MaterialSlotName.IsNone())
    {
        return INDEX_NONE;
    }
    const std::vector<FName> Names = GetMaterialSlotNames();
    for (size_t I = 0; I < Names.size(); ++I)
    {
        if (Names[I] == MaterialSlotName)
        {
            return static_cast<int32>(I);
        }
    }
    return INDEX_NONE;
}

UMaterialInstanceDynamic* UMeshComponent::CreateDynamicMaterialInstance(int32 ElementIndex,
                                                                        UMaterialInterface* SourceMaterial,
                                                                        FName OptionalName)
{
    // The factory is null until SetDynamicMaterialFactory has been called, so callers must be
    // ready for a null result.
    if (!GDynamicMaterialFactory || ElementIndex < 0 || ElementIndex >= GetNumMaterials())
    {
        return nullptr;
    }
    return GDynamicMaterialFactory(this, ElementIndex, SourceMaterial, OptionalName);
}

void UMeshComponent::SetDynamicMaterialFactory(FCreateDynamicMaterialFunction Function)
{
    GDynamicMaterialFactory = Function;
}

FBoxSphereBounds UMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
    return FBoxSphereBounds(LocalToWorld.GetLocation(), FVector(0.0), 0.0);
}

void UMeshComponent::OnRegister()
{
    Super::OnRegister();
    UpdateBounds();
}

void UMeshComponent::OnUpdateTransform(ETeleportType Teleport)
{
    Super::OnUpdateTransform(Teleport);
    UpdateBounds();
}
