/*
 * Implements the actor: an object that owns components, takes its place in the world from a root
 * component and has a begin, tick and end of play. The world registers its components, then
 * dispatches BeginPlay, which also registers the tick function; Destroy undoes this in reverse and
 * takes the actor off the world's list. Loops that call into components walk a copy of the list,
 * since such a call may add or remove entries. The begun and being-destroyed flags are set before
 * the calls they guard, which keeps re-entrant calls from repeating the work.
 */
#include "GameFramework/Actor.h"

#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerStart.h"

#include <algorithm>

IMPLEMENT_CLASS(AActor, "Engine")
{
    // Game classes use the config file their engine base names.
    Class.SetConfigName("Engine");
    Class.AddProperty("Tags", &AActor::Tags);
    Class.AddProperty("bHidden", &AActor::bHidden);
}

IMPLEMENT_CLASS(APawn, "Engine")
{
    Class.SetConfigName("Game");
}

IMPLEMENT_CLASS(APlayerStart, "Engine")
{
    Class.AddProperty("PlayerStartTag", &APlayerStart::PlayerStartTag);
}

IMPLEMENT_CLASS(AStaticMeshActor, "Engine") {}

AActor::AActor()
{
    PrimaryActorTick.Target = this;
}

APlayerStart::APlayerStart()
{
    SetRootComponent(CreateDefaultSubobject<USceneComponent>("SceneComponent"));
}

AStaticMeshActor::AStaticMeshActor()
{
    StaticMeshComponent = CreateDefaultSubobject<UStaticMeshComponent>("StaticMeshComponent0");
    SetRootComponent(StaticMeshComponent);
}

bool AActor::ActorHasTag(FName Tag) const
{
    // The None name never matches, even if Tags contains it.
    return !Tag.IsNone() && std::find(Tags.begin(), Tags.end(), Tag) != Tags.end();
}

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
    // A root must belong to this actor, or it is refused and the old root stays. Null is accepted
    // and leaves the actor without a root.
    if (NewRootComponent && NewRootComponent->GetOwner() != this)
    {
        return false;
    }
    RootComponent = NewRootComponent;
    return true;
}

UActorComponent* AActor::FindComponentByClass(const UClass* ComponentClass) const
{
    // Components are searched in the order they were added, and the first match wins.
    for (UActorComponent* Component : OwnedComponents)
    {
        if (Component && Component->IsA(ComponentClass))
        {
            return Component;
        }
    }
    return nullptr;
}

UActorComponent* AActor::FindComponentByName(FName ComponentName) const
{
    for (UActorComponent* Component : OwnedComponents)
    {
        if (Component && Component->GetFName() == ComponentName)
        {
            return Component;
        }
    }
    return nullptr;
}

// Without a root the actor reports the identity transform. The getters below follow suit, with a
// scale of one and the X, Y and Z axes as forward, right and up.
FTransform AActor::GetActorTransform() const
{
    return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity;
}

FVector AActor::GetActorLocation() const
{
    return RootComponent ? RootComponent->GetComponentLocation() : FVector();
}

FRotator AActor::GetActorRotation() const
{
    return RootComponent ? RootComponent->GetComponentRotation() : FRotator();
}

FQuat AActor::GetActorQuat() const
{
    return RootComponent ? RootComponent->GetComponentQuat() : FQuat::Identity;
}

FVector AActor::GetActorScale3D() const
{
    return RootComponent ? RootComponent->GetComponentScale() : FVector(1.0);
}

FVector AActor::GetActorForwardVector() const
{
    return RootComponent ? RootComponent->GetForwardVector() : FVector(1.0, 0.0, 0.0);
}

FVector AActor::GetActorRightVector() const
{
    return RootComponent ? RootComponent->GetRightVector() : FVector(0.0, 1.0, 0.0);
}

FVector AActor::GetActorUpVector() const
{
    return RootComponent ? RootComponent->GetUpVector() : FVector(0.0, 0.0, 1.0);
}

// The result says only that there was a root to move. A sweep that stops short still returns true,
// so callers who care must pass OutSweepHitResult. The setters below that return bool work the
// same way.
bool AActor::SetActorLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult,
                              ETeleportType Teleport)
{
    if (!RootComponent)
    {
        return false;
    }
    RootComponent->SetWorldLocation(NewLocation, bSweep, OutSweepHitResult, Teleport);
    return true;
}

bool AActor::SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport)
{
    if (!RootComponent)
    {
        return false;
    }
    RootComponent->SetWorldRotation(NewRotation, false, nullptr, Teleport);
    return true;
}

bool AActor::SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool bSweep,
                                         FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    if (!RootComponent)
    {
        return false;
    }
    RootComponent->SetWorldLocationAndRotation(NewLocation, NewRotation.Quaternion(), bSweep,
                                               OutSweepHitResult, Teleport);
    return true;
}

bool AActor::SetActorTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult,
                               ETeleportType Teleport)
{
    if (!RootComponent)
    {
        return false;
    }
    RootComponent->SetWorldTransform(NewTransform, bSweep, OutSweepHitResult, Teleport);
    return true;
}

void AActor::SetActorScale3D(const FVector& NewScale)
{
    if (RootComponent)
    {
        RootComponent->SetWorldScale3D(NewScale);
    }
}

UWorld* AActor::GetWorld() const
{
    return UObject::GetWorld();
}

bool AActor::Destroy()
{
    // A second call returns false, including one made from EndPlay during the first, because the
    // flag below is already up by then.
    if (bActorIsBeingDestroyed || IsGarbage())
    {
        return false;
    }
    bActorIsBeingDestroyed = true;
    // Play ends while the components, root and world link are still in place, so EndPlay overrides
    // can use them. An actor that never began play gets no EndPlay.
    if (bActorHasBegunPlay)
    {
        EndPlay(EEndPlayReason::Destroyed);
    }
    PrimaryActorTick.UnRegisterTickFunction();
    // Children first, so no component outlives its parent's registration.
    const std::vector<UActorComponent*> Components = OwnedComponents;
    // In reverse order of adding, on a copy that stays intact if a component leaves through
    // RemoveOwnedComponent meanwhile.
    for (auto It = Components.rbegin(); It != Components.rend(); ++It)
    {
        (*It)->DestroyComponent();
    }
    RootComponent = nullptr;
    if (UWorld* World = GetWorld())
    {
        World->RemoveActor(this);
    }
    // Marked last, so the actor does not yet count as garbage while it is being taken apart.
    MarkAsGarbage();
    return true;
}

void AActor::DispatchBeginPlay()
{
    // Both the world's start of play and FinishSpawningActor may reach an actor; this lets only
    // the first dispatch through. EndPlay clears the begun flag, so an actor that is not being
    // destroyed can begin again later.
    if (bActorHasBegunPlay || bActorIsBeingDestroyed)
    {
        return;
    }
    bActorHasBegunPlay = true;
    // Class defaults and archetypes are templates, so they get no tick registration.
    if (!HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject))
    {
        PrimaryActorTick.RegisterTickFunction(GetWorld());
    }
    BeginPlay();
}

void AActor::BeginPlay()
{
    const std::vector<UActorComponent*> Components = OwnedComponents;
    for (UActorComponent* Component : Components)
    {
        // Unregistered components are left out, which is why RegisterAllComponents has to run
        // before play begins. One that has already begun is not started twice.
        if (Component->IsRegistered() && !Component->HasBegunPlay())
        {
            Component->BeginPlay();
        }
    }
}

void AActor::EndPlay(EEndPlayReason::Type Reason)
{
    // Cleared before the components end play, so a Destroy called from one of them does not run
    // EndPlay again.
    bActorHasBegunPlay = false;
    PrimaryActorTick.UnRegisterTickFunction();
    const std::vector<UActorComponent*> Components = OwnedComponents;
    for (UActorComponent* Component : Components)
    {
        if (Component->HasBegunPlay())
        {
            Component->EndPlay(Reason);
        }
    }
}

void AActor::RegisterAllComponents()
{
    // The root goes first with an up-to-date world transform, so components attached to it
    // register against a current parent. The loop below can meet the root again, so
    // RegisterComponent must cope with a repeated call.
    if (RootComponent)
    {
        RootComponent->UpdateComponentToWorld();
        RootComponent->RegisterComponent();
    }
    const std::vector<UActorComponent*> Components = OwnedComponents;
    for (UActorComponent* Component : Components)
    {
        Component->RegisterComponent();
    }
}

void AActor::UnregisterAllComponents()
{
    const std::vector<UActorComponent*> Components = OwnedComponents;
    // Reverse of the registration order, so later components go before the ones they may build on.
    for (auto It = Components.rbegin(); It != Components.rend(); ++It)
    {
        (*It)->UnregisterComponent();
    }
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
    // Null and components already listed are ignored, so each one appears once and the loops above
    // visit it once.
    if (Component &&
        std::find(OwnedComponents.begin(), OwnedComponents.end(), Component) == OwnedComponents.end())
    {
        OwnedComponents.push_back(Component);
    }
}

void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
    OwnedComponents.erase(std::remove(OwnedComponents.begin(), OwnedComponents.end(), Component),
                          OwnedComponents.end());
    // InstanceComponents holds the same pointers, so leaving a component there would keep a stale
    // entry after it is gone.
    RemoveInstanceComponent(Component);
}

void AActor::AddInstanceComponent(UActorComponent* Component)
{
    if (Component && std::find(InstanceComponents.begin(), InstanceComponents.end(), Component) ==
                         InstanceComponents.end())
    {
        InstanceComponents.push_back(Component);
    }
}

void AActor::RemoveInstanceComponent(UActorComponent* Component)
{
    InstanceComponents.erase(std::remove(InstanceComponents.begin(), InstanceComponents.end(), Component),
                             InstanceComponents.end());
}

void AActor::ClearInstanceComponents(bool bDestroyComponents)
{
    std::vector<UActorComponent*> Components;
    // The list is emptied before anything is destroyed, so a call to RemoveInstanceComponent
    // during destruction cannot disturb the loop. Without bDestroyComponents the components are
    // only taken off this list and remain owned.
    Components.swap(InstanceComponents);
    if (bDestroyComponents)
    {
        for (UActorComponent* Component : Components)
        {
            if (IsValid(Component))
            {
                Component->DestroyComponent();
            }
        }
    }
}

void AActor::Tick(float DeltaSeconds) {}

void AActor::TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction)
{
    // Another actor's tick may have started destroying this one earlier in the frame.
    if (!bActorIsBeingDestroyed)
    {
        Tick(DeltaTime);
    }
}

void AActor::AddTickPrerequisiteActor(AActor* PrerequisiteActor)
{
    // An actor that waited for its own tick could never become ready, so it is not accepted as its
    // own prerequisite.
    if (PrerequisiteActor && PrerequisiteActor != this)
    {
        PrimaryActorTick.AddPrerequisite(PrerequisiteActor, PrerequisiteActor->PrimaryActorTick);
    }
}

void AActor::AddTickPrerequisiteComponent(UActorComponent* PrerequisiteComponent)
{
    if (PrerequisiteComponent)
    {
        PrimaryActorTick.AddPrerequisite(PrerequisiteComponent, PrerequisiteComponent->PrimaryComponentTick);
    }
}

void AActor::RemoveTickPrerequisiteActor(AActor* PrerequisiteActor)
{
    if (PrerequisiteActor)
    {
        PrimaryActorTick.RemovePrerequisite(PrerequisiteActor, PrerequisiteActor->PrimaryActorTick);
    }
}
