#pragma once

// Tick functions: the units of per-frame work a world runs. A tick function belongs to a tick group;
// the world runs the groups in order every frame, and within a group runs each function after the
// functions it names as prerequisites. A prerequisite in a later group moves the function into that
// group for the frame. While the world is paused only the functions that tick even when paused run.
//
// Registration is per world. A function registered during a frame first runs in the next frame; one
// unregistered during a frame does not run again, also not later in the same frame.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class AActor;
class UActorComponent;
class UObject;
class UWorld;
class FTickTaskManager;

enum ETickingGroup : uint8
{
    TG_PrePhysics,
    // The world's rigid-body scene steps at the end of this group.
    TG_StartPhysics,
    TG_DuringPhysics,
    TG_EndPhysics,
    TG_PostPhysics,
    TG_PostUpdateWork,
    TG_MAX,
};

enum ELevelTick : uint8
{
    // Only time advances.
    LEVELTICK_TimeOnly,
    LEVELTICK_ViewportsOnly,
    // Time, tick functions and physics.
    LEVELTICK_All,
    LEVELTICK_PauseTick,
};

struct FTickFunction
{
    FTickFunction() = default;
    // A function that is still registered unregisters itself.
    virtual ~FTickFunction();
    FTickFunction(const FTickFunction&) = delete;
    FTickFunction& operator=(const FTickFunction&) = delete;

    ETickingGroup TickGroup = TG_PrePhysics;
    // Without it the function is never registered.
    bool bCanEverTick = false;
    // Enabled when it is registered (else it waits for SetTickFunctionEnable(true)).
    bool bStartWithTickEnabled = true;
    bool bTickEvenWhenPaused = false;

    // Work of one frame. DeltaTime is the world's frame time.
    virtual void ExecuteTick(float DeltaTime, ELevelTick TickType) = 0;

    // Joins the world's tick (nothing without bCanEverTick or when already registered).
    void RegisterTickFunction(UWorld* World);
    void UnRegisterTickFunction();
    bool IsTickFunctionRegistered() const { return Manager != nullptr; }

    void SetTickFunctionEnable(bool bInEnabled) { bEnabled = bInEnabled; }
    bool IsTickFunctionEnabled() const { return bEnabled; }

    // This function runs after TargetTickFunction (owned by TargetObject) in every frame in which
    // both run; the prerequisite is ignored once TargetObject is gone. Adding one twice keeps one.
    void AddPrerequisite(UObject* TargetObject, FTickFunction& TargetTickFunction);
    void RemovePrerequisite(UObject* TargetObject, FTickFunction& TargetTickFunction);
    struct FPrerequisite
    {
        TWeakObjectPtr<UObject> Object;
        FTickFunction* Function = nullptr;
    };
    const std::vector<FPrerequisite>& GetPrerequisites() const { return Prerequisites; }

private:
    std::vector<FPrerequisite> Prerequisites;
    bool bEnabled = true;
    FTickTaskManager* Manager = nullptr;
    // Position in the manager's registration list.
    int32 RegisteredIndex = INDEX_NONE;

    friend class FTickTaskManager;
};

// An actor's tick: calls AActor::TickActor.
struct FActorTickFunction : FTickFunction
{
    AActor* Target = nullptr;
    void ExecuteTick(float DeltaTime, ELevelTick TickType) override;
};

// A component's tick: calls UActorComponent::TickComponent.
struct FActorComponentTickFunction : FTickFunction
{
    UActorComponent* Target = nullptr;
    void ExecuteTick(float DeltaTime, ELevelTick TickType) override;
};
