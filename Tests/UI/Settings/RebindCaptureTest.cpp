// Rebinding by pressing the control: key captures from key, mouse and analogue events, and axis and
// button captures read from SDL virtual joysticks through the real SDL backend and device manager.

#include "FakeJoystickBackend.h"
#include "SDLJoystickBackend.h"
#include "SDLVirtualJoystick.h"
#include "Settings/SettingsTestUtil.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQRebindCapture.h"

#include <memory>

namespace
{
// Fixture for captures that need no real device: the manager runs on a fake backend, and events
// are handed to the capture directly.
class FKeyCaptureTest : public FSettingsTest
{
protected:
    void SetUp() override
    {
        FSettingsTest::SetUp();
        // The tests dereference the key bindings of several actions and expect no axis binding at
        // the start, so they begin from the default set.
        Settings->ResetBindings();
    }

    // Declared before Capture, which keeps using it, so it is created first and destroyed last.
    FVQDirectInputManager Devices{std::make_unique<FFakeJoystickBackend>()};
    FVQRebindCapture Capture{Devices};
};

// Fixture with two virtual wheels that share name and identification numbers, so that only the
// GUID given by the manager can tell them apart.
class FDeviceCaptureTest : public FSettingsTest
{
protected:
    void SetUp() override
    {
        FSettingsTest::SetUp();
        FString Error;
        // Both wheels are attached before the manager is initialised, so they are present from its
        // start.
        ASSERT_TRUE(First.Attach("VQ Capture Wheel", 8, 16, 0, 0x1234, 0x4321, Error)) << Error;
        ASSERT_TRUE(Second.Attach("VQ Capture Wheel", 8, 16, 0, 0x1234, 0x4321, Error)) << Error;
        Devices = std::make_unique<FVQDirectInputManager>(CreateSDLJoystickBackend());
        ASSERT_TRUE(Devices->Init());
        Capture = std::make_unique<FVQRebindCapture>(*Devices);
        Devices->Poll(0.016f);
        FirstGuid = GuidOf(0);
        SecondGuid = GuidOf(1);
        // GuidOf returns an empty string when it finds too few wheels; stopping here keeps the
        // tests from comparing empty GUIDs.
        ASSERT_FALSE(FirstGuid.empty());
        ASSERT_FALSE(SecondGuid.empty());
        ASSERT_NE(FirstGuid, SecondGuid);
    }
    void TearDown() override
    {
        // The capture works on the manager by reference, so it has to go before the manager does.
        Capture.reset();
        Devices.reset();
        FSettingsTest::TearDown();
    }

    // Returns the GUID of the Nth wheel with the test name, counted from 0, or an empty string
    // when there are not that many.
    FString GuidOf(int32 Nth)
    {
        for (const FVQInputDevice& Device : Devices->GetLiveDevices())
        {
            // Nth counts down only on a name match, because && skips the right side otherwise.
            // With Nth = 1 the first match compares 1 and leaves 0, and the second match returns.
            if (Device.ProductName == "VQ Capture Wheel" && Nth-- == 0)
            {
                return Device.Guid;
            }
        }
        return FString();
    }

    // The virtual joysticks are declared before the manager, so they outlive it even if TearDown
    // does not reset it.
    FSDLVirtualJoystick First;
    FSDLVirtualJoystick Second;
    std::unique_ptr<FVQDirectInputManager> Devices;
    std::unique_ptr<FVQRebindCapture> Capture;
    FString FirstGuid;
    FString SecondGuid;
};
} // namespace

TEST_F(FKeyCaptureTest, KeysMouseButtonsAndGamepadAxesBecomeTheCellsKey)
{
    ASSERT_NE(Settings->FindKeyBinding(EVQAction::Throttle), nullptr);
    // Held as a copy, since the binding itself is what the captures below may change.
    const FKey OldPrimary = Settings->FindKeyBinding(EVQAction::Throttle)->Primary;

    // The left button stays a click (another cell restarts the capture); the right one binds.
    Capture.StartKeyCapture(EVQAction::Throttle, true);
    // False tells the caller that the event was not used, so it can go on as an ordinary click.
    EXPECT_FALSE(Capture.OnMouseButtonDown(EKeys::LeftMouseButton));
    EXPECT_TRUE(Capture.IsCapturingKey(EVQAction::Throttle, true));
    EXPECT_TRUE(Capture.OnMouseButtonDown(EKeys::RightMouseButton));
    EXPECT_EQ(Capture.GetState(), EVQCaptureState::Idle);
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Throttle)->Secondary, EKeys::RightMouseButton);
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Throttle)->Primary, OldPrimary);

    // Escape cancels and keeps the old key; outside a capture it is left to the menu.
    Capture.StartKeyCapture(EVQAction::Throttle, false);
    // The null argument means that no display confirmation is waiting, so Escape belongs to the
    // capture.
    EXPECT_TRUE(Capture.OnKeyDown(EKeys::Escape, nullptr));
    EXPECT_EQ(Capture.GetState(), EVQCaptureState::Idle);
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Throttle)->Primary, OldPrimary);
    EXPECT_FALSE(Capture.OnKeyDown(EKeys::Escape, nullptr));
    EXPECT_FALSE(Capture.OnMouseButtonDown(EKeys::RightMouseButton)) << "no capture, no binding";

    // A trigger past 0.6 binds its analogue key; a keyboard key's analogue event does not.
    Capture.StartKeyCapture(EVQAction::Brake, false);
    // The limit is exclusive: exactly 0.6 does not bind. The magnitude counts, so -0.7 below does.
    EXPECT_FALSE(Capture.OnAnalogValueChanged(EKeys::Gamepad_RightTriggerAxis, 0.6f));
    EXPECT_FALSE(Capture.OnAnalogValueChanged(EKeys::A, 1.f));
    EXPECT_TRUE(Capture.OnAnalogValueChanged(EKeys::Gamepad_RightTriggerAxis, -0.7f));
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Brake)->Primary, EKeys::Gamepad_RightTriggerAxis);

    // Any other key, gamepad buttons too, binds, even one that another action uses.
    Capture.StartKeyCapture(EVQAction::Horn, false);
    EXPECT_TRUE(Capture.OnKeyDown(EKeys::Gamepad_FaceButton_Bottom, nullptr));
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Horn)->Primary, EKeys::Gamepad_FaceButton_Bottom);
}

TEST_F(FKeyCaptureTest, CapturesEndAfterTenSecondsOrATabSwitch)
{
    Capture.StartKeyCapture(EVQAction::Lights, false);
    // 40 steps of 0.25 s add up to 10 without rounding in binary floating point, which is why the
    // exact comparison holds.
    for (int32 I = 0; I < 40; ++I)
    {
        Capture.Tick(0.25f);
    }
    EXPECT_EQ(Capture.GetElapsed(), 10.f);
    EXPECT_TRUE(Capture.IsCapturingKey(EVQAction::Lights, false)) << "10.0 s is not above 10 s";
    Capture.Tick(0.01f);
    EXPECT_EQ(Capture.GetState(), EVQCaptureState::Idle);

    Capture.StartAxisCapture(EVQAxisAction::Brake);
    EXPECT_FALSE(Capture.OnKeyDown(EKeys::A, nullptr)) << "keys are not a device capture's business";
    // The device capture ends without a result, so the brake stays without an axis binding.
    Capture.Cancel();
    EXPECT_EQ(Capture.GetState(), EVQCaptureState::Idle);
    EXPECT_EQ(Settings->FindAxisBinding(EVQAxisAction::Brake), nullptr);
}

TEST_F(FDeviceCaptureTest, ThePedalOfTheMovedWheelIsBoundAndTwinsStayApart)
{
    // Both pedals rest at +1; the second wheel's pedal is pressed to -0.2.
    ASSERT_TRUE(First.SetAxis(2, 32767));
    ASSERT_TRUE(Second.SetAxis(2, 32767));
    // The rest position has to be read before the capture starts, because the start takes the
    // current axis values as its baseline.
    Devices->Poll(0.016f);
    Capture->StartAxisCapture(EVQAxisAction::Throttle);
    EXPECT_TRUE(Capture->IsCapturingAxis(EVQAxisAction::Throttle));
    Capture->Tick(0.016f);
    EXPECT_TRUE(Capture->IsCapturingAxis(EVQAxisAction::Throttle)) << "nothing moved yet";
    // -6554 of 32767 is about -0.2, a travel of 1.2 from the baseline of +1. The axis moved
    // downwards, so the binding is inverted.
    ASSERT_TRUE(Second.SetAxis(2, -6554));
    // There is no separate poll before this: the capture's tick brings in the new device values
    // itself.
    Capture->Tick(0.016f);
    ASSERT_EQ(Capture->GetState(), EVQCaptureState::Idle);
    const FVQAxisBinding* Binding = Settings->FindAxisBinding(EVQAxisAction::Throttle);
    ASSERT_NE(Binding, nullptr);
    // The name is the same on both wheels; the GUID shows that the one that moved was taken.
    EXPECT_EQ(Binding->DeviceGuid, SecondGuid);
    EXPECT_EQ(Binding->DeviceName, "VQ Capture Wheel");
    EXPECT_EQ(Binding->Axis, 2);
    EXPECT_TRUE(Binding->bInvert);
    // Pedals get these dead zones on capture, while steering gets a smaller lower one (0.01, see
    // below).
    EXPECT_FLOAT_EQ(Binding->DeadzoneLow, 0.03f);
    EXPECT_FLOAT_EQ(Binding->DeadzoneHigh, 0.02f);
    EXPECT_FLOAT_EQ(Binding->Gamma, 1.f);

    // Steering is never inverted, and the first qualifying device in order wins.
    Capture->StartAxisCapture(EVQAxisAction::Steering);
    // 16384 of 32767 is about 0.5, just past the 0.45 threshold. The second wheel moves twice as
    // far and still loses, so order decides and not distance.
    ASSERT_TRUE(First.SetAxis(0, 16384));
    ASSERT_TRUE(Second.SetAxis(0, 32767));
    Capture->Tick(0.016f);
    // Looked up again, because storing another binding can move the entries that the earlier
    // pointer refers to.
    Binding = Settings->FindAxisBinding(EVQAxisAction::Steering);
    ASSERT_NE(Binding, nullptr);
    EXPECT_EQ(Binding->DeviceGuid, FirstGuid);
    EXPECT_EQ(Binding->Axis, 0);
    EXPECT_FALSE(Binding->bInvert);
    EXPECT_FLOAT_EQ(Binding->DeadzoneLow, 0.01f);
    EXPECT_TRUE(Settings->ForceFeedbackDevice.empty()) << "a wheel without force feedback leaves it";
}

TEST_F(FDeviceCaptureTest, OnlyANewlyPressedButtonOfAKnownDeviceIsTaken)
{
    ASSERT_TRUE(First.SetButton(3, true)); // held when the capture starts
    Devices->Poll(0.016f);
    Capture->StartDeviceButtonCapture("ShiftUp");
    // Releasing and pressing again does not make the button new: the baseline is taken once at the
    // start and is not updated on release.
    ASSERT_TRUE(First.SetButton(3, false));
    Capture->Tick(0.016f);
    ASSERT_TRUE(First.SetButton(3, true));
    Capture->Tick(0.016f);
    // Asked for in lower case on purpose; action names match regardless of case.
    EXPECT_TRUE(Capture->IsCapturingButton("shiftup")) << "its baseline stays pressed";

    // A device attached after the start is not looked at.
    FSDLVirtualJoystick Late;
    FString Error;
    ASSERT_TRUE(Late.Attach("VQ Late Wheel", 2, 8, 0, 0x1234, 0x7777, Error)) << Error;
    // One long step of 3.1 s is enough to make the manager scan, so the late wheel is live but has
    // no baseline in this capture.
    Devices->Poll(3.1f); // a scan finds it
    ASSERT_TRUE(Late.SetButton(1, true));
    Capture->Tick(0.016f);
    EXPECT_TRUE(Capture->IsCapturingButton("ShiftUp"));

    // This button was up when the capture started and its device was known then, so it is the
    // first press that qualifies.
    ASSERT_TRUE(Second.SetButton(5, true));
    Capture->Tick(0.016f);
    ASSERT_EQ(Capture->GetState(), EVQCaptureState::Idle);
    // Exactly one entry shows that the presses ignored before left nothing behind.
    ASSERT_EQ(Settings->ButtonBindings.size(), 1u);
    EXPECT_EQ(Settings->ButtonBindings[0].Action, "ShiftUp");
    EXPECT_EQ(Settings->ButtonBindings[0].DeviceGuid, SecondGuid);
    EXPECT_EQ(Settings->ButtonBindings[0].Button, 5);
}

TEST_F(FKeyCaptureTest, RememberedDevicesAreCapturedAtTheThresholdRule)
{
    FVQInputDevice Wheel;
    Wheel.Guid = "0000ABCD-0000-0000-0000-000000000001";
    Wheel.ProductName = "Remembered FF Wheel";
    Wheel.bHasForceFeedback = true;
    // Entered before the capture starts, so that the device has a baseline with its axes at rest.
    Devices.RememberDevice(Wheel);
    Capture.StartAxisCapture(EVQAxisAction::Steering);

    Wheel.Axes[1] = 0.45f; // exactly the threshold: not taken
    // Remembering the same GUID again replaces the values the capture will read, which simulates a
    // movement without hardware.
    Devices.RememberDevice(Wheel);
    Capture.Tick(0.016f);
    EXPECT_TRUE(Capture.IsCapturingAxis(EVQAxisAction::Steering));

    // Axis 1 still stands at exactly 0.45 and comes first in order, yet axis 4 is taken: the
    // travel must exceed the threshold, and its sign does not matter.
    Wheel.Axes[4] = -0.5f;
    Devices.RememberDevice(Wheel);
    Capture.Tick(0.016f);
    const FVQAxisBinding* Binding = Settings->FindAxisBinding(EVQAxisAction::Steering);
    ASSERT_NE(Binding, nullptr);
    EXPECT_EQ(Binding->Axis, 4);
    EXPECT_EQ(Settings->ForceFeedbackDevice, Wheel.Guid) << "steering on a force-feedback wheel";
}
