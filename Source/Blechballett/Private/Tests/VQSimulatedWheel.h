#pragma once

// A wheel with pedals that exists only as a remembered device record: the harness's wheel-input test
// and the menu walk-through hand it to the device manager, so the settings and the controller see it
// as connected.

#include "Settings/VQDirectInputManager.h"

// Force feedback, 8 axes, hat centred; axes X, Y, Z and RZ as given, the others 0; the button held
// when it is not negative.
inline FVQInputDevice MakeSimulatedWheel(FStringView Guid, FStringView ProductName, int32 NumButtons, float X,
                                         float Y, float Z, float RZ, int32 HeldButton)
{
    FVQInputDevice Wheel;
    Wheel.Guid = FString(Guid);
    Wheel.ProductName = FString(ProductName);
    Wheel.bHasForceFeedback = true;
    Wheel.NumAxes = 8;
    Wheel.NumButtons = NumButtons;
    Wheel.Pov = -1;
    Wheel.Axes[0] = X;
    Wheel.Axes[1] = Y;
    Wheel.Axes[2] = Z;
    Wheel.Axes[5] = RZ;
    if (HeldButton >= 0 && HeldButton < FVQInputDevice::MaxButtons)
    {
        Wheel.Buttons[size_t(HeldButton)] = 1;
    }
    return Wheel;
}
