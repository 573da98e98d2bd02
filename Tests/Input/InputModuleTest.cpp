// The input hook in the engine loop: each frame's pump fills the process's key states before the
// world ticks, and closing the game (SDL's quit event) asks the loop to exit.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "InputState.h"
#include "SDLInputPump.h"
#include "SDLVirtualJoystick.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(InputModule, TheLoopPumpsControllersAndExitsOnQuit)
{
    FSDLVirtualJoystick Pad;
    FString Error;
    ASSERT_TRUE(Pad.Attach("VQ Loop Pad", 6, 15, 0, 0x045E, 0x028E, Error, true)) << Error;
    Pad.SetAxis(4, -32768);
    Pad.SetAxis(5, -32768);
    Pad.SetButton(1, true); // B

    FInputModule::Startup();
    {
        FEngineLoop Loop;
        Loop.Init("-nullrhi -fixedframetime=0.01");
        Loop.SetGameWorld(UWorld::CreateWorld(EWorldType::Game, "InputWorld"));
        Loop.Tick();
        EXPECT_TRUE(FInputState::Get().IsKeyDown(EKeys::Gamepad_FaceButton_Right));
        EXPECT_FALSE(Loop.IsExitRequested());

        // SDL turns a termination request into its quit event.
        std::raise(SIGTERM);
        Loop.Tick();
        EXPECT_TRUE(Loop.IsExitRequested());
        Loop.Exit();
    }
    FInputModule::Shutdown();
    EXPECT_FALSE(FInputState::Get().IsKeyDown(EKeys::Gamepad_FaceButton_Right));
}
