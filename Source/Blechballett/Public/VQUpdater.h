#pragma once

// The auto-updater: one per game instance. This declares the state the main menu's update overlay
// reads and the first-call rule of StartCheck; the manifest request, the download and the installer
// come with the updater's own work. Without an update address it stays Idle.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Tickable.h"

UENUM()
enum class EVQUpdateState : uint8
{
    Idle = 0,
    Checking = 1,
    UpToDate = 2,
    Downloading = 3,
    Installing = 4,
    Failed = 5,
};
DECLARE_ENUM(EVQUpdateState)

UCLASS(config = Game)
class UVQUpdater : public UGameInstanceSubsystem, public FTickableGameObject
{
    DECLARE_CLASS(UVQUpdater, UGameInstanceSubsystem)

public:
    // Reads ManifestUrl from the game's config (this class's section).
    UVQUpdater();

    // Where the signed update manifest is published; empty: no checks.
    UPROPERTY(config)
    FString ManifestUrl;

    EVQUpdateState State = EVQUpdateState::Idle;
    // The download's received share 0..1; 1 while installing.
    float Progress = 0.f;
    // Describes the current state (namespace "VQUpdate").
    FText StatusText;

    // Works only on its first call in the process: with an address, Checking and the request of the
    // update information; without one the state stays Idle.
    void StartCheck();
    // Set by the first StartCheck of the process.
    static bool bCheckStartedThisProcess;

    void Tick(float DeltaTime) override {}
    bool IsTickable() const override { return !HasAnyFlags(RF_ClassDefaultObject) && !IsGarbage(); }
    bool IsTickableWhenPaused() const override { return true; }
};

// The project version of the project settings ("0.1.0").
FString GetProjectVersion();
