#pragma once

// Services that sit above the framework (input, Slate, renderer, audio) take part in the engine
// loop through these hooks, so the loop itself never names them. Hooks run in ascending order of
// their priority; hooks of equal priority in the order they registered. Registration is meant for
// start-up and shut-down, on the game thread.

#include "CoreMinimal.h"

#include <vector>

class FEngineLoop;

class IEngineLoopHook
{
public:
    virtual ~IEngineLoopHook() = default;

    // Once, from FEngineLoop::Init, after the loop has read its own switches.
    virtual void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) {}
    // Every frame before the worlds tick (events, device input).
    virtual void OnBeginFrame(FEngineLoop& Loop, float DeltaSeconds) {}
    // Every frame after the worlds have ticked and before garbage is collected (drawing, sound).
    virtual void OnEndFrame(FEngineLoop& Loop, float DeltaSeconds) {}
    // Once, from FEngineLoop::Exit, before the game world is destroyed.
    virtual void OnEngineExit(FEngineLoop& Loop) {}
};

struct FEngineLoopHooks
{
    // Suggested priorities; the gaps leave room.
    static constexpr int32 InputPriority = 100;
    static constexpr int32 SlatePriority = 300;
    static constexpr int32 RenderPriority = 400;
    static constexpr int32 AudioPriority = 500;

    // A hook registered twice keeps its first place.
    static void Register(IEngineLoopHook* Hook, int32 Priority);
    static void Unregister(IEngineLoopHook* Hook);

    // The hooks in the order they run; used by the loop.
    static std::vector<IEngineLoopHook*> GetHooks();
};
