/*
 * Checks the per-frame key and mouse state on local FInputState objects, so the process-wide state
 * stays out of it. BeginFrame opens a frame: it drops the press and release edges and the mouse
 * movement of the frame before, while held keys stay held. The setters then feed in digital keys,
 * analog values, triggers, sticks and mouse steps, and the queries are read within that same
 * frame. The raw controller conversions are checked as plain functions, and the last test holds
 * the pump's key table against the key registry.
 */
#include "InputState.h"
#include "SDLInputPump.h"

#include <gtest/gtest.h>

TEST(InputState, KeyEdgesLastOneFrame)
{
    FInputState State;
    State.BeginFrame();
    State.SetKeyDown(EKeys::W, true);
    EXPECT_TRUE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyPressed(EKeys::W));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::W), 1.f);
    // Key names compare without regard to case.
    EXPECT_TRUE(State.IsKeyDown(FKey("w")));

    // The new frame clears the press edge but not the held state, which is why W still reads as
    // down.
    State.BeginFrame();
    EXPECT_TRUE(State.IsKeyDown(EKeys::W));
    EXPECT_FALSE(State.WasKeyPressed(EKeys::W));
    State.SetKeyDown(EKeys::W, true); // a repeat is no new press
    EXPECT_FALSE(State.WasKeyPressed(EKeys::W));

    State.BeginFrame();
    State.SetKeyDown(EKeys::W, false);
    EXPECT_FALSE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyReleased(EKeys::W));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::W), 0.f);

    // A tap within one frame still counts as pressed.
    State.BeginFrame();
    State.SetKeyDown(EKeys::E, true);
    State.SetKeyDown(EKeys::E, false);
    EXPECT_TRUE(State.WasKeyPressed(EKeys::E));
    EXPECT_FALSE(State.IsKeyDown(EKeys::E));

    // The invalid key and a key that was never set both read as rest, so callers need no check of
    // their own before asking.
    EXPECT_FALSE(State.IsKeyDown(EKeys::Invalid));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Q), 0.f);
}

// An analog key bound as a button is held from half travel on, whichever way a stick is pushed.
TEST(InputState, AnalogKeysAreHeldFromTheThresholdOn)
{
    // The threshold of 0.5 itself counts as held, and the sign does not matter: -0.5 is held,
    // -0.49 is not. GetKeyValue still returns the signed value unchanged.
    const struct
    {
        float Value;
        bool bHeld;
    } Cases[] = {{0.f, false}, {0.49f, false}, {0.5f, true}, {1.f, true}, {-0.49f, false}, {-0.5f, true}};
    for (const auto& Case : Cases)
    {
        FInputState State;
        State.BeginFrame();
        State.SetAnalogValue(EKeys::Gamepad_LeftX, Case.Value);
        EXPECT_EQ(State.IsKeyDown(EKeys::Gamepad_LeftX), Case.bHeld) << Case.Value;
        EXPECT_EQ(State.WasKeyPressed(EKeys::Gamepad_LeftX), Case.bHeld) << Case.Value;
        EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_LeftX), Case.Value);
    }

    FInputState State;
    // One call feeds two keys: the axis keeps the value 0.7, and the button key is held because
    // 0.7 is past half travel.
    State.SetTrigger(EKeys::Gamepad_RightTriggerAxis, EKeys::Gamepad_RightTrigger, 0.7f);
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_RightTrigger));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_RightTriggerAxis), 0.7f);
    // The release edge needs a frame of its own: 0.7 was held in the last frame, 0.2 falls below
    // the threshold in this one, and both keys report it.
    State.BeginFrame();
    State.SetTrigger(EKeys::Gamepad_RightTriggerAxis, EKeys::Gamepad_RightTrigger, 0.2f);
    EXPECT_TRUE(State.WasKeyReleased(EKeys::Gamepad_RightTrigger));
    EXPECT_TRUE(State.WasKeyReleased(EKeys::Gamepad_RightTriggerAxis));

    State.SetStick(EKeys::Gamepad_LeftY, EKeys::Gamepad_LeftStick_Down, EKeys::Gamepad_LeftStick_Up, 0.8f);
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_LeftStick_Up));
    EXPECT_FALSE(State.IsKeyDown(EKeys::Gamepad_LeftStick_Down));
    // The opposite push must let go of the first direction in the same call; otherwise up and down
    // would be held together.
    State.SetStick(EKeys::Gamepad_LeftY, EKeys::Gamepad_LeftStick_Down, EKeys::Gamepad_LeftStick_Up, -0.8f);
    EXPECT_FALSE(State.IsKeyDown(EKeys::Gamepad_LeftStick_Up));
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_LeftStick_Down));

    // Not a number reads as rest.
    State.SetAnalogValue(EKeys::Gamepad_RightX, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::Gamepad_RightX), 0.f);
}

// SDL's stick Y grows downwards; ours grows up (stick pushed away from the player).
TEST(InputState, RawControllerValues)
{
    // Positive values are divided by 32767, so 16384 gives 0.50001526 and not 0.5. Both ends of
    // the uneven integer range must still come out as exactly 1 or -1, with and without inversion.
    const struct
    {
        int32 Raw;
        bool bInvert;
        float Expected;
    } Sticks[] = {{32767, false, 1.f}, {-32768, false, -1.f}, {0, false, 0.f},
                  {-32768, true, 1.f}, {32767, true, -1.f},   {16384, true, -0.50001526f}};
    for (const auto& Case : Sticks)
    {
        EXPECT_FLOAT_EQ(FInputState::StickFromRaw(Case.Raw, Case.bInvert), Case.Expected) << Case.Raw;
    }
    EXPECT_FLOAT_EQ(FInputState::TriggerFromRaw(32767), 1.f);
    EXPECT_FLOAT_EQ(FInputState::TriggerFromRaw(0), 0.f);
    // A trigger has no negative half, so raw values below zero are held at 0.
    EXPECT_FLOAT_EQ(FInputState::TriggerFromRaw(-100), 0.f);
}

TEST(InputState, MouseMovementAndWheelBelongToTheirFrame)
{
    FInputState State;
    State.BeginFrame();
    // Several steps within one frame add up: 3 + 2 = 5 across and -1 + 4 = 3 down the other axis.
    State.AddMouseDelta(3.f, -1.f);
    State.AddMouseDelta(2.f, 4.f);
    State.AddMouseWheel(1.f);
    float X = 0.f, Y = 0.f;
    State.GetMouseDelta(X, Y);
    EXPECT_FLOAT_EQ(X, 5.f);
    EXPECT_FLOAT_EQ(Y, 3.f);
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::MouseX), 5.f);
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::MouseY), 3.f);
    EXPECT_TRUE(State.WasKeyPressed(EKeys::MouseScrollUp));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::MouseWheelAxis), 1.f);

    State.BeginFrame();
    State.GetMouseDelta(X, Y);
    EXPECT_FLOAT_EQ(X, 0.f);
    EXPECT_FLOAT_EQ(Y, 0.f);
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::MouseX), 0.f);
    // A wheel step has no release event of its own, so the new frame has to let go of the scroll
    // key.
    EXPECT_FALSE(State.IsKeyDown(EKeys::MouseScrollUp));
    EXPECT_FLOAT_EQ(State.GetKeyValue(EKeys::MouseWheelAxis), 0.f);
}

TEST(InputState, ReleasingOnFocusLossKeepsTheGamepad)
{
    FInputState State;
    State.SetKeyDown(EKeys::W, true);
    State.SetKeyDown(EKeys::LeftMouseButton, true);
    State.SetKeyDown(EKeys::Gamepad_FaceButton_Bottom, true);
    State.BeginFrame();
    // The predicate picks the keys to let go. Each released key gets a normal release edge, so
    // code waiting for W to come up still sees it.
    State.ReleaseAll([](const FKey& Key) { return !Key.IsGamepadKey(); });
    EXPECT_FALSE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyReleased(EKeys::W));
    EXPECT_FALSE(State.IsKeyDown(EKeys::LeftMouseButton));
    EXPECT_TRUE(State.IsKeyDown(EKeys::Gamepad_FaceButton_Bottom));
}

// A key name the registry does not know could never be bound or shown.
TEST(InputState, EveryKeyThePumpProducesIsRegistered)
{
    const std::vector<FKey> Keys = FSDLInputPump::GetMappedKeys();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    EXPECT_GT(Keys.size(), 100u);
    for (const FKey& Key : Keys)
    {
        EXPECT_TRUE(Key.IsValid()) << Key.ToString();
    }
}
