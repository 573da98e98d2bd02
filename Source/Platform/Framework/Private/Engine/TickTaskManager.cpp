/*
 * Keeps the registered tick functions of a world and runs them once per frame, group by group,
 * with prerequisites ahead of the functions that need them. A frame first closes the gaps in the
 * list, then marks who takes part, settles each one's group and runs them, stepping physics along
 * the way. Ticks may register or unregister functions while this goes on. Positions in the list
 * therefore stay fixed during a frame: removal only empties an entry, and additions go to the end.
 */
#include "TickTaskManager.h"

#include "Components/ActorComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Logging/LogMacros.h"
#include "Physics/PhysScene.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogTick, Log);

// Leaves the list on destruction, as the manager holds a plain pointer to this object.
FTickFunction::~FTickFunction()
{
    UnRegisterTickFunction();
}

// Does nothing for a function that cannot tick, is already registered or has no world. Registering
// again after a removal resets the enabled state to its starting value.
void FTickFunction::RegisterTickFunction(UWorld* World)
{
    if (!bCanEverTick || Manager || !World)
    {
        return;
    }
    World->GetTickTaskManager().Add(*this);
    bEnabled = bStartWithTickEnabled;
}

void FTickFunction::UnRegisterTickFunction()
{
    if (Manager)
    {
        Manager->Remove(*this);
    }
}

// A function cannot wait for itself, and adding the same pair of object and function twice has no
// further effect.
void FTickFunction::AddPrerequisite(UObject* TargetObject, FTickFunction& TargetTickFunction)
{
    if (!TargetObject || &TargetTickFunction == this)
    {
        return;
    }
    for (const FPrerequisite& Existing : Prerequisites)
    {
        if (Existing.Function == &TargetTickFunction && Existing.Object.Get() == TargetObject)
        {
            return;
        }
    }
    Prerequisites.push_back({TargetObject, &TargetTickFunction});
}

void FTickFunction::RemovePrerequisite(UObject* TargetObject, FTickFunction& TargetTickFunction)
{
    std::erase_if(
        Prerequisites, [&](const FPrerequisite& Existing)
        { return Existing.Function == &TargetTickFunction && Existing.Object.Get() == TargetObject; });
}

void FActorTickFunction::ExecuteTick(float DeltaTime, ELevelTick TickType)
{
    if (IsValid(Target))
    {
        Target->TickActor(DeltaTime, TickType, *this);
    }
}

void FActorComponentTickFunction::ExecuteTick(float DeltaTime, ELevelTick TickType)
{
    if (IsValid(Target))
    {
        Target->TickComponent(DeltaTime, TickType, this);
    }
}

// Clearing Manager makes a later UnRegisterTickFunction do nothing, where it would otherwise call
// into a destroyed manager.
FTickTaskManager::~FTickTaskManager()
{
    for (FTickFunction* Function : Registered)
    {
        if (Function)
        {
            Function->Manager = nullptr;
            Function->RegisteredIndex = INDEX_NONE;
        }
    }
}

void FTickTaskManager::Add(FTickFunction& Function)
{
    Function.Manager = this;
    Function.RegisteredIndex = static_cast<int32>(Registered.size());
    Registered.push_back(&Function);
}

// Empties the entry without erasing it, since the per-frame arrays are indexed by position and a
// frame may be running.
void FTickTaskManager::Remove(FTickFunction& Function)
{
    if (Function.Manager != this)
    {
        return;
    }
    Registered[static_cast<size_t>(Function.RegisteredIndex)] = nullptr;
    ++NumRemoved;
    Function.Manager = nullptr;
    Function.RegisteredIndex = INDEX_NONE;
}

// Must not run once the frame's arrays are set up, because it renumbers: with entry 1 of three
// removed, entry 2 becomes 1.
void FTickTaskManager::Compact()
{
    if (NumRemoved == 0)
    {
        return;
    }
    std::erase(Registered, nullptr);
    for (size_t Index = 0; Index < Registered.size(); ++Index)
    {
        Registered[Index]->RegisteredIndex = static_cast<int32>(Index);
    }
    NumRemoved = 0;
}

// Asked at the start of the frame and again just before execution, as an earlier tick may have
// disabled or removed the function.
bool FTickTaskManager::IsEligible(const FTickFunction* Function) const
{
    return Function && Function->IsTickFunctionEnabled() && (!bPausedFrame || Function->bTickEvenWhenPaused);
}

int32 FTickTaskManager::PrerequisiteIndex(const FTickFunction::FPrerequisite& Prerequisite) const
{
    // The object check comes first: once the object is gone its tick function may be too.
    if (!Prerequisite.Object.IsValid() || Prerequisite.Function->Manager != this)
    {
        return INDEX_NONE;
    }
    const int32 Index = Prerequisite.Function->RegisteredIndex;
    // Functions added during this frame lie at or past FrameCount and have no state, so that test
    // has to come first.
    if (Index >= FrameCount || States[static_cast<size_t>(Index)] == EState::Skipped)
    {
        return INDEX_NONE;
    }
    return Index;
}

// GroupResolved is 0 for untouched, 1 for in progress and 2 for done. Prerequisites can only move
// a function later: one in group 0 that waits for one in group 2 runs in group 2.
ETickingGroup FTickTaskManager::ResolveGroup(int32 Index)
{
    const size_t I = static_cast<size_t>(Index);
    if (GroupResolved[I] == 2)
    {
        return static_cast<ETickingGroup>(Groups[I]);
    }
    const FTickFunction* Function = Registered[I];
    // Limited to the last real group, because the loop in RunFrame would not reach a function at
    // TG_MAX or beyond.
    uint8 Group = static_cast<uint8>(std::min(Function->TickGroup, static_cast<ETickingGroup>(TG_MAX - 1)));
    if (GroupResolved[I] == 1)
    {
        // A cycle: this function keeps its own group.
        return static_cast<ETickingGroup>(Group);
    }
    GroupResolved[I] = 1;
    for (const FTickFunction::FPrerequisite& Prerequisite : Function->GetPrerequisites())
    {
        const int32 Other = PrerequisiteIndex(Prerequisite);
        if (Other != INDEX_NONE)
        {
            Group = std::max(Group, static_cast<uint8>(ResolveGroup(Other)));
        }
    }
    Groups[I] = Group;
    GroupResolved[I] = 2;
    return static_cast<ETickingGroup>(Group);
}

// Runs the prerequisites recursively and then the function itself, at most once per frame.
// Reaching an entry still marked Visiting means a cycle; returning there lets the caller go ahead
// without it.
void FTickTaskManager::Run(int32 Index, float DeltaSeconds, ELevelTick TickType)
{
    const size_t I = static_cast<size_t>(Index);
    if (States[I] == EState::Visiting)
    {
        if (!bWarnedCycle)
        {
            bWarnedCycle = true;
            UE_LOG(LogTick, Warning, "Tick prerequisites form a cycle; it is broken at one function");
        }
        return;
    }
    if (States[I] != EState::Pending)
    {
        return;
    }
    States[I] = EState::Visiting;
    // Registered[I] may have been unregistered by an earlier tick of this frame.
    if (FTickFunction* Function = Registered[I])
    {
        for (const FTickFunction::FPrerequisite& Prerequisite : Function->GetPrerequisites())
        {
            const int32 Other = PrerequisiteIndex(Prerequisite);
            if (Other != INDEX_NONE)
            {
                Run(Other, DeltaSeconds, TickType);
            }
        }
    }
    States[I] = EState::Done;
    // Read again because a prerequisite that just ran may have unregistered this function.
    FTickFunction* Function = Registered[I];
    if (IsEligible(Function))
    {
        Function->ExecuteTick(DeltaSeconds, TickType);
    }
}

void FTickTaskManager::RunFrame(float DeltaSeconds, ELevelTick TickType, bool bPaused,
                                FPhysScene* PhysicsScene)
{
    // A call made from within a tick is ignored; it would overwrite the arrays of the frame in
    // progress.
    if (bInFrame)
    {
        return;
    }
    bInFrame = true;
    Compact();
    bPausedFrame = bPaused;
    const bool bRunTicks = TickType != LEVELTICK_TimeOnly;
    // Functions registered from here on wait for the next frame.
    FrameCount = bRunTicks ? static_cast<int32>(Registered.size()) : 0;
    States.assign(static_cast<size_t>(FrameCount), EState::Skipped);
    Groups.assign(static_cast<size_t>(FrameCount), 0);
    GroupResolved.assign(static_cast<size_t>(FrameCount), 0);
    for (int32 Index = 0; Index < FrameCount; ++Index)
    {
        if (IsEligible(Registered[static_cast<size_t>(Index)]))
        {
            States[static_cast<size_t>(Index)] = EState::Pending;
        }
    }
    // All groups are settled before anything runs, since the loop below picks functions by group.
    for (int32 Index = 0; Index < FrameCount; ++Index)
    {
        if (States[static_cast<size_t>(Index)] == EState::Pending)
        {
            ResolveGroup(Index);
        }
    }
    for (uint8 Group = 0; Group < TG_MAX; ++Group)
    {
        for (int32 Index = 0; Index < FrameCount; ++Index)
        {
            if (States[static_cast<size_t>(Index)] == EState::Pending &&
                Groups[static_cast<size_t>(Index)] == Group)
            {
                Run(Index, DeltaSeconds, TickType);
            }
        }
        // Comes after the whole group, even an empty one, so later groups see the result of the
        // step.
        if (Group == TG_StartPhysics && PhysicsScene && !bPaused && TickType == LEVELTICK_All)
        {
            PhysicsScene->StepSimulation(DeltaSeconds);
        }
    }
    FrameCount = 0;
    bInFrame = false;
}
