#pragma once

// Actors live in a world (their outer) and own their components. The root component's transform is
// the actor's transform.

#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "UObject/Casts.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

#include <vector>

class UWorld;

class AActor : public UObject
{
    DECLARE_CLASS(AActor, UObject)

public:
    AActor();

    // Set up in the constructor: bCanEverTick, TickGroup, bTickEvenWhenPaused. The tick function is
    // registered when the actor begins play and unregistered when it ends play.
    FActorTickFunction PrimaryActorTick;

    std::vector<FName> Tags;
    bool ActorHasTag(FName Tag) const;

    USceneComponent* GetRootComponent() const { return RootComponent; }
    bool SetRootComponent(USceneComponent* NewRootComponent);

    // Components whose owner is this actor, in creation order.
    const std::vector<UActorComponent*>& GetComponents() const { return OwnedComponents; }
    template <typename T> void GetComponents(std::vector<T*>& OutComponents) const
    {
        OutComponents.clear();
        for (UActorComponent* Component : OwnedComponents)
        {
            if (Component && Component->IsA<T>())
            {
                OutComponents.push_back(static_cast<T*>(Component));
            }
        }
    }
    UActorComponent* FindComponentByClass(const UClass* ComponentClass) const;
    template <typename T> T* FindComponentByClass() const
    {
        return static_cast<T*>(FindComponentByClass(T::StaticClass()));
    }
    UActorComponent* FindComponentByName(FName ComponentName) const;

    // For constructors: makes a component owned by this actor.
    template <typename T> T* CreateDefaultSubobject(FName SubobjectName)
    {
        return NewObject<T>(this, SubobjectName, RF_DefaultSubObject);
    }

    FTransform GetActorTransform() const;
    FVector GetActorLocation() const;
    FRotator GetActorRotation() const;
    FQuat GetActorQuat() const;
    FVector GetActorScale3D() const;
    FVector GetActorForwardVector() const;
    FVector GetActorRightVector() const;
    FVector GetActorUpVector() const;
    // False without a root component.
    bool SetActorLocation(const FVector& NewLocation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    bool SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport = ETeleportType::None);
    bool SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                     bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                     ETeleportType Teleport = ETeleportType::None);
    bool SetActorTransform(const FTransform& NewTransform, bool bSweep = false,
                           FHitResult* OutSweepHitResult = nullptr,
                           ETeleportType Teleport = ETeleportType::None);
    void SetActorScale3D(const FVector& NewScale);

    UWorld* GetWorld() const override;

    // Ends play, destroys the components and marks the actor as garbage; false when it was already
    // being destroyed.
    bool Destroy();
    bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }

    bool HasActorBegunPlay() const { return bActorHasBegunPlay; }
    // Begins play on the actor and its components (the world calls this).
    void DispatchBeginPlay();
    virtual void EndPlay(EEndPlayReason::Type Reason);
    // Registers every owned component with the world (the world calls this after spawning).
    void RegisterAllComponents();
    void UnregisterAllComponents();

    // Components added to the actor after its construction (by a tool or a build step, or made for
    // it by a level file), in the order they were added; a subset of GetComponents.
    const std::vector<UActorComponent*>& GetInstanceComponents() const { return InstanceComponents; }
    void AddInstanceComponent(UActorComponent* Component);
    void RemoveInstanceComponent(UActorComponent* Component);
    // Empties the list, destroying its components when asked.
    void ClearInstanceComponents(bool bDestroyComponents);

    // Kept in step by the components themselves.
    void AddOwnedComponent(UActorComponent* Component);
    void RemoveOwnedComponent(UActorComponent* Component);

    bool bHidden = false;
    void SetActorHiddenInGame(bool bNewHidden) { bHidden = bNewHidden; }
    bool IsHidden() const { return bHidden; }

    // There is no network replication of actors; the flag is kept for the code that sets it.
    bool bReplicates = false;
    void SetReplicates(bool bInReplicates) { bReplicates = bInReplicates; }

    // ---- Ticking ----

    // The per-frame work of the actor (the base does nothing).
    virtual void Tick(float DeltaSeconds);
    // Called by the tick function: Tick unless the actor is being destroyed.
    virtual void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction);
    void SetActorTickEnabled(bool bEnabled) { PrimaryActorTick.SetTickFunctionEnable(bEnabled); }
    bool IsActorTickEnabled() const { return PrimaryActorTick.IsTickFunctionEnabled(); }
    // This actor ticks after the other actor (or component) in every frame in which both tick.
    void AddTickPrerequisiteActor(AActor* PrerequisiteActor);
    void AddTickPrerequisiteComponent(UActorComponent* PrerequisiteComponent);
    void RemoveTickPrerequisiteActor(AActor* PrerequisiteActor);

protected:
    virtual void BeginPlay();

private:
    USceneComponent* RootComponent = nullptr;
    std::vector<UActorComponent*> OwnedComponents;
    std::vector<UActorComponent*> InstanceComponents;
    bool bActorIsBeingDestroyed = false;
    bool bActorHasBegunPlay = false;
};
