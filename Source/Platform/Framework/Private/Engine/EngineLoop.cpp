/*
 * Runs the game frame by frame and holds the current world and game instance. Init reads the
 * command line and notifies the hooks, a level is then brought in through LoadMap, SetGameWorld or
 * Browse, Tick advances one frame, and Exit takes everything down. Travel asked for during a frame
 * is only stored and is carried out near the end of Tick, after the world, tickables and hooks
 * have run. Whatever replaces the world also resets LastFrameStart, so loading time does not count
 * as frame time.
 */
#include "Engine/EngineLoop.h"

#include "Engine/EngineLoopHooks.h"

#include "Engine/GameInstance.h"
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/GameUserSettings.h"
#include "HAL/PlatformTime.h"
#include "Logging/LogMacros.h"
#include "Math/MathUtility.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Parse.h"
#include "Modules/ModuleManager.h"
#include "Tickable.h"
#include "UObject/UObjectArray.h"

#include <chrono>
#include <thread>

DEFINE_LOG_CATEGORY_STATIC(LogEngineLoop, Log);

// Exit clears GameInstance, so this calls it only when it has not already run. The second call
// handles a world that was run without a game instance and does nothing if the world is already
// gone.
FEngineLoop::~FEngineLoop()
{
    if (GameInstance)
    {
        Exit();
    }
    DestroyGameWorld();
}

void FEngineLoop::Init(FStringView CommandLine)
{
    FString Text;
    // Read as text first, so that a value which is not a number still counts as given and can be
    // quoted in the warning.
    if (FParse::Value(CommandLine, "fixedframetime=", Text))
    {
        float Seconds = 0.f;
        if (FParse::Value(CommandLine, "fixedframetime=", Seconds) && Seconds >= MinFixedFrameSeconds &&
            Seconds <= MaxFixedFrameSeconds)
        {
            SetFixedFrameSeconds(Seconds);
        }
        else
        {
            UE_LOG(LogEngineLoop, Warning,
                   "-fixedframetime={} is not a frame time between {} and {} s; frames follow the clock",
                   Text, MinFixedFrameSeconds, MaxFixedFrameSeconds);
            SetFixedFrameSeconds(0.f);
        }
    }
    // The user settings exist (loaded) before any service or the game starts; once per process.
    UGameUserSettings::CreateEngineSettings();
    for (IEngineLoopHook* Hook : FEngineLoopHooks::GetHooks())
    {
        Hook->OnEngineInit(*this, CommandLine);
    }
}

// Zero, negative and NaN values select the real clock; positive values are clamped to the allowed
// range.
void FEngineLoop::SetFixedFrameSeconds(float Seconds)
{
    FixedFrameSeconds =
        Seconds > 0.f ? FMath::Clamp(Seconds, MinFixedFrameSeconds, MaxFixedFrameSeconds) : 0.f;
}

UWorld* FEngineLoop::LoadMap(FStringView LevelPath, FString& OutError, EWorldType::Type WorldType)
{
    // The old world goes before the new one is loaded, so after a failed load there is no world at
    // all.
    DestroyGameWorld();
    UWorld* World = FLevelLoader::LoadLevel(LevelPath, WorldType, OutError);
    if (!World)
    {
        return nullptr;
    }
    SetGameWorld(World);
    return World;
}

void FEngineLoop::SetGameWorld(UWorld* World)
{
    // Without this check, setting the current world again would destroy it and then keep the
    // dangling pointer.
    if (World == GameWorld)
    {
        return;
    }
    DestroyGameWorld();
    GameWorld = World;
    if (GameWorld && !GameWorld->HasBegunPlay())
    {
        if (GameInstance)
        {
            StartLevel(GameWorld, "");
        }
        else
        {
            GameWorld->BeginPlay();
        }
    }
    LastFrameStart = FPlatformTime::Seconds();
}

// Only the first non-null instance is taken; later calls are ignored until Exit has cleared it.
void FEngineLoop::SetGameInstance(UGameInstance* InGameInstance)
{
    if (GameInstance || !InGameInstance)
    {
        return;
    }
    GameInstance = InGameInstance;
    // Set before Init, so the instance can already reach the loop from there.
    GameInstance->EngineLoop = this;
    GameInstance->Init();
    LastFrameStart = FPlatformTime::Seconds();
}

UGameViewportClient* FEngineLoop::GetGameViewport() const
{
    return GameInstance ? GameInstance->GetGameViewportClient() : nullptr;
}

// The game instance, game mode and play actor are set up before BeginPlay, so actors find them in
// place when play starts.
void FEngineLoop::StartLevel(UWorld* World, FStringView Options)
{
    World->SetGameInstance(GameInstance);
    World->SetGameMode(Options);
    World->SpawnPlayActor();
    World->BeginPlay();
}

bool FEngineLoop::Browse(FStringView LevelPath, FStringView Options, FString& OutError)
{
    FString File;
    // Looked up before anything is torn down: a wrong level name leaves the current level running.
    // A file that is found but fails to load leaves no world.
    if (!FLevelLoader::FindLevelFile(LevelPath, File))
    {
        OutError = "no level " + FString(LevelPath);
        return false;
    }
    const FString Level(LevelPath);
    FCoreUObjectDelegates::PreLoadMap().Broadcast(Level);
    DestroyGameWorld(EEndPlayReason::LevelTransition);
    FCoreUObjectDelegates::LoadingCheckpoint().Broadcast();
    UWorld* World = FLevelLoader::LoadLevel(File, EWorldType::Game, OutError);
    FCoreUObjectDelegates::LoadingCheckpoint().Broadcast();
    if (!World)
    {
        return false;
    }
    // Stored before StartLevel, so code run by BeginPlay already sees the new world through the
    // loop.
    GameWorld = World;
    StartLevel(World, Options);
    FCoreUObjectDelegates::LoadingCheckpoint().Broadcast();
    LastFrameStart = FPlatformTime::Seconds();
    FCoreUObjectDelegates::PostLoadMapWithWorld().Broadcast(World);
    return true;
}

// A second request before the frame ends replaces the first.
void FEngineLoop::RequestTravel(FStringView LevelPath, FStringView Options)
{
    PendingTravelLevel = FString(LevelPath);
    PendingTravelOptions = FString(Options);
    bTravelPending = true;
}

void FEngineLoop::ProcessPendingTravel()
{
    if (!bTravelPending)
    {
        return;
    }
    // The flag is cleared and the strings are moved out before Browse, so a request made while the
    // new level starts is kept for the next frame.
    bTravelPending = false;
    const FString Level = std::move(PendingTravelLevel);
    const FString Options = std::move(PendingTravelOptions);
    FString Error;
    if (!Browse(Level, Options, Error))
    {
        UE_LOG(LogEngineLoop, Warning, "Cannot open {}: {}", Level, Error);
        if (GameInstance)
        {
            GameInstance->HandleTravelFailure(Level, Error);
        }
    }
}

void FEngineLoop::Tick()
{
    if (!GameWorld && !GameInstance)
    {
        return;
    }
    float Seconds = FixedFrameSeconds;
    if (Seconds <= 0.f)
    {
        double Now = FPlatformTime::Seconds();
        if (MaxFrameRate > 0.f)
        {
            // The cap applies only to clock-driven frames. At 50 frames per second with the last
            // start at 10.000 s, the next may begin at 10.020 s; arriving at 10.005 s sleeps 0.015
            // s. The clock is read again because a sleep can overrun.
            const double Earliest = LastFrameStart + 1.0 / MaxFrameRate;
            if (Now < Earliest)
            {
                std::this_thread::sleep_for(std::chrono::duration<double>(Earliest - Now));
                Now = FPlatformTime::Seconds();
            }
        }
        Seconds = static_cast<float>(Now - LastFrameStart);
        LastFrameStart = Now;
    }
    LastFrameSeconds = Seconds;
    ++FrameCount;
    for (IEngineLoopHook* Hook : FEngineLoopHooks::GetHooks())
    {
        Hook->OnBeginFrame(*this, Seconds);
    }
    if (GameWorld)
    {
        GameWorld->Tick(LEVELTICK_All, Seconds);
    }
    // Tickable objects run after the world, and also when there is none, in which case they are
    // told it is not paused.
    FTickableGameObject::TickObjects(Seconds, GameWorld && GameWorld->IsPaused());
    for (IEngineLoopHook* Hook : FEngineLoopHooks::GetHooks())
    {
        Hook->OnEndFrame(*this, Seconds);
    }
    // Browse destroys the world, so it must wait until the world tick and the end-of-frame hooks
    // are done with it.
    ProcessPendingTravel();
    CollectGarbage();
}

void FEngineLoop::DestroyGameWorld(EEndPlayReason::Type Reason)
{
    if (GameWorld)
    {
        GameWorld->DestroyWorld(Reason);
        // Cleared before the collection, so the loop does not hold a pointer to a world that is
        // being freed.
        GameWorld = nullptr;
        CollectGarbage();
    }
}

void FEngineLoop::Exit()
{
    // Saved before the services and the game shut down, so every value they hold is stored.
    UGameUserSettings::SaveEngineSettings();
    for (IEngineLoopHook* Hook : FEngineLoopHooks::GetHooks())
    {
        Hook->OnEngineExit(*this);
    }
    // The world's actors end play while the game instance's services still stand.
    DestroyGameWorld(GameInstance ? EEndPlayReason::Quit : EEndPlayReason::Destroyed);
    if (GameInstance)
    {
        // Shutdown runs while the instance can still reach the loop; only then is the link cut and
        // the object given up for collection.
        GameInstance->Shutdown();
        GameInstance->EngineLoop = nullptr;
        GameInstance->MarkAsGarbage();
        GameInstance = nullptr;
        CollectGarbage();
    }
    FModuleManager::Get().ShutdownModules();
    bExitRequested = true;
}
