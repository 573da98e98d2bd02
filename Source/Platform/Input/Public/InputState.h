#pragma once

// The state of every key of the engine's key registry for the current frame: held, went down or up
// in this frame, and its analog value. The SDL input pump fills the process's state once per frame
// before the worlds tick (SDLInputPump.h); game code reads it, tests fill states of their own.
//
// Conventions, defined here once for every reader:
// - Sticks read -1..1 with X positive to the right and Y positive UP (pushed away from the player);
//   SDL reports Y positive down, the pump turns it round. Triggers read 0..1.
// - An analog key counts as held from an absolute value of AnalogHeldThreshold on, so a trigger or a
//   stick bound as a button presses at half travel. The stick-direction keys
//   (Gamepad_LeftStick_Up ...) and the digital triggers (Gamepad_LeftTrigger ...) follow the same
//   threshold.
// - Mouse movement is in pixels per frame, X to the right, Y up; MouseX and MouseY carry the frame's
//   movement as their analog value. A wheel step presses MouseScrollUp or MouseScrollDown for that
//   frame and sets MouseWheelAxis to the steps.

#include "CoreMinimal.h"
#include "InputCoreTypes.h"

#include <unordered_map>

class FInputState
{
public:
    static constexpr float AnalogHeldThreshold = 0.5f;

    // The process's state, filled by the SDL input pump.
    static FInputState& Get();

    bool IsKeyDown(const FKey& Key) const;
    // Went down in this frame (also when it went up again within the frame).
    bool WasKeyPressed(const FKey& Key) const;
    bool WasKeyReleased(const FKey& Key) const;
    // The analog value; 1 or 0 for a digital key.
    float GetKeyValue(const FKey& Key) const;
    void GetMouseDelta(float& OutX, float& OutY) const;

    // ---- Filling ----

    // Starts a frame: clears this frame's edges, the mouse movement and the wheel.
    void BeginFrame();
    void SetKeyDown(const FKey& Key, bool bDown);
    // Sets an analog key; it counts as held from the threshold on.
    void SetAnalogValue(const FKey& Key, float Value);
    void AddMouseDelta(float DeltaX, float DeltaY);
    void AddMouseWheel(float Steps);
    // Releases every key whose name passes the filter (all keys without one), e.g. the keyboard and
    // mouse when the window loses focus, so nothing stays stuck down.
    void ReleaseAll(bool (*Filter)(const FKey&) = nullptr);

    // Sets a stick axis and its two direction keys from -1..1.
    void SetStick(const FKey& Axis, const FKey& Negative, const FKey& Positive, float Value);
    // Sets a trigger axis and its digital key from 0..1.
    void SetTrigger(const FKey& Axis, const FKey& Digital, float Value);

    // Raw SDL game-controller values to ours: sticks -32768..32767 to -1..1 (bInvert for Y),
    // triggers 0..32767 to 0..1.
    static float StickFromRaw(int32 Raw, bool bInvert);
    static float TriggerFromRaw(int32 Raw);

private:
    struct FKeyState
    {
        float Value = 0.f;
        bool bDown = false;
        bool bPressed = false;
        bool bReleased = false;
    };

    const FKeyState* Find(const FKey& Key) const;
    FKeyState& Change(const FKey& Key, bool bDown);

    std::unordered_map<FName, FKeyState> Keys;
    float MouseDeltaX = 0.f;
    float MouseDeltaY = 0.f;
};
