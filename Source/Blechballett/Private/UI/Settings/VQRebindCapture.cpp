/*
 * Waits for one input and turns it into a binding in the user settings. A Start method sets State
 * to what is awaited, replacing a capture already running. Keys, mouse buttons and gamepad axes
 * arrive through the On handlers and end in BindKey, while device axes and buttons are found by
 * Tick, which compares freshly polled values with the baselines taken at the start. A binding,
 * Escape or the timeout returns State to Idle. The On handlers return true when they used the
 * input.
 */
#include "UI/Settings/VQRebindCapture.h"

#include "Misc/StringUtil.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQDisplayConfirmation.h"

#include <cmath>

namespace
{
constexpr float SteeringDeadzoneLow = 0.01f;
constexpr float PedalDeadzoneLow = 0.03f;
constexpr float CapturedDeadzoneHigh = 0.02f;
// A pedal resting above this at the start is pressed toward -1: stored inverted.
constexpr float InvertedRestAbove = 0.5f;
} // namespace

void FVQRebindCapture::StartKeyCapture(EVQAction Action, bool bSecondary)
{
    State = bSecondary ? EVQCaptureState::KeySecondary : EVQCaptureState::KeyPrimary;
    CaptureAction = Action;
    Elapsed = 0.f;
}

void FVQRebindCapture::StartAxisCapture(EVQAxisAction Action)
{
    State = EVQCaptureState::DeviceAxis;
    CaptureAxis = Action;
    Elapsed = 0.f;
    // Start positions are kept per GUID because an axis need not rest at 0: a released pedal may
    // read 1 or -1. A device missing from the list now has no baseline and is skipped during this
    // capture.
    AxisBaselines.Empty();
    for (const FVQInputDevice& Device : Devices.GetDevices())
    {
        AxisBaselines.Add(Device.Guid, Device.Axes);
    }
}

void FVQRebindCapture::StartDeviceButtonCapture(FStringView ActionName)
{
    State = EVQCaptureState::DeviceButton;
    CaptureButtonAction = FString(ActionName);
    Elapsed = 0.f;
    // Buttons already down are recorded so that a held one is not taken at once. It stays ignored
    // for the whole capture, even when released and pressed again.
    ButtonBaselines.Empty();
    for (const FVQInputDevice& Device : Devices.GetDevices())
    {
        ButtonBaselines.Add(Device.Guid, Device.Buttons);
    }
}

bool FVQRebindCapture::IsCapturingKey(EVQAction Action, bool bSecondary) const
{
    return State == (bSecondary ? EVQCaptureState::KeySecondary : EVQCaptureState::KeyPrimary) &&
           CaptureAction == Action;
}

bool FVQRebindCapture::IsCapturingAxis(EVQAxisAction Action) const
{
    return State == EVQCaptureState::DeviceAxis && CaptureAxis == Action;
}

bool FVQRebindCapture::IsCapturingButton(FStringView ActionName) const
{
    return State == EVQCaptureState::DeviceButton &&
           FStringUtil::EqualsIgnoreCase(CaptureButtonAction, ActionName);
}

bool FVQRebindCapture::BindKey(const FKey& Key)
{
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        // State still tells which of the two slots is meant, so it is reset after this call.
        Settings->SetKey(CaptureAction, Key, State == EVQCaptureState::KeySecondary);
    }
    State = EVQCaptureState::Idle;
    return true;
}

bool FVQRebindCapture::OnKeyDown(const FKey& Key, FVQDisplayConfirmation* Confirmation)
{
    // While the display dialog waits it gets the keys first: Enter and Escape answer it, and other
    // keys are left unused even if a capture is running.
    if (Confirmation && Confirmation->IsKeepPending())
    {
        if (Key == EKeys::Escape)
        {
            Confirmation->RevertDisplaySettings();
            return true;
        }
        if (Key == EKeys::Enter)
        {
            Confirmation->KeepDisplaySettings();
            return true;
        }
        return false;
    }
    switch (State)
    {
    case EVQCaptureState::KeyPrimary:
    case EVQCaptureState::KeySecondary:
        // Escape cancels, so it cannot be bound this way; other keys are bound, Enter included.
        if (Key == EKeys::Escape)
        {
            State = EVQCaptureState::Idle;
            return true;
        }
        return BindKey(Key);
    case EVQCaptureState::DeviceAxis:
    case EVQCaptureState::DeviceButton:
        if (Key == EKeys::Escape)
        {
            State = EVQCaptureState::Idle;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool FVQRebindCapture::OnMouseButtonDown(const FKey& Button)
{
    // The left button is passed on, so it can still click widgets during a capture.
    if ((State != EVQCaptureState::KeyPrimary && State != EVQCaptureState::KeySecondary) ||
        Button == EKeys::LeftMouseButton)
    {
        return false;
    }
    return BindKey(Button);
}

bool FVQRebindCapture::OnAnalogValueChanged(const FKey& Key, float Value)
{
    // Both directions of a stick count. The negated comparison also turns away NaN, and
    // IsGamepadKey keeps mouse movement from being bound.
    if ((State != EVQCaptureState::KeyPrimary && State != EVQCaptureState::KeySecondary) ||
        !(std::fabs(Value) > AnalogThreshold) || !Key.IsGamepadKey())
    {
        return false;
    }
    return BindKey(Key);
}

void FVQRebindCapture::Tick(float DeltaSeconds)
{
    // Polling comes before the idle check, so the device values stay current without a capture,
    // and a running one compares this frame's state.
    Devices.Poll(DeltaSeconds);
    if (State == EVQCaptureState::Idle)
    {
        return;
    }
    Elapsed += DeltaSeconds;
    if (Elapsed > TimeoutSeconds)
    {
        State = EVQCaptureState::Idle;
        return;
    }
    UVQUserSettings* Settings = UVQUserSettings::Get();
    // Without a settings object the capture stays open until the timeout ends it.
    if (!Settings)
    {
        return;
    }
    if (State == EVQCaptureState::DeviceAxis)
    {
        TickAxisCapture(*Settings);
    }
    else if (State == EVQCaptureState::DeviceButton)
    {
        TickButtonCapture(*Settings);
    }
}

void FVQRebindCapture::TickAxisCapture(UVQUserSettings& Settings)
{
    for (const FVQInputDevice& Device : Devices.GetDevices())
    {
        const std::array<float, 8>* Baseline = AxisBaselines.Find(Device.Guid);
        if (!Baseline)
        {
            continue;
        }
        for (int32 Axis = 0; Axis < FVQInputDevice::MaxAxes; ++Axis)
        {
            const float Start = (*Baseline)[Axis];
            if (!(std::fabs(Device.Axes[Axis] - Start) > AxisThreshold))
            {
                continue;
            }
            const bool bSteering = CaptureAxis == EVQAxisAction::Steering;
            FVQAxisBinding Binding;
            Binding.Action = CaptureAxis;
            Binding.DeviceGuid = Device.Guid;
            Binding.DeviceName = Device.ProductName;
            Binding.Axis = Axis;
            // A pedal resting at 1 is above 0.5 and is inverted, so its bar starts at 1 - (1 + 1)
            // / 2 = 0; one resting at -1 is stored as it is. Steering is stored uninverted
            // wherever the wheel stood.
            Binding.bInvert = !bSteering && Start > InvertedRestAbove;
            Binding.DeadzoneLow = bSteering ? SteeringDeadzoneLow : PedalDeadzoneLow;
            Binding.DeadzoneHigh = CapturedDeadzoneHigh;
            Binding.Gamma = 1.f;
            Settings.SetAxisBinding(Binding);
            // ForceFeedbackDevice keeps its old value when the steering device has no force
            // feedback.
            if (bSteering && Device.bHasForceFeedback)
            {
                Settings.ForceFeedbackDevice = Device.Guid;
            }
            State = EVQCaptureState::Idle;
            return;
        }
    }
}

void FVQRebindCapture::TickButtonCapture(UVQUserSettings& Settings)
{
    for (const FVQInputDevice& Device : Devices.GetDevices())
    {
        const std::array<uint8, 128>* Baseline = ButtonBaselines.Find(Device.Guid);
        if (!Baseline)
        {
            continue;
        }
        for (int32 Button = 0; Button < FVQInputDevice::MaxButtons; ++Button)
        {
            // Button 4, up at the start and down now, is stored as 4, which the row shows as Taste
            // 5.
            if (Device.Buttons[Button] && !(*Baseline)[Button])
            {
                FVQButtonBinding Binding;
                Binding.Action = CaptureButtonAction;
                Binding.DeviceGuid = Device.Guid;
                Binding.DeviceName = Device.ProductName;
                Binding.Button = Button;
                Settings.SetButtonBinding(Binding);
                State = EVQCaptureState::Idle;
                return;
            }
        }
    }
}
