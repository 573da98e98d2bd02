#pragma once

// What the keyboard and wheel pages show of a binding, as plain functions of the settings object,
// the running capture and the device manager, so that each row only binds them and the rules
// (prompt while capturing, colour by state, how a live value becomes a bar) live in one place.
// Every function is read each frame; without a settings object everything shows as unbound; none keeps a
// device record (the manager may replace them at any poll), they look the device up again by its GUID text.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Math/Color.h"
#include "VQUserSettings.h"

#include <array>
#include <span>

class FVQDirectInputManager;
class FVQRebindCapture;

// One named wheel action of the button rows: the name the driving code looks bindings up by.
struct FVQWheelButtonAction
{
    const char* Name;
    FText Label;
};

// A row's text, built again only when what it shows changes: every row is read every frame (hidden
// pages too, for their layout), and a frame of the menus allocates nothing once they run.
struct FVQRowTextCache
{
    FString DeviceName;
    int32 Index = -2;
    bool bInvert = false;
    FText Text;
};

struct FVQPressedButtonsCache
{
    std::array<uint8, 128> Buttons{};
    bool bBuilt = false;
    FText Text;
};

struct FVQBindingDisplay
{
    // Text colour of a key cell that holds no valid key.
    static constexpr FLinearColor UnboundKeyColor{0.30f, 0.32f, 0.36f, 1.f};

    // The fourteen button rows, in page order.
    static std::span<const FVQWheelButtonAction> GetWheelButtonActions();

    // A key cell: "Taste drücken …" while this cell captures, else the key's short name or "–".
    // The colour is that of the bound state also while capturing (the frame shows the capture).
    static const FText& KeyCellText(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                    EVQAction Action, bool bSecondary);
    static FLinearColor KeyCellColor(const UVQUserSettings* Settings, EVQAction Action, bool bSecondary);

    // An axis row: "Achse jetzt bewegen …" (accent) while it captures, "Device · Achse X" with
    // " (invertiert)" (primary) when bound, "nicht zugewiesen" (muted) otherwise.
    static const FText& AxisRowText(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                    EVQAxisAction Action, FVQRowTextCache& Cache);
    static FLinearColor AxisRowColor(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                     EVQAxisAction Action);
    // A button row, the same way ("Device · Taste 5", one-based); a binding with a negative button
    // counts as none.
    static const FText& ButtonRowText(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                      FStringView ActionName, FVQRowTextCache& Cache);
    static FLinearColor ButtonRowColor(const FVQRebindCapture& Capture, const UVQUserSettings* Settings,
                                       FStringView ActionName);

    // The axis row's bar: 0 without a binding or its device, else (1 + x) / 2 of the bound axis
    // (index clamped to 0..7), mirrored when the binding is inverted.
    static float AxisRowFraction(const UVQUserSettings* Settings, const FVQDirectInputManager& Devices,
                                 EVQAxisAction Action);
    // A device card's bar of one axis: (1 + x) / 2, 0 when the device is gone.
    static float DeviceAxisFraction(const FVQDirectInputManager& Devices, FStringView Guid, int32 Axis);
    // "Gedrückt: 1 5 " for buttons 0 and 4 down; empty when none is or the device is gone.
    static const FText& PressedButtonsText(const FVQDirectInputManager& Devices, FStringView Guid,
                                           FVQPressedButtonsCache& Cache);
};
