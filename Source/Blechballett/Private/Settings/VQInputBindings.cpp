/*
 * Builds and repairs the key bindings, replaces and removes axis and button bindings, and turns
 * actions into text for display. DefaultKeyTable is the one source of default keys;
 * MakeDefaultKeyBindings turns it into records that merging, refusing unknown keys and resetting
 * start from. A key entry has two columns, and the none key in a column means unbound. The Find
 * methods search linearly and return a pointer to the first match inside the vector, so adding or
 * removing entries can invalidate it.
 */
#include "VQUserSettings.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtil.h"

#include <algorithm>

// The binding records and their operations on the settings object.

DEFINE_LOG_CATEGORY_STATIC(LogVQInputBindings, Log);

// RefuseUnknownKeys takes the action names in its warnings from here. Count is the number of
// actions, not an action itself, and the size check on DefaultKeyTable depends on it.
IMPLEMENT_PACKAGE_ENUM(EVQAction, "EVQAction", "Blechballett",
                       {{"Throttle", 0},
                        {"Brake", 1},
                        {"SteerLeft", 2},
                        {"SteerRight", 3},
                        {"Handbrake", 4},
                        {"Clutch", 5},
                        {"ShiftUp", 6},
                        {"ShiftDown", 7},
                        {"Camera", 8},
                        {"Reset", 9},
                        {"Recover", 10},
                        {"Lights", 11},
                        {"Pause", 12},
                        {"DebugView", 13},
                        {"SlowMotion", 14},
                        {"LookBack", 15},
                        {"Horn", 16},
                        {"CameraNext", 17},
                        {"Count", 18}})

IMPLEMENT_PACKAGE_ENUM(
    EVQAxisAction, "EVQAxisAction", "Blechballett",
    {{"Steering", 0}, {"Throttle", 1}, {"Brake", 2}, {"Clutch", 3}, {"Handbrake", 4}, {"Count", 5}})

IMPLEMENT_STRUCT(FVQKeyBinding, "Blechballett")
{
    // In Unreal, CPF_Config marks a property for loading from and saving to config files. A new
    // field needs its own line here to be registered with that flag.
    Struct.AddProperty("Action", &FVQKeyBinding::Action).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("Primary", &FVQKeyBinding::Primary).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("Secondary", &FVQKeyBinding::Secondary).SetPropertyFlags(CPF_Config);
}

IMPLEMENT_STRUCT(FVQAxisBinding, "Blechballett")
{
    Struct.AddProperty("Action", &FVQAxisBinding::Action).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeviceGuid", &FVQAxisBinding::DeviceGuid).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeviceName", &FVQAxisBinding::DeviceName).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("Axis", &FVQAxisBinding::Axis).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("bInvert", &FVQAxisBinding::bInvert).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeadzoneLow", &FVQAxisBinding::DeadzoneLow).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeadzoneHigh", &FVQAxisBinding::DeadzoneHigh).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("Gamma", &FVQAxisBinding::Gamma).SetPropertyFlags(CPF_Config);
}

IMPLEMENT_STRUCT(FVQButtonBinding, "Blechballett")
{
    // Action is text here, not an enum value as in the other two bindings; SetButtonBinding
    // compares it ignoring case.
    Struct.AddProperty("Action", &FVQButtonBinding::Action).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeviceGuid", &FVQButtonBinding::DeviceGuid).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("DeviceName", &FVQButtonBinding::DeviceName).SetPropertyFlags(CPF_Config);
    Struct.AddProperty("Button", &FVQButtonBinding::Button).SetPropertyFlags(CPF_Config);
}

namespace
{
struct FDefaultKeys
{
    EVQAction Action;
    const char* Primary;
    const char* Secondary;
};

// One entry per action, in action order; an empty name is the none key.
constexpr FDefaultKeys DefaultKeyTable[] = {
    {EVQAction::Throttle, "W", "Gamepad_RightTriggerAxis"},
    {EVQAction::Brake, "S", "Gamepad_LeftTriggerAxis"},
    {EVQAction::SteerLeft, "A", ""},
    {EVQAction::SteerRight, "D", ""},
    {EVQAction::Handbrake, "SpaceBar", "Gamepad_FaceButton_Right"},
    {EVQAction::Clutch, "LeftShift", ""},
    {EVQAction::ShiftUp, "E", "Gamepad_RightShoulder"},
    {EVQAction::ShiftDown, "Q", "Gamepad_LeftShoulder"},
    {EVQAction::Camera, "C", "Gamepad_FaceButton_Top"},
    {EVQAction::Reset, "R", "Gamepad_Special_Left"},
    {EVQAction::Recover, "Insert", "Gamepad_FaceButton_Left"},
    {EVQAction::Lights, "L", "Gamepad_DPad_Up"},
    {EVQAction::Pause, "Escape", "Gamepad_Special_Right"},
    {EVQAction::DebugView, "K", ""},
    {EVQAction::SlowMotion, "T", "Gamepad_DPad_Down"},
    {EVQAction::LookBack, "B", "Gamepad_RightThumbstick"},
    {EVQAction::Horn, "H", "Gamepad_LeftThumbstick"},
    {EVQAction::CameraNext, "V", "Gamepad_DPad_Right"},
};
// Compares sizes alone. A doubled action together with a forgotten one would pass, and the
// forgotten action would have no default entry.
static_assert(std::size(DefaultKeyTable) == size_t(EVQAction::Count), "one default entry per action");

// A name as a log line can show it: control characters as \xNN.
FString Printable(const FString& Name)
{
    FString Out;
    for (const char C : Name)
    {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // count as control characters. A line feed comes out as \x0A.
        if (static_cast<unsigned char>(C) < 0x20)
        {
            Out += fmt::format("\\x{:02X}", int(C));
        }
        else
        {
            Out.push_back(C);
        }
    }
    return Out;
}

// Whether any entry already uses the key in either column.
bool IsKeyTaken(const std::vector<FVQKeyBinding>& Bindings, const FKey& Key)
{
    // A none key would match any unbound column, so callers test IsValid first.
    return std::any_of(Bindings.begin(), Bindings.end(),
                       [&](const FVQKeyBinding& B) { return B.Primary == Key || B.Secondary == Key; });
}
} // namespace

std::vector<FVQKeyBinding> UVQUserSettings::MakeDefaultKeyBindings()
{
    std::vector<FVQKeyBinding> Bindings;
    Bindings.reserve(std::size(DefaultKeyTable));
    for (const FDefaultKeys& Entry : DefaultKeyTable)
    {
        FVQKeyBinding Binding;
        Binding.Action = Entry.Action;
        Binding.Primary = FKey(Entry.Primary);
        Binding.Secondary = FKey(Entry.Secondary);
        Bindings.push_back(Binding);
    }
    return Bindings;
}

// Adds an entry for each default action that has none and leaves existing entries alone, so an
// action whose keys were cleared stays cleared. An empty list gets the full defaults instead.
void UVQUserSettings::MergeDefaultKeyBindings()
{
    if (KeyBindings.empty())
    {
        KeyBindings = MakeDefaultKeyBindings();
        return;
    }
    for (FVQKeyBinding Default : MakeDefaultKeyBindings())
    {
        if (FindKeyBinding(Default.Action))
        {
            continue;
        }
        // A default key another action already uses stays unbound here, so one key never starts
        // doing two things after an update.
        if (Default.Primary.IsValid() && IsKeyTaken(KeyBindings, Default.Primary))
        {
            Default.Primary = FKey();
        }
        // The columns are judged separately. If Camera was moved to V and CameraNext has no entry,
        // CameraNext loses V but still gets Gamepad_DPad_Right when that is free.
        if (Default.Secondary.IsValid() && IsKeyTaken(KeyBindings, Default.Secondary))
        {
            Default.Secondary = FKey();
        }
        // Appended even with both columns blank, so the action has an entry and a later merge
        // passes over it.
        KeyBindings.push_back(Default);
    }
}

void UVQUserSettings::RefuseUnknownKeys()
{
    const std::vector<FVQKeyBinding> Defaults = MakeDefaultKeyBindings();
    for (FVQKeyBinding& Binding : KeyBindings)
    {
        // Stays at end() for an action the table lacks; its unknown keys then become the none key.
        const auto Default = std::find_if(Defaults.begin(), Defaults.end(),
                                          [&](const FVQKeyBinding& D) { return D.Action == Binding.Action; });
        for (const bool bSecondary : {false, true})
        {
            FKey& Key = bSecondary ? Binding.Secondary : Binding.Primary;
            // The none key means unbound, so it is kept although it is not valid. What remains is
            // a name that stands for no known key.
            if (Key.GetFName().IsNone() || Key.IsValid())
            {
                continue;
            }
            FKey Replacement;
            if (Default != Defaults.end())
            {
                Replacement = bSecondary ? Default->Secondary : Default->Primary;
            }
            // The search covers the whole list, this entry included. If Throttle's first key is
            // unknown and Brake already uses W, Throttle gets no first key instead of sharing W.
            if (Replacement.IsValid() && IsKeyTaken(KeyBindings, Replacement))
            {
                Replacement = FKey();
            }
            // Logged before the assignment below, while Key still holds the refused name.
            UE_LOG(LogVQInputBindings, Warning,
                   "Settings: \"{}\" is not a key; action {} keeps its default {} key \"{}\"",
                   Printable(Key.ToString()),
                   StaticEnum<EVQAction>()->GetNameStringByValue(int64(Binding.Action)),
                   bSecondary ? "second" : "first",
                   Replacement.IsValid() ? Replacement.ToString() : FString());
            // Key refers into KeyBindings, so the checks for later columns and entries already see
            // this replacement as taken.
            Key = Replacement;
        }
    }
}

// Axis and button bindings have no defaults here, so a reset leaves them empty.
void UVQUserSettings::ResetBindings()
{
    KeyBindings = MakeDefaultKeyBindings();
    AxisBindings.clear();
    ButtonBindings.clear();
}

FVQKeyBinding* UVQUserSettings::FindKeyBinding(EVQAction Action)
{
    const auto It = std::find_if(KeyBindings.begin(), KeyBindings.end(),
                                 [Action](const FVQKeyBinding& B) { return B.Action == Action; });
    // Null means the action has no entry at all, which differs from an entry with both columns
    // unbound.
    return It == KeyBindings.end() ? nullptr : &*It;
}

const FVQKeyBinding* UVQUserSettings::FindKeyBinding(EVQAction Action) const
{
    // The shared search changes nothing, so casting const away alters no state, and the result is
    // const again.
    return const_cast<UVQUserSettings*>(this)->FindKeyBinding(Action);
}

FVQAxisBinding* UVQUserSettings::FindAxisBinding(EVQAxisAction Action)
{
    const auto It = std::find_if(AxisBindings.begin(), AxisBindings.end(),
                                 [Action](const FVQAxisBinding& B) { return B.Action == Action; });
    return It == AxisBindings.end() ? nullptr : &*It;
}

const FVQAxisBinding* UVQUserSettings::FindAxisBinding(EVQAxisAction Action) const
{
    return const_cast<UVQUserSettings*>(this)->FindAxisBinding(Action);
}

// Sets one column and leaves the other. The key is taken as given: another action that uses it
// keeps it too, and the none key unbinds the column.
void UVQUserSettings::SetKey(EVQAction Action, FKey Key, bool bSecondary)
{
    FVQKeyBinding* Binding = FindKeyBinding(Action);
    if (!Binding)
    {
        FVQKeyBinding Added;
        Added.Action = Action;
        KeyBindings.push_back(Added);
        // Fetched after push_back, which may move the vector's elements.
        Binding = &KeyBindings.back();
    }
    (bSecondary ? Binding->Secondary : Binding->Primary) = Key;
}

void UVQUserSettings::SetAxisBinding(const FVQAxisBinding& Binding)
{
    // Copied first: the binding may be an element of the list that is about to shrink.
    const FVQAxisBinding Copy = Binding;
    // Removing first keeps at most one binding per axis action; the new one goes to the end of the
    // list.
    RemoveAxisBinding(Copy.Action);
    AxisBindings.push_back(Copy);
}

void UVQUserSettings::RemoveAxisBinding(EVQAxisAction Action)
{
    std::erase_if(AxisBindings, [Action](const FVQAxisBinding& B) { return B.Action == Action; });
}

void UVQUserSettings::SetButtonBinding(const FVQButtonBinding& Binding)
{
    // Copied because the argument may be an element of ButtonBindings, which erase_if shifts while
    // the lambda still reads the action.
    const FVQButtonBinding Copy = Binding;
    std::erase_if(ButtonBindings, [&](const FVQButtonBinding& B)
                  { return FStringUtil::EqualsIgnoreCase(B.Action, Copy.Action); });
    // A negative button means unbind: -1 removes the old binding and adds nothing, while 0 is a
    // real button.
    if (Copy.Button >= 0)
    {
        ButtonBindings.push_back(Copy);
    }
}

FText UVQUserSettings::GetActionKeyText(EVQAction Action) const
{
    if (const FVQKeyBinding* Binding = FindKeyBinding(Action))
    {
        if (Binding->Primary.IsValid())
        {
            return Binding->Primary.GetDisplayName(false);
        }
        // Reached when the first key is unbound, so an action with a second key alone still shows
        // that one.
        if (Binding->Secondary.IsValid())
        {
            return Binding->Secondary.GetDisplayName(false);
        }
    }
    // Covers both a missing entry and one without a valid key.
    return FText::AsCultureInvariant("-");
}

// The German wording is the source text. Namespace and key identify it for translation, so
// renaming a key cuts it off from existing translations.
FText UVQUserSettings::GetActionDisplayName(EVQAction Action)
{
    switch (Action)
    {
    case EVQAction::Throttle:
        return NSLOCTEXT("VQSettings", "Throttle", "Gas");
    case EVQAction::Brake:
        return NSLOCTEXT("VQSettings", "Brake", "Bremse / Rückwärts");
    case EVQAction::SteerLeft:
        return NSLOCTEXT("VQSettings", "SteerLeft", "Lenken links");
    case EVQAction::SteerRight:
        return NSLOCTEXT("VQSettings", "SteerRight", "Lenken rechts");
    case EVQAction::Handbrake:
        return NSLOCTEXT("VQSettings", "Handbrake", "Handbremse");
    case EVQAction::Clutch:
        return NSLOCTEXT("VQSettings", "Clutch", "Kupplung");
    case EVQAction::ShiftUp:
        return NSLOCTEXT("VQSettings", "ShiftUp", "Hochschalten");
    case EVQAction::ShiftDown:
        return NSLOCTEXT("VQSettings", "ShiftDown", "Runterschalten");
    case EVQAction::Camera:
        return NSLOCTEXT("VQSettings", "Camera", "Innen- / Außenansicht");
    case EVQAction::Reset:
        return NSLOCTEXT("VQSettings", "Reset", "Fahrzeug reparieren / zurücksetzen");
    case EVQAction::Recover:
        return NSLOCTEXT("VQSettings", "Recover", "Fahrzeug aufrichten");
    case EVQAction::Lights:
        return NSLOCTEXT("VQSettings", "Lights", "Licht");
    case EVQAction::Pause:
        return NSLOCTEXT("VQSettings", "Pause", "Pause / Menü");
    case EVQAction::DebugView:
        // Debug here and Slow below differ from the enum names, so a text's key cannot be derived
        // from its action.
        return NSLOCTEXT("VQSettings", "Debug", "Node/Beam-Ansicht");
    case EVQAction::SlowMotion:
        return NSLOCTEXT("VQSettings", "Slow", "Zeitlupe");
    case EVQAction::LookBack:
        return NSLOCTEXT("VQSettings", "LookBack", "Zurückschauen");
    case EVQAction::Horn:
        return NSLOCTEXT("VQSettings", "Horn", "Hupe");
    case EVQAction::CameraNext:
        return NSLOCTEXT("VQSettings", "CameraNext", "Außenkamera wechseln");
    default:
        return FText::GetEmpty();
    }
}

// The Ax prefix keeps these keys apart from the action texts in the same namespace: Throttle is
// "Gas" there, AxThrottle is "Gaspedal" here. Count or an unknown value gives empty text.
FText UVQUserSettings::GetAxisDisplayName(EVQAxisAction Action)
{
    switch (Action)
    {
    case EVQAxisAction::Steering:
        return NSLOCTEXT("VQSettings", "AxSteer", "Lenkung");
    case EVQAxisAction::Throttle:
        return NSLOCTEXT("VQSettings", "AxThrottle", "Gaspedal");
    case EVQAxisAction::Brake:
        return NSLOCTEXT("VQSettings", "AxBrake", "Bremspedal");
    case EVQAxisAction::Clutch:
        return NSLOCTEXT("VQSettings", "AxClutch", "Kupplungspedal");
    case EVQAxisAction::Handbrake:
        return NSLOCTEXT("VQSettings", "AxHandbrake", "Handbremse (analog)");
    default:
        return FText::GetEmpty();
    }
}
