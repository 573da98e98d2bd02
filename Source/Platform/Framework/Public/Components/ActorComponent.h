#pragma once

// A part of an actor. A component is registered with its world while it takes part in it (physics
// state, later rendering and ticking) and unregistered before it is destroyed.

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

#include <vector>

class AActor;
class UWorld;

class UActorComponent : public UObject
{
    DECLARE_CLASS(UActorComponent, UObject)

public:
    UActorComponent();

    // Set up in the constructor (bCanEverTick, TickGroup ...). Registered when the component begins
    // play, unregistered when it ends play or is unregistered.
    FActorComponentTickFunction PrimaryComponentTick;
    virtual void TickComponent(float DeltaTime, ELevelTick TickType,
                               FActorComponentTickFunction* ThisTickFunction);
    void SetComponentTickEnabled(bool bEnabled) { PrimaryComponentTick.SetTickFunctionEnable(bEnabled); }
    bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }

    // The actor among this component's outers, or null.
    AActor* GetOwner() const { return Owner; }
    UWorld* GetWorld() const override;

    bool IsRegistered() const { return bRegistered; }
    // Registers with the owner's world (no effect without a world or when already registered).
    void RegisterComponent();
    void UnregisterComponent();
    // Unregisters, removes the component from its owner and marks it as garbage.
    virtual void DestroyComponent(bool bPromoteChildren = false);
    bool IsBeingDestroyed() const { return bBeingDestroyed; }

    bool HasBegunPlay() const { return bHasBegunPlay; }
    virtual void BeginPlay();
    virtual void EndPlay(EEndPlayReason::Type Reason);

    std::vector<FName> ComponentTags;
    bool ComponentHasTag(FName Tag) const;

    // Creates the component's physics body (primitives override this).
    virtual void CreatePhysicsState() {}
    virtual void DestroyPhysicsState() {}
    void RecreatePhysicsState();

protected:
    virtual void OnRegister();
    virtual void OnUnregister();
    void BeginDestroy() override;

private:
    AActor* Owner = nullptr;
    bool bRegistered = false;
    bool bBeingDestroyed = false;
    bool bHasBegunPlay = false;
    UWorld* RegisteredWorld = nullptr;
};
