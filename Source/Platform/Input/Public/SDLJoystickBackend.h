#pragma once

// The joystick backend on SDL2's joystick and haptic subsystems. Devices are read in the background
// as well (SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), so a wheel keeps working while the window
// has no focus; no window is needed at all, so it works headless too. Instance ids come from
// MakeJoystickInstanceGuid over SDL's joystick GUID and the device's serial, else the name of the
// port it is plugged into (udev's by-path link), else its device node. Axes are SDL's
// -32768..32767 mapped onto the range the caller sets; the first hat is reported in hundredths of
// a degree. Force feedback is SDL's constant-force haptic effect where the device offers one.

#include "JoystickBackend.h"

std::unique_ptr<IJoystickBackend> CreateSDLJoystickBackend();
