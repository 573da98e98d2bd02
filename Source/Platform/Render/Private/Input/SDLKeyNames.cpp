/*
 * Translates SDL codes for keys, mouse buttons, controller buttons and controller axes into key
 * name strings, and scales raw axis readings to floats. Keyboard keys and controller buttons are
 * held in tables, which can be listed whole or searched through Lookup; mouse buttons and axes go
 * through switches. An unknown code yields null in each of the name functions, so callers must
 * test the result. The names are string literals, so the returned pointers stay valid and must not
 * be freed.
 */
#include "Input/SDLKeyNames.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace
{
const std::vector<FSDLKeyName>& KeyboardTable()
{
    // Built on the first call and constant afterwards, so spans and pointers into it remain usable
    // for the rest of the run.
    static const std::vector<FSDLKeyName> Table = []
    {
        std::vector<FSDLKeyName> Keys;
        static const char* const Letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                              "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                              "S", "T", "U", "V", "W", "X", "Y", "Z"};
        // Relies on SDL giving letter keycodes their lowercase ASCII values, which are
        // consecutive: I = 2 pairs SDLK_c with "C".
        for (int32 I = 0; I < 26; ++I)
        {
            Keys.push_back({SDLK_a + I, Letters[I]});
        }
        static const char* const Digits[] = {"Zero", "One", "Two",   "Three", "Four",
                                             "Five", "Six", "Seven", "Eight", "Nine"};
        static const char* const NumPad[] = {"NumPadZero",  "NumPadOne",  "NumPadTwo", "NumPadThree",
                                             "NumPadFour",  "NumPadFive", "NumPadSix", "NumPadSeven",
                                             "NumPadEight", "NumPadNine"};
        for (int32 I = 0; I < 10; ++I)
        {
            Keys.push_back({SDLK_0 + I, Digits[I]});
        }
        // SDL numbers the keypad 1..9 then 0.
        Keys.push_back({SDLK_KP_0, NumPad[0]});
        for (int32 I = 1; I < 10; ++I)
        {
            Keys.push_back({SDLK_KP_1 + I - 1, NumPad[I]});
        }
        static const char* const Functions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
        for (int32 I = 0; I < 12; ++I)
        {
            Keys.push_back({SDLK_F1 + I, Functions[I]});
        }
        // Two codes share the name "Enter", the main key and the keypad one. A code therefore
        // leads to one name, but a name does not always lead back to one code.
        const FSDLKeyName Others[] = {
            {SDLK_BACKSPACE, "BackSpace"},
            {SDLK_TAB, "Tab"},
            {SDLK_RETURN, "Enter"},
            {SDLK_KP_ENTER, "Enter"},
            {SDLK_PAUSE, "Pause"},
            {SDLK_CAPSLOCK, "CapsLock"},
            {SDLK_ESCAPE, "Escape"},
            {SDLK_SPACE, "SpaceBar"},
            {SDLK_PAGEUP, "PageUp"},
            {SDLK_PAGEDOWN, "PageDown"},
            {SDLK_END, "End"},
            {SDLK_HOME, "Home"},
            {SDLK_LEFT, "Left"},
            {SDLK_UP, "Up"},
            {SDLK_RIGHT, "Right"},
            {SDLK_DOWN, "Down"},
            {SDLK_INSERT, "Insert"},
            {SDLK_DELETE, "Delete"},
            {SDLK_KP_MULTIPLY, "Multiply"},
            {SDLK_KP_PLUS, "Add"},
            {SDLK_KP_MINUS, "Subtract"},
            {SDLK_KP_PERIOD, "Decimal"},
            {SDLK_KP_DIVIDE, "Divide"},
            {SDLK_NUMLOCKCLEAR, "NumLock"},
            {SDLK_SCROLLLOCK, "ScrollLock"},
            {SDLK_LSHIFT, "LeftShift"},
            {SDLK_RSHIFT, "RightShift"},
            {SDLK_LCTRL, "LeftControl"},
            {SDLK_RCTRL, "RightControl"},
            {SDLK_LALT, "LeftAlt"},
            {SDLK_RALT, "RightAlt"},
            {SDLK_LGUI, "LeftCommand"},
            {SDLK_RGUI, "RightCommand"},
            {SDLK_SEMICOLON, "Semicolon"},
            {SDLK_EQUALS, "Equals"},
            {SDLK_COMMA, "Comma"},
            {SDLK_MINUS, "Hyphen"},
            {SDLK_PERIOD, "Period"},
            {SDLK_SLASH, "Slash"},
            {SDLK_BACKQUOTE, "Tilde"},
            {SDLK_LEFTBRACKET, "LeftBracket"},
            {SDLK_BACKSLASH, "Backslash"},
            {SDLK_RIGHTBRACKET, "RightBracket"},
            {SDLK_QUOTE, "Apostrophe"},
        };
        Keys.insert(Keys.end(), std::begin(Others), std::end(Others));
        return Keys;
    }();
    return Table;
}

const FSDLKeyName ControllerButtonTable[] = {
    {SDL_CONTROLLER_BUTTON_A, "Gamepad_FaceButton_Bottom"},
    {SDL_CONTROLLER_BUTTON_B, "Gamepad_FaceButton_Right"},
    {SDL_CONTROLLER_BUTTON_X, "Gamepad_FaceButton_Left"},
    {SDL_CONTROLLER_BUTTON_Y, "Gamepad_FaceButton_Top"},
    {SDL_CONTROLLER_BUTTON_BACK, "Gamepad_Special_Left"},
    {SDL_CONTROLLER_BUTTON_START, "Gamepad_Special_Right"},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, "Gamepad_LeftThumbstick"},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "Gamepad_RightThumbstick"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Gamepad_LeftShoulder"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Gamepad_RightShoulder"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, "Gamepad_DPad_Up"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Gamepad_DPad_Down"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Gamepad_DPad_Left"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Gamepad_DPad_Right"},
};

// A linear search in which the first entry with the code wins, so a later duplicate would never be
// seen. The returned name does not depend on the span staying alive.
const char* Lookup(std::span<const FSDLKeyName> Table, int32 Code)
{
    const auto It =
        std::find_if(Table.begin(), Table.end(), [Code](const FSDLKeyName& K) { return K.Code == Code; });
    return It == Table.end() ? nullptr : It->Name;
}
} // namespace

std::span<const FSDLKeyName> FSDLKeyNames::GetKeyboardKeys()
{
    return KeyboardTable();
}

// The keycode is tried first, so the name follows the user's layout: the key that types "a" is "A"
// wherever it sits. The scancode, which stands for the physical position, helps when the layout
// yields a character outside the table. On a Cyrillic layout the key at the A position has no
// Latin keycode but is still named "A". This fallback covers letters and the digit row; other
// unmatched keys give null.
const char* FSDLKeyNames::Keyboard(int32 Keycode, int32 Scancode)
{
    if (const char* Name = Lookup(KeyboardTable(), Keycode))
    {
        return Name;
    }
    if (Scancode >= SDL_SCANCODE_A && Scancode <= SDL_SCANCODE_Z)
    {
        return Lookup(KeyboardTable(), SDLK_a + (Scancode - SDL_SCANCODE_A));
    }
    // SDL orders the digit row scancodes 1 to 9 and then 0, whereas the keycodes run from 0 to 9.
    // The key for 3 is offset 2 in both ranges counted from 1, and zero needs its own test below.
    if (Scancode >= SDL_SCANCODE_1 && Scancode <= SDL_SCANCODE_9)
    {
        return Lookup(KeyboardTable(), SDLK_1 + (Scancode - SDL_SCANCODE_1));
    }
    return Scancode == SDL_SCANCODE_0 ? Lookup(KeyboardTable(), SDLK_0) : nullptr;
}

const char* FSDLKeyNames::MouseButton(uint8 Button)
{
    switch (Button)
    {
    case SDL_BUTTON_LEFT:
        return "LeftMouseButton";
    case SDL_BUTTON_RIGHT:
        return "RightMouseButton";
    case SDL_BUTTON_MIDDLE:
        return "MiddleMouseButton";
    case SDL_BUTTON_X1:
        return "ThumbMouseButton";
    case SDL_BUTTON_X2:
        return "ThumbMouseButton2";
    default:
        return nullptr;
    }
}

std::span<const FSDLKeyName> FSDLKeyNames::GetControllerButtons()
{
    return ControllerButtonTable;
}

// SDL's invalid button, -1, arrives here as 255 in a uint8, matches no entry and gives null.
const char* FSDLKeyNames::ControllerButton(uint8 Button)
{
    return Lookup(ControllerButtonTable, Button);
}

const char* FSDLKeyNames::ControllerAxis(uint8 Axis)
{
    switch (Axis)
    {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return "Gamepad_LeftX";
    case SDL_CONTROLLER_AXIS_LEFTY:
        return "Gamepad_LeftY";
    case SDL_CONTROLLER_AXIS_RIGHTX:
        return "Gamepad_RightX";
    case SDL_CONTROLLER_AXIS_RIGHTY:
        return "Gamepad_RightY";
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return "Gamepad_LeftTriggerAxis";
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return "Gamepad_RightTriggerAxis";
    default:
        return nullptr;
    }
}

// Dividing by 32767 maps full positive deflection to exactly 1. The raw range reaches -32768,
// which would give slightly less than -1, hence the clamp. SDL counts stick Y as positive
// downwards, so both Y axes are negated to make up positive: a raw -32768 on the left Y axis
// returns 1. The negation comes after the clamp and keeps the result within -1 to 1. Triggers rest
// at 0 and reach 1.
float FSDLKeyNames::ControllerAxisValue(uint8 Axis, int32 Raw)
{
    const float Value = std::clamp(float(Raw) / 32767.f, -1.f, 1.f);
    return Axis == SDL_CONTROLLER_AXIS_LEFTY || Axis == SDL_CONTROLLER_AXIS_RIGHTY ? -Value : Value;
}
