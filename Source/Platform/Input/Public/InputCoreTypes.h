#pragma once

// The engine's key registry: every keyboard key, mouse button and axis and gamepad control the game
// can bind, known by its engine key name ("SpaceBar", "Gamepad_FaceButton_Right", "MouseX"). A key
// is only its name; what the registry knows about that name (analog or not, gamepad or mouse, how
// to show it) lives in the registry, so a key read from a settings file that the registry does not
// know is simply an invalid key: kept, shown as nothing, never pressed.
//
// Key names compare without regard to case, as FName does.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/ObjectMacros.h"

#include <vector>

USTRUCT()
struct FKey
{
    DECLARE_STRUCT(FKey)

    FKey() = default;
    FKey(FName InKeyName) : KeyName(InKeyName) {}
    FKey(const char* InKeyName) : KeyName(InKeyName) {}

    // Known to the registry (the none key never is).
    bool IsValid() const;
    // A one-dimensional axis: mouse movement, sticks, analog triggers.
    bool IsAnalog() const;
    bool IsGamepadKey() const;
    bool IsMouseButton() const;
    bool IsModifierKey() const;

    // The name to show: the long form ("Space Bar", "Gamepad D-pad Up") or the short one ("Space",
    // "D-pad Up") where a help row or a key chip has little room. Empty for an invalid key.
    FText GetDisplayName(bool bLongDisplayName = true) const;

    FName GetFName() const { return KeyName; }
    // The key name; "None" for the none key.
    FString ToString() const { return KeyName.ToString(); }

    bool operator==(const FKey& Other) const { return KeyName == Other.KeyName; }
    bool operator!=(const FKey& Other) const { return KeyName != Other.KeyName; }

    UPROPERTY()
    FName KeyName;
};

template <> struct std::hash<FKey>
{
    size_t operator()(const FKey& Key) const noexcept { return std::hash<FName>{}(Key.KeyName); }
};

// What the registry knows of one key.
struct FKeyDetails
{
    enum EKeyFlags : uint32
    {
        NoFlags = 0,
        GamepadKey = 1u << 0,
        MouseButton = 1u << 1,
        ModifierKey = 1u << 2,
        Axis1D = 1u << 3,
    };

    FKey Key;
    uint32 Flags = NoFlags;
    FString LongDisplayName;
    // Empty when the long name is short enough.
    FString ShortDisplayName;

    bool IsAnalog() const { return (Flags & Axis1D) != 0; }
};

// The registered keys by name. The registry is complete once the module is linked; the device
// backends (keyboard, mouse, controllers) map their events to these keys. The constants are
// static objects of this module: static initialisers elsewhere must build keys by name instead.
struct EKeys
{
    static const FKey Invalid;

    // Mouse.
    static const FKey MouseX;
    static const FKey MouseY;
    static const FKey MouseWheelAxis;
    static const FKey MouseScrollUp;
    static const FKey MouseScrollDown;
    static const FKey LeftMouseButton;
    static const FKey RightMouseButton;
    static const FKey MiddleMouseButton;
    static const FKey ThumbMouseButton;
    static const FKey ThumbMouseButton2;

    // Keyboard.
    static const FKey BackSpace;
    static const FKey Tab;
    static const FKey Enter;
    static const FKey Pause;
    static const FKey CapsLock;
    static const FKey Escape;
    static const FKey SpaceBar;
    static const FKey PageUp;
    static const FKey PageDown;
    static const FKey End;
    static const FKey Home;
    static const FKey Left;
    static const FKey Up;
    static const FKey Right;
    static const FKey Down;
    static const FKey Insert;
    static const FKey Delete;
    static const FKey Zero, One, Two, Three, Four, Five, Six, Seven, Eight, Nine;
    static const FKey A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z;
    static const FKey NumPadZero, NumPadOne, NumPadTwo, NumPadThree, NumPadFour, NumPadFive, NumPadSix,
        NumPadSeven, NumPadEight, NumPadNine;
    static const FKey Multiply;
    static const FKey Add;
    static const FKey Subtract;
    static const FKey Decimal;
    static const FKey Divide;
    static const FKey F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12;
    static const FKey NumLock;
    static const FKey ScrollLock;
    static const FKey LeftShift;
    static const FKey RightShift;
    static const FKey LeftControl;
    static const FKey RightControl;
    static const FKey LeftAlt;
    static const FKey RightAlt;
    static const FKey LeftCommand;
    static const FKey RightCommand;
    static const FKey Semicolon;
    static const FKey Equals;
    static const FKey Comma;
    static const FKey Hyphen;
    static const FKey Period;
    static const FKey Slash;
    static const FKey Tilde;
    static const FKey LeftBracket;
    static const FKey Backslash;
    static const FKey RightBracket;
    static const FKey Apostrophe;

    // Gamepad, by the engine's layout names (face buttons by position: bottom, right, left, top).
    static const FKey Gamepad_LeftX;
    static const FKey Gamepad_LeftY;
    static const FKey Gamepad_RightX;
    static const FKey Gamepad_RightY;
    static const FKey Gamepad_LeftTriggerAxis;
    static const FKey Gamepad_RightTriggerAxis;
    static const FKey Gamepad_LeftThumbstick;
    static const FKey Gamepad_RightThumbstick;
    static const FKey Gamepad_Special_Left;
    static const FKey Gamepad_Special_Right;
    static const FKey Gamepad_FaceButton_Bottom;
    static const FKey Gamepad_FaceButton_Right;
    static const FKey Gamepad_FaceButton_Left;
    static const FKey Gamepad_FaceButton_Top;
    static const FKey Gamepad_LeftShoulder;
    static const FKey Gamepad_RightShoulder;
    static const FKey Gamepad_LeftTrigger;
    static const FKey Gamepad_RightTrigger;
    static const FKey Gamepad_DPad_Up;
    static const FKey Gamepad_DPad_Down;
    static const FKey Gamepad_DPad_Right;
    static const FKey Gamepad_DPad_Left;
    static const FKey Gamepad_LeftStick_Up;
    static const FKey Gamepad_LeftStick_Down;
    static const FKey Gamepad_LeftStick_Right;
    static const FKey Gamepad_LeftStick_Left;
    static const FKey Gamepad_RightStick_Up;
    static const FKey Gamepad_RightStick_Down;
    static const FKey Gamepad_RightStick_Right;
    static const FKey Gamepad_RightStick_Left;

    // Null for a key the registry does not know.
    static const FKeyDetails* GetKeyDetails(const FKey& Key);
    // Every registered key, in registration order.
    static std::vector<FKey> GetAllKeys();
};
