// The game-controller path on this machine's real SDL, without a display: a virtual controller is
// opened by the pump and its sticks, triggers and buttons arrive as the engine's keys.

#include "InputState.h"
#include "SDLInputPump.h"
#include "SDLVirtualJoystick.h"

#include <SDL.h>
#include <gtest/gtest.h>

TEST(SDLInputPump, AVirtualGamepadArrivesAsEngineKeys)
{
    FSDLVirtualJoystick Pad;
    FString Error;
    ASSERT_TRUE(Pad.Attach("VQ Virtual Pad", 6, 15, 0, 0x045E, 0x028E, Error, true)) << Error;
    // Triggers rest at the low end of their axis.
    Pad.SetAxis(4, -32768);
    Pad.SetAxis(5, -32768);

    FSDLInputPump Pump;
    ASSERT_TRUE(Pump.Startup());
    FInputState State;
    EXPECT_FALSE(Pump.PumpFrame(State));
    EXPECT_EQ(Pump.NumControllers(), 1);
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_RightTriggerAxis), 0.f);

    Pad.SetAxis(0, 16384);  // left stick half right
    Pad.SetAxis(1, -32768); // left stick fully up (SDL: negative)
    Pad.SetAxis(5, 32767);  // right trigger fully pressed
    Pad.SetButton(0, true); // A
    Pad.SetButton(9, true); // left shoulder
    Pump.PumpFrame(State);
    EXPECT_NEAR(State.GetKeyValue(EKeys::Gamepad_LeftX), 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_LeftY), 1.f);
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_LeftStick_Up));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_RightTriggerAxis), 1.f);
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_RightTrigger));
    EXPECT_TRUE(State.WasKeyPressed(EKeys::Gamepad_FaceButton_Bottom));
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_LeftShoulder));

    Pad.SetButton(0, false);
    Pad.SetButton(3, true); // Y
    Pump.PumpFrame(State);
    EXPECT_TRUE(State.WasKeyReleased(EKeys::Gamepad_FaceButton_Bottom));
    EXPECT_TRUE(State.WasKeyPressed(EKeys::Gamepad_FaceButton_Top));
    EXPECT_FALSE(State.WasKeyPressed(EKeys::Gamepad_LeftShoulder)) << "held, not pressed again";

    // Unplugged: its keys are released.
    Pad.Detach();
    Pump.PumpFrame(State);
    EXPECT_EQ(Pump.NumControllers(), 0);
    EXPECT_FALSE(State.IsKeyDown(EKeys::Gamepad_LeftShoulder));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_LeftY), 0.f);
    Pump.Shutdown();
}

// SDL turns SIGTERM and a closed window into a quit event; long work inside one frame (a level load)
// asks for it without taking it from the frame that follows.
TEST(SDLInputPump, AQuitIsSeenBeforeTheFrameReadsIt)
{
    FSDLInputPump Pump;
    ASSERT_TRUE(Pump.Startup());
    FInputState State;
    Pump.PumpFrame(State);
    EXPECT_FALSE(Pump.IsQuitPending());
    SDL_Event Quit{};
    Quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&Quit), 1);
    EXPECT_TRUE(Pump.IsQuitPending());
    EXPECT_TRUE(Pump.IsQuitPending());
    EXPECT_TRUE(Pump.PumpFrame(State));
    EXPECT_FALSE(Pump.IsQuitPending());
    Pump.Shutdown();
}
