#include "SDLJoystickBackend.h"

#include "Logging/LogMacros.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

DEFINE_LOG_CATEGORY_STATIC(LogJoystick, Log);

namespace
{
// Hundredths of a degree, clockwise from up, for SDL's hat bits.
uint32 HatToPov(Uint8 Hat)
{
    switch (Hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return FJoystickState::PovCentred;
    }
}

// The name of the device's port: udev's /dev/input/by-path link to the node, which stays the same
// across reboots as long as the device stays in its port, while event node numbers change with the
// order devices appear. The node path itself when there is no such link.
FString StableDevicePath(const char* NodePath)
{
    if (!NodePath || !*NodePath)
    {
        return FString();
    }
    namespace fs = std::filesystem;
    std::error_code Error;
    const fs::path Node = fs::canonical(NodePath, Error);
    if (Error)
    {
        return NodePath;
    }
    for (fs::directory_iterator It("/dev/input/by-path", Error), End; !Error && It != End;
         It.increment(Error))
    {
        std::error_code LinkError;
        const fs::path Target = fs::canonical(It->path(), LinkError);
        if (!LinkError && Target == Node)
        {
            return It->path().filename().string();
        }
    }
    return NodePath;
}

class FSDLJoystickBackend final : public IJoystickBackend
{
public:
    ~FSDLJoystickBackend() override { Release(); }

    bool Create() override
    {
        if (bJoystick)
        {
            return true;
        }
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        {
            UE_LOG(LogJoystick, Warning, "No joysticks: SDL's joystick subsystem did not start ({})",
                   SDL_GetError());
            return false;
        }
        bJoystick = true;
        // Force feedback is optional: without the haptic subsystem devices simply have none.
        bHaptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        if (!bHaptic)
        {
            UE_LOG(LogJoystick, Log, "No force feedback: SDL's haptic subsystem did not start ({})",
                   SDL_GetError());
        }
        return true;
    }

    void Release() override
    {
        if (bJoystick && !SDL_WasInit(SDL_INIT_JOYSTICK))
        {
            // Someone shut SDL down under us; its devices are freed already.
            Effects.clear();
            Devices.clear();
            KnownDevices.clear();
            bJoystick = bHaptic = false;
            return;
        }
        for (auto& [Handle, Effect] : Effects)
        {
            if (FDevice* Device = Find(Effect.Device); Device && Device->Haptic)
            {
                SDL_HapticDestroyEffect(Device->Haptic, Effect.Id);
            }
        }
        Effects.clear();
        for (auto& [Handle, Device] : Devices)
        {
            CloseDevice(Device);
        }
        Devices.clear();
        for (auto& [Id, Known] : KnownDevices)
        {
            if (Known.Probe)
            {
                SDL_JoystickClose(Known.Probe);
            }
        }
        KnownDevices.clear();
        if (bHaptic)
        {
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
            bHaptic = false;
        }
        if (bJoystick)
        {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            bJoystick = false;
        }
    }

    void* FindWindow() override
    {
        if (SDL_WasInit(SDL_INIT_VIDEO))
        {
            if (SDL_Window* Focus = SDL_GetKeyboardFocus())
            {
                return Focus;
            }
        }
        // SDL reads joysticks without a window.
        return &WindowToken;
    }

    void EnumerateAttached(std::vector<FJoystickInstance>& OutInstances) override
    {
        OutInstances.clear();
        if (!bJoystick)
        {
            return;
        }
        // Hot-plugging is noticed during a joystick update.
        SDL_JoystickUpdate();
        const int Count = SDL_NumJoysticks();
        std::vector<SDL_JoystickID> Present;
        for (int Index = 0; Index < Count; ++Index)
        {
            const SDL_JoystickID Id = SDL_JoystickGetDeviceInstanceID(Index);
            if (Id < 0)
            {
                continue;
            }
            Present.push_back(Id);
            if (!KnownDevices.count(Id))
            {
                Learn(Index, Id);
            }
            const FKnown& Known = KnownDevices[Id];
            OutInstances.push_back(FJoystickInstance{Known.Guid, Known.Name});
        }
        for (auto It = KnownDevices.begin(); It != KnownDevices.end();)
        {
            if (std::find(Present.begin(), Present.end(), It->first) == Present.end())
            {
                if (It->second.Probe)
                {
                    SDL_JoystickClose(It->second.Probe);
                }
                It = KnownDevices.erase(It);
            }
            else
            {
                ++It;
            }
        }
    }

    FJoystickDeviceHandle CreateDevice(const FJoystickGuid& InstanceGuid) override
    {
        if (!bJoystick)
        {
            return 0;
        }
        const auto Known = std::find_if(KnownDevices.begin(), KnownDevices.end(),
                                        [&](const auto& Entry) { return Entry.second.Guid == InstanceGuid; });
        if (Known == KnownDevices.end())
        {
            return 0;
        }
        const int Index = IndexOf(Known->first);
        SDL_Joystick* Joystick = Index >= 0 ? SDL_JoystickOpen(Index) : nullptr;
        if (!Joystick)
        {
            return 0;
        }
        FDevice Device;
        Device.Joystick = Joystick;
        if (bHaptic && SDL_JoystickIsHaptic(Joystick) == SDL_TRUE)
        {
            Device.Haptic = SDL_HapticOpenFromJoystick(Joystick);
            if (Device.Haptic)
            {
                Device.HapticFeatures = SDL_HapticQuery(Device.Haptic);
                if (!(Device.HapticFeatures & SDL_HAPTIC_CONSTANT))
                {
                    SDL_HapticClose(Device.Haptic);
                    Device.Haptic = nullptr;
                }
            }
        }
        const FJoystickDeviceHandle Handle = NextHandle++;
        Devices.emplace(Handle, Device);
        return Handle;
    }

    bool GetCapabilities(FJoystickDeviceHandle Handle, FJoystickCaps& OutCaps) override
    {
        const FDevice* Device = Find(Handle);
        if (!Device)
        {
            return false;
        }
        OutCaps.NumAxes = std::max(SDL_JoystickNumAxes(Device->Joystick), 0);
        OutCaps.NumButtons = std::max(SDL_JoystickNumButtons(Device->Joystick), 0);
        OutCaps.NumPovs = std::max(SDL_JoystickNumHats(Device->Joystick), 0);
        OutCaps.bForceFeedback = Device->Haptic != nullptr;
        return true;
    }

    bool SetCooperativeLevel(FJoystickDeviceHandle Handle, void*, EJoystickCooperation) override
    {
        // SDL shares devices and reads them in the background in every mode.
        return Find(Handle) != nullptr;
    }

    bool SetAxisRange(FJoystickDeviceHandle Handle, int32 Min, int32 Max) override
    {
        FDevice* Device = Find(Handle);
        if (!Device || Max <= Min)
        {
            return false;
        }
        Device->AxisMin = Min;
        Device->AxisMax = Max;
        return true;
    }

    bool SetAutoCenter(FJoystickDeviceHandle Handle, bool bOn) override
    {
        FDevice* Device = Find(Handle);
        if (!Device || !Device->Haptic || !(Device->HapticFeatures & SDL_HAPTIC_AUTOCENTER))
        {
            return false;
        }
        return SDL_HapticSetAutocenter(Device->Haptic, bOn ? 100 : 0) == 0;
    }

    bool Acquire(FJoystickDeviceHandle Handle) override
    {
        FDevice* Device = Find(Handle);
        if (!Device)
        {
            return false;
        }
        Device->bAcquired = SDL_JoystickGetAttached(Device->Joystick) == SDL_TRUE;
        return Device->bAcquired;
    }

    void Unacquire(FJoystickDeviceHandle Handle) override
    {
        if (FDevice* Device = Find(Handle))
        {
            Device->bAcquired = false;
        }
    }

    bool Poll(FJoystickDeviceHandle Handle) override
    {
        FDevice* Device = Find(Handle);
        if (!Device || !Device->bAcquired)
        {
            return false;
        }
        // Cheap when the event pump has just done it; needed when nothing pumps (tests, tools).
        SDL_JoystickUpdate();
        Device->bAcquired = SDL_JoystickGetAttached(Device->Joystick) == SDL_TRUE;
        return Device->bAcquired;
    }

    bool GetState(FJoystickDeviceHandle Handle, FJoystickState& OutState) override
    {
        const FDevice* Device = Find(Handle);
        if (!Device || !Device->bAcquired)
        {
            return false;
        }
        OutState = FJoystickState();
        const int NumAxes = std::min(SDL_JoystickNumAxes(Device->Joystick), FJoystickState::NumAxes);
        const double Span = double(Device->AxisMax) - double(Device->AxisMin);
        for (int Axis = 0; Axis < NumAxes; ++Axis)
        {
            const double Raw = SDL_JoystickGetAxis(Device->Joystick, Axis);
            OutState.Axes[Axis] = int32(std::lround(Device->AxisMin + (Raw + 32768.0) * Span / 65535.0));
        }
        const int NumButtons = std::min(SDL_JoystickNumButtons(Device->Joystick), FJoystickState::NumButtons);
        for (int Button = 0; Button < NumButtons; ++Button)
        {
            OutState.Buttons[Button] = SDL_JoystickGetButton(Device->Joystick, Button) ? 0x80 : 0;
        }
        if (SDL_JoystickNumHats(Device->Joystick) > 0)
        {
            OutState.Pov = HatToPov(SDL_JoystickGetHat(Device->Joystick, 0));
        }
        return true;
    }

    void ReleaseDevice(FJoystickDeviceHandle Handle) override
    {
        const auto It = Devices.find(Handle);
        if (It == Devices.end())
        {
            return;
        }
        for (auto Effect = Effects.begin(); Effect != Effects.end();)
        {
            if (Effect->second.Device == Handle)
            {
                SDL_HapticDestroyEffect(It->second.Haptic, Effect->second.Id);
                Effect = Effects.erase(Effect);
            }
            else
            {
                ++Effect;
            }
        }
        CloseDevice(It->second);
        Devices.erase(It);
    }

    FJoystickEffectHandle CreateConstantForce(FJoystickDeviceHandle Handle) override
    {
        FDevice* Device = Find(Handle);
        if (!Device || !Device->Haptic)
        {
            return 0;
        }
        FEffect Effect;
        Effect.Device = Handle;
        Effect.Params.type = SDL_HAPTIC_CONSTANT;
        // SDL names the side a force comes from: from the left, so a positive level pushes right.
        Effect.Params.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        Effect.Params.constant.direction.dir[0] = -1;
        Effect.Params.constant.length = SDL_HAPTIC_INFINITY;
        Effect.Params.constant.level = 0;
        if (Device->HapticFeatures & SDL_HAPTIC_GAIN)
        {
            SDL_HapticSetGain(Device->Haptic, 100);
        }
        Effect.Id = SDL_HapticNewEffect(Device->Haptic, &Effect.Params);
        if (Effect.Id < 0)
        {
            return 0;
        }
        const FJoystickEffectHandle EffectHandle = NextHandle++;
        Effects.emplace(EffectHandle, Effect);
        return EffectHandle;
    }

    bool StartEffect(FJoystickEffectHandle Handle) override
    {
        FEffect* Effect = FindEffect(Handle);
        FDevice* Device = Effect ? Find(Effect->Device) : nullptr;
        return Device && SDL_HapticRunEffect(Device->Haptic, Effect->Id, 1) == 0;
    }

    bool SetConstantForce(FJoystickEffectHandle Handle, int32 Magnitude) override
    {
        FEffect* Effect = FindEffect(Handle);
        FDevice* Device = Effect ? Find(Effect->Device) : nullptr;
        if (!Device)
        {
            return false;
        }
        const int32 Clamped = std::clamp(Magnitude, -10000, 10000);
        Effect->Params.constant.level = Sint16(Clamped * 32767 / 10000);
        return SDL_HapticUpdateEffect(Device->Haptic, Effect->Id, &Effect->Params) == 0 &&
               SDL_HapticRunEffect(Device->Haptic, Effect->Id, 1) == 0;
    }

    void StopEffect(FJoystickEffectHandle Handle) override
    {
        FEffect* Effect = FindEffect(Handle);
        if (FDevice* Device = Effect ? Find(Effect->Device) : nullptr)
        {
            SDL_HapticStopEffect(Device->Haptic, Effect->Id);
        }
    }

    void ReleaseEffect(FJoystickEffectHandle Handle) override
    {
        FEffect* Effect = FindEffect(Handle);
        if (FDevice* Device = Effect ? Find(Effect->Device) : nullptr)
        {
            SDL_HapticDestroyEffect(Device->Haptic, Effect->Id);
        }
        Effects.erase(Handle);
    }

private:
    // What enumeration learnt about one plugged device, kept while it stays plugged, so its id is
    // worked out once. The probe keeps the device open for its serial number.
    struct FKnown
    {
        FJoystickGuid Guid;
        FString Name;
        SDL_Joystick* Probe = nullptr;
        std::array<uint8, 16> Model{};
        FString Distinct;
    };

    struct FDevice
    {
        SDL_Joystick* Joystick = nullptr;
        SDL_Haptic* Haptic = nullptr;
        unsigned int HapticFeatures = 0;
        int32 AxisMin = -32768;
        int32 AxisMax = 32767;
        bool bAcquired = false;
    };

    struct FEffect
    {
        FJoystickDeviceHandle Device = 0;
        int Id = -1;
        SDL_HapticEffect Params{};
    };

    void Learn(int Index, SDL_JoystickID Id)
    {
        FKnown Known;
        const SDL_JoystickGUID Model = SDL_JoystickGetDeviceGUID(Index);
        std::copy(std::begin(Model.data), std::end(Model.data), Known.Model.begin());
        const char* Name = SDL_JoystickNameForIndex(Index);
        Known.Name = Name ? Name : "";
        Known.Probe = SDL_JoystickOpen(Index);
        const char* Serial = Known.Probe ? SDL_JoystickGetSerial(Known.Probe) : nullptr;
        const FString Path = StableDevicePath(SDL_JoystickPathForIndex(Index));
        const FStringView SerialText = Serial ? Serial : "";
        const FStringView PathText = Path;
        Known.Distinct =
            FString(SerialText.empty() ? "p:" : "s:") + FString(SerialText.empty() ? PathText : SerialText);
        // Devices that still look alike (no serial, no path) are told apart by their order.
        const int32 Ordinal = int32(std::count_if(KnownDevices.begin(), KnownDevices.end(),
                                                  [&](const auto& Entry) {
                                                      return Entry.second.Model == Known.Model &&
                                                             Entry.second.Distinct == Known.Distinct;
                                                  }));
        Known.Guid = MakeJoystickInstanceGuid(
            Known.Model, SDL_JoystickGetDeviceVendor(Index), SDL_JoystickGetDeviceProduct(Index),
            SDL_JoystickGetDeviceProductVersion(Index), SerialText, PathText, Ordinal);
        KnownDevices.emplace(Id, std::move(Known));
    }

    static int IndexOf(SDL_JoystickID Id)
    {
        const int Count = SDL_NumJoysticks();
        for (int Index = 0; Index < Count; ++Index)
        {
            if (SDL_JoystickGetDeviceInstanceID(Index) == Id)
            {
                return Index;
            }
        }
        return -1;
    }

    FDevice* Find(FJoystickDeviceHandle Handle)
    {
        const auto It = Devices.find(Handle);
        return It == Devices.end() ? nullptr : &It->second;
    }

    FEffect* FindEffect(FJoystickEffectHandle Handle)
    {
        const auto It = Effects.find(Handle);
        return It == Effects.end() ? nullptr : &It->second;
    }

    static void CloseDevice(FDevice& Device)
    {
        if (Device.Haptic)
        {
            SDL_HapticClose(Device.Haptic);
            Device.Haptic = nullptr;
        }
        if (Device.Joystick)
        {
            SDL_JoystickClose(Device.Joystick);
            Device.Joystick = nullptr;
        }
    }

    bool bJoystick = false;
    bool bHaptic = false;
    int WindowToken = 0;
    uint32 NextHandle = 1;
    std::map<SDL_JoystickID, FKnown> KnownDevices;
    std::map<FJoystickDeviceHandle, FDevice> Devices;
    std::map<FJoystickEffectHandle, FEffect> Effects;
};
} // namespace

std::unique_ptr<IJoystickBackend> CreateSDLJoystickBackend()
{
    return std::make_unique<FSDLJoystickBackend>();
}
