#pragma once

// The game instance: the one object that lives for the whole run, across level changes. It holds the
// game-instance subsystems and the game viewport and is the game's home for session state.
//
// Start-up, as the program's entry point drives it:
//   FEngineLoop Loop; Loop.Init(CommandLine);
//   UMyGameInstance* GI = NewObject<UMyGameInstance>();
//   Loop.SetGameInstance(GI);              // Init(): subsystems, viewport
//   GI->StartGameInstance(FirstLevel, Options, Error);   // loads the first level, then OnStart()
//   while (!Loop.IsExitRequested()) Loop.Tick();
//   Loop.Exit();                           // Shutdown(), then the world and the modules go

#include "CoreMinimal.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "UObject/Object.h"

class FEngineLoop;
class UGameViewportClient;
class APlayerController;
class UWorld;

class UGameInstance : public UObject
{
    DECLARE_CLASS(UGameInstance, UObject)

public:
    UGameInstance();
    ~UGameInstance() override;

    // Makes the viewport and the game-instance subsystems. Overrides call this first.
    virtual void Init();
    // Deinitialises the subsystems (newest first). Overrides call this last.
    virtual void Shutdown();
    // Once, after the first level has loaded and begun play.
    virtual void OnStart() {}
    // A level that was asked for could not be opened (no such level, or its file does not load); the
    // previous world is kept when the level does not exist. Error is a technical text for the log.
    virtual void HandleTravelFailure(const FString& LevelPath, const FString& Error) {}

    // Loads the first level at once (not at the end of a frame), begins its play and calls OnStart.
    // False with OutError when the level does not load; OnStart is called either way.
    bool StartGameInstance(FStringView LevelPath, FStringView Options, FString& OutError);

    // The game mode class for levels opened without "game=" (a subclass of AGameModeBase); the
    // framework's own AGameModeBase when null.
    UClass* DefaultGameModeClass = nullptr;

    template <typename T> T* GetSubsystem() const
    {
        return static_cast<T*>(Subsystems.GetSubsystemInternal(T::StaticClass()));
    }
    UGameInstanceSubsystem* GetSubsystemBase(const UClass* SubsystemClass) const
    {
        return static_cast<UGameInstanceSubsystem*>(Subsystems.GetSubsystemInternal(SubsystemClass));
    }

    // The engine loop's current game world (null between levels).
    UWorld* GetWorld() const override;
    FEngineLoop* GetEngineLoop() const { return EngineLoop; }
    UGameViewportClient* GetGameViewportClient() const { return ViewportClient; }
    APlayerController* GetFirstLocalPlayerController() const;
    bool IsInitialized() const { return bInitialized; }

private:
    friend class FEngineLoop;

    FEngineLoop* EngineLoop = nullptr;
    UGameViewportClient* ViewportClient = nullptr;
    FSubsystemCollectionBase Subsystems;
    bool bInitialized = false;
};
