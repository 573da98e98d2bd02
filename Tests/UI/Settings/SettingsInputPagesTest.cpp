// The settings panel's keyboard and wheel pages in a running (headless) game, driven as a player
// would: clicks through the Slate application, keys and gamepad axes as real SDL events through the
// platform's event path, wheels as SDL virtual joysticks read by the process's device manager.

#include "Game/GameTestUtil.h"
#include "GameFramework/FakeVideoSettingsTarget.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Settings/VQDirectInputManager.h"
#include "SDLVirtualJoystick.h"
#include "Support/VQScopedTestCulture.h"
#include "Support/VQSlateDriver.h"
#include "UI/Settings/VQDeviceCard.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <SDL.h>

namespace
{
// Fixture that opens the panel in the game's viewport and gives the tests a player's means of
// input. The device manager is shared by the whole process, so both SetUp and TearDown bring it
// back to a state without test devices.
class SettingsInputPages : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        // Slate's application object outlives a single test, so pressed buttons or focus from an
        // earlier one are cleared.
        FSlateApplication::Get().ResetInputState();
        ASSERT_TRUE(Devices().Init());
        // Remembered devices would otherwise carry over from other tests and appear as extra
        // cards.
        Devices().ForgetRememberedDevices();
    }
    void TearDown() override
    {
        // A test can end before the panel was opened. If it exists, the viewport lets go of it
        // first, then the fixture drops its own reference.
        if (Panel)
        {
            Loop.GetGameViewport()->RemoveAllViewportWidgets();
            Panel.reset();
        }
        UGameUserSettings::SetVideoSettingsTarget(nullptr);
        Wheel.Detach();
        // Without this pass the manager would still list the detached wheel when the next test
        // begins.
        Devices().Enumerate();
        FSlateApplication::Get().ResetInputState();
        FGameTest::TearDown();
    }
    static FVQDirectInputManager& Devices() { return FVQDirectInputManager::Get(); }

    void OpenPanel(int32 Page)
    {
        SAssignNew(Panel, SVQSettingsPanel);
        Loop.GetGameViewport()->AddViewportWidgetContent(Panel);
        // As in the menus: the widgets take the pointer and the keys.
        Loop.GetGameViewport()->SetInputMode(EInputModeKind::UIOnly);
        Panel->SetActiveTab(Page);
        // Clicks and scrolling use painted geometry, so the new page has to be laid out and drawn
        // before a test acts on it.
        Tick(2);
    }
    SWidget* Find(FName Tag) const { return Driver.Find(Tag, Panel.get()); }
    // Presses the middle of the tagged widget and runs one frame, so the effect is visible on
    // return.
    void Click(FName Tag)
    {
        SWidget* Widget = Find(Tag);
        ASSERT_NE(Widget, nullptr) << Tag.ToString();
        // A widget that exists but is hidden or scrolled away has no current position, and the
        // press would land on something else.
        ASSERT_TRUE(Widget->WasPaintedLastFrame()) << Tag.ToString();
        FVQSlateDriver::PressAt(FVQSlateDriver::CentreOf(*Widget));
        Tick();
    }
    // Turns the mouse wheel over the page until the widget is inside the page's view, as a player
    // scrolls to it.
    void ScrollTo(FName Tag)
    {
        // Taken once, because scrolling moves the content and not the view itself.
        const FGeometry& View = Panel->PageSwitcher->GetCachedGeometry();
        const float Top = View.GetAbsolutePosition().Y;
        const float Bottom = Top + View.GetAbsoluteSize().Y;
        // The limit ends the loop for a widget that can never fit, for example one taller than the
        // view.
        for (int32 Turn = 0; Turn < 60; ++Turn)
        {
            SWidget* Widget = Find(Tag);
            ASSERT_NE(Widget, nullptr) << Tag.ToString();
            const FGeometry& G = Widget->GetCachedGeometry();
            const float Y = G.GetAbsolutePosition().Y;
            // Both edges have to be inside, so a row that is cut off at the bottom is scrolled
            // further.
            if (Y >= Top && Y + G.GetAbsoluteSize().Y <= Bottom)
            {
                return;
            }
            // A positive turn scrolls up, for a widget above the view; otherwise the page goes
            // down. The frame after it refreshes the geometry read in the next round.
            FSlateApplication::Get().ProcessMouseWheel(FVQSlateDriver::CentreOf(*Panel->PageSwitcher),
                                                       Y < Top ? 1.f : -1.f);
            Tick();
        }
        FAIL() << Tag.ToString() << " does not come into view";
    }
    // A control of the row with that label key (rows are tagged "Row." and their key).
    SWidget* InRow(FStringView LabelKey, FName Tag)
    {
        // Tags such as "Slider" repeat in many rows, so the row is found first and the control is
        // searched only inside it. The result is null if either is absent.
        const FName RowTag("Row." + FString(LabelKey));
        ScrollTo(RowTag);
        SWidget* Row = Find(RowTag);
        return Row ? Driver.Find(Tag, Row) : nullptr;
    }
    // Presses the row's slider at a fraction of its width.
    void SlideAt(FStringView LabelKey, float Fraction)
    {
        SWidget* Slider = InRow(LabelKey, "Slider");
        ASSERT_NE(Slider, nullptr) << LabelKey;
        const FGeometry& G = Slider->GetCachedGeometry();
        // Halfway down the slider and Fraction along its width: 0 is the left edge, and 1 would be
        // the right edge.
        const FVector2f At = G.GetAbsolutePosition() + G.GetAbsoluteSize() * FVector2f(Fraction, 0.5f);
        FSlateApplication& App = FSlateApplication::Get();
        // The pointer is moved there first, as a real mouse would be, before the button goes down
        // and up on the same spot.
        App.ProcessMouseMove(At);
        App.ProcessMouseButtonDown(At, SlateKeys::LeftMouseButton);
        App.ProcessMouseButtonUp(At, SlateKeys::LeftMouseButton);
        Tick();
    }
    // A missing row yields a marker text, so a comparison fails with a readable message instead of
    // dereferencing null. The cast relies on the tag being used for text blocks only.
    FString SliderText(FStringView LabelKey)
    {
        SWidget* Text = InRow(LabelKey, "SliderValue");
        return Text ? static_cast<STextBlock*>(Text)->GetText().ToString() : FString("<missing>");
    }
    FString TextOf(FName Tag) const
    {
        SWidget* Widget = Find(Tag);
        return Widget ? static_cast<STextBlock*>(Widget)->GetText().ToString() : FString("<missing>");
    }
    // A key as the window would report it, routed in the next frame.
    void PushKey(SDL_Keycode Code)
    {
        SDL_Event Event{};
        Event.type = SDL_KEYDOWN;
        Event.key.keysym.sym = Code;
        // The scan code is derived from the key code, so both fields describe the same key as in a
        // real event.
        Event.key.keysym.scancode = SDL_GetScancodeFromKey(Code);
        // SDL returns 1 when the event was queued; 0 means that a filter dropped it and a negative
        // value is an error.
        ASSERT_EQ(SDL_PushEvent(&Event), 1) << SDL_GetError();
        Tick();
    }
    // A mouse button pressed and released over a widget, as the window reports it.
    void PushMouseButton(FName Over, Uint8 Button)
    {
        SWidget* Widget = Find(Over);
        ASSERT_NE(Widget, nullptr) << Over.ToString();
        // The position is worked out before the events are queued, so press and release hit the
        // same point even if the press changes the layout.
        const FVector2f At = FVQSlateDriver::CentreOf(*Widget);
        for (Uint32 Type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)})
        {
            SDL_Event Event{};
            Event.type = Type;
            Event.button.button = Button;
            Event.button.clicks = 1;
            Event.button.x = int32(At.X);
            Event.button.y = int32(At.Y);
            ASSERT_EQ(SDL_PushEvent(&Event), 1) << SDL_GetError();
        }
        // One frame handles both queued events, so the release follows the press within it.
        Tick();
    }
    // Takes the raw SDL value: 32767 is full deflection, and a fraction is the value divided by
    // that.
    void PushControllerAxis(SDL_GameControllerAxis Axis, int16 Value)
    {
        SDL_Event Event{};
        Event.type = SDL_CONTROLLERAXISMOTION;
        Event.caxis.axis = Uint8(Axis);
        Event.caxis.value = Value;
        ASSERT_EQ(SDL_PushEvent(&Event), 1) << SDL_GetError();
        Tick();
    }
    // Reads the user settings file from disk, which lets a test tell a change in memory from a
    // saved one.
    static FString UserFileText()
    {
        FString Text;
        FFileHelper::LoadFileToString(Text, FConfigCacheIni::GetUserConfigPath("GameUserSettings"));
        return Text;
    }
    // Dereferences without a check, so the action must have a key binding.
    const FVQKeyBinding& Keys(EVQAction Action) const { return *Settings->FindKeyBinding(Action); }
    int32 CountCards() const
    {
        int32 Cards = 0;
        // Before the panel has built a device list the condition is false at once and the count
        // stays 0. Children with another tag are passed over.
        for (int32 I = 0; Panel->DeviceList && I < Panel->DeviceList->GetNumChildren(); ++I)
        {
            Cards += Panel->DeviceList->GetChildAt(I)->GetTag() == "DeviceCard";
        }
        return Cards;
    }
    // Empty when the wheel is not live, which cannot match the GUID of a captured binding.
    FString WheelGuid() const
    {
        for (const FVQInputDevice& Device : Devices().GetLiveDevices())
        {
            if (Device.ProductName == "VQ Panel Wheel")
            {
                return Device.Guid;
            }
        }
        return FString();
    }
    void AttachWheel()
    {
        FString Error;
        ASSERT_TRUE(Wheel.Attach("VQ Panel Wheel", 8, 16, 0, 0x1234, 0x5151, Error)) << Error;
        // Enumerating at once makes the wheel live without waiting for the manager's periodic
        // scan.
        Devices().Enumerate();
    }

    FVQSlateDriver Driver{false};
    std::shared_ptr<SVQSettingsPanel> Panel;
    FSDLVirtualJoystick Wheel;
    // Registered only by the test about display modes; TearDown clears the target in any case.
    FFakeVideoSettingsTarget Window;
};
} // namespace

TEST_F(SettingsInputPages, KeyCellsBindKeysFromTheWindowAndEscapeCancels)
{
    OpenPanel(SVQSettingsPanel::ControlsPage);
    const FKey OldPrimary = Keys(EVQAction::SteerLeft).Primary;
    // The tag holds the row and the column: row 2 is steering left, column 0 the primary key and
    // column 1 the secondary one.
    Click("Key_2_0");
    EXPECT_TRUE(Panel->GetCapture().IsCapturingKey(EVQAction::SteerLeft, false));
    EXPECT_EQ(TextOf("Key_2_0_Text"), "Taste drücken …");

    // Escape leaves the old key; with no capture it is left to the menu around the panel.
    PushKey(SDLK_ESCAPE);
    EXPECT_EQ(Panel->GetCapture().GetState(), EVQCaptureState::Idle);
    EXPECT_EQ(Keys(EVQAction::SteerLeft).Primary, OldPrimary);
    // Called directly to see the reply: unhandled means that the key travels on to the surrounding
    // widget.
    EXPECT_FALSE(Panel->OnKeyDown(Panel->GetCachedGeometry(), FKeyEvent{SlateKeys::Escape}).IsEventHandled());

    // Keys beyond letters reach the capture under their engine names.
    struct FCase
    {
        const char* Cell;
        SDL_Keycode Code;
        FKey Expected;
        EVQAction Action;
        bool bSecondary;
    };
    const FCase Cases[] = {
        {"Key_2_0", SDLK_LSHIFT, EKeys::LeftShift, EVQAction::SteerLeft, false},
        {"Key_0_1", SDLK_7, EKeys::Seven, EVQAction::Throttle, true},
        {"Key_3_0", SDLK_F5, EKeys::F5, EVQAction::SteerRight, false},
    };
    for (const FCase& C : Cases)
    {
        // A completed capture returns to idle, so each case has to start its own by clicking the
        // cell.
        Click(C.Cell);
        PushKey(C.Code);
        const FVQKeyBinding& Binding = Keys(C.Action);
        EXPECT_EQ(C.bSecondary ? Binding.Secondary : Binding.Primary, C.Expected) << C.Cell;
        EXPECT_EQ(Panel->GetCapture().GetState(), EVQCaptureState::Idle);
    }
    // The cell shows the key's display name, which can differ from the name it is stored under.
    EXPECT_EQ(TextOf("Key_2_0_Text"), EKeys::LeftShift.GetDisplayName(false).ToString());

    // Mouse buttons over the panel: the left one is a click (here: on another cell, which restarts
    // the capture there), the others bind, the thumb buttons under their own names.
    Click("Key_1_0");
    PushMouseButton("Key_0_1", SDL_BUTTON_LEFT);
    EXPECT_TRUE(Panel->GetCapture().IsCapturingKey(EVQAction::Throttle, true));
    // The secondary throttle key was set to 7 above; the new capture overwrites it.
    PushMouseButton("Key_0_1", SDL_BUTTON_RIGHT);
    EXPECT_EQ(Keys(EVQAction::Throttle).Secondary, EKeys::RightMouseButton);
    Click("Key_1_0");
    PushMouseButton("Key_1_0", SDL_BUTTON_X1);
    EXPECT_EQ(Keys(EVQAction::Brake).Primary, EKeys::ThumbMouseButton);
}

TEST_F(SettingsInputPages, AGamepadTriggerPastTheThresholdBindsItsAnalogueKey)
{
    OpenPanel(SVQSettingsPanel::ControlsPage);
    Click("Key_1_1");
    PushControllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000); // about 0.49: not yet
    EXPECT_TRUE(Panel->GetCapture().IsCapturingKey(EVQAction::Brake, true));
    // 26000 of 32767 is about 0.79, past the limit of 0.6.
    PushControllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 26000);
    EXPECT_EQ(Keys(EVQAction::Brake).Secondary, EKeys::Gamepad_RightTriggerAxis);

    // A stick pushed up (negative raw Y) binds its axis too.
    Click("Key_6_1");
    // About -0.92: the size of the deflection decides, as it does for a trigger.
    PushControllerAxis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
    EXPECT_EQ(Keys(EVQAction::ShiftUp).Secondary, EKeys::Gamepad_LeftY);
}

TEST_F(SettingsInputPages, CapturesEndAfterTenSecondsAndOnATabSwitch)
{
    OpenPanel(SVQSettingsPanel::ControlsPage);
    Click("Key_0_0");
    // The frame count is cut to a whole number and the click has already run a frame, so the test
    // stays a little below ten seconds here and goes a little above them next.
    Tick(int32(9.9f / FrameSeconds));
    EXPECT_TRUE(Panel->GetCapture().IsCapturingKey(EVQAction::Throttle, false));
    Tick(int32(0.2f / FrameSeconds));
    EXPECT_EQ(Panel->GetCapture().GetState(), EVQCaptureState::Idle);

    Click("SettingsTab3");
    Click("Axis_0_Detect");
    EXPECT_TRUE(Panel->GetCapture().IsCapturingAxis(EVQAxisAction::Steering));
    EXPECT_EQ(TextOf("Axis_0_Text"), "Achse jetzt bewegen …");
    // Leaving the page cancels the capture, so no half-finished steering binding is stored.
    Click("SettingsTab2");
    EXPECT_EQ(Panel->GetCapture().GetState(), EVQCaptureState::Idle);
    EXPECT_EQ(Settings->FindAxisBinding(EVQAxisAction::Steering), nullptr);
}

TEST_F(SettingsInputPages, TheWheelPageShowsLiveValuesAndCapturesAxesAndButtons)
{
    AttachWheel();
    // Set before the page opens, so the capture later takes +1 as the pedal's rest position and
    // not as a movement.
    ASSERT_TRUE(Wheel.SetAxis(2, 32767)); // the throttle pedal rests at +1
    OpenPanel(SVQSettingsPanel::WheelPage);
    ASSERT_EQ(CountCards(), 1);
    EXPECT_TRUE(Driver.HasText("VQ Panel Wheel"));
    // The tag widget is part of the card even without force feedback, so the test asks whether it
    // was painted and not whether it exists.
    EXPECT_FALSE(Find("FfbTag")->WasPaintedLastFrame()) << "a virtual joystick has no force feedback";

    ASSERT_TRUE(Wheel.SetAxis(0, 32767));
    ASSERT_TRUE(Wheel.SetButton(4, true));
    Tick();
    auto* AxisX = static_cast<SVQLiveBar*>(Find("DeviceAxisBar"));
    EXPECT_FLOAT_EQ(AxisX->GetFraction(), 1.f);
    // Buttons count from 0 in the device and from 1 on screen, so button 4 reads as 5. The space
    // after the number belongs to the text.
    EXPECT_EQ(TextOf("PressedButtons"), "Gedrückt: 5 ");
    // Button and steering axis return to rest, so that the pedal is the only thing that moves
    // during the capture below.
    ASSERT_TRUE(Wheel.SetButton(4, false));
    ASSERT_TRUE(Wheel.SetAxis(0, 0));
    Tick();

    // The pedal pressed from +1 to -0.2 binds inverted; its bar is empty at rest.
    Click("Axis_1_Detect");
    // A travel of 1.2 from rest, well past what a capture needs, and downwards, which sets the
    // inversion.
    ASSERT_TRUE(Wheel.SetAxis(2, -6554));
    Tick();
    const FVQAxisBinding* Throttle = Settings->FindAxisBinding(EVQAxisAction::Throttle);
    ASSERT_NE(Throttle, nullptr);
    EXPECT_EQ(Throttle->DeviceGuid, WheelGuid());
    EXPECT_TRUE(Throttle->bInvert);
    EXPECT_EQ(TextOf("Axis_1_Text"), "VQ Panel Wheel · Achse Z (invertiert)");
    // Back at rest the raw value is +1; inverted, this is the empty end of the bar.
    ASSERT_TRUE(Wheel.SetAxis(2, 32767));
    Tick();
    EXPECT_FLOAT_EQ(static_cast<SVQLiveBar*>(Find("Axis_1_Bar"))->GetFraction(), 0.f);
    // The pedal has not moved: only the flag changed, so the same +1 now fills the bar.
    Click("Axis_1_Invert");
    EXPECT_FLOAT_EQ(static_cast<SVQLiveBar*>(Find("Axis_1_Bar"))->GetFraction(), 1.f) << "inverting mirrors";
    EXPECT_EQ(TextOf("Axis_1_Text"), "VQ Panel Wheel · Achse Z");
    // Row 3 is the clutch, which has no binding; the click must not create one just to hold the
    // flag.
    Click("Axis_3_Invert");
    EXPECT_EQ(Settings->FindAxisBinding(EVQAxisAction::Clutch), nullptr) << "nothing to invert";
    Click("Axis_1_Clear");
    EXPECT_EQ(TextOf("Axis_1_Text"), "nicht zugewiesen");

    // The row lies further down the page, and Click insists on a widget that was painted.
    ScrollTo("Button_Gear3_Detect");
    Click("Button_Gear3_Detect");
    EXPECT_EQ(TextOf("Button_Gear3_Text"), "Taste am Gerät drücken …");
    ASSERT_TRUE(Wheel.SetButton(3, true));
    Tick();
    EXPECT_EQ(TextOf("Button_Gear3_Text"), "VQ Panel Wheel · Taste 4");
    // Rewrites the stored name in another case, so clearing the row works only if the comparison
    // ignores case.
    Settings->ButtonBindings[0].Action = "GEAR3";
    Click("Button_Gear3_Clear");
    EXPECT_TRUE(Settings->ButtonBindings.empty()) << "names compare ignoring case";
}

TEST_F(SettingsInputPages, TheDeviceListIsRebuiltOnRescanAndOnEveryVisitOnly)
{
    OpenPanel(SVQSettingsPanel::WheelPage);
    EXPECT_EQ(CountCards(), 0);
    // With no device to list, the page shows its notice in place of cards.
    EXPECT_TRUE(Find("NoDevice")->WasPaintedLastFrame());

    AttachWheel();
    // Longer than the manager's scan interval, so the wheel is certainly live although the page
    // shows no card for it.
    Tick(int32(3.5f / FrameSeconds)); // the manager's own scans find it
    EXPECT_EQ(CountCards(), 0) << "the cards wait for a rescan or the next visit";
    Click("Rescan");
    EXPECT_EQ(CountCards(), 1);

    Wheel.Detach();
    // Enough time for the manager to notice the loss; the card then reads as a device at rest,
    // with an empty bar and no pressed buttons.
    Tick(int32(3.5f / FrameSeconds));
    EXPECT_EQ(CountCards(), 1) << "a detached device's card stays";
    EXPECT_FLOAT_EQ(static_cast<SVQLiveBar*>(Find("DeviceAxisBar"))->GetFraction(), 0.f);
    EXPECT_EQ(TextOf("PressedButtons"), "");
    // Leaving and returning counts as a new visit, and this rebuilds the list without the wheel.
    Click("SettingsTab2");
    Click("SettingsTab3");
    EXPECT_EQ(CountCards(), 0);
}

TEST_F(SettingsInputPages, ResetRestoresDefaultBindingsInMemoryOnly)
{
    OpenPanel(SVQSettingsPanel::ControlsPage);
    // Read before anything is changed, to compare with the file after the reset.
    const FString FileBefore = UserFileText();
    // One change of each kind follows, a key, an axis, a button and a slider, so the test can tell
    // which of them the reset touches.
    Settings->SetKey(EVQAction::Throttle, EKeys::F5, false);
    FVQAxisBinding Pedal;
    Pedal.Action = EVQAxisAction::Brake;
    // No attached device has to match this GUID: a binding can be stored for a wheel that is
    // absent.
    Pedal.DeviceGuid = "0000BEEF-0000-0000-0000-000000000001";
    Pedal.Axis = 2;
    Settings->SetAxisBinding(Pedal);
    FVQButtonBinding Paddle;
    Paddle.Action = "ShiftUp";
    Paddle.DeviceGuid = Pedal.DeviceGuid;
    Paddle.Button = 1;
    Settings->SetButtonBinding(Paddle);
    Settings->KeyboardSteerSpeed = 3.4f;
    const std::vector<FVQKeyBinding> Defaults = UVQUserSettings::MakeDefaultKeyBindings();
    ScrollTo("ResetControls");
    Click("ResetControls");
    // Checked first and fatally, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(Settings->KeyBindings.size(), Defaults.size());
    for (size_t I = 0; I < Defaults.size(); ++I)
    {
        EXPECT_EQ(Settings->KeyBindings[I].Primary, Defaults[I].Primary);
        EXPECT_EQ(Settings->KeyBindings[I].Secondary, Defaults[I].Secondary);
    }
    EXPECT_TRUE(Settings->AxisBindings.empty());
    EXPECT_TRUE(Settings->ButtonBindings.empty());
    EXPECT_FLOAT_EQ(Settings->KeyboardSteerSpeed, 3.4f) << "the sliders are not the reset's";
    EXPECT_EQ(TextOf("Key_0_0_Text"), Defaults[0].Primary.GetDisplayName(false).ToString());
    EXPECT_EQ(UserFileText(), FileBefore) << "nothing is saved until the player applies";
}

TEST_F(SettingsInputPages, SteeringSlidersShowTheirScaleInTheCultureAndKeepTheirRanges)
{
    // Set before the panel is built, so its numbers use the German decimal comma from the start.
    FScopedTestCulture German("de");
    OpenPanel(SVQSettingsPanel::ControlsPage);
    EXPECT_EQ(SliderText("KbSteer"), "2,6");
    // Stored as a fraction and shown as a percentage: 0.55 reads as 55 %.
    EXPECT_EQ(SliderText("SpeedSteer"), "55 %");
    EXPECT_EQ(SliderText("Dz"), "12 %");
    // Just inside the right edge, so the press still hits the slider. The value nevertheless lands
    // exactly on the upper end of the range.
    SlideAt("SpeedSteer", 0.995f);
    EXPECT_FLOAT_EQ(Settings->SpeedSensitiveSteering, 0.8f);
    SlideAt("Dz", 0.995f);
    EXPECT_FLOAT_EQ(Settings->GamepadDeadzone, 0.4f) << "no more than 40 % here";
    // The left edge gives the lower end of the range, which is 1 and not 0 for this slider.
    SlideAt("KbSteer", 0.f);
    EXPECT_FLOAT_EQ(Settings->KeyboardSteerSpeed, 1.f);
}

TEST_F(SettingsInputPages, ForceFeedbackRowsAndRememberedDevices)
{
    // A made-up device entry is used because the virtual joystick cannot report force feedback.
    FVQInputDevice Remembered;
    Remembered.Guid = "0000ABCD-0000-0000-0000-00000000FFB1";
    Remembered.ProductName = "VQ Remembered FF Wheel";
    Remembered.bHasForceFeedback = true;
    Devices().RememberDevice(Remembered);
    OpenPanel(SVQSettingsPanel::WheelPage);
    ASSERT_EQ(CountCards(), 1) << "remembered devices are listed like attached ones";
    EXPECT_TRUE(Find("FfbTag")->WasPaintedLastFrame());

    // Steering captured from it, like from an attached wheel; its force feedback goes with it.
    Click("Axis_0_Detect");
    // Changed only after the capture has started from 0, so it counts as a movement; 0.5 is past
    // the threshold of 0.45.
    Remembered.Axes[0] = 0.5f;
    // The same GUID updates the existing entry, so the capture sees new values on a device it
    // already knows.
    Devices().RememberDevice(Remembered);
    Tick();
    const FVQAxisBinding* Steering = Settings->FindAxisBinding(EVQAxisAction::Steering);
    ASSERT_NE(Steering, nullptr);
    EXPECT_EQ(Steering->DeviceGuid, Remembered.Guid);
    EXPECT_FALSE(Steering->bInvert);
    EXPECT_EQ(Settings->ForceFeedbackDevice, Remembered.Guid);
    // The bar maps -1 to 1 onto 0 to 1, so 0.5 becomes (0.5 + 1) / 2 = 0.75.
    EXPECT_FLOAT_EQ(static_cast<SVQLiveBar*>(Find("Axis_0_Bar"))->GetFraction(), 0.75f);

    // Switching force feedback off disables the strength row and keeps its value.
    Settings->ForceFeedbackStrength = 1.2f;
    SWidget* Toggle = InRow("Ffb", "Toggle");
    ASSERT_NE(Toggle, nullptr);
    // Worked out after InRow, since that call may scroll the page and move the toggle.
    const FVector2f At = FVQSlateDriver::CentreOf(*Toggle);
    // Click would search the whole panel for the tag and could find the toggle of another row, so
    // the press is sent to this widget's position.
    FSlateApplication::Get().ProcessMouseButtonDown(At, SlateKeys::LeftMouseButton);
    FSlateApplication::Get().ProcessMouseButtonUp(At, SlateKeys::LeftMouseButton);
    Tick();
    EXPECT_FALSE(Settings->bForceFeedback);
    EXPECT_FALSE(InRow("FfbStr", "Slider")->IsInteractable());
    // A press at the left end would lower the strength if the slider still reacted; the value and
    // its text stay at 1.2.
    SlideAt("FfbStr", 0.f);
    EXPECT_FLOAT_EQ(Settings->ForceFeedbackStrength, 1.2f);
    EXPECT_EQ(SliderText("FfbStr"), "120 %");
    EXPECT_TRUE(InRow("WheelRot", "Slider")->IsInteractable()) << "the rotation is always open";
}

TEST_F(SettingsInputPages, WhileANewModeAwaitsConfirmationEnterAndEscapeAnswerItAndTheCaptureGoesOn)
{
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    // Gives the window a known confirmed mode before the panel opens, so the changes below have
    // something to revert to.
    Settings->ApplySettings(false);
    OpenPanel(SVQSettingsPanel::ControlsPage);
    const FKey OldPrimary = Keys(EVQAction::Throttle).Primary;
    // Started once and left running through both cases, which shows that neither answer ends it.
    Click("Key_0_0");
    struct FCase
    {
        FIntPoint Resolution;
        SDL_Keycode Answer;
        FIntPoint Shown;
    };
    // The order matters: Enter confirms 1280 x 720 in the first case, and Escape in the second
    // rejects 800 x 600 and falls back to that size.
    for (const FCase& C :
         {FCase{{1280, 720}, SDLK_RETURN, {1280, 720}}, FCase{{800, 600}, SDLK_ESCAPE, {1280, 720}}})
    {
        Settings->SetScreenResolution(C.Resolution);
        Settings->SetFullscreenMode(EWindowMode::Windowed);
        ASSERT_TRUE(Panel->ApplyAndSave());
        PushKey(C.Answer);
        // Zero seconds left means that no question is open any more, so the key was taken as the
        // answer.
        EXPECT_FLOAT_EQ(Panel->GetKeepSecondsLeft(), 0.f);
        EXPECT_EQ(Window.Current.Resolution, C.Shown);
        EXPECT_TRUE(Panel->GetCapture().IsCapturingKey(EVQAction::Throttle, false)) << "the capture goes on";
        EXPECT_EQ(Keys(EVQAction::Throttle).Primary, OldPrimary);
    }
    // With nothing left to confirm, the next key goes to the capture that was waiting and binds.
    PushKey(SDLK_x);
    EXPECT_EQ(Keys(EVQAction::Throttle).Primary, EKeys::X);
}
