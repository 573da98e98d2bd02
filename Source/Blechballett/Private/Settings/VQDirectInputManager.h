#pragma once

// The wheel-and-pedal manager: one process-wide list of the attached game controllers (wheels,
// pedal sets, shifters, joysticks) with their axes, buttons and hat, polled once per frame,
// re-scanned every 3 s for plugged or unplugged devices, and a constant force for devices with
// force feedback. Bindings name a device by its GUID text. A second list of remembered records lets
// callers supply devices the system does not report (simulated wheels of tests and the menu walk);
// lookups and the device list include them.
//
// The device calls go through an IJoystickBackend (SDL2 in the game, a fake in tests); everything
// here (records, GUID text, scaling, change detection, force memory) is independent of it.
// Game thread only.

#include "CoreMinimal.h"
#include "JoystickBackend.h"

#include <array>
#include <memory>
#include <vector>

// One device. Copies share the device and effect handles, which only the manager releases.
struct FVQInputDevice
{
    static constexpr int32 MaxAxes = 8;
    static constexpr int32 MaxButtons = 128;

    // Instance GUID as text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
    FString Guid;
    FString ProductName;
    bool bHasForceFeedback = false;
    // -1..1 in the order X, Y, Z, RX, RY, RZ, Slider 1, Slider 2.
    std::array<float, MaxAxes> Axes{};
    // 1 while down.
    std::array<uint8, MaxButtons> Buttons{};
    int32 NumButtons = 0;
    int32 NumAxes = 0;
    // First hat in hundredths of a degree, -1 when centred.
    int32 Pov = -1;
    // 0 for a remembered record.
    FJoystickDeviceHandle Device = 0;
    FJoystickEffectHandle Effect = 0;
    // The last acquire or poll succeeded.
    bool bAcquired = false;
};

class FVQDirectInputManager
{
public:
    static constexpr float RescanSeconds = 3.f;
    static constexpr int32 AxisRange = 10000;

    // The process's manager on the SDL2 backend, created on first use.
    static FVQDirectInputManager& Get();

    // A manager of its own on the given backend (tests).
    explicit FVQDirectInputManager(std::unique_ptr<IJoystickBackend> InBackend);
    ~FVQDirectInputManager();
    FVQDirectInputManager(const FVQDirectInputManager&) = delete;
    FVQDirectInputManager& operator=(const FVQDirectInputManager&) = delete;

    // True at once when the system interface is up; otherwise brings it up and scans. False when it
    // cannot be had (the manager stays empty; remembered records are still found).
    bool Init();
    // Scans the attached devices; rebuilds the live list only when their set of GUID texts changed.
    void Enumerate();
    // The per-frame update: re-scans every 3 s (every frame while there is no window), then reads
    // every live device. A scan may replace the live records, so no record pointer survives a Poll.
    void Poll(float DeltaSeconds);
    // Remembers Value as the last force of that GUID text and sends clamp(Value, -1, 1) to every live
    // device of that text that has an effect. A value that is not a number counts as 0.
    void SetForce(FStringView Guid, float Value);
    // The last value given to SetForce for that GUID text, 0 when none was.
    float GetForce(FStringView Guid) const;
    // The first live device with that GUID text (ignoring case), else the first remembered record,
    // else null. The pointer is valid until the next Poll, Enumerate, RememberDevice or Shutdown:
    // look it up again each time, never keep it.
    const FVQInputDevice* FindDevice(FStringView Guid) const;
    // Overwrites the remembered record of the same GUID text, or appends it. Remembered records are
    // never polled or released; only ForgetRememberedDevices removes them.
    void RememberDevice(const FVQInputDevice& Device);
    // Empties the remembered records (the test harness, when its simulated devices go away).
    void ForgetRememberedDevices() { RememberedDevices.clear(); }
    // The live devices followed by the remembered records (a copy, rebuilt by each call).
    const std::vector<FVQInputDevice>& GetDevices();
    // Releases every live device and the system interface; remembered records and the force memory
    // stay. Init brings everything back.
    void Shutdown();

    bool IsInitialized() const { return DirectInput != nullptr; }
    const std::vector<FVQInputDevice>& GetLiveDevices() const { return Devices; }

    // "X", "Y", "Z", "RX", "RY", "RZ", "Slider 1", "Slider 2"; "-" for any other index.
    static FString GetAxisName(int32 Index);
    static FString GuidToString(const FJoystickGuid& Guid);
    // A raw axis reading (-10000..10000) as -1..1.
    static float ScaleAxis(int32 Raw);
    // The hat in hundredths of a degree, -1 when its low 16 bits are 0xFFFF.
    static int32 PovFromRaw(uint32 Raw);
    // The effect magnitude of a force: clamp(Value, -1, 1) x 10000 truncated toward zero; 0 for NaN.
    static int32 ForceToMagnitude(float Value);

private:
    void ReleaseDevices();
    void OpenDevice(const FJoystickInstance& Instance);

    std::unique_ptr<IJoystickBackend> Backend;
    // The backend while it is up, else null.
    IJoystickBackend* DirectInput = nullptr;
    // The window last used for the cooperative level.
    void* Window = nullptr;
    std::vector<FVQInputDevice> Devices;
    float RescanTimer = 0.f;
    std::vector<FVQInputDevice> RememberedDevices;
    std::vector<FVQInputDevice> DeviceView;
    TOrderedMap<FString, float, FCaseInsensitiveKeyFuncs> LastForces;
    // Kept between scans so a scan that changes nothing reuses its storage.
    std::vector<FJoystickInstance> ScanInstances;
    FJoystickState ScanState;
};
