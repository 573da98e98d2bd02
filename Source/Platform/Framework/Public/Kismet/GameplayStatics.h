#pragma once

// Helpers the game calls with any object of a world (or the game instance) as context.

#include "CoreMinimal.h"

class AGameModeBase;
class APlayerController;
class UGameInstance;
class UObject;
class UWorld;

struct UGameplayStatics
{
    // Asks to open a level at the end of the current frame (the last request of a frame wins).
    // Options are "key=value" pairs separated by '?' ("game=/Script/Blechballett.VQGameMode").
    // Levels are always opened by absolute path; bAbsolute is accepted for the callers that pass it.
    // Nothing happens without a game instance attached to an engine loop.
    static void OpenLevel(const UObject* WorldContextObject, FStringView LevelName, bool bAbsolute = true,
                          FStringView Options = "");

    static UGameInstance* GetGameInstance(const UObject* WorldContextObject);
    static APlayerController* GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex);
    static AGameModeBase* GetGameMode(const UObject* WorldContextObject);

    // The value of an option ("game" in "game=X?listen" gives "X"); keys compare without regard to case.
    // Empty when absent.
    static FString ParseOption(FStringView Options, FStringView Key);
    static bool HasOption(FStringView Options, FStringView Key);
};

struct UKismetSystemLibrary
{
    // A normal end of the program: the engine loop finishes the frame and stops.
    static void QuitGame(const UObject* WorldContextObject);
};
