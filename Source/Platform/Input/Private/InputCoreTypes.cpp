/*
 * Defines the input keys, the text form in which they are saved, and the table that says what kind
 * of key each one is and how it is shown. A key is nothing but a name: the constants, the saved
 * text and the table rows meet only through KeyName. Every question asked of an FKey goes through
 * EKeys::GetKeyDetails, which looks the name up in a registry built on first use and not changed
 * afterwards. A new key therefore needs both a constant and a table row; without the row it counts
 * as invalid and is left out of GetAllKeys.
 */
#include "InputCoreTypes.h"

#include "UObject/Class.h"
#include "UObject/UnrealType.h"

#include <unordered_map>

// Describes FKey to the reflection system as a struct with one property, and replaces its text
// form by a pair of functions, one writing and one reading. The reader returns false to refuse the
// text, and in that case leaves the key as it was.
IMPLEMENT_STRUCT(FKey, "InputCore")
{
    Struct.AddProperty("KeyName", &FKey::KeyName);
    // Settings files write a key as its name ("SpaceBar"), not as a field list.
    Struct.SetTextFunctions([](const void* Value, FString& OutText)
                            { OutText = static_cast<const FKey*>(Value)->KeyName.ToString(); },
                            [](void* Value, FStringView Text)
                            {
                                // Trimming happens before the quotes are looked at, so blanks
                                // outside the quotes are dropped while blanks inside them stay
                                // part of the name.
                                FStringView Name = FStringUtil::TrimStartAndEnd(Text);
                                // The length check stops a lone quote from serving as both the
                                // opening and the closing one; it falls through to the loop below
                                // and is refused.
                                if (Name.size() >= 2 && Name.front() == '"' && Name.back() == '"')
                                {
                                    // Only one pair is taken off. Any quote still left in the name
                                    // makes the loop refuse it.
                                    Name = Name.substr(1, Name.size() - 2);
                                }
                                // Only names can be keys; anything with structure in it is not one.
                                for (const char C : Name)
                                {
                                    // Text in field-list form such as (KeyName="A") is refused at
                                    // its first character.
                                    if (C == '(' || C == ')' || C == ',' || C == '=' || C == '"')
                                    {
                                        return false;
                                    }
                                }
                                // The name is not checked against the table. A misspelt key loads
                                // without complaint and shows up only later, when IsValid returns
                                // false.
                                static_cast<FKey*>(Value)->KeyName = FName(Name);
                                return true;
                            });
}

// Built without a name, and the table has no row for it.
const FKey EKeys::Invalid;

// Each string from here on has to match the first column of the registry table exactly as a name;
// a constant whose name has no row is invalid. These are objects with static storage, so code that
// runs during the start-up of another source file may meet them before they are built. Making an
// FKey from its name avoids that.
const FKey EKeys::MouseX("MouseX");
const FKey EKeys::MouseY("MouseY");
// The wheel appears in two forms: this axis, which carries an amount, and the two scroll keys
// below, which act as buttons.
const FKey EKeys::MouseWheelAxis("MouseWheelAxis");
// Both scroll keys carry the MouseButton flag, so IsMouseButton answers true for a wheel step just
// as it does for a click.
const FKey EKeys::MouseScrollUp("MouseScrollUp");
const FKey EKeys::MouseScrollDown("MouseScrollDown");
const FKey EKeys::LeftMouseButton("LeftMouseButton");
const FKey EKeys::RightMouseButton("RightMouseButton");
const FKey EKeys::MiddleMouseButton("MiddleMouseButton");
// The two thumb buttons have the short names "Mouse 4" and "Mouse 5", which do not match the
// number in the constant's name.
const FKey EKeys::ThumbMouseButton("ThumbMouseButton");
const FKey EKeys::ThumbMouseButton2("ThumbMouseButton2");
// The name has a capital S while the display name is "Backspace". The name is what settings text
// holds, so changing it would orphan saved bindings.
const FKey EKeys::BackSpace("BackSpace");
const FKey EKeys::Tab("Tab");
const FKey EKeys::Enter("Enter");
const FKey EKeys::Pause("Pause");
// The lock keys, here and further down, have no flags: IsModifierKey is false for them.
const FKey EKeys::CapsLock("CapsLock");
const FKey EKeys::Escape("Escape");
const FKey EKeys::SpaceBar("SpaceBar");
const FKey EKeys::PageUp("PageUp");
const FKey EKeys::PageDown("PageDown");
const FKey EKeys::End("End");
const FKey EKeys::Home("Home");
// The short names of the four arrow keys are arrow characters, so a font that shows them needs
// those glyphs. The long names are plain words.
const FKey EKeys::Left("Left");
const FKey EKeys::Up("Up");
const FKey EKeys::Right("Right");
const FKey EKeys::Down("Down");
const FKey EKeys::Insert("Insert");
const FKey EKeys::Delete("Delete");
// The digit row is named in words, as a C++ identifier cannot start with a digit, and is displayed
// as "0" to "9". Settings text has to use the word: "0" would be read as a key of that name, which
// has no row and so is not valid.
const FKey EKeys::Zero("Zero");
const FKey EKeys::One("One");
const FKey EKeys::Two("Two");
const FKey EKeys::Three("Three");
const FKey EKeys::Four("Four");
const FKey EKeys::Five("Five");
const FKey EKeys::Six("Six");
const FKey EKeys::Seven("Seven");
const FKey EKeys::Eight("Eight");
const FKey EKeys::Nine("Nine");
// For letters, name and display name are the same. The gamepad face buttons also have the short
// names A, B, X and Y, so a displayed text does not identify a key; compare keys by name.
const FKey EKeys::A("A");
const FKey EKeys::B("B");
const FKey EKeys::C("C");
const FKey EKeys::D("D");
const FKey EKeys::E("E");
const FKey EKeys::F("F");
const FKey EKeys::G("G");
const FKey EKeys::H("H");
const FKey EKeys::I("I");
const FKey EKeys::J("J");
const FKey EKeys::K("K");
const FKey EKeys::L("L");
const FKey EKeys::M("M");
const FKey EKeys::N("N");
const FKey EKeys::O("O");
const FKey EKeys::P("P");
const FKey EKeys::Q("Q");
const FKey EKeys::R("R");
const FKey EKeys::S("S");
const FKey EKeys::T("T");
const FKey EKeys::U("U");
const FKey EKeys::V("V");
const FKey EKeys::W("W");
const FKey EKeys::X("X");
const FKey EKeys::Y("Y");
const FKey EKeys::Z("Z");
// Separate keys from the digit row, displayed as "Num 0" to "Num 9" so that the two can be told
// apart on screen.
const FKey EKeys::NumPadZero("NumPadZero");
const FKey EKeys::NumPadOne("NumPadOne");
const FKey EKeys::NumPadTwo("NumPadTwo");
const FKey EKeys::NumPadThree("NumPadThree");
const FKey EKeys::NumPadFour("NumPadFour");
const FKey EKeys::NumPadFive("NumPadFive");
const FKey EKeys::NumPadSix("NumPadSix");
const FKey EKeys::NumPadSeven("NumPadSeven");
const FKey EKeys::NumPadEight("NumPadEight");
const FKey EKeys::NumPadNine("NumPadNine");
// These five are the number pad's operators even though their names do not say so; they are
// displayed as "Num *", "Num +" and so on. Subtract and Divide are different keys from Hyphen and
// Slash.
const FKey EKeys::Multiply("Multiply");
const FKey EKeys::Add("Add");
const FKey EKeys::Subtract("Subtract");
const FKey EKeys::Decimal("Decimal");
const FKey EKeys::Divide("Divide");
const FKey EKeys::F1("F1");
const FKey EKeys::F2("F2");
const FKey EKeys::F3("F3");
const FKey EKeys::F4("F4");
const FKey EKeys::F5("F5");
const FKey EKeys::F6("F6");
const FKey EKeys::F7("F7");
const FKey EKeys::F8("F8");
const FKey EKeys::F9("F9");
const FKey EKeys::F10("F10");
const FKey EKeys::F11("F11");
const FKey EKeys::F12("F12");
const FKey EKeys::NumLock("NumLock");
const FKey EKeys::ScrollLock("ScrollLock");
// The eight keys from here to RightCommand are the ones flagged ModifierKey. Left and right are
// separate keys and there is none that stands for either side, so code that accepts both has to
// test both. The short name of a left key omits the side: "Shift" against "R-Shift".
const FKey EKeys::LeftShift("LeftShift");
const FKey EKeys::RightShift("RightShift");
const FKey EKeys::LeftControl("LeftControl");
const FKey EKeys::RightControl("RightControl");
const FKey EKeys::LeftAlt("LeftAlt");
// Its short name is "AltGr", not a form of "R-Alt" as the pattern of the other right-hand keys
// would suggest.
const FKey EKeys::RightAlt("RightAlt");
// The Command pair is displayed as "Super".
const FKey EKeys::LeftCommand("LeftCommand");
const FKey EKeys::RightCommand("RightCommand");
// Punctuation is named in words and displayed as the character itself. The words matter for
// Equals, Comma and Apostrophe's neighbours in settings text too, since the reader refuses "=" and
// ",".
const FKey EKeys::Semicolon("Semicolon");
const FKey EKeys::Equals("Equals");
const FKey EKeys::Comma("Comma");
const FKey EKeys::Hyphen("Hyphen");
const FKey EKeys::Period("Period");
const FKey EKeys::Slash("Slash");
// Displayed as a backquote, not as a tilde.
const FKey EKeys::Tilde("Tilde");
const FKey EKeys::LeftBracket("LeftBracket");
const FKey EKeys::Backslash("Backslash");
const FKey EKeys::RightBracket("RightBracket");
const FKey EKeys::Apostrophe("Apostrophe");
// The six axes from here to the right trigger carry both GamepadKey and Axis1D, so they hold a
// value as well as being gamepad keys. The buttons after them carry GamepadKey alone.
const FKey EKeys::Gamepad_LeftX("Gamepad_LeftX");
const FKey EKeys::Gamepad_LeftY("Gamepad_LeftY");
const FKey EKeys::Gamepad_RightX("Gamepad_RightX");
const FKey EKeys::Gamepad_RightY("Gamepad_RightY");
// Each trigger has this axis and also a button key, Gamepad_LeftTrigger or Gamepad_RightTrigger.
// Both forms share the short name "LT" or "RT"; only the long name tells them apart.
const FKey EKeys::Gamepad_LeftTriggerAxis("Gamepad_LeftTriggerAxis");
const FKey EKeys::Gamepad_RightTriggerAxis("Gamepad_RightTriggerAxis");
// Pressing the stick in, shown as "L3" or "R3". Tilting it is covered by the axes and by the four
// direction keys of each stick.
const FKey EKeys::Gamepad_LeftThumbstick("Gamepad_LeftThumbstick");
const FKey EKeys::Gamepad_RightThumbstick("Gamepad_RightThumbstick");
// Displayed as "Select" and "Start" in the short form.
const FKey EKeys::Gamepad_Special_Left("Gamepad_Special_Left");
const FKey EKeys::Gamepad_Special_Right("Gamepad_Special_Right");
// Named by position rather than by the letter printed on the button, since that differs between
// controllers. The short names follow the A, B, X, Y layout.
const FKey EKeys::Gamepad_FaceButton_Bottom("Gamepad_FaceButton_Bottom");
const FKey EKeys::Gamepad_FaceButton_Right("Gamepad_FaceButton_Right");
const FKey EKeys::Gamepad_FaceButton_Left("Gamepad_FaceButton_Left");
const FKey EKeys::Gamepad_FaceButton_Top("Gamepad_FaceButton_Top");
const FKey EKeys::Gamepad_LeftShoulder("Gamepad_LeftShoulder");
const FKey EKeys::Gamepad_RightShoulder("Gamepad_RightShoulder");
const FKey EKeys::Gamepad_LeftTrigger("Gamepad_LeftTrigger");
const FKey EKeys::Gamepad_RightTrigger("Gamepad_RightTrigger");
const FKey EKeys::Gamepad_DPad_Up("Gamepad_DPad_Up");
const FKey EKeys::Gamepad_DPad_Down("Gamepad_DPad_Down");
const FKey EKeys::Gamepad_DPad_Right("Gamepad_DPad_Right");
const FKey EKeys::Gamepad_DPad_Left("Gamepad_DPad_Left");
// The stick directions are buttons without the Axis1D flag, which lets a tilt be used where a
// plain key is expected. FInputState::SetStick derives such keys from the axis value.
const FKey EKeys::Gamepad_LeftStick_Up("Gamepad_LeftStick_Up");
const FKey EKeys::Gamepad_LeftStick_Down("Gamepad_LeftStick_Down");
const FKey EKeys::Gamepad_LeftStick_Right("Gamepad_LeftStick_Right");
const FKey EKeys::Gamepad_LeftStick_Left("Gamepad_LeftStick_Left");
const FKey EKeys::Gamepad_RightStick_Up("Gamepad_RightStick_Up");
const FKey EKeys::Gamepad_RightStick_Down("Gamepad_RightStick_Down");
const FKey EKeys::Gamepad_RightStick_Right("Gamepad_RightStick_Right");
const FKey EKeys::Gamepad_RightStick_Left("Gamepad_RightStick_Left");

namespace
{
// Holds the details of each key in table order, together with an index by name.
struct FKeyRegistry
{
    // GetKeyDetails hands out pointers into this vector, so it must not grow once the constructor
    // has finished.
    std::vector<FKeyDetails> Details;
    // Stores positions instead of pointers, because Details moves its elements when it grows while
    // the table is being read.
    std::unordered_map<FName, size_t> ByName;

    FKeyRegistry()
    {
        // Built from names rather than from the EKeys constants, so the table is complete however
        // the program's static objects are ordered.
        const struct
        {
            // The identity of the key, spelt as in its EKeys constant.
            const char* Name;
            // Bits that can be combined with |, as the gamepad axes do.
            uint32 Flags;
            const char* LongName;
            // Empty when there is no shorter form; GetDisplayName then uses the long name.
            const char* ShortName;
        } Table[] = {
            {"MouseX", FKeyDetails::Axis1D, "Mouse X", ""},
            {"MouseY", FKeyDetails::Axis1D, "Mouse Y", ""},
            {"MouseWheelAxis", FKeyDetails::Axis1D, "Mouse Wheel Axis", "Wheel"},
            {"MouseScrollUp", FKeyDetails::MouseButton, "Mouse Wheel Up", "Wheel Up"},
            {"MouseScrollDown", FKeyDetails::MouseButton, "Mouse Wheel Down", "Wheel Down"},
            {"LeftMouseButton", FKeyDetails::MouseButton, "Left Mouse Button", "LMB"},
            {"RightMouseButton", FKeyDetails::MouseButton, "Right Mouse Button", "RMB"},
            {"MiddleMouseButton", FKeyDetails::MouseButton, "Middle Mouse Button", "MMB"},
            {"ThumbMouseButton", FKeyDetails::MouseButton, "Thumb Mouse Button", "Mouse 4"},
            {"ThumbMouseButton2", FKeyDetails::MouseButton, "Thumb Mouse Button 2", "Mouse 5"},
            {"BackSpace", FKeyDetails::NoFlags, "Backspace", ""},
            {"Tab", FKeyDetails::NoFlags, "Tab", ""},
            {"Enter", FKeyDetails::NoFlags, "Enter", ""},
            {"Pause", FKeyDetails::NoFlags, "Pause", ""},
            {"CapsLock", FKeyDetails::NoFlags, "Caps Lock", "Caps"},
            {"Escape", FKeyDetails::NoFlags, "Escape", "Esc"},
            {"SpaceBar", FKeyDetails::NoFlags, "Space Bar", "Space"},
            {"PageUp", FKeyDetails::NoFlags, "Page Up", "PgUp"},
            {"PageDown", FKeyDetails::NoFlags, "Page Down", "PgDn"},
            {"End", FKeyDetails::NoFlags, "End", ""},
            {"Home", FKeyDetails::NoFlags, "Home", ""},
            {"Left", FKeyDetails::NoFlags, "Left", "←"},
            {"Up", FKeyDetails::NoFlags, "Up", "↑"},
            {"Right", FKeyDetails::NoFlags, "Right", "→"},
            {"Down", FKeyDetails::NoFlags, "Down", "↓"},
            {"Insert", FKeyDetails::NoFlags, "Insert", "Ins"},
            {"Delete", FKeyDetails::NoFlags, "Delete", "Del"},
            {"Zero", FKeyDetails::NoFlags, "0", ""},
            {"One", FKeyDetails::NoFlags, "1", ""},
            {"Two", FKeyDetails::NoFlags, "2", ""},
            {"Three", FKeyDetails::NoFlags, "3", ""},
            {"Four", FKeyDetails::NoFlags, "4", ""},
            {"Five", FKeyDetails::NoFlags, "5", ""},
            {"Six", FKeyDetails::NoFlags, "6", ""},
            {"Seven", FKeyDetails::NoFlags, "7", ""},
            {"Eight", FKeyDetails::NoFlags, "8", ""},
            {"Nine", FKeyDetails::NoFlags, "9", ""},
            {"A", FKeyDetails::NoFlags, "A", ""},
            {"B", FKeyDetails::NoFlags, "B", ""},
            {"C", FKeyDetails::NoFlags, "C", ""},
            {"D", FKeyDetails::NoFlags, "D", ""},
            {"E", FKeyDetails::NoFlags, "E", ""},
            {"F", FKeyDetails::NoFlags, "F", ""},
            {"G", FKeyDetails::NoFlags, "G", ""},
            {"H", FKeyDetails::NoFlags, "H", ""},
            {"I", FKeyDetails::NoFlags, "I", ""},
            {"J", FKeyDetails::NoFlags, "J", ""},
            {"K", FKeyDetails::NoFlags, "K", ""},
            {"L", FKeyDetails::NoFlags, "L", ""},
            {"M", FKeyDetails::NoFlags, "M", ""},
            {"N", FKeyDetails::NoFlags, "N", ""},
            {"O", FKeyDetails::NoFlags, "O", ""},
            {"P", FKeyDetails::NoFlags, "P", ""},
            {"Q", FKeyDetails::NoFlags, "Q", ""},
            {"R", FKeyDetails::NoFlags, "R", ""},
            {"S", FKeyDetails::NoFlags, "S", ""},
            {"T", FKeyDetails::NoFlags, "T", ""},
            {"U", FKeyDetails::NoFlags, "U", ""},
            {"V", FKeyDetails::NoFlags, "V", ""},
            {"W", FKeyDetails::NoFlags, "W", ""},
            {"X", FKeyDetails::NoFlags, "X", ""},
            {"Y", FKeyDetails::NoFlags, "Y", ""},
            {"Z", FKeyDetails::NoFlags, "Z", ""},
            {"NumPadZero", FKeyDetails::NoFlags, "Num 0", ""},
            {"NumPadOne", FKeyDetails::NoFlags, "Num 1", ""},
            {"NumPadTwo", FKeyDetails::NoFlags, "Num 2", ""},
            {"NumPadThree", FKeyDetails::NoFlags, "Num 3", ""},
            {"NumPadFour", FKeyDetails::NoFlags, "Num 4", ""},
            {"NumPadFive", FKeyDetails::NoFlags, "Num 5", ""},
            {"NumPadSix", FKeyDetails::NoFlags, "Num 6", ""},
            {"NumPadSeven", FKeyDetails::NoFlags, "Num 7", ""},
            {"NumPadEight", FKeyDetails::NoFlags, "Num 8", ""},
            {"NumPadNine", FKeyDetails::NoFlags, "Num 9", ""},
            {"Multiply", FKeyDetails::NoFlags, "Num *", ""},
            {"Add", FKeyDetails::NoFlags, "Num +", ""},
            {"Subtract", FKeyDetails::NoFlags, "Num -", ""},
            {"Decimal", FKeyDetails::NoFlags, "Num .", ""},
            {"Divide", FKeyDetails::NoFlags, "Num /", ""},
            {"F1", FKeyDetails::NoFlags, "F1", ""},
            {"F2", FKeyDetails::NoFlags, "F2", ""},
            {"F3", FKeyDetails::NoFlags, "F3", ""},
            {"F4", FKeyDetails::NoFlags, "F4", ""},
            {"F5", FKeyDetails::NoFlags, "F5", ""},
            {"F6", FKeyDetails::NoFlags, "F6", ""},
            {"F7", FKeyDetails::NoFlags, "F7", ""},
            {"F8", FKeyDetails::NoFlags, "F8", ""},
            {"F9", FKeyDetails::NoFlags, "F9", ""},
            {"F10", FKeyDetails::NoFlags, "F10", ""},
            {"F11", FKeyDetails::NoFlags, "F11", ""},
            {"F12", FKeyDetails::NoFlags, "F12", ""},
            {"NumLock", FKeyDetails::NoFlags, "Num Lock", ""},
            {"ScrollLock", FKeyDetails::NoFlags, "Scroll Lock", ""},
            {"LeftShift", FKeyDetails::ModifierKey, "Left Shift", "Shift"},
            {"RightShift", FKeyDetails::ModifierKey, "Right Shift", "R-Shift"},
            {"LeftControl", FKeyDetails::ModifierKey, "Left Ctrl", "Ctrl"},
            {"RightControl", FKeyDetails::ModifierKey, "Right Ctrl", "R-Ctrl"},
            {"LeftAlt", FKeyDetails::ModifierKey, "Left Alt", "Alt"},
            {"RightAlt", FKeyDetails::ModifierKey, "Right Alt", "AltGr"},
            {"LeftCommand", FKeyDetails::ModifierKey, "Left Super", "Super"},
            {"RightCommand", FKeyDetails::ModifierKey, "Right Super", "R-Super"},
            {"Semicolon", FKeyDetails::NoFlags, ";", ""},
            {"Equals", FKeyDetails::NoFlags, "=", ""},
            {"Comma", FKeyDetails::NoFlags, ",", ""},
            {"Hyphen", FKeyDetails::NoFlags, "-", ""},
            {"Period", FKeyDetails::NoFlags, ".", ""},
            {"Slash", FKeyDetails::NoFlags, "/", ""},
            {"Tilde", FKeyDetails::NoFlags, "`", ""},
            {"LeftBracket", FKeyDetails::NoFlags, "[", ""},
            {"Backslash", FKeyDetails::NoFlags, "\\", ""},
            {"RightBracket", FKeyDetails::NoFlags, "]", ""},
            {"Apostrophe", FKeyDetails::NoFlags, "'", ""},
            {"Gamepad_LeftX", FKeyDetails::GamepadKey | FKeyDetails::Axis1D, "Gamepad Left Thumbstick X-Axis",
             "Left Stick X"},
            {"Gamepad_LeftY", FKeyDetails::GamepadKey | FKeyDetails::Axis1D, "Gamepad Left Thumbstick Y-Axis",
             "Left Stick Y"},
            {"Gamepad_RightX", FKeyDetails::GamepadKey | FKeyDetails::Axis1D,
             "Gamepad Right Thumbstick X-Axis", "Right Stick X"},
            {"Gamepad_RightY", FKeyDetails::GamepadKey | FKeyDetails::Axis1D,
             "Gamepad Right Thumbstick Y-Axis", "Right Stick Y"},
            {"Gamepad_LeftTriggerAxis", FKeyDetails::GamepadKey | FKeyDetails::Axis1D,
             "Gamepad Left Trigger Axis", "LT"},
            {"Gamepad_RightTriggerAxis", FKeyDetails::GamepadKey | FKeyDetails::Axis1D,
             "Gamepad Right Trigger Axis", "RT"},
            {"Gamepad_LeftThumbstick", FKeyDetails::GamepadKey, "Gamepad Left Thumbstick Button", "L3"},
            {"Gamepad_RightThumbstick", FKeyDetails::GamepadKey, "Gamepad Right Thumbstick Button", "R3"},
            {"Gamepad_Special_Left", FKeyDetails::GamepadKey, "Gamepad Special Left", "Select"},
            {"Gamepad_Special_Right", FKeyDetails::GamepadKey, "Gamepad Special Right", "Start"},
            {"Gamepad_FaceButton_Bottom", FKeyDetails::GamepadKey, "Gamepad Face Button Bottom", "A"},
            {"Gamepad_FaceButton_Right", FKeyDetails::GamepadKey, "Gamepad Face Button Right", "B"},
            {"Gamepad_FaceButton_Left", FKeyDetails::GamepadKey, "Gamepad Face Button Left", "X"},
            {"Gamepad_FaceButton_Top", FKeyDetails::GamepadKey, "Gamepad Face Button Top", "Y"},
            {"Gamepad_LeftShoulder", FKeyDetails::GamepadKey, "Gamepad Left Shoulder", "LB"},
            {"Gamepad_RightShoulder", FKeyDetails::GamepadKey, "Gamepad Right Shoulder", "RB"},
            {"Gamepad_LeftTrigger", FKeyDetails::GamepadKey, "Gamepad Left Trigger", "LT"},
            {"Gamepad_RightTrigger", FKeyDetails::GamepadKey, "Gamepad Right Trigger", "RT"},
            {"Gamepad_DPad_Up", FKeyDetails::GamepadKey, "Gamepad D-pad Up", "D-pad Up"},
            {"Gamepad_DPad_Down", FKeyDetails::GamepadKey, "Gamepad D-pad Down", "D-pad Down"},
            {"Gamepad_DPad_Right", FKeyDetails::GamepadKey, "Gamepad D-pad Right", "D-pad Right"},
            {"Gamepad_DPad_Left", FKeyDetails::GamepadKey, "Gamepad D-pad Left", "D-pad Left"},
            {"Gamepad_LeftStick_Up", FKeyDetails::GamepadKey, "Gamepad Left Thumbstick Up", "Left Stick Up"},
            {"Gamepad_LeftStick_Down", FKeyDetails::GamepadKey, "Gamepad Left Thumbstick Down",
             "Left Stick Down"},
            {"Gamepad_LeftStick_Right", FKeyDetails::GamepadKey, "Gamepad Left Thumbstick Right",
             "Left Stick Right"},
            {"Gamepad_LeftStick_Left", FKeyDetails::GamepadKey, "Gamepad Left Thumbstick Left",
             "Left Stick Left"},
            {"Gamepad_RightStick_Up", FKeyDetails::GamepadKey, "Gamepad Right Thumbstick Up",
             "Right Stick Up"},
            {"Gamepad_RightStick_Down", FKeyDetails::GamepadKey, "Gamepad Right Thumbstick Down",
             "Right Stick Down"},
            {"Gamepad_RightStick_Right", FKeyDetails::GamepadKey, "Gamepad Right Thumbstick Right",
             "Right Stick Right"},
            {"Gamepad_RightStick_Left", FKeyDetails::GamepadKey, "Gamepad Right Thumbstick Left",
             "Right Stick Left"},
        };
        for (const auto& Entry : Table)
        {
            FKeyDetails Key;
            Key.Key = FKey(Entry.Name);
            Key.Flags = Entry.Flags;
            Key.LongDisplayName = Entry.LongName;
            Key.ShortDisplayName = Entry.ShortName;
            // The size before the push is the position the entry is about to get: 0 for MouseX, 1
            // for MouseY. This has to come before the move below, which may empty Key. If a name
            // were listed twice, emplace would keep the first position, and the second row would
            // appear in GetAllKeys but never be found by name.
            ByName.emplace(Key.Key.KeyName, Details.size());
            Details.push_back(std::move(Key));
        }
    }

    static const FKeyRegistry& Get()
    {
        // Built by the first call, and by one thread only if several arrive together. A lookup
        // made while other static objects are still being constructed therefore finds a full
        // table.
        static const FKeyRegistry Registry;
        return Registry;
    }
};
} // namespace

// Returns null for a key without a name and for a name that has no row. Otherwise the pointer
// refers to the registry's own entry, which callers may keep without owning it.
const FKeyDetails* EKeys::GetKeyDetails(const FKey& Key)
{
    // Answers the common empty key without a lookup, and without building the registry.
    if (Key.KeyName.IsNone())
    {
        return nullptr;
    }
    const FKeyRegistry& Registry = FKeyRegistry::Get();
    const auto It = Registry.ByName.find(Key.KeyName);
    return It == Registry.ByName.end() ? nullptr : &Registry.Details[It->second];
}

// Returns a fresh copy in table order, starting with the mouse axes. Axes, scroll keys and stick
// directions are included, so a caller that wants only buttons has to filter.
std::vector<FKey> EKeys::GetAllKeys()
{
    std::vector<FKey> Keys;
    for (const FKeyDetails& Details : FKeyRegistry::Get().Details)
    {
        Keys.push_back(Details.Key);
    }
    return Keys;
}

// Valid means listed in the table, not merely named: a key read from settings with an unknown name
// is not valid.
bool FKey::IsValid() const
{
    return EKeys::GetKeyDetails(*this) != nullptr;
}

// Like the three flag tests below, gives false for an unknown key, so false does not prove that
// the key is a known button.
bool FKey::IsAnalog() const
{
    const FKeyDetails* Details = EKeys::GetKeyDetails(*this);
    return Details && Details->IsAnalog();
}

bool FKey::IsGamepadKey() const
{
    const FKeyDetails* Details = EKeys::GetKeyDetails(*this);
    return Details && (Details->Flags & FKeyDetails::GamepadKey) != 0;
}

// True for the scroll keys as well, but false for MouseX, MouseY and MouseWheelAxis, which are
// flagged only as axes.
bool FKey::IsMouseButton() const
{
    const FKeyDetails* Details = EKeys::GetKeyDetails(*this);
    return Details && (Details->Flags & FKeyDetails::MouseButton) != 0;
}

bool FKey::IsModifierKey() const
{
    const FKeyDetails* Details = EKeys::GetKeyDetails(*this);
    return Details && (Details->Flags & FKeyDetails::ModifierKey) != 0;
}

// An unknown key gives an empty text instead of its raw name.
FText FKey::GetDisplayName(bool bLongDisplayName) const
{
    const FKeyDetails* Details = EKeys::GetKeyDetails(*this);
    if (!Details)
    {
        return FText::GetEmpty();
    }
    // The || is evaluated before the ?:, so the long name is used when it is asked for or when
    // there is no short one. With bLongDisplayName false, Escape gives "Esc", while Tab, which has
    // no short name, gives "Tab".
    const FString& Name = bLongDisplayName || Details->ShortDisplayName.empty() ? Details->LongDisplayName
                                                                                : Details->ShortDisplayName;
    // The names come straight from the table and are not run through translation.
    return FText::AsCultureInvariant(Name);
}
