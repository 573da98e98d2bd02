/*
 * Creates a joystick inside SDL and feeds it axis, button and hat values. Attach starts the
 * subsystem, attaches the device and opens it, noting each step in a member; Detach undoes just
 * the noted steps, in reverse. The setters write through the opened handle, so they return false
 * until Attach has succeeded.
 */
#include "SDLVirtualJoystick.h"

#include <SDL.h>

FSDLVirtualJoystick::~FSDLVirtualJoystick()
{
    Detach();
}

bool FSDLVirtualJoystick::Attach(FStringView Name, int32 NumAxes, int32 NumButtons, int32 NumHats,
                                 uint16 Vendor, uint16 Product, FString& OutError, bool bGameController)
{
    Detach();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    {
        OutError = FString("SDL's joystick subsystem did not start: ") + SDL_GetError();
        return false;
    }
    // Noted at once, so that Detach after a later failure gives back this start; SDL counts starts
    // and quits.
    bSubsystem = true;
    // A string view need not end in a zero, but SDL expects a C string; this copy lives until the
    // attach call is done.
    const FString NameText(Name);
    SDL_VirtualJoystickDesc Desc;
    SDL_zero(Desc);
    Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    Desc.type = bGameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_WHEEL;
    Desc.naxes = Uint16(NumAxes);
    Desc.nbuttons = Uint16(NumButtons);
    Desc.nhats = Uint16(NumHats);
    Desc.vendor_id = Vendor;
    Desc.product_id = Product;
    Desc.name = NameText.c_str();
    DeviceIndex = SDL_JoystickAttachVirtualEx(&Desc);
    if (DeviceIndex < 0)
    {
        // The error text is taken before Detach, whose own SDL calls may replace it.
        OutError = FString("SDL_JoystickAttachVirtualEx failed: ") + SDL_GetError();
        Detach();
        return false;
    }
    Joystick = SDL_JoystickOpen(DeviceIndex);
    if (!Joystick)
    {
        OutError = FString("The virtual joystick does not open: ") + SDL_GetError();
        Detach();
        return false;
    }
    return true;
}

void FSDLVirtualJoystick::Detach()
{
    if (Joystick)
    {
        SDL_JoystickClose(static_cast<SDL_Joystick*>(Joystick));
        Joystick = nullptr;
    }
    if (DeviceIndex >= 0)
    {
        SDL_JoystickDetachVirtual(DeviceIndex);
        DeviceIndex = -1;
    }
    if (bSubsystem)
    {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        bSubsystem = false;
    }
}

bool FSDLVirtualJoystick::SetAxis(int32 Axis, int16 Value)
{
    return Joystick && SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(Joystick), Axis, Value) == 0;
}

bool FSDLVirtualJoystick::SetButton(int32 Button, bool bDown)
{
    return Joystick &&
           SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(Joystick), Button, bDown ? 1 : 0) == 0;
}

bool FSDLVirtualJoystick::SetHat(int32 Hat, bool bUp, bool bRight, bool bDown, bool bLeft)
{
    // Directions combine as bits: up (1) and right (2) give 3, SDL's right-up diagonal.
    const Uint8 Bits = (bUp ? SDL_HAT_UP : 0) | (bRight ? SDL_HAT_RIGHT : 0) | (bDown ? SDL_HAT_DOWN : 0) |
                       (bLeft ? SDL_HAT_LEFT : 0);
    return Joystick && SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(Joystick), Hat, Bits) == 0;
}
