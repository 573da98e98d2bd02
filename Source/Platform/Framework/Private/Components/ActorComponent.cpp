/*
 * Runs a component's life from construction to garbage. The constructor finds the owning actor,
 * registration ties the component to a world and creates its physics state, and BeginPlay starts
 * its tick. UnregisterComponent undoes the world part, and DestroyComponent ends play, unregisters
 * and leaves the owner, in that order.
 */
#include "Components/ActorComponent.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Misc/StringUtil.h"
#include "UObject/Casts.h"

#include <algorithm>

IMPLEMENT_CLASS(UActorComponent, "Engine")
{
    Class.SetConfigName("Engine");
    Class.AddProperty("ComponentTags", &UActorComponent::ComponentTags);
}

UActorComponent::UActorComponent()
{
    PrimaryComponentTick.Target = this;
    // The nearest actor up the outer chain becomes the owner, so a component nested in another
    // component still finds its actor.
    for (UObject* It = GetOuter(); It; It = It->GetOuter())
    {
        if (AActor* Actor = Cast<AActor>(It))
        {
            Owner = Actor;
            Actor->AddOwnedComponent(this);
            break;
        }
    }
}

UWorld* UActorComponent::GetWorld() const
{
    if (RegisteredWorld)
    {
        return RegisteredWorld;
    }
    return Owner ? Owner->GetWorld() : UObject::GetWorld();
}

void UActorComponent::RegisterComponent()
{
    if (bRegistered || bBeingDestroyed || IsGarbage() ||
        HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject))
    {
        return;
    }
    UWorld* World = Owner ? Owner->GetWorld() : UObject::GetWorld();
    if (!World)
    {
        return;
    }
    // Set before the hooks, which may call GetWorld or test bRegistered; BeginPlay below needs
    // both to register the tick.
    RegisteredWorld = World;
    bRegistered = true;
    OnRegister();
    CreatePhysicsState();
    // Catches up a component added to an actor already in play.
    if (Owner && Owner->HasActorBegunPlay() && !bHasBegunPlay)
    {
        BeginPlay();
    }
}

void UActorComponent::UnregisterComponent()
{
    if (!bRegistered)
    {
        return;
    }
    // RegisteredWorld is cleared last, so the physics and OnUnregister hooks still get their world
    // from GetWorld.
    PrimaryComponentTick.UnRegisterTickFunction();
    DestroyPhysicsState();
    OnUnregister();
    bRegistered = false;
    RegisteredWorld = nullptr;
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
    if (bBeingDestroyed)
    {
        return;
    }
    // Set first: a nested call from EndPlay or OnUnregister returns at the guard, and
    // RegisterComponent refuses from now on.
    bBeingDestroyed = true;
    if (bHasBegunPlay)
    {
        EndPlay(EEndPlayReason::Destroyed);
    }
    UnregisterComponent();
    if (Owner)
    {
        Owner->RemoveOwnedComponent(this);
    }
    MarkAsGarbage();
}

void UActorComponent::BeginPlay()
{
    bHasBegunPlay = true;
    if (bRegistered && !HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject))
    {
        PrimaryComponentTick.RegisterTickFunction(GetWorld());
    }
}

void UActorComponent::EndPlay(EEndPlayReason::Type Reason)
{
    bHasBegunPlay = false;
    PrimaryComponentTick.UnRegisterTickFunction();
}

void UActorComponent::TickComponent(float DeltaTime, ELevelTick TickType,
                                    FActorComponentTickFunction* ThisTickFunction)
{
}

bool UActorComponent::ComponentHasTag(FName Tag) const
{
    // None never matches, even when the list holds it.
    return !Tag.IsNone() && std::find(ComponentTags.begin(), ComponentTags.end(), Tag) != ComponentTags.end();
}

void UActorComponent::RecreatePhysicsState()
{
    if (bRegistered)
    {
        DestroyPhysicsState();
        CreatePhysicsState();
    }
}

void UActorComponent::OnRegister() {}

void UActorComponent::OnUnregister() {}

void UActorComponent::BeginDestroy()
{
    bBeingDestroyed = true;
    UnregisterComponent();
}
