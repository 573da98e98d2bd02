// Blechballett's entry point: the game as a player starts it. The engine services join the loop, the
// game instance starts into the main menu, and the command-line keys may take it straight into a
// session ("VQMap=CrashTest VQCar=Vortice"; see UVQGameInstance::OnStart). The loop runs until the
// window is closed or the game quits.
//
// Platform switches (see Engine/EngineLoop.h and Rendering/RenderModule.h): -nullrhi runs without a
// window, -fixedframetime=<seconds> gives every frame the same length.

#include "CoreTypes.h"
#include "Engine/EngineLoop.h"
#include "Game/VQTypeRegistration.h"
#include "Game/VQViewportSync.h"
#include "Misc/Parse.h"
#include "Rendering/RenderModule.h"
#include "SDLInputPump.h"
#include "UObject/UObjectGlobals.h"
#include "VQGameInstance.h"

#include <cstdio>

namespace
{
// Frames are not drawn faster than this when they follow the clock.
constexpr float MaxFrameRate = 120.f;
} // namespace

int main(int ArgC, char** ArgV)
{
    FCommandLine::SetFromArguments(ArgC, ArgV);
    FVQTypeRegistration::RegisterAll();
    FInputModule::Startup();
    FRenderModule::Startup();
    FVQViewportSync::Startup();

    FEngineLoop Loop;
    Loop.Init(FCommandLine::Get());
    if (Loop.GetFixedFrameSeconds() <= 0.f)
    {
        Loop.MaxFrameRate = MaxFrameRate;
    }
    // The project's settings: this game instance, and the main menu with its game mode as the first
    // level.
    UVQGameInstance* GameInstance = NewObject<UVQGameInstance>();
    Loop.SetGameInstance(GameInstance);
    FString Error;
    if (!GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions,
                                         Error))
    {
        std::fprintf(stderr, "Blechballett cannot start: %s\n", Error.c_str());
        Loop.Exit();
        return 1;
    }
    while (!Loop.IsExitRequested())
    {
        Loop.Tick();
    }
    Loop.Exit();
    return 0;
}
