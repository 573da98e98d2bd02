#pragma once

// The engine key names of what SDL reports on the game window: keyboard keys, mouse buttons and
// game-controller buttons and axes. One table for everyone who reads SDL's events (the widgets'
// event routing and the game's input state), so a key the game can bind is also a key a widget
// sees under the same name. Null for what has no engine key.

#include "CoreMinimal.h"

#include <span>

struct FSDLKeyName
{
    int32 Code;
    const char* Name;
};

struct FSDLKeyNames
{
    // By key code (SDL_Keycode).
    static std::span<const FSDLKeyName> GetKeyboardKeys();
    // The key code's name; for a code the table lacks, letters and digits by their place on the
    // keyboard (SDL_Scancode), so layouts whose keys there give other characters still bind them.
    static const char* Keyboard(int32 Keycode, int32 Scancode);
    static const char* MouseButton(uint8 Button);
    // SDL_GameControllerButton; the table in button order.
    static std::span<const FSDLKeyName> GetControllerButtons();
    static const char* ControllerButton(uint8 Button);
    // SDL_GameControllerAxis: the sticks' X and Y and the triggers' analogue keys.
    static const char* ControllerAxis(uint8 Axis);
    // An axis reading (-32768..32767) as the engine's value: -1..1, a stick's Y positive upwards.
    static float ControllerAxisValue(uint8 Axis, int32 Raw);
};
