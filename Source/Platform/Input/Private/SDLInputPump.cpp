#include "SDLInputPump.h"

#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Engine/LevelLoader.h"
#include "Input/SDLKeyNames.h"
#include "InputState.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogInput, Log);

namespace
{
// The shared SDL table names every key; the none key stands for what has no engine key.
FKey KeyOf(const char* Name)
{
    return Name ? FKey(Name) : FKey();
}

bool IsKeyboardOrMouseKey(const FKey& Key)
{
    return !Key.IsGamepadKey();
}
} // namespace

struct FSDLInputPump::FImpl
{
    bool bStarted = false;
    std::vector<SDL_GameController*> Controllers;

    void Open(int DeviceIndex)
    {
        SDL_GameController* Controller = SDL_GameControllerOpen(DeviceIndex);
        if (!Controller)
        {
            return;
        }
        // Opening one already open hands back the same controller with one more reference.
        if (std::find(Controllers.begin(), Controllers.end(), Controller) != Controllers.end())
        {
            SDL_GameControllerClose(Controller);
            return;
        }
        Controllers.push_back(Controller);
        UE_LOG(LogInput, Log, "Game controller: {}",
               SDL_GameControllerName(Controller) ? SDL_GameControllerName(Controller) : "");
    }

    void Close(SDL_JoystickID Id, FInputState& State)
    {
        for (auto It = Controllers.begin(); It != Controllers.end(); ++It)
        {
            if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*It)) == Id)
            {
                SDL_GameControllerClose(*It);
                Controllers.erase(It);
                break;
            }
        }
        for (const FSDLKeyName& Entry : FSDLKeyNames::GetControllerButtons())
        {
            SetButton(State, Uint8(Entry.Code), false);
        }
    }

    // A controller button is up only when no open controller holds it.
    void SetButton(FInputState& State, Uint8 Button, bool bDown)
    {
        const FKey Key = KeyOf(FSDLKeyNames::ControllerButton(Button));
        if (Key.GetFName().IsNone())
        {
            return;
        }
        if (!bDown)
        {
            for (SDL_GameController* Controller : Controllers)
            {
                bDown =
                    bDown || SDL_GameControllerGetButton(Controller, SDL_GameControllerButton(Button)) != 0;
            }
        }
        State.SetKeyDown(Key, bDown);
    }

    // The value of the controller that moves the axis furthest.
    float ReadAxis(SDL_GameControllerAxis Axis) const
    {
        int32 Best = 0;
        for (SDL_GameController* Controller : Controllers)
        {
            const int32 Raw = SDL_GameControllerGetAxis(Controller, Axis);
            if (std::abs(Raw) > std::abs(Best))
            {
                Best = Raw;
            }
        }
        return Best;
    }

    void ReadAxes(FInputState& State) const
    {
        State.SetStick(EKeys::Gamepad_LeftX, EKeys::Gamepad_LeftStick_Left, EKeys::Gamepad_LeftStick_Right,
                       FInputState::StickFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_LEFTX), false));
        State.SetStick(EKeys::Gamepad_LeftY, EKeys::Gamepad_LeftStick_Down, EKeys::Gamepad_LeftStick_Up,
                       FInputState::StickFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_LEFTY), true));
        State.SetStick(EKeys::Gamepad_RightX, EKeys::Gamepad_RightStick_Left, EKeys::Gamepad_RightStick_Right,
                       FInputState::StickFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_RIGHTX), false));
        State.SetStick(EKeys::Gamepad_RightY, EKeys::Gamepad_RightStick_Down, EKeys::Gamepad_RightStick_Up,
                       FInputState::StickFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_RIGHTY), true));
        State.SetTrigger(EKeys::Gamepad_LeftTriggerAxis, EKeys::Gamepad_LeftTrigger,
                         FInputState::TriggerFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)));
        State.SetTrigger(EKeys::Gamepad_RightTriggerAxis, EKeys::Gamepad_RightTrigger,
                         FInputState::TriggerFromRaw(ReadAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
    }
};

FSDLInputPump::FSDLInputPump() : Impl(std::make_unique<FImpl>()) {}

FSDLInputPump::~FSDLInputPump()
{
    Shutdown();
}

bool FSDLInputPump::Startup()
{
    if (Impl->bStarted)
    {
        return true;
    }
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    {
        UE_LOG(LogInput, Warning, "No game controllers: SDL's controller subsystem did not start ({})",
               SDL_GetError());
        return false;
    }
    Impl->bStarted = true;
    // Controllers plugged before the start are announced as added events as well; opening them here
    // makes them readable in the first frame.
    for (int Index = 0; Index < SDL_NumJoysticks(); ++Index)
    {
        if (SDL_IsGameController(Index))
        {
            Impl->Open(Index);
        }
    }
    return true;
}

void FSDLInputPump::Shutdown()
{
    if (!Impl->bStarted)
    {
        return;
    }
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
    {
        for (SDL_GameController* Controller : Impl->Controllers)
        {
            SDL_GameControllerClose(Controller);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    Impl->Controllers.clear();
    Impl->bStarted = false;
}

bool FSDLInputPump::IsStarted() const
{
    return Impl->bStarted;
}

bool FSDLInputPump::IsQuitPending() const
{
    if (!Impl->bStarted)
    {
        return false;
    }
    SDL_PumpEvents();
    SDL_Event Event;
    return SDL_PeepEvents(&Event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

int32 FSDLInputPump::NumControllers() const
{
    return int32(Impl->Controllers.size());
}

bool FSDLInputPump::PumpFrame(FInputState& State)
{
    State.BeginFrame();
    if (!Impl->bStarted)
    {
        return false;
    }
    bool bQuit = false;
    SDL_Event Event;
    while (SDL_PollEvent(&Event))
    {
        switch (Event.type)
        {
        case SDL_QUIT:
            bQuit = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!Event.key.repeat)
            {
                const FKey Key =
                    KeyOf(FSDLKeyNames::Keyboard(Event.key.keysym.sym, Event.key.keysym.scancode));
                if (!Key.GetFName().IsNone())
                {
                    State.SetKeyDown(Key, Event.type == SDL_KEYDOWN);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            State.AddMouseDelta(float(Event.motion.xrel), -float(Event.motion.yrel));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const char* Name = FSDLKeyNames::MouseButton(Event.button.button))
            {
                State.SetKeyDown(FKey(Name), Event.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        case SDL_MOUSEWHEEL:
            State.AddMouseWheel(Event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -Event.wheel.preciseY
                                                                                : Event.wheel.preciseY);
            break;
        case SDL_WINDOWEVENT:
            if (Event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            {
                State.ReleaseAll(&IsKeyboardOrMouseKey);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            Impl->Open(Event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            Impl->Close(Event.cdevice.which, State);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            Impl->SetButton(State, Event.cbutton.button, Event.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
        }
    }
    Impl->ReadAxes(State);
    return bQuit;
}

std::vector<FKey> FSDLInputPump::GetMappedKeys()
{
    std::vector<FKey> Keys;
    for (const FSDLKeyName& Entry : FSDLKeyNames::GetKeyboardKeys())
    {
        Keys.push_back(FKey(Entry.Name));
    }
    for (Uint8 Button = SDL_BUTTON_LEFT; Button <= SDL_BUTTON_X2; ++Button)
    {
        Keys.push_back(FKey(FSDLKeyNames::MouseButton(Button)));
    }
    for (const FSDLKeyName& Entry : FSDLKeyNames::GetControllerButtons())
    {
        Keys.push_back(FKey(Entry.Name));
    }
    for (const FKey* Key : {&EKeys::MouseX,
                            &EKeys::MouseY,
                            &EKeys::MouseWheelAxis,
                            &EKeys::MouseScrollUp,
                            &EKeys::MouseScrollDown,
                            &EKeys::Gamepad_LeftX,
                            &EKeys::Gamepad_LeftY,
                            &EKeys::Gamepad_RightX,
                            &EKeys::Gamepad_RightY,
                            &EKeys::Gamepad_LeftTriggerAxis,
                            &EKeys::Gamepad_RightTriggerAxis,
                            &EKeys::Gamepad_LeftTrigger,
                            &EKeys::Gamepad_RightTrigger,
                            &EKeys::Gamepad_LeftStick_Up,
                            &EKeys::Gamepad_LeftStick_Down,
                            &EKeys::Gamepad_LeftStick_Left,
                            &EKeys::Gamepad_LeftStick_Right,
                            &EKeys::Gamepad_RightStick_Up,
                            &EKeys::Gamepad_RightStick_Down,
                            &EKeys::Gamepad_RightStick_Left,
                            &EKeys::Gamepad_RightStick_Right})
    {
        Keys.push_back(*Key);
    }
    return Keys;
}

namespace
{
class FInputHook final : public IEngineLoopHook
{
public:
    void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) override
    {
        Pump.Startup();
        FLevelLoader::SetStopCheck([this] { return Pump.IsQuitPending(); });
    }
    void OnBeginFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        if (Pump.PumpFrame(FInputState::Get()))
        {
            Loop.RequestExit();
        }
    }
    void OnEngineExit(FEngineLoop& Loop) override
    {
        FLevelLoader::SetStopCheck({});
        Pump.Shutdown();
        FInputState::Get().ReleaseAll();
    }

    FSDLInputPump Pump;
};

FInputHook& InputHook()
{
    static FInputHook Hook;
    return Hook;
}

bool GInputModuleStarted = false;
} // namespace

void FInputModule::Startup()
{
    if (GInputModuleStarted)
    {
        return;
    }
    GInputModuleStarted = true;
    FEngineLoopHooks::Register(&InputHook(), FEngineLoopHooks::InputPriority);
}

void FInputModule::Shutdown()
{
    if (!GInputModuleStarted)
    {
        return;
    }
    FEngineLoopHooks::Unregister(&InputHook());
    InputHook().Pump.Shutdown();
    GInputModuleStarted = false;
}

bool FInputModule::IsStarted()
{
    return GInputModuleStarted;
}
