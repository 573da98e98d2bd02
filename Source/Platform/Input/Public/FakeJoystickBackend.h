#pragma once

// A joystick backend for tests: devices, their states and their failures are scripted by the test,
// and every call the manager makes is recorded, so a test can see what reached the "hardware".

#include "JoystickBackend.h"

#include <map>

class FFakeJoystickBackend final : public IJoystickBackend
{
public:
    struct FDevice
    {
        FJoystickInstance Instance;
        FJoystickCaps Caps;
        FJoystickState State;
        // Failures, each for as long as it is set.
        bool bCreateFails = false;
        bool bAcquireFails = false;
        bool bPollFails = false;
        bool bGetStateFails = false;
        bool bExclusiveRefused = false;
        bool bEffectFails = false;
    };

    // What happened to one opened device (kept after it was released).
    struct FOpened
    {
        FJoystickGuid Guid;
        void* Window = nullptr;
        std::vector<EJoystickCooperation> CooperativeLevels;
        int32 AxisMin = 0;
        int32 AxisMax = 0;
        bool bAutoCenter = true;
        bool bAutoCenterSet = false;
        bool bAcquired = false;
        bool bReleased = false;
        FJoystickEffectHandle Effect = 0;
    };

    struct FEffect
    {
        FJoystickDeviceHandle Device = 0;
        bool bPlaying = false;
        bool bReleased = false;
        int32 StartCount = 0;
        // Every magnitude written, in order.
        std::vector<int32> Magnitudes;
    };

    // The attached devices, in enumeration order; tests edit this freely between calls.
    std::vector<FDevice> Attached;
    bool bCreateFails = false;
    void* Window = reinterpret_cast<void*>(uintptr_t(0x1000));

    bool bCreated = false;
    int32 CreateCalls = 0;
    int32 EnumerateCalls = 0;
    int32 CreateDeviceCalls = 0;
    std::map<FJoystickDeviceHandle, FOpened> Opened;
    std::map<FJoystickEffectHandle, FEffect> Effects;

    // Convenience: a device with the given id, name and capabilities, appended to Attached.
    FDevice& Attach(const FJoystickGuid& Guid, FStringView Name, int32 NumAxes = 3, int32 NumButtons = 12,
                    bool bForceFeedback = false);
    FDevice* FindAttached(const FJoystickGuid& Guid);
    // Open devices that are not released yet.
    int32 NumOpenDevices() const;
    // The effect of the open device with that id, or null.
    FEffect* FindEffectOf(const FJoystickGuid& Guid);

    bool Create() override;
    void Release() override;
    void* FindWindow() override { return Window; }
    void EnumerateAttached(std::vector<FJoystickInstance>& OutInstances) override;
    FJoystickDeviceHandle CreateDevice(const FJoystickGuid& InstanceGuid) override;
    bool GetCapabilities(FJoystickDeviceHandle Device, FJoystickCaps& OutCaps) override;
    bool SetCooperativeLevel(FJoystickDeviceHandle Device, void* Window, EJoystickCooperation Mode) override;
    bool SetAxisRange(FJoystickDeviceHandle Device, int32 Min, int32 Max) override;
    bool SetAutoCenter(FJoystickDeviceHandle Device, bool bOn) override;
    bool Acquire(FJoystickDeviceHandle Device) override;
    void Unacquire(FJoystickDeviceHandle Device) override;
    bool Poll(FJoystickDeviceHandle Device) override;
    bool GetState(FJoystickDeviceHandle Device, FJoystickState& OutState) override;
    void ReleaseDevice(FJoystickDeviceHandle Device) override;
    FJoystickEffectHandle CreateConstantForce(FJoystickDeviceHandle Device) override;
    bool StartEffect(FJoystickEffectHandle Effect) override;
    bool SetConstantForce(FJoystickEffectHandle Effect, int32 Magnitude) override;
    void StopEffect(FJoystickEffectHandle Effect) override;
    void ReleaseEffect(FJoystickEffectHandle Effect) override;

private:
    // The scripted device behind an open handle; null when the handle is unknown, released, or its
    // device was unplugged.
    FDevice* DeviceOf(FJoystickDeviceHandle Handle);

    uint32 NextHandle = 1;
};
