/*
 * Turns the control bindings and the live state of the input devices into the texts, colours and
 * bar fills of a settings page. The row texts ask the capture first, so a running rebind shows a
 * prompt in place of the binding, and only then look into the settings. Texts are returned by
 * reference from statics, a map of key names or a cache the caller keeps per row, so asking again
 * for an unchanged binding builds no new string. Missing settings, bindings or devices lead to a
 * placeholder, an empty text or an empty bar.
 */
#include "UI/Settings/VQBindingDisplay.h"

#include "Game/VQPlayerDriveInput.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQRebindCapture.h"
#include "UI/VQStyle.h"

#include <algorithm>
#include <unordered_map>
#include <fmt/format.h>

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
// The result is a reference into the settings, or to the static empty key when there is no
// binding, so it should be used at once and not kept across a change of bindings.
const FKey& CellKey(const UVQUserSettings* Settings, EVQAction Action, bool bSecondary)
{
    static const FKey None;
    const FVQKeyBinding* Binding = Settings ? Settings->FindKeyBinding(Action) : nullptr;
    return !Binding ? None : bSecondary ? Binding->Secondary : Binding->Primary;
}

const FVQAxisBinding* FindAxis(const UVQUserSettings* Settings, EVQAxisAction Action)
{
    return Settings ? Settings->FindAxisBinding(Action) : nullptr;
}

// A binding without a device id counts as having no device, and no lookup is made for it.
const FVQInputDevice* BoundDevice(const FVQDirectInputManager& Devices, const FString& Guid)
{
    return Guid.empty() ? nullptr : Devices.FindDevice(Guid);
}

// The short names of the keys shown so far.
const FText& KeyName(const FKey& Key)
{
    // Names are kept for the life of the program. References to elements of an unordered_map stay
    // valid when it grows, so texts handed out earlier survive new entries.
    static std::unordered_map<FName, FText> Names;
    auto It = Names.find(Key.GetFName());
    if (It == Names.end())
    {
        It = Names.emplace(Key.GetFName(), Key.GetDisplayName(false)).first;
    }
    return It->second;
}

float BarFraction(float Value)
{
    // Maps -1 to 0, 0 to 0.5 and 1 to 1; values beyond that range are held at the ends.
    return std::clamp((1.f + Value) * 0.5f, 0.f, 1.f);
}
} // namespace

// The first value is the action name that button bindings carry, so changing one would part it
// from existing bindings; only the label is for display. The array is static because the returned
// span merely points into it.
std::span<const FVQWheelButtonAction> FVQBindingDisplay::GetWheelButtonActions()
{
    static const FVQWheelButtonAction Actions[] = {
        {"ShiftUp", LOCTEXT("BUp", "Hochschalten")},
        {"ShiftDown", LOCTEXT("BDown", "Runterschalten")},
        {"Gear1", LOCTEXT("G1n", "1. Gang (H)")},
        {"Gear2", LOCTEXT("G2n", "2. Gang (H)")},
        {"Gear3", LOCTEXT("G3n", "3. Gang (H)")},
        {"Gear4", LOCTEXT("G4n", "4. Gang (H)")},
        {"Gear5", LOCTEXT("G5n", "5. Gang (H)")},
        {"Gear6", LOCTEXT("G6n", "6. Gang (H)")},
        {"GearR", LOCTEXT("GRn", "Rückwärtsgang (H)")},
        {"Handbrake", LOCTEXT("BHb", "Handbremse")},
        {"Camera", LOCTEXT("BCam", "Innen- / Außenansicht")},
        {"CameraNext", LOCTEXT("BCamNext", "Außenkamera wechseln")},
        {"Reset", LOCTEXT("BReset", "Reparieren")},
        {"Lights", LOCTEXT("BLights", "Licht")},
    };
    return Actions;
}

const FText& FVQBindingDisplay::KeyCellText(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                            EVQAction Action, bool bSecondary)
{
    static const FText PressKey = LOCTEXT("PressKey", "Taste drücken …");
    static const FText None = LOCTEXT("None", "–");
    if (Capture.IsCapturingKey(Action, bSecondary))
    {
        return PressKey;
    }
    const FKey& Key = CellKey(Settings, Action, bSecondary);
    // The dash stands both for an action without a binding and for a binding whose slot holds no
    // valid key.
    return Key.IsValid() ? KeyName(Key) : None;
}

FLinearColor FVQBindingDisplay::KeyCellColor(const UVQUserSettings* Settings, EVQAction Action,
                                             bool bSecondary)
{
    // The capture has no say here, so the prompt appears in the colour of the key bound so far,
    // unlike the axis and button rows, which turn to the accent colour.
    return CellKey(Settings, Action, bSecondary).IsValid() ? FVQStyle::TextPrimary : UnboundKeyColor;
}

const FText& FVQBindingDisplay::AxisRowText(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                            EVQAxisAction Action, FVQRowTextCache& Cache)
{
    static const FText MoveAxis = LOCTEXT("MoveAxis", "Achse jetzt bewegen …");
    static const FText NotBound = LOCTEXT("NotBound", "nicht zugewiesen");
    if (Capture.IsCapturingAxis(Action))
    {
        return MoveAxis;
    }
    const FVQAxisBinding* Binding = FindAxis(Settings, Action);
    if (!Binding)
    {
        return NotBound;
    }
    // Compares exactly the parts that appear in the text. Anything added to the text must be added
    // to this test as well, or the row would go on showing the old one. Each row needs its own
    // cache, since rows sharing one would overwrite each other's text.
    if (Cache.Index != Binding->Axis || Cache.bInvert != Binding->bInvert ||
        Cache.DeviceName != Binding->DeviceName)
    {
        Cache.Index = Binding->Axis;
        Cache.bInvert = Binding->bInvert;
        Cache.DeviceName = Binding->DeviceName;
        Cache.Text = FText::FromString(fmt::format("{} · Achse {}{}", Binding->DeviceName,
                                                   FVQDirectInputManager::GetAxisName(Binding->Axis),
                                                   Binding->bInvert ? " (invertiert)" : ""));
    }
    return Cache.Text;
}

FLinearColor FVQBindingDisplay::AxisRowColor(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                             EVQAxisAction Action)
{
    return Capture.IsCapturingAxis(Action) ? FVQStyle::Accent
           : FindAxis(Settings, Action)    ? FVQStyle::TextPrimary
                                           : FVQStyle::TextMuted;
}

const FText& FVQBindingDisplay::ButtonRowText(const FVQRebindCapture& Capture,
                                              const UVQUserSettings* Settings, FStringView ActionName,
                                              FVQRowTextCache& Cache)
{
    static const FText PressBtn = LOCTEXT("PressBtn", "Taste am Gerät drücken …");
    static const FText NotBound = LOCTEXT("NotBound2", "nicht zugewiesen");
    if (Capture.IsCapturingButton(ActionName))
    {
        return PressBtn;
    }
    const FVQButtonBinding* Binding = FVQPlayerDriveInput::FindButtonBinding(Settings, ActionName);
    // A negative button number means unassigned, even though a binding exists. ButtonRowColor uses
    // the same rule, so text and colour agree.
    if (!Binding || Binding->Button < 0)
    {
        return NotBound;
    }
    if (Cache.Index != Binding->Button || Cache.DeviceName != Binding->DeviceName)
    {
        Cache.Index = Binding->Button;
        Cache.DeviceName = Binding->DeviceName;
        // Buttons count from 0 inside and from 1 on screen: button 4 reads "Taste 5".
        Cache.Text =
            FText::FromString(fmt::format("{} · Taste {}", Binding->DeviceName, Binding->Button + 1));
    }
    return Cache.Text;
}

FLinearColor FVQBindingDisplay::ButtonRowColor(const FVQRebindCapture& Capture,
                                               const UVQUserSettings* Settings, FStringView ActionName)
{
    if (Capture.IsCapturingButton(ActionName))
    {
        return FVQStyle::Accent;
    }
    const FVQButtonBinding* Binding = FVQPlayerDriveInput::FindButtonBinding(Settings, ActionName);
    return Binding && Binding->Button >= 0 ? FVQStyle::TextPrimary : FVQStyle::TextMuted;
}

// Shows the raw axis with only the inversion applied; dead zones and gamma do not enter. Without a
// binding or its device the bar is empty.
float FVQBindingDisplay::AxisRowFraction(const UVQUserSettings* Settings,
                                         const FVQDirectInputManager& Devices, EVQAxisAction Action)
{
    const FVQAxisBinding* Binding = FindAxis(Settings, Action);
    const FVQInputDevice* Device = Binding ? BoundDevice(Devices, Binding->DeviceGuid) : nullptr;
    if (!Device)
    {
        return 0.f;
    }
    // An axis number outside the array reads the nearest valid axis instead of memory beyond it.
    const float Value = Device->Axes[std::clamp(Binding->Axis, 0, FVQInputDevice::MaxAxes - 1)];
    // Inverting comes before the mapping to 0..1. An inverted pedal at rest reports 1, becomes -1
    // and gives an empty bar.
    return BarFraction(Binding->bInvert ? -Value : Value);
}

float FVQBindingDisplay::DeviceAxisFraction(const FVQDirectInputManager& Devices, FStringView Guid,
                                            int32 Axis)
{
    const FVQInputDevice* Device = Devices.FindDevice(Guid);
    // Here an axis number out of range gives an empty bar and is not clamped as in
    // AxisRowFraction. An axis resting in the middle fills half.
    return Device && Axis >= 0 && Axis < FVQInputDevice::MaxAxes ? BarFraction(Device->Axes[Axis]) : 0.f;
}

const FText& FVQBindingDisplay::PressedButtonsText(const FVQDirectInputManager& Devices, FStringView Guid,
                                                   FVQPressedButtonsCache& Cache)
{
    const FVQInputDevice* Device = Devices.FindDevice(Guid);
    if (!Device)
    {
        // The cache is left as it is, so it still fits if the device comes back with the same
        // buttons down.
        return FText::GetEmpty();
    }
    // bBuilt keeps a cache that was never filled from passing as a match. The device id need not
    // be compared, because the text depends on the pressed buttons alone.
    if (Cache.bBuilt && Cache.Buttons == Device->Buttons)
    {
        return Cache.Text;
    }
    Cache.bBuilt = true;
    Cache.Buttons = Device->Buttons;
    FString Numbers;
    for (int32 Button = 0; Button < FVQInputDevice::MaxButtons; ++Button)
    {
        // With buttons 0 and 4 down the list is "1 5 ", each number one higher than its index and
        // followed by a space.
        if (Device->Buttons[Button])
        {
            fmt::format_to(std::back_inserter(Numbers), "{} ", Button + 1);
        }
    }
    // With nothing pressed the text is empty, without the leading word.
    Cache.Text = Numbers.empty() ? FText::GetEmpty() : FText::FromString("Gedrückt: " + Numbers);
    return Cache.Text;
}

#undef LOCTEXT_NAMESPACE
