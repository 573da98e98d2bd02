#pragma once

// The engine loop: holds the game world and runs it frame by frame. Each frame takes its length from
// the wall clock, or, with a fixed frame time, always the same length (for reproducible runs), ticks
// the world with it and then deletes the objects that were destroyed during the frame.
//
// Services above the framework join the loop through Engine/EngineLoopHooks.h.
//
// A frame: the hooks' OnBeginFrame, the game world's tick, the tickable objects
// (FTickableGameObject), the hooks' OnEndFrame, then a level change that was asked for during the
// frame (UGameplayStatics::OpenLevel), then the deletion of destroyed objects.
//
// A level change: FCoreUObjectDelegates::PreLoadMap, the old world ends play (LevelTransition) and is
// destroyed, the new level loads and starts in the order AGameModeBase describes, then
// PostLoadMapWithWorld. A level that does not exist leaves the old world running; either failure is
// reported to the game instance (UGameInstance::HandleTravelFailure).
//
// Platform switches read by Init (no product prefix):
//   -fixedframetime=<seconds>   every frame is that long (0.0001 .. 1 s); a bad value is ignored
//                               with a warning and the wall clock is used.
//   -nullrhi                    no window and no GPU: the render module (Rendering/RenderModule.h)
//                               opens no window and every component and material works as data.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

class UGameInstance;
class UGameViewportClient;
class UWorld;

class FEngineLoop
{
public:
    static constexpr float MinFixedFrameSeconds = 0.0001f;
    static constexpr float MaxFixedFrameSeconds = 1.f;

    FEngineLoop() = default;
    // Destroys the game world that is still held.
    ~FEngineLoop();
    FEngineLoop(const FEngineLoop&) = delete;
    FEngineLoop& operator=(const FEngineLoop&) = delete;

    void Init(FStringView CommandLine);

    // Loads a level ("/Game/Maps/CrashTest" or a file) as the game world and begins its play; the
    // previous game world is destroyed first. Null with OutError set when the level does not load
    // (the previous world is gone then as well).
    UWorld* LoadMap(FStringView LevelPath, FString& OutError, EWorldType::Type WorldType = EWorldType::Game);
    // Takes a world made elsewhere as the game world (destroying the previous one) and begins its
    // play unless it has begun already.
    void SetGameWorld(UWorld* World);
    UWorld* GetGameWorld() const { return GameWorld; }

    // The game instance that lives across levels; Init is called on it here (once). The loop then
    // starts every level it opens through the game framework. Shut down by Exit.
    void SetGameInstance(UGameInstance* InGameInstance);
    UGameInstance* GetGameInstance() const { return GameInstance; }
    // The game instance's viewport, or null.
    UGameViewportClient* GetGameViewport() const;

    // Opens a level now: map events, old world ended, new level loaded and started with the options
    // ("game=..."). False with OutError when it does not load (the old world is kept only when the
    // level does not exist).
    bool Browse(FStringView LevelPath, FStringView Options, FString& OutError);
    // Asks to open a level at the end of the current frame; a later request replaces an earlier one.
    void RequestTravel(FStringView LevelPath, FStringView Options);
    bool HasPendingTravel() const { return bTravelPending; }
    const FString& GetPendingTravelLevel() const { return PendingTravelLevel; }
    const FString& GetPendingTravelOptions() const { return PendingTravelOptions; }

    // One frame; nothing without a game world and a game instance.
    void Tick();

    // 0 for wall-clock frames.
    float GetFixedFrameSeconds() const { return FixedFrameSeconds; }
    void SetFixedFrameSeconds(float Seconds);
    // With wall-clock frames, a frame that would be shorter than 1 / MaxFrameRate waits for the
    // rest; 0 does not limit.
    float MaxFrameRate = 0.f;
    // The length of the last frame, s.
    float GetLastFrameSeconds() const { return LastFrameSeconds; }
    uint64 GetFrameCount() const { return FrameCount; }

    void RequestExit() { bExitRequested = true; }
    bool IsExitRequested() const { return bExitRequested; }

    // Ends the game world's play (Quit) and destroys it, shuts the game instance down, then the
    // modules, and deletes what is left.
    void Exit();

private:
    void DestroyGameWorld(EEndPlayReason::Type Reason = EEndPlayReason::Destroyed);
    // The level start of a game-framework world (see AGameModeBase.h).
    void StartLevel(UWorld* World, FStringView Options);
    void ProcessPendingTravel();

    UWorld* GameWorld = nullptr;
    UGameInstance* GameInstance = nullptr;
    FString PendingTravelLevel;
    FString PendingTravelOptions;
    bool bTravelPending = false;
    float FixedFrameSeconds = 0.f;
    float LastFrameSeconds = 0.f;
    // Wall clock at the start of the previous frame.
    double LastFrameStart = 0.0;
    uint64 FrameCount = 0;
    bool bExitRequested = false;
};
