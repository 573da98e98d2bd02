#include "Engine/EngineLoop.h"

#include "Engine/EngineLoopHooks.h"

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "HAL/PlatformTime.h"
#include "Logging/LogMacros.h"
#include "Math/MathUtility.h"
#include "Misc/Parse.h"
#include "UObject/UObjectArray.h"

#include <chrono>
#include <thread>

DEFINE_LOG_CATEGORY_STATIC(LogEngineLoop, Log);

FEngineLoop::~FEngineLoop()
{
    DestroyGameWorld();
}

void FEngineLoop::Init(FStringView CommandLine)
{
    FString Text;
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

void FEngineLoop::SetFixedFrameSeconds(float Seconds)
{
    FixedFrameSeconds =
        Seconds > 0.f ? FMath::Clamp(Seconds, MinFixedFrameSeconds, MaxFixedFrameSeconds) : 0.f;
}

UWorld* FEngineLoop::LoadMap(FStringView LevelPath, FString& OutError, EWorldType::Type WorldType)
{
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
    if (World == GameWorld)
    {
        return;
    }
    DestroyGameWorld();
    GameWorld = World;
    if (GameWorld && !GameWorld->HasBegunPlay())
    {
        GameWorld->BeginPlay();
    }
    LastFrameStart = FPlatformTime::Seconds();
}

void FEngineLoop::Tick()
{
    if (!GameWorld)
    {
        return;
    }
    float Seconds = FixedFrameSeconds;
    if (Seconds <= 0.f)
    {
        double Now = FPlatformTime::Seconds();
        if (MaxFrameRate > 0.f)
        {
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
    GameWorld->Tick(LEVELTICK_All, Seconds);
    for (IEngineLoopHook* Hook : FEngineLoopHooks::GetHooks())
    {
        Hook->OnEndFrame(*this, Seconds);
    }
    CollectGarbage();
}

void FEngineLoop::DestroyGameWorld()
{
    if (GameWorld)
    {
        GameWorld->DestroyWorld();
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
    DestroyGameWorld();
    bExitRequested = true;
}
