/*
 * Builds one instanced mesh component from a description and a list of transforms. Name, mesh,
 * materials, collision and culling are set first, then the component is registered and filled with
 * instances, and the custom floats go in last.
 */
#include "VQInstancedScenery.h"

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "GameFramework/Actor.h"

UHierarchicalInstancedStaticMeshComponent* VQAddInstancedScenery(AActor& Owner,
                                                                 const FVQInstancedScenery& Kind,
                                                                 const std::vector<FTransform>& Transforms,
                                                                 const std::vector<float>& CustomData)
{
    auto* Component = NewObject<UHierarchicalInstancedStaticMeshComponent>(&Owner, Kind.Name);
    Component->AttachToComponent(Owner.GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
    Component->SetMobility(EComponentMobility::Static);
    Component->SetStaticMesh(Kind.Mesh);
    for (size_t Slot = 0; Slot < Kind.Materials.size(); ++Slot)
    {
        if (Kind.Materials[Slot])
        {
            Component->SetMaterial(int32(Slot), Kind.Materials[Slot]);
        }
    }
    Component->SetCollisionProfileName(Kind.bCollide ? "BlockAll" : "NoCollision");
    Component->SetCastShadow(Kind.bShadow);
    if (Kind.CullDistance > 0)
    {
        Component->SetCullDistances(0, Kind.CullDistance);
    }
    if (Kind.NumCustomData > 0)
    {
        // The float count has to be known before the instances are added, so that each gets its
        // share of the custom data.
        Component->SetNumCustomDataFloats(Kind.NumCustomData);
    }
    Owner.AddInstanceComponent(Component);
    Component->RegisterComponent();
    Component->AddInstances(Transforms, false, true);
    if (Kind.NumCustomData > 0 && size_t(Kind.NumCustomData) * Transforms.size() == CustomData.size())
    {
        // The whole array is replaced at once, past the per-value setter, so the render state must
        // be marked dirty by hand.
        Component->PerInstanceSMCustomData = CustomData;
        Component->MarkRenderStateDirty();
    }
    return Component;
}
