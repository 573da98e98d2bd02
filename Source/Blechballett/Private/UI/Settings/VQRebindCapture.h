#pragma once

// Rebinding by pressing or moving the control itself: a key for one of an action's two key cells
// (keyboard, mouse buttons but the left one, gamepad buttons, sticks and triggers), a device axis
// for an analogue action, a device button for a named wheel action. One capture at a time; it ends
// with a suitable input, Escape, 10 s without one, or a tab switch (Cancel). What it catches goes
// straight into the settings object (saved with the next save).
//
// Device captures compare every device with its own state at the start, keyed by the device
// manager's instance GUID text, which tells identical devices apart: moving the second of two
// identical wheels binds the second. Devices plugged in after the start are not looked at.
// Game thread only.

#include "CoreMinimal.h"
#include "InputCoreTypes.h"
#include "VQUserSettings.h"

#include <array>
#include <vector>

class FVQDirectInputManager;
class FVQDisplayConfirmation;

enum class EVQCaptureState : uint8
{
    Idle,
    KeyPrimary,
    KeySecondary,
    DeviceAxis,
    DeviceButton
};

class FVQRebindCapture
{
public:
    static constexpr float TimeoutSeconds = 10.f;
    // An axis must move by more than this from its start value.
    static constexpr float AxisThreshold = 0.45f;
    // A gamepad stick or trigger must pass this to become a key binding.
    static constexpr float AnalogThreshold = 0.6f;

    explicit FVQRebindCapture(FVQDirectInputManager& InDevices) : Devices(InDevices) {}

    // The panel then gives itself keyboard focus so the key events reach it.
    void StartKeyCapture(EVQAction Action, bool bSecondary);
    void StartAxisCapture(EVQAxisAction Action);
    void StartDeviceButtonCapture(FStringView ActionName);
    // A tab switch: nothing is bound.
    void Cancel() { State = EVQCaptureState::Idle; }

    // The panel's key handler as a whole: while a display confirmation is pending, Enter keeps and
    // Escape reverts (the capture goes on); otherwise a key capture binds any key but Escape, and
    // Escape ends any capture. False for what the panel leaves to the menu around it.
    bool OnKeyDown(const FKey& Key, FVQDisplayConfirmation* Confirmation);
    // A key capture binds any mouse button but the left one (which stays a click).
    bool OnMouseButtonDown(const FKey& Button);
    // A key capture binds a gamepad stick or trigger moved past the threshold.
    bool OnAnalogValueChanged(const FKey& Key, float Value);
    // Polls the devices, ends a capture that ran too long, and binds a device capture's input.
    void Tick(float DeltaSeconds);

    EVQCaptureState GetState() const { return State; }
    bool IsCapturingKey(EVQAction Action, bool bSecondary) const;
    bool IsCapturingAxis(EVQAxisAction Action) const;
    bool IsCapturingButton(FStringView ActionName) const;
    float GetElapsed() const { return Elapsed; }
    // The manager whose devices it reads (the wheel page lists and draws the same ones).
    FVQDirectInputManager& GetDevices() const { return Devices; }

private:
    bool BindKey(const FKey& Key);
    void TickAxisCapture(UVQUserSettings& Settings);
    void TickButtonCapture(UVQUserSettings& Settings);

    FVQDirectInputManager& Devices;
    EVQCaptureState State = EVQCaptureState::Idle;
    EVQAction CaptureAction = EVQAction::Throttle;
    EVQAxisAction CaptureAxis = EVQAxisAction::Steering;
    FString CaptureButtonAction;
    float Elapsed = 0.f;
    TOrderedMap<FString, std::array<float, 8>, FCaseInsensitiveKeyFuncs> AxisBaselines;
    TOrderedMap<FString, std::array<uint8, 128>, FCaseInsensitiveKeyFuncs> ButtonBaselines;
};
