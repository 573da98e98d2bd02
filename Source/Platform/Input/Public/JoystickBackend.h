#pragma once

// The device layer under the wheel-and-pedal manager: game controllers found by an instance id,
// opened, read as eight axes, 128 buttons and one hat, and driven with one constant-force effect.
// The operations mirror what a classic joystick API offers, so the manager above keeps all device
// logic (records, scaling, change detection, force memory) and a backend only talks to a system.
// Two backends exist: SDL2 (SDLJoystickBackend.h) and a scripted fake for tests
// (FakeJoystickBackend.h). All calls on the game thread.

#include "CoreTypes.h"

#include <array>
#include <memory>
#include <vector>

// A 128-bit instance id in the classic layout: one 32-bit part, two 16-bit parts and eight bytes.
struct FJoystickGuid
{
    uint32 Data1 = 0;
    uint16 Data2 = 0;
    uint16 Data3 = 0;
    std::array<uint8, 8> Data4{};

    friend bool operator==(const FJoystickGuid&, const FJoystickGuid&) = default;
};

// Builds the instance id of one plugged device. A model id (SDL's joystick GUID) names a product,
// not a device: two identical wheels share it. So the id keeps the model's vendor, product, bus and
// version in its first three parts (readable in a settings file) and fills the eight bytes with a
// 64-bit hash of the whole model id and what tells two such devices apart: the serial number when
// the device has one, else its device path, and an ordinal among devices that still look alike
// (0 for the first). The same device gives the same id on every run.
FJoystickGuid MakeJoystickInstanceGuid(const std::array<uint8, 16>& ModelGuid, uint16 Vendor, uint16 Product,
                                       uint16 Version, FStringView Serial, FStringView Path, int32 Ordinal);

struct FJoystickInstance
{
    FJoystickGuid InstanceGuid;
    FString ProductName;
};

struct FJoystickCaps
{
    bool bForceFeedback = false;
    int32 NumAxes = 0;
    int32 NumButtons = 0;
    int32 NumPovs = 0;
};

// One reading of a device: axes in the range set with SetAxisRange, in the order X, Y, Z, RX, RY,
// RZ, slider 1, slider 2 (axes a device lacks read 0); buttons with the top bit set while down; the
// first hat in hundredths of a degree clockwise from up, 0xFFFFFFFF when centred or absent.
struct FJoystickState
{
    static constexpr int32 NumAxes = 8;
    static constexpr int32 NumButtons = 128;
    static constexpr uint32 PovCentred = 0xFFFFFFFFu;

    std::array<int32, NumAxes> Axes{};
    uint32 Pov = PovCentred;
    std::array<uint8, NumButtons> Buttons{};
};

// Access modes; the values are the classic flag sums (exclusive or non-exclusive, plus background).
enum class EJoystickCooperation : uint32
{
    ExclusiveBackground = 9,
    NonExclusiveBackground = 10,
};

// Handles are small numbers; 0 is no device or no effect.
using FJoystickDeviceHandle = uint32;
using FJoystickEffectHandle = uint32;

class IJoystickBackend
{
public:
    virtual ~IJoystickBackend() = default;

    // Brings the system interface up; false when it cannot be had. Create after Release works.
    virtual bool Create() = 0;
    // Takes the system interface down. Devices are released before.
    virtual void Release() = 0;

    // The window devices are bound to, or null when there is none. A backend whose devices need no
    // window answers with a token that is never null.
    virtual void* FindWindow() = 0;

    // The attached game controllers, in the system's order.
    virtual void EnumerateAttached(std::vector<FJoystickInstance>& OutInstances) = 0;

    // 0 when the device cannot be opened (or is gone).
    virtual FJoystickDeviceHandle CreateDevice(const FJoystickGuid& InstanceGuid) = 0;
    virtual bool GetCapabilities(FJoystickDeviceHandle Device, FJoystickCaps& OutCaps) = 0;
    virtual bool SetCooperativeLevel(FJoystickDeviceHandle Device, void* Window,
                                     EJoystickCooperation Mode) = 0;
    // Sets the range of every axis of the device.
    virtual bool SetAxisRange(FJoystickDeviceHandle Device, int32 Min, int32 Max) = 0;
    virtual bool SetAutoCenter(FJoystickDeviceHandle Device, bool bOn) = 0;
    virtual bool Acquire(FJoystickDeviceHandle Device) = 0;
    virtual void Unacquire(FJoystickDeviceHandle Device) = 0;
    // Brings the device's state up to date; false when it is lost (unplugged, not acquired).
    virtual bool Poll(FJoystickDeviceHandle Device) = 0;
    virtual bool GetState(FJoystickDeviceHandle Device, FJoystickState& OutState) = 0;
    virtual void ReleaseDevice(FJoystickDeviceHandle Device) = 0;

    // A constant force on the X axis: infinite duration, full gain, no envelope, magnitude 0.
    // 0 when the device cannot play it.
    virtual FJoystickEffectHandle CreateConstantForce(FJoystickDeviceHandle Device) = 0;
    virtual bool StartEffect(FJoystickEffectHandle Effect) = 0;
    // Magnitude -10000..10000 (positive pushes the wheel to the right); the effect is (re)started.
    virtual bool SetConstantForce(FJoystickEffectHandle Effect, int32 Magnitude) = 0;
    virtual void StopEffect(FJoystickEffectHandle Effect) = 0;
    virtual void ReleaseEffect(FJoystickEffectHandle Effect) = 0;
};
