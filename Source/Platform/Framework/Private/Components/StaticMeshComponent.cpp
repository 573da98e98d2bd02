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
    return true;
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
    RecreatePhysicsState();
    return GetInstanceCount() - 1;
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
    return true;
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    PerInstanceSMData.erase(PerInstanceSMData.begin() + InstanceIndex);
    RecreatePhysicsState();
    return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
    PerInstanceSMData.clear();
    RecreatePhysicsState();
}
