// What the input pages show of a binding: prompts and colours by capture and binding state, the
// live bars (inverted pedals, absent devices) and the pressed-buttons text.

#include "FakeJoystickBackend.h"
#include "Settings/SettingsTestUtil.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQBindingDisplay.h"
#include "UI/Settings/VQRebindCapture.h"
#include "UI/VQStyle.h"

#include <memory>

namespace
{
// Checks the texts, colours and bar fractions that the input pages derive from the settings, the
// known devices and a running capture. A made-up pedal device is handed to the device manager and
// changed by handing it over again, so no hardware is read. The display functions are static and
// get their state passed in; the tests change bindings, device or capture between calls and look
// at the result. The text caches live for a whole test, so a changed binding also shows that no
// stale text is returned.
constexpr const char* PedalGuid = "0000BEEF-0000-0000-0000-000000000001";

class FBindingDisplayTest : public FSettingsTest
{
protected:
    void SetUp() override
    {
        FSettingsTest::SetUp();
        // Stored bindings would otherwise make rows look assigned before a test binds anything.
        Settings->ResetBindings();
        Pedals.Guid = PedalGuid;
        Pedals.ProductName = "VQ Pedals";
        Devices.RememberDevice(Pedals);
    }
    // Changing the local struct is not enough; the device is handed over again so that the manager
    // reports the new value.
    void Move(int32 Axis, float Value)
    {
        Pedals.Axes[Axis] = Value;
        Devices.RememberDevice(Pedals);
    }
    // Builds a binding but does not store it, so the caller decides when it takes effect by
    // passing it to SetAxisBinding.
    FVQAxisBinding Bound(EVQAxisAction Action, int32 Axis, bool bInvert)
    {
        FVQAxisBinding Binding;
        Binding.Action = Action;
        Binding.DeviceGuid = PedalGuid;
        Binding.DeviceName = "VQ Pedals";
        Binding.Axis = Axis;
        Binding.bInvert = bInvert;
        return Binding;
    }

    FVQInputDevice Pedals;
    FVQDirectInputManager Devices{std::make_unique<FFakeJoystickBackend>()};
    // Built from Devices and therefore declared after it: members are constructed in this order
    // and destroyed in reverse.
    FVQRebindCapture Capture{Devices};
    FVQRowTextCache Cache;
    FVQPressedButtonsCache Pressed;
};

// Exact comparison is fine here because the colours are expected to be the style's constants
// themselves and not computed values.
bool SameColor(const FLinearColor& A, const FLinearColor& B)
{
    return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A;
}
} // namespace

// A running capture wins over the binding, and the binding over the text for unassigned. The
// colours follow the same order: accent, primary, muted.
TEST_F(FBindingDisplayTest, AxisRowsShowThePromptTheBindingOrNothing)
{
    const EVQAxisAction Brake = EVQAxisAction::Brake;
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, Brake, Cache).ToString(), "nicht zugewiesen");
    EXPECT_TRUE(SameColor(FVQBindingDisplay::AxisRowColor(Capture, Settings, Brake), FVQStyle::TextMuted));

    Settings->SetAxisBinding(Bound(Brake, 5, true));
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, Brake, Cache).ToString(),
              "VQ Pedals · Achse RZ (invertiert)");
    EXPECT_TRUE(SameColor(FVQBindingDisplay::AxisRowColor(Capture, Settings, Brake), FVQStyle::TextPrimary));
    Settings->SetAxisBinding(Bound(Brake, 6, false));
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, Brake, Cache).ToString(),
              "VQ Pedals · Achse Slider 1");

    // The brake is still bound to axis 6 here, which shows that the prompt takes the place of an
    // existing binding.
    Capture.StartAxisCapture(Brake);
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, Brake, Cache).ToString(),
              "Achse jetzt bewegen …");
    EXPECT_TRUE(SameColor(FVQBindingDisplay::AxisRowColor(Capture, Settings, Brake), FVQStyle::Accent));
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, EVQAxisAction::Clutch, Cache).ToString(),
              "nicht zugewiesen")
        << "only the capturing row prompts";
}

// Rows look for their action by name without regard to case and count buttons from 1, so stored
// button 4 reads as Taste 5. A negative button or another action's entry leaves the row
// unassigned.
TEST_F(FBindingDisplayTest, ButtonRowsMatchNamesIgnoringCaseAndShowOneBasedButtons)
{
    struct FCase
    {
        const char* StoredName;
        const char* Device;
        int32 Button;
        const char* Text;
    };
    const FCase Cases[] = {
        {"shiftup", "VQ Pedals", 4, "VQ Pedals · Taste 5"},
        {"ShiftUp", "VQ Pedals", 0, "VQ Pedals · Taste 1"},
        {"ShiftUp", "VQ Shifter", 0, "VQ Shifter · Taste 1"}, // the same button of another device
        {"ShiftUp", "VQ Pedals", -1, "nicht zugewiesen"},     // removes, adds nothing
        {"GearR", "VQ Pedals", 2, "nicht zugewiesen"},
    };
    for (const FCase& C : Cases)
    {
        // Replaces the whole list, so each case sees exactly one binding.
        Settings->ButtonBindings = {FVQButtonBinding{C.StoredName, PedalGuid, C.Device, C.Button}};
        EXPECT_EQ(FVQBindingDisplay::ButtonRowText(Capture, Settings, "ShiftUp", Cache).ToString(), C.Text)
            << C.StoredName << " " << C.Device << " " << C.Button;
    }
    Capture.StartDeviceButtonCapture("SHIFTUP");
    EXPECT_EQ(FVQBindingDisplay::ButtonRowText(Capture, Settings, "ShiftUp", Cache).ToString(),
              "Taste am Gerät drücken …");
    EXPECT_TRUE(SameColor(FVQBindingDisplay::ButtonRowColor(Capture, Settings, "ShiftUp"), FVQStyle::Accent));
    // GearR is still bound by the last case, so its row has the normal colour while the other one
    // prompts.
    EXPECT_TRUE(
        SameColor(FVQBindingDisplay::ButtonRowColor(Capture, Settings, "GearR"), FVQStyle::TextPrimary));
}

// The colour function gets no capture at all, so a cell that prompts keeps the colour of its
// binding. The last argument picks one of the action's two columns.
TEST_F(FBindingDisplayTest, KeyCellsPromptInTheColourOfTheirBoundState)
{
    Settings->SetKey(EVQAction::Horn, FKey(), true);
    EXPECT_EQ(FVQBindingDisplay::KeyCellText(Capture, Settings, EVQAction::Horn, true).ToString(), "–");
    EXPECT_TRUE(SameColor(FVQBindingDisplay::KeyCellColor(Settings, EVQAction::Horn, true),
                          FVQBindingDisplay::UnboundKeyColor));
    Settings->SetKey(EVQAction::Horn, EKeys::SpaceBar, false);
    EXPECT_EQ(FVQBindingDisplay::KeyCellText(Capture, Settings, EVQAction::Horn, false).ToString(),
              EKeys::SpaceBar.GetDisplayName(false).ToString());

    Capture.StartKeyCapture(EVQAction::Horn, true);
    EXPECT_EQ(FVQBindingDisplay::KeyCellText(Capture, Settings, EVQAction::Horn, true).ToString(),
              "Taste drücken …");
    EXPECT_NE(FVQBindingDisplay::KeyCellText(Capture, Settings, EVQAction::Horn, false).ToString(),
              "Taste drücken …")
        << "the other column of the same action is not capturing";
    EXPECT_TRUE(SameColor(FVQBindingDisplay::KeyCellColor(Settings, EVQAction::Horn, true),
                          FVQBindingDisplay::UnboundKeyColor));

    // An action without any entry shows the dash in both cells.
    std::erase_if(Settings->KeyBindings,
                  [](const FVQKeyBinding& B) { return B.Action == EVQAction::Lights; });
    EXPECT_EQ(FVQBindingDisplay::KeyCellText(Capture, Settings, EVQAction::Lights, false).ToString(), "–");
}

// An axis value v from -1 to 1 fills the bar to (v + 1) / 2, and an inverted binding to the rest.
// At 0.5 that gives 0.75 plain and 0.25 inverted.
TEST_F(FBindingDisplayTest, BarsFollowTheBoundAxisAndEmptyWithoutItsDevice)
{
    // An inverted pedal resting at +1 is empty and full when pressed to -1.
    Settings->SetAxisBinding(Bound(EVQAxisAction::Throttle, 2, true));
    struct FCase
    {
        float Value;
        float Inverted;
        float Plain;
    };
    for (const FCase& C : {FCase{1.f, 0.f, 1.f}, FCase{-1.f, 1.f, 0.f}, FCase{0.5f, 0.25f, 0.75f}})
    {
        Move(2, C.Value);
        Settings->SetAxisBinding(Bound(EVQAxisAction::Throttle, 2, true));
        EXPECT_FLOAT_EQ(FVQBindingDisplay::AxisRowFraction(Settings, Devices, EVQAxisAction::Throttle),
                        C.Inverted);
        Settings->SetAxisBinding(Bound(EVQAxisAction::Throttle, 2, false));
        EXPECT_FLOAT_EQ(FVQBindingDisplay::AxisRowFraction(Settings, Devices, EVQAxisAction::Throttle),
                        C.Plain);
        // The bar of the device itself knows no binding, so it shows the plain fraction for both
        // directions.
        EXPECT_FLOAT_EQ(FVQBindingDisplay::DeviceAxisFraction(Devices, PedalGuid, 2), C.Plain);
    }
    // An index beyond the last axis reads the last one.
    Move(7, 1.f);
    Settings->SetAxisBinding(Bound(EVQAxisAction::Clutch, 12, false));
    EXPECT_FLOAT_EQ(FVQBindingDisplay::AxisRowFraction(Settings, Devices, EVQAxisAction::Clutch), 1.f);

    // Steering has no binding after the reset, and its bar is empty instead of resting in the
    // middle.
    EXPECT_FLOAT_EQ(FVQBindingDisplay::AxisRowFraction(Settings, Devices, EVQAxisAction::Steering), 0.f);
    // From here on the bindings point to a device that the manager no longer knows. Bars need a
    // live value and drop to 0, while the row text comes from the name stored in the binding.
    Devices.ForgetRememberedDevices();
    EXPECT_FLOAT_EQ(FVQBindingDisplay::AxisRowFraction(Settings, Devices, EVQAxisAction::Throttle), 0.f);
    EXPECT_FLOAT_EQ(FVQBindingDisplay::DeviceAxisFraction(Devices, PedalGuid, 2), 0.f);
    EXPECT_EQ(FVQBindingDisplay::AxisRowText(Capture, Settings, EVQAxisAction::Throttle, Cache).ToString(),
              "VQ Pedals · Achse Z")
        << "the text stays with the binding";
}

// Indexes 0, 4 and 127 are shown as 1, 5 and 128. A blank follows each number, the last one too,
// and with nothing pressed even the leading word is left out.
TEST_F(FBindingDisplayTest, PressedButtonsAreListedOneBasedEachWithABlank)
{
    EXPECT_EQ(FVQBindingDisplay::PressedButtonsText(Devices, PedalGuid, Pressed).ToString(), "");
    Pedals.Buttons[0] = 1;
    Pedals.Buttons[4] = 1;
    Pedals.Buttons[127] = 1;
    Devices.RememberDevice(Pedals);
    EXPECT_EQ(FVQBindingDisplay::PressedButtonsText(Devices, PedalGuid, Pressed).ToString(),
              "Gedrückt: 1 5 128 ");
    // The cache still holds the first device's text, which must not be returned for another id.
    EXPECT_EQ(FVQBindingDisplay::PressedButtonsText(Devices, "0000BEEF-0000-0000-0000-000000000002", Pressed)
                  .ToString(),
              "");
}
