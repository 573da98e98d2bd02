#pragma once

// Reads SDL's event queue once per frame into an FInputState: keyboard keys by their layout's key
// (the key labelled Z is "Z" on every layout), mouse buttons, movement and wheel, and the game
// controllers SDL knows (buttons from events, so a short press within one frame is not lost; sticks
// and triggers from the controllers' current values). It reports when the user asked to quit
// (the window was closed).
//
// Only the game-controller subsystem is started here: keyboard and mouse events come once the
// renderer has opened a window; headless, the controllers alone are read, or nothing. Controllers
// and joysticks are read in the background too (SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), so a
// wheel or pad keeps working while the window has no focus; keyboard and mouse keys are released
// when the window loses focus, so none stays stuck down.
//
// The pump takes the events off SDL's queue. Code that needs the raw events as well (a widget
// toolkit) watches them with SDL_AddEventWatch, which sees each event as it is queued.

#include "CoreMinimal.h"
#include "InputCoreTypes.h"

#include <memory>
#include <vector>

class FInputState;

class FSDLInputPump
{
public:
    FSDLInputPump();
    ~FSDLInputPump();
    FSDLInputPump(const FSDLInputPump&) = delete;
    FSDLInputPump& operator=(const FSDLInputPump&) = delete;

    // False when SDL's game-controller subsystem does not start; the pump then reads nothing.
    bool Startup();
    void Shutdown();
    bool IsStarted() const;

    // Starts a frame of State and reads every pending event into it; true when the user asked to
    // quit.
    bool PumpFrame(FInputState& State);
    // Whether the user asked to quit (closed the window, or the process was sent SIGTERM or SIGINT,
    // which SDL turns into a quit event) since the last frame; the event stays for PumpFrame. For
    // long work inside one frame, such as a level load.
    bool IsQuitPending() const;

    int32 NumControllers() const;

    // Every key the pump can produce, for a check against the registry.
    static std::vector<FKey> GetMappedKeys();

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};

// The engine-loop side: pumps the process's FInputState (FInputState::Get) before the worlds tick,
// and asks the loop to exit when the window is closed.
struct FInputModule
{
    // Registers the input hook with the engine loop (at FEngineLoopHooks::InputPriority). Call once
    // before FEngineLoop::Init; a second call does nothing.
    static void Startup();
    static void Shutdown();
    static bool IsStarted();
};
