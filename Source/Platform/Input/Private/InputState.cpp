/*
 * Keeps the current state of every key in one shared object. The setters record held, pressed and
 * released flags plus a value by key name, and the queries read them back. BeginFrame has to run
 * before the frame's input is fed in, as it clears what lasts one frame only.
 */
#include "InputState.h"

#include <algorithm>
#include <cmath>

FInputState& FInputState::Get()
{
    static FInputState State;
    return State;
}

// A key that has never been set has no entry and reads as up, with value 0.
const FInputState::FKeyState* FInputState::Find(const FKey& Key) const
{
    const auto It = Keys.find(Key.GetFName());
    return It == Keys.end() ? nullptr : &It->second;
}

bool FInputState::IsKeyDown(const FKey& Key) const
{
    const FKeyState* State = Find(Key);
    return State && State->bDown;
}

bool FInputState::WasKeyPressed(const FKey& Key) const
{
    const FKeyState* State = Find(Key);
    return State && State->bPressed;
}

bool FInputState::WasKeyReleased(const FKey& Key) const
{
    const FKeyState* State = Find(Key);
    return State && State->bReleased;
}

float FInputState::GetKeyValue(const FKey& Key) const
{
    const FKeyState* State = Find(Key);
    return State ? State->Value : 0.f;
}

void FInputState::GetMouseDelta(float& OutX, float& OutY) const
{
    OutX = MouseDeltaX;
    OutY = MouseDeltaY;
}

void FInputState::BeginFrame()
{
    for (auto& [Name, State] : Keys)
    {
        State.bPressed = false;
        State.bReleased = false;
    }
    MouseDeltaX = 0.f;
    MouseDeltaY = 0.f;
    SetAnalogValue(EKeys::MouseX, 0.f);
    SetAnalogValue(EKeys::MouseY, 0.f);
    SetAnalogValue(EKeys::MouseWheelAxis, 0.f);
    // Wheel steps have no release of their own. Letting go here, after the flags were cleared,
    // makes a scroll key report released in the frame after its press.
    SetKeyDown(EKeys::MouseScrollUp, false);
    SetKeyDown(EKeys::MouseScrollDown, false);
}

// Flags are only added, so a key that goes down and up within one frame reports both.
FInputState::FKeyState& FInputState::Change(const FKey& Key, bool bDown)
{
    FKeyState& State = Keys[Key.GetFName()];
    if (bDown && !State.bDown)
    {
        State.bPressed = true;
    }
    else if (!bDown && State.bDown)
    {
        State.bReleased = true;
    }
    State.bDown = bDown;
    return State;
}

void FInputState::SetKeyDown(const FKey& Key, bool bDown)
{
    Change(Key, bDown).Value = bDown ? 1.f : 0.f;
}

void FInputState::SetAnalogValue(const FKey& Key, float Value)
{
    // NaN or infinity would otherwise linger in the stored value.
    if (!std::isfinite(Value))
    {
        Value = 0.f;
    }
    Change(Key, std::fabs(Value) >= AnalogHeldThreshold).Value = Value;
}

void FInputState::AddMouseDelta(float DeltaX, float DeltaY)
{
    MouseDeltaX += DeltaX;
    MouseDeltaY += DeltaY;
    // Written directly, so mouse movement never counts as a press.
    Keys[EKeys::MouseX.GetFName()].Value = MouseDeltaX;
    Keys[EKeys::MouseY.GetFName()].Value = MouseDeltaY;
}

void FInputState::AddMouseWheel(float Steps)
{
    FKeyState& Wheel = Keys[EKeys::MouseWheelAxis.GetFName()];
    Wheel.Value += Steps;
    if (Steps > 0.f)
    {
        SetKeyDown(EKeys::MouseScrollUp, true);
    }
    else if (Steps < 0.f)
    {
        SetKeyDown(EKeys::MouseScrollDown, true);
    }
}

// A null Filter releases every key.
void FInputState::ReleaseAll(bool (*Filter)(const FKey&))
{
    for (auto& [Name, State] : Keys)
    {
        if (Filter && !Filter(FKey(Name)))
        {
            continue;
        }
        if (State.bDown)
        {
            State.bReleased = true;
        }
        State.bDown = false;
        State.Value = 0.f;
    }
}

void FInputState::SetStick(const FKey& Axis, const FKey& Negative, const FKey& Positive, float Value)
{
    // The axis counts as held in either direction, the two keys in one each.
    SetAnalogValue(Axis, Value);
    SetKeyDown(Negative, Value <= -AnalogHeldThreshold);
    SetKeyDown(Positive, Value >= AnalogHeldThreshold);
}

void FInputState::SetTrigger(const FKey& Axis, const FKey& Digital, float Value)
{
    SetAnalogValue(Axis, Value);
    SetKeyDown(Digital, Value >= AnalogHeldThreshold);
}

float FInputState::StickFromRaw(int32 Raw, bool bInvert)
{
    // The clamp matters for -32768, which would fall just below -1.
    const float Value = std::clamp(float(Raw) / 32767.f, -1.f, 1.f);
    return bInvert ? -Value : Value;
}

float FInputState::TriggerFromRaw(int32 Raw)
{
    // Negative values become 0, and 16384 gives about 0.5.
    return std::clamp(float(Raw) / 32767.f, 0.f, 1.f);
}
