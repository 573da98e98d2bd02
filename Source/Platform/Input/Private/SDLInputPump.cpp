#include "SDLInputPump.h"

#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Engine/LevelLoader.h"
#include "InputState.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

DEFINE_LOG_CATEGORY_STATIC(LogInput, Log);

namespace
{
const std::unordered_map<SDL_Keycode, FKey>& KeyboardKeys()
{
    static const std::unordered_map<SDL_Keycode, FKey> Table = []
    {
        std::unordered_map<SDL_Keycode, FKey> Keys;
        const FKey* Letters[] = {&EKeys::A, &EKeys::B, &EKeys::C, &EKeys::D, &EKeys::E, &EKeys::F, &EKeys::G,
                                 &EKeys::H, &EKeys::I, &EKeys::J, &EKeys::K, &EKeys::L, &EKeys::M, &EKeys::N,
                                 &EKeys::O, &EKeys::P, &EKeys::Q, &EKeys::R, &EKeys::S, &EKeys::T, &EKeys::U,
                                 &EKeys::V, &EKeys::W, &EKeys::X, &EKeys::Y, &EKeys::Z};
        for (int32 I = 0; I < 26; ++I)
        {
            Keys[SDLK_a + I] = *Letters[I];
        }
        const FKey* Digits[] = {&EKeys::Zero, &EKeys::One, &EKeys::Two,   &EKeys::Three, &EKeys::Four,
                                &EKeys::Five, &EKeys::Six, &EKeys::Seven, &EKeys::Eight, &EKeys::Nine};
        const FKey* NumPad[] = {&EKeys::NumPadZero,  &EKeys::NumPadOne,   &EKeys::NumPadTwo,
                                &EKeys::NumPadThree, &EKeys::NumPadFour,  &EKeys::NumPadFive,
                                &EKeys::NumPadSix,   &EKeys::NumPadSeven, &EKeys::NumPadEight,
                                &EKeys::NumPadNine};
        for (int32 I = 0; I < 10; ++I)
        {
            Keys[SDLK_0 + I] = *Digits[I];
        }
        Keys[SDLK_KP_0] = *NumPad[0];
        for (int32 I = 1; I < 10; ++I)
        {
            Keys[SDLK_KP_1 + I - 1] = *NumPad[I];
        }
        const FKey* Functions[] = {&EKeys::F1, &EKeys::F2, &EKeys::F3, &EKeys::F4,  &EKeys::F5,  &EKeys::F6,
                                   &EKeys::F7, &EKeys::F8, &EKeys::F9, &EKeys::F10, &EKeys::F11, &EKeys::F12};
        for (int32 I = 0; I < 12; ++I)
        {
            Keys[SDLK_F1 + I] = *Functions[I];
        }
        const std::pair<SDL_Keycode, const FKey*> Others[] = {
            {SDLK_BACKSPACE, &EKeys::BackSpace},
            {SDLK_TAB, &EKeys::Tab},
            {SDLK_RETURN, &EKeys::Enter},
            {SDLK_KP_ENTER, &EKeys::Enter},
            {SDLK_PAUSE, &EKeys::Pause},
            {SDLK_CAPSLOCK, &EKeys::CapsLock},
            {SDLK_ESCAPE, &EKeys::Escape},
            {SDLK_SPACE, &EKeys::SpaceBar},
            {SDLK_PAGEUP, &EKeys::PageUp},
            {SDLK_PAGEDOWN, &EKeys::PageDown},
            {SDLK_END, &EKeys::End},
            {SDLK_HOME, &EKeys::Home},
            {SDLK_LEFT, &EKeys::Left},
            {SDLK_UP, &EKeys::Up},
            {SDLK_RIGHT, &EKeys::Right},
            {SDLK_DOWN, &EKeys::Down},
            {SDLK_INSERT, &EKeys::Insert},
            {SDLK_DELETE, &EKeys::Delete},
            {SDLK_KP_MULTIPLY, &EKeys::Multiply},
            {SDLK_KP_PLUS, &EKeys::Add},
            {SDLK_KP_MINUS, &EKeys::Subtract},
            {SDLK_KP_PERIOD, &EKeys::Decimal},
            {SDLK_KP_DIVIDE, &EKeys::Divide},
            {SDLK_NUMLOCKCLEAR, &EKeys::NumLock},
            {SDLK_SCROLLLOCK, &EKeys::ScrollLock},
            {SDLK_LSHIFT, &EKeys::LeftShift},
            {SDLK_RSHIFT, &EKeys::RightShift},
            {SDLK_LCTRL, &EKeys::LeftControl},
            {SDLK_RCTRL, &EKeys::RightControl},
            {SDLK_LALT, &EKeys::LeftAlt},
            {SDLK_RALT, &EKeys::RightAlt},
            {SDLK_LGUI, &EKeys::LeftCommand},
            {SDLK_RGUI, &EKeys::RightCommand},
            {SDLK_SEMICOLON, &EKeys::Semicolon},
            {SDLK_EQUALS, &EKeys::Equals},
            {SDLK_COMMA, &EKeys::Comma},
            {SDLK_MINUS, &EKeys::Hyphen},
            {SDLK_PERIOD, &EKeys::Period},
            {SDLK_SLASH, &EKeys::Slash},
            {SDLK_BACKQUOTE, &EKeys::Tilde},
            {SDLK_LEFTBRACKET, &EKeys::LeftBracket},
            {SDLK_BACKSLASH, &EKeys::Backslash},
            {SDLK_RIGHTBRACKET, &EKeys::RightBracket},
            {SDLK_QUOTE, &EKeys::Apostrophe},
        };
        for (const auto& [Code, Key] : Others)
        {
            Keys[Code] = *Key;
        }
        return Keys;
    }();
    return Table;
}

// Letters and digits by their place on the keyboard, for layouts whose keys there give other
// characters (Cyrillic, Greek), so the default bindings still work.
const FKey* KeyByPosition(SDL_Scancode Code)
{
    if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z)
    {
        return &KeyboardKeys().at(SDLK_a + (Code - SDL_SCANCODE_A));
    }
    if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_9)
    {
        return &KeyboardKeys().at(SDLK_1 + (Code - SDL_SCANCODE_1));
    }
    if (Code == SDL_SCANCODE_0)
    {
        return &KeyboardKeys().at(SDLK_0);
    }
    return nullptr;
}

const FKey* MouseButtonKey(Uint8 Button)
{
    switch (Button)
    {
    case SDL_BUTTON_LEFT:
        return &EKeys::LeftMouseButton;
    case SDL_BUTTON_RIGHT:
        return &EKeys::RightMouseButton;
    case SDL_BUTTON_MIDDLE:
        return &EKeys::MiddleMouseButton;
    case SDL_BUTTON_X1:
        return &EKeys::ThumbMouseButton;
    case SDL_BUTTON_X2:
        return &EKeys::ThumbMouseButton2;
    default:
        return nullptr;
    }
}

struct FControllerButtonKey
{
    SDL_GameControllerButton Button;
    const FKey* Key;
};

const FControllerButtonKey ControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, &EKeys::Gamepad_FaceButton_Bottom},
    {SDL_CONTROLLER_BUTTON_B, &EKeys::Gamepad_FaceButton_Right},
    {SDL_CONTROLLER_BUTTON_X, &EKeys::Gamepad_FaceButton_Left},
    {SDL_CONTROLLER_BUTTON_Y, &EKeys::Gamepad_FaceButton_Top},
    {SDL_CONTROLLER_BUTTON_BACK, &EKeys::Gamepad_Special_Left},
    {SDL_CONTROLLER_BUTTON_START, &EKeys::Gamepad_Special_Right},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, &EKeys::Gamepad_LeftThumbstick},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, &EKeys::Gamepad_RightThumbstick},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, &EKeys::Gamepad_LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, &EKeys::Gamepad_RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, &EKeys::Gamepad_DPad_Up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, &EKeys::Gamepad_DPad_Down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, &EKeys::Gamepad_DPad_Left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, &EKeys::Gamepad_DPad_Right},
};

const FKey* ControllerButtonKey(Uint8 Button)
{
    for (const FControllerButtonKey& Entry : ControllerButtons)
    {
        if (Entry.Button == Button)
        {
            return Entry.Key;
        }
    }
    return nullptr;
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
        for (const FControllerButtonKey& Entry : ControllerButtons)
        {
            SetButton(State, Entry.Button, false);
        }
    }

    // A controller button is up only when no open controller holds it.
    void SetButton(FInputState& State, Uint8 Button, bool bDown)
    {
        const FKey* Key = ControllerButtonKey(Button);
        if (!Key)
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
        State.SetKeyDown(*Key, bDown);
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
                const auto It = KeyboardKeys().find(Event.key.keysym.sym);
                const FKey* Key =
                    It != KeyboardKeys().end() ? &It->second : KeyByPosition(Event.key.keysym.scancode);
                if (Key)
                {
                    State.SetKeyDown(*Key, Event.type == SDL_KEYDOWN);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            State.AddMouseDelta(float(Event.motion.xrel), -float(Event.motion.yrel));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const FKey* Key = MouseButtonKey(Event.button.button))
            {
                State.SetKeyDown(*Key, Event.type == SDL_MOUSEBUTTONDOWN);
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
    for (const auto& [Code, Key] : KeyboardKeys())
    {
        Keys.push_back(Key);
    }
    for (Uint8 Button = SDL_BUTTON_LEFT; Button <= SDL_BUTTON_X2; ++Button)
    {
        Keys.push_back(*MouseButtonKey(Button));
    }
    for (const FControllerButtonKey& Entry : ControllerButtons)
    {
        Keys.push_back(*Entry.Key);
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
