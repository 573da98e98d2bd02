// Blechballett's entry point: the game as a player starts it. The engine services join the loop, the
// game instance starts into the main menu, and the command-line keys may take it straight into a
// session ("VQMap=CrashTest VQCar=Vortice"; see UVQGameInstance::OnStart). The loop runs until the
// window is closed or the game quits.
//
// Platform switches (see Engine/EngineLoop.h and Rendering/RenderModule.h): -nullrhi runs without a
// window, -fixedframetime=<seconds> gives every frame the same length. --help lists every key.
// Without -nullrhi the game needs its window: when none opens it says why and exits with status 1.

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
#include <cstring>

namespace
{
// Frames are not drawn faster than this when they follow the clock.
constexpr float MaxFrameRate = 120.f;

// Every command-line key the game and its platform read.
constexpr const char* HelpText =
    "Usage: Blechballett [key ...]\n"
    "\n"
    "Session (without VQMap= the game stays in the main menu):\n"
    "  VQMap=<map>             start a single-player session: CrashTest, Harbor, Islands, or a level's\n"
    "                          content path such as /Game/Maps/TrafficTest\n"
    "  VQCar=<car>             the car to drive: Vortice or Falco\n"
    "  VQSusp=<n>              suspension style of the car, 0 or more (overrides the settings)\n"
    "  VQDamage=<n>            damage model, 0 or more (overrides the settings)\n"
    "  VQTest=<tests>          in-game test mode: start the listed tests (CrashTest unless VQMap=)\n"
    "  VQNetTestDrive          let the test drive input steer a multiplayer car\n"
    "\n"
    "Platform:\n"
    "  -nullrhi                run without a window and without drawing\n"
    "  -nosound                run without a sound device\n"
    "  -fixedframetime=<s>     give every frame the same length in seconds\n"
    "  ResX=<pixels> ResY=<pixels>  window size\n"
    "  -windowed, -fullscreen  window mode (overrides the settings)\n"
    "  --help, -help           print this list and exit\n"
    "\n"
    "Settings are kept in ~/.config/Blechballett/ ($XDG_CONFIG_HOME).\n";

bool AsksForHelp(int ArgC, char** ArgV)
{
    for (int Index = 1; Index < ArgC; ++Index)
    {
        if (std::strcmp(ArgV[Index], "--help") == 0 || std::strcmp(ArgV[Index], "-help") == 0)
        {
            return true;
        }
    }
    return false;
}
} // namespace

int main(int ArgC, char** ArgV)
{
    if (AsksForHelp(ArgC, ArgV))
    {
        std::fputs(HelpText, stdout);
        return 0;
    }
    FCommandLine::SetFromArguments(ArgC, ArgV);
    FVQTypeRegistration::RegisterAll();
    FInputModule::Startup();
    FRenderModule::Startup();
    FVQViewportSync::Startup();

    FEngineLoop Loop;
    Loop.Init(FCommandLine::Get());
    if (FParse::Param(FCommandLine::Get(), "nullrhi"))
    {
        std::fputs("Blechballett runs without a window (-nullrhi).\n", stdout);
        std::fflush(stdout);
    }
    else if (FRenderModule::IsNullRHI())
    {
        // Running on without a window would leave the player with a game nobody can see.
        std::fprintf(stderr,
                     "Blechballett cannot open its window: %s.\nStart it with -nullrhi to run without one.\n",
                     FRenderModule::GetStartupError().c_str());
        Loop.Exit();
        return 1;
    }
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
