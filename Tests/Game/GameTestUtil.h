#pragma once

// A game as the program starts it, headless: an engine loop with fixed 20 ms frames, a fresh settings
// object with the default bindings, the game instance attached to the loop, and an empty command line
// (a test sets its own keys). Levels open only when the loop ticks, so a test can see what a session
// asked to open (the loop's pending travel) before anything loads.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "InputCoreTypes.h"
#include "InputState.h"
#include "Misc/Parse.h"
#include "UObject/UObjectGlobals.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQUpdater.h"
#include "VQUserSettings.h"

#include <gtest/gtest.h>

class FGameTest : public testing::Test
{
protected:
    static constexpr float FrameSeconds = 0.02f;

    void SetUp() override
    {
        SavedCommandLine = FCommandLine::Get();
        FCommandLine::Set(InitialCommandLine());
        UVQUpdater::bCheckStarted = false;
        AVQMenuPlayerController::ApplyOnceDone = false;
        PreviousSettings = UGameUserSettings::GetGameUserSettings();
        Settings = NewObject<UVQUserSettings>();
        Settings->ResetBindings();
        UGameUserSettings::SetGameUserSettingsForTesting(Settings);
        FInputState::Get().ReleaseAll();
        FInputState::Get().BeginFrame();
        Loop.Init(EngineSwitches());
        GameInstance = NewObject<UVQGameInstance>();
        // Hosting tests wait for nothing: their stand-in server is ready at once.
        GameInstance->LocalServerStartupSeconds = 0.f;
        Loop.SetGameInstance(GameInstance);
    }

    void TearDown() override
    {
        Loop.Exit();
        FInputState::Get().ReleaseAll();
        FInputState::Get().BeginFrame();
        UGameUserSettings::SetGameUserSettingsForTesting(PreviousSettings);
        Settings->MarkAsGarbage();
        FCommandLine::Set(SavedCommandLine);
    }

    // The command line in force while the game starts.
    virtual FString InitialCommandLine() const { return ""; }
    virtual FString EngineSwitches() const { return "-nullrhi -fixedframetime=0.02"; }

    void Tick(int32 Frames = 1)
    {
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            Loop.Tick();
            FInputState::Get().BeginFrame();
        }
    }
    // Presses the key for one frame (released afterwards).
    void Press(const FKey& Key)
    {
        FInputState::Get().SetKeyDown(Key, true);
        Tick();
        FInputState::Get().SetKeyDown(Key, false);
    }
    UWorld* World() const { return Loop.GetGameWorld(); }

    FEngineLoop Loop;
    UVQGameInstance* GameInstance = nullptr;
    UVQUserSettings* Settings = nullptr;

private:
    UGameUserSettings* PreviousSettings = nullptr;
    FString SavedCommandLine;
};
