#pragma once

// The rules of a level: which controller, HUD and pawn classes a player gets, where the player
// starts, and when play starts. A game world made by the engine loop gets one, chosen by the level's
// "game=<class script path>" option.
//
// A level starts in this fixed order (FEngineLoop):
//   1. the world with its subsystems, and the level's actors;
//   2. the game mode (spawned, InitGame with the level's options);
//   3. the player: Login spawns the player controller and its HUD, PostLogin calls RestartPlayer;
//   4. world begin-play: the world subsystems' OnWorldBeginPlay;
//   5. StartPlay, whose base begins play on every actor (controller, HUD, pawn, level actors, in
//      spawn order); actors spawned later begin play at once.

#include "GameFramework/Actor.h"

class AController;
class APawn;
class APlayerController;

class AGameModeBase : public AActor
{
    DECLARE_CLASS(AGameModeBase, AActor)

public:
    AGameModeBase();

    UClass* PlayerControllerClass = nullptr;
    UClass* HUDClass = nullptr;
    // None: RestartPlayer spawns no pawn.
    UClass* DefaultPawnClass = nullptr;

    // The level's options ("game=/Script/Blechballett.VQGameMode"), as InitGame received them.
    FString OptionsString;

    virtual void InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage);
    // Spawns the player controller (null when its class cannot be spawned).
    virtual APlayerController* Login(FString& ErrorMessage);
    // Gives the controller its HUD, then RestartPlayer.
    virtual void PostLogin(APlayerController* NewPlayer);
    // Base: spawns DefaultPawnClass at ChoosePlayerStart's transform and lets the controller possess it.
    virtual void RestartPlayer(AController* NewPlayer);
    // Base: the first player start of the world, or null.
    virtual AActor* ChoosePlayerStart(AController* Player);
    // Base: begins play on every actor of the world.
    virtual void StartPlay();
    bool HasMatchStarted() const { return bMatchStarted; }

private:
    bool bMatchStarted = false;
};
