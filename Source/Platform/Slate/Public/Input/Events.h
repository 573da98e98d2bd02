#pragma once

// What the application hands widgets when the player points, clicks, types or moves the focus. Keys
// are named as the engine names them ("Escape", "Enter", "Tab", "Up", "Gamepad_DPad_Down",
// "Gamepad_FaceButton_Bottom" ...); mouse buttons are "LeftMouseButton", "RightMouseButton" and
// "MiddleMouseButton".

#include "CoreMinimal.h"
#include "Math/Vector2D.h"

namespace SlateKeys
{
inline const FName LeftMouseButton("LeftMouseButton");
inline const FName RightMouseButton("RightMouseButton");
inline const FName MiddleMouseButton("MiddleMouseButton");
inline const FName Escape("Escape");
inline const FName Enter("Enter");
inline const FName Tab("Tab");
inline const FName SpaceBar("SpaceBar");
inline const FName BackSpace("BackSpace");
inline const FName Delete("Delete");
inline const FName Home("Home");
inline const FName End("End");
inline const FName Left("Left");
inline const FName Right("Right");
inline const FName Up("Up");
inline const FName Down("Down");
inline const FName A("A");
inline const FName C("C");
inline const FName V("V");
inline const FName X("X");
inline const FName Gamepad_DPad_Up("Gamepad_DPad_Up");
inline const FName Gamepad_DPad_Down("Gamepad_DPad_Down");
inline const FName Gamepad_DPad_Left("Gamepad_DPad_Left");
inline const FName Gamepad_DPad_Right("Gamepad_DPad_Right");
inline const FName Gamepad_FaceButton_Bottom("Gamepad_FaceButton_Bottom");
inline const FName Gamepad_FaceButton_Right("Gamepad_FaceButton_Right");
inline const FName Gamepad_Special_Right("Gamepad_Special_Right");

// The keys that press a focused button or pick a focused option.
inline bool IsActivationKey(FName Key)
{
    return Key == Enter || Key == SpaceBar || Key == Gamepad_FaceButton_Bottom;
}
// -1 for Up and the D-pad's up, +1 for Down and the D-pad's down, 0 for any other key.
inline int32 VerticalStep(FName Key)
{
    return Key == Up || Key == Gamepad_DPad_Up ? -1 : Key == Down || Key == Gamepad_DPad_Down ? 1 : 0;
}
} // namespace SlateKeys

struct FModifierKeysState
{
    bool bShift = false;
    bool bControl = false;
    bool bAlt = false;
};

struct FPointerEvent
{
    // Absolute pixels.
    FVector2f ScreenSpacePosition;
    FVector2f CursorDelta;
    // The button that went down or up (none for moves and the wheel).
    FName EffectingButton;
    // Wheel steps, positive away from the player.
    float WheelDelta = 0.f;
    bool bLeftButtonDown = false;

    const FVector2f& GetScreenSpacePosition() const { return ScreenSpacePosition; }
    FName GetEffectingButton() const { return EffectingButton; }
    float GetWheelDelta() const { return WheelDelta; }
    bool IsMouseButtonDown(FName Button) const
    {
        return Button == SlateKeys::LeftMouseButton && bLeftButtonDown;
    }
};

struct FKeyEvent
{
    FName Key;
    FModifierKeysState Modifiers;
    bool bRepeat = false;

    FName GetKey() const { return Key; }
    bool IsShiftDown() const { return Modifiers.bShift; }
    bool IsControlDown() const { return Modifiers.bControl; }
};

// A gamepad stick or trigger moved: its analogue key ("Gamepad_LeftX", "Gamepad_RightTriggerAxis")
// and the new value (-1..1, a stick's Y positive upwards; a trigger 0..1).
struct FAnalogInputEvent
{
    FName Key;
    float AnalogValue = 0.f;

    FName GetKey() const { return Key; }
    float GetAnalogValue() const { return AnalogValue; }
};

struct FCharacterEvent
{
    uint32 Character = 0;
    uint32 GetCharacter() const { return Character; }
};

enum class EFocusCause : uint8
{
    Mouse,
    Navigation,
    SetDirectly,
    Cleared,
    WindowActivate,
};

struct FFocusEvent
{
    EFocusCause Cause = EFocusCause::SetDirectly;
    EFocusCause GetCause() const { return Cause; }
};

enum class EMouseCursor : uint8
{
    None,
    Default,
    TextEditBeam,
    Hand,
};
