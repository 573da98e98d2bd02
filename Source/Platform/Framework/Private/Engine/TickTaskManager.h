#pragma once

// The tick functions of one world and the order they run in within a frame.

#include "Engine/EngineBaseTypes.h"

#include <vector>

class FPhysScene;

class FTickTaskManager
{
public:
    FTickTaskManager() = default;
    // Functions still registered are let go (they no longer point here).
    ~FTickTaskManager();
    FTickTaskManager(const FTickTaskManager&) = delete;
    FTickTaskManager& operator=(const FTickTaskManager&) = delete;

    void Add(FTickFunction& Function);
    void Remove(FTickFunction& Function);

    // Runs the groups in order; the physics scene (when given) steps at the end of TG_StartPhysics.
    void RunFrame(float DeltaSeconds, ELevelTick TickType, bool bPaused, FPhysScene* PhysicsScene);

    int32 NumRegistered() const { return static_cast<int32>(Registered.size()) - NumRemoved; }

private:
    enum class EState : uint8
    {
        Skipped,
        Pending,
        Visiting,
        Done,
    };

    bool IsEligible(const FTickFunction* Function) const;
    // The group a function runs in this frame: its own or that of its latest prerequisite.
    ETickingGroup ResolveGroup(int32 Index);
    void Run(int32 Index, float DeltaSeconds, ELevelTick TickType);
    // A prerequisite's index in this frame's list, or INDEX_NONE when it does not take part.
    int32 PrerequisiteIndex(const FTickFunction::FPrerequisite& Prerequisite) const;
    void Compact();

    // In registration order; removed entries are null until the next compaction.
    std::vector<FTickFunction*> Registered;
    int32 NumRemoved = 0;
    // Per frame, indexed like Registered (kept to avoid allocating every frame).
    std::vector<EState> States;
    std::vector<uint8> Groups;
    std::vector<uint8> GroupResolved;
    int32 FrameCount = 0;
    bool bPausedFrame = false;
    bool bInFrame = false;
    bool bWarnedCycle = false;
};
