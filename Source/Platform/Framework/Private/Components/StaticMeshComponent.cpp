#include "Components/StaticMeshComponent.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"

IMPLEMENT_CLASS(UStaticMeshComponent, "Engine")
{
    Class.AddProperty("StaticMesh", &UStaticMeshComponent::StaticMesh);
}

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
    if (NewMesh == StaticMesh)
    {
        return false;
    }
    StaticMesh = NewMesh;
    RecreatePhysicsState();
    UpdateBounds();
    MarkRenderStateDirty();
    return true;
}

std::vector<FName> UStaticMeshComponent::GetMaterialSlotNames() const
{
    std::vector<FName> Names;
    if (IsValid(StaticMesh))
    {
        for (const FStaticMaterial& Material : StaticMesh->GetStaticMaterials())
        {
            Names.push_back(Material.MaterialSlotName);
        }
    }
    return Names;
}

UMaterialInterface* UStaticMeshComponent::GetMeshMaterial(int32 ElementIndex) const
{
    if (!IsValid(StaticMesh) || ElementIndex < 0 ||
        ElementIndex >= static_cast<int32>(StaticMesh->GetStaticMaterials().size()))
    {
        return nullptr;
    }
    return StaticMesh->GetStaticMaterials()[size_t(ElementIndex)].MaterialInterface;
}

int32 UStaticMeshComponent::GetNumMeshMaterials() const
{
    // A mesh without named slots still has the one slot its sections use.
    return IsValid(StaticMesh) ? FMath::Max(1, static_cast<int32>(StaticMesh->GetStaticMaterials().size()))
                               : 0;
}

FBoxSphereBounds UStaticMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
    if (!IsValid(StaticMesh) || !StaticMesh->GetBoundingBox().IsValid())
    {
        return Super::CalcBounds(LocalToWorld);
    }
    return FBoxSphereBounds(StaticMesh->GetBoundingBox()).TransformBy(LocalToWorld);
}

UBodySetup* UStaticMeshComponent::GetBodySetup() const
{
    return IsValid(StaticMesh) ? StaticMesh->GetBodySetup() : nullptr;
}

IMPLEMENT_STRUCT(FInstancedStaticMeshInstanceData, "Engine")
{
    Struct.AddProperty("Transform", &FInstancedStaticMeshInstanceData::Transform);
}

IMPLEMENT_CLASS(UInstancedStaticMeshComponent, "Engine")
{
    Class.AddProperty("PerInstanceSMData", &UInstancedStaticMeshComponent::PerInstanceSMData);
    Class.AddProperty("NumCustomDataFloats", &UInstancedStaticMeshComponent::NumCustomDataFloats);
    Class.AddProperty("PerInstanceSMCustomData", &UInstancedStaticMeshComponent::PerInstanceSMCustomData);
    Class.AddProperty("InstanceStartCullDistance", &UInstancedStaticMeshComponent::InstanceStartCullDistance);
    Class.AddProperty("InstanceEndCullDistance", &UInstancedStaticMeshComponent::InstanceEndCullDistance);
}

namespace
{
FVector SafeReciprocal(const FVector& V)
{
    const auto Inv = [](double S) { return FMath::Abs(S) <= 1.e-8 ? 0.0 : 1.0 / S; };
    return FVector(Inv(V.X), Inv(V.Y), Inv(V.Z));
}

FTransform WorldToComponentLocal(const FTransform& Component, const FTransform& World)
{
    return FTransform(Component.GetRotation().Inverse() * World.GetRotation(),
                      Component.InverseTransformPosition(World.GetLocation()),
                      World.GetScale3D() * SafeReciprocal(Component.GetScale3D()));
}
} // namespace

int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
    FInstancedStaticMeshInstanceData Data;
    Data.Transform =
        bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), InstanceTransform) : InstanceTransform;
    PerInstanceSMData.push_back(Data);
    PerInstanceSMCustomData.resize(PerInstanceSMData.size() * size_t(NumCustomDataFloats), 0.f);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return GetInstanceCount() - 1;
}

std::vector<int32>
UInstancedStaticMeshComponent::AddInstances(const std::vector<FTransform>& InstanceTransforms,
                                            bool bShouldReturnIndices, bool bWorldSpace)
{
    std::vector<int32> Indices;
    if (InstanceTransforms.empty())
    {
        return Indices;
    }
    PerInstanceSMData.reserve(PerInstanceSMData.size() + InstanceTransforms.size());
    for (const FTransform& Transform : InstanceTransforms)
    {
        if (bShouldReturnIndices)
        {
            Indices.push_back(GetInstanceCount());
        }
        FInstancedStaticMeshInstanceData Data;
        Data.Transform = bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), Transform) : Transform;
        PerInstanceSMData.push_back(Data);
    }
    PerInstanceSMCustomData.resize(PerInstanceSMData.size() * size_t(NumCustomDataFloats), 0.f);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return Indices;
}

void UInstancedStaticMeshComponent::SetCullDistances(int32 StartCullDistance, int32 EndCullDistance)
{
    InstanceStartCullDistance = StartCullDistance;
    InstanceEndCullDistance = EndCullDistance;
    MarkRenderStateDirty();
}

bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex,
                                                         FTransform& OutInstanceTransform,
                                                         bool bWorldSpace) const
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    const FTransform& Local = PerInstanceSMData[size_t(InstanceIndex)].Transform;
    OutInstanceTransform = bWorldSpace ? Local * GetComponentTransform() : Local;
    return true;
}

bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex,
                                                            const FTransform& NewInstanceTransform,
                                                            bool bWorldSpace)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    PerInstanceSMData[size_t(InstanceIndex)].Transform =
        bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), NewInstanceTransform)
                    : NewInstanceTransform;
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::BatchUpdateInstancesTransforms(
    int32 StartInstanceIndex, const std::vector<FTransform>& NewInstancesTransforms, bool bWorldSpace,
    bool bMarkRenderStateDirty, bool bTeleport)
{
    if (StartInstanceIndex < 0 || StartInstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    const size_t Count =
        FMath::Min(NewInstancesTransforms.size(), PerInstanceSMData.size() - size_t(StartInstanceIndex));
    for (size_t I = 0; I < Count; ++I)
    {
        PerInstanceSMData[size_t(StartInstanceIndex) + I].Transform =
            bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), NewInstancesTransforms[I])
                        : NewInstancesTransforms[I];
    }
    // Parked particles and other render-only instances have no collision; rebuilding it for them
    // every frame would be pure cost.
    if (GetCollisionEnabled() != ECollisionEnabled::NoCollision)
    {
        RecreatePhysicsState();
    }
    MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    PerInstanceSMData.erase(PerInstanceSMData.begin() + InstanceIndex);
    const auto First = PerInstanceSMCustomData.begin() + ptrdiff_t(InstanceIndex) * NumCustomDataFloats;
    PerInstanceSMCustomData.erase(First, First + NumCustomDataFloats);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
    PerInstanceSMData.clear();
    PerInstanceSMCustomData.clear();
    RecreatePhysicsState();
    MarkRenderStateDirty();
}

void UInstancedStaticMeshComponent::SetNumCustomDataFloats(int32 InNumCustomDataFloats)
{
    const int32 NewCount = FMath::Max(0, InNumCustomDataFloats);
    if (NewCount == NumCustomDataFloats)
    {
        return;
    }
    std::vector<float> NewData(PerInstanceSMData.size() * size_t(NewCount), 0.f);
    const int32 Kept = FMath::Min(NewCount, NumCustomDataFloats);
    for (size_t Instance = 0; Instance < PerInstanceSMData.size(); ++Instance)
    {
        for (int32 I = 0; I < Kept; ++I)
        {
            NewData[Instance * size_t(NewCount) + size_t(I)] =
                PerInstanceSMCustomData[Instance * size_t(NumCustomDataFloats) + size_t(I)];
        }
    }
    PerInstanceSMCustomData = std::move(NewData);
    NumCustomDataFloats = NewCount;
    MarkRenderStateDirty();
}

bool UInstancedStaticMeshComponent::SetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex,
                                                       float CustomDataValue, bool bMarkRenderStateDirty)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount() || CustomDataIndex < 0 ||
        CustomDataIndex >= NumCustomDataFloats)
    {
        return false;
    }
    PerInstanceSMCustomData[size_t(InstanceIndex) * size_t(NumCustomDataFloats) + size_t(CustomDataIndex)] =
        CustomDataValue;
    // The renderer sends the custom data with the transforms; a caller that updates the transforms
    // in the same frame need not mark twice, but an unmarked change still shows with the next mark.
    if (bMarkRenderStateDirty)
    {
        MarkRenderStateDirty();
    }
    return true;
}

float UInstancedStaticMeshComponent::GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount() || CustomDataIndex < 0 ||
        CustomDataIndex >= NumCustomDataFloats)
    {
        return 0.f;
    }
    return PerInstanceSMCustomData[size_t(InstanceIndex) * size_t(NumCustomDataFloats) +
                                   size_t(CustomDataIndex)];
}
