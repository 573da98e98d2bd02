#pragma once

// A joystick that exists only in SDL (SDL_JoystickAttachVirtualEx), for tests that take the real
// device path without hardware: it is enumerated, opened and read like a plugged wheel. It has no
// force feedback. It holds the joystick subsystem for its own lifetime.

#include "CoreTypes.h"

class FSDLVirtualJoystick
{
public:
    FSDLVirtualJoystick() = default;
    ~FSDLVirtualJoystick();
    FSDLVirtualJoystick(const FSDLVirtualJoystick&) = delete;
    FSDLVirtualJoystick& operator=(const FSDLVirtualJoystick&) = delete;

    // False (with the reason in OutError) when SDL cannot attach one. As a game controller it gets
    // SDL's standard mapping: buttons A, B, X, Y, back, guide, start, left and right stick,
    // left and right shoulder, d-pad up, down, left, right; axes left X, left Y, right X, right Y,
    // left and right trigger (a trigger's axis rests at -32768).
    bool Attach(FStringView Name, int32 NumAxes, int32 NumButtons, int32 NumHats, uint16 Vendor,
                uint16 Product, FString& OutError, bool bGameController = false);
    void Detach();
    bool IsAttached() const { return DeviceIndex >= 0; }

    // Values take effect at the next joystick update (a poll).
    bool SetAxis(int32 Axis, int16 Value);
    bool SetButton(int32 Button, bool bDown);
    // A hat direction from its four switches; none set is centred.
    bool SetHat(int32 Hat, bool bUp, bool bRight, bool bDown, bool bLeft);

private:
    int32 DeviceIndex = -1;
    // The opened virtual joystick (values are set through it).
    void* Joystick = nullptr;
    bool bSubsystem = false;
};
