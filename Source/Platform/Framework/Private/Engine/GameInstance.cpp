/*
 * Keeps the objects that live as long as a running game: the viewport client and the game instance
 * subsystems, created by Init and wound down by Shutdown. World and controller lookups are not
 * stored but asked of the engine loop on each call, so they follow a change of level and give null
 * while no loop is attached. A subsystem finds its game instance through its outer object and
 * forwards its own world lookup to it.
 */
#include "Engine/GameInstance.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "UObject/UObjectGlobals.h"

IMPLEMENT_CLASS(UGameInstance, "Engine")
{
    Class.SetConfigName("Game");
}

IMPLEMENT_CLASS(UGameInstanceSubsystem, "Engine") {}

UGameInstance::UGameInstance() = default;

UGameInstance::~UGameInstance() = default;

// A second call does nothing until Shutdown has run. The class default object is skipped too, as
// it is a template for values and not a running game.
void UGameInstance::Init()
{
    if (bInitialized || HasAnyFlags(RF_ClassDefaultObject))
    {
        return;
    }
    bInitialized = true;
    // Made before the subsystems, so that a subsystem can already reach the viewport while it
    // initialises. This instance is the outer, which is how the viewport client later finds its
    // way back here.
    ViewportClient = NewObject<UGameViewportClient>(this, "GameViewport", RF_Transient);
    Subsystems.Initialize(this, UGameInstanceSubsystem::StaticClass());
}

// Undoes Init in reverse: the subsystems go first, while the viewport still holds its widgets, and
// the remaining widgets are dropped afterwards. Without a preceding Init it does nothing.
void UGameInstance::Shutdown()
{
    if (!bInitialized)
    {
        return;
    }
    bInitialized = false;
    Subsystems.Deinitialize();
    if (ViewportClient)
    {
        ViewportClient->RemoveAllViewportWidgets();
    }
}

// Opens the first level through the engine loop and returns whether that worked. OnStart is called
// in either case, so an override cannot take a loaded world for granted.
bool UGameInstance::StartGameInstance(FStringView LevelPath, FStringView Options, FString& OutError)
{
    const bool bLoaded = EngineLoop && EngineLoop->Browse(LevelPath, Options, OutError);
    if (!EngineLoop)
    {
        OutError = "the game instance is not attached to an engine loop";
    }
    OnStart();
    return bLoaded;
}

UWorld* UGameInstance::GetWorld() const
{
    return EngineLoop ? EngineLoop->GetGameWorld() : nullptr;
}

APlayerController* UGameInstance::GetFirstLocalPlayerController() const
{
    const UWorld* World = GetWorld();
    return World ? World->GetFirstPlayerController() : nullptr;
}

UGameInstanceSubsystem::UGameInstanceSubsystem() = default;

UGameInstanceSubsystem::~UGameInstanceSubsystem() = default;

// Accepts a game instance as the outer and nothing else, which is what lets GetGameInstance cast
// the outer back.
bool UGameInstanceSubsystem::ShouldCreateSubsystem(UObject* Outer) const
{
    return Cast<UGameInstance>(Outer) != nullptr;
}

UGameInstance* UGameInstanceSubsystem::GetGameInstance() const
{
    return Cast<UGameInstance>(GetOuter());
}

UWorld* UGameInstanceSubsystem::GetWorld() const
{
    const UGameInstance* GameInstance = GetGameInstance();
    return GameInstance ? GameInstance->GetWorld() : nullptr;
}
