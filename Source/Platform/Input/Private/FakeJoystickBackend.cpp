/*
 * Simulates a joystick backend in memory, with no hardware behind it. Attach describes the devices
 * that count as plugged in, and the flags on each one decide which calls fail. CreateDevice hands
 * out a handle whose record lives in Opened, and force effects have records of their own in
 * Effects. Most handle calls resolve through DeviceOf, from handle to GUID to attached device, so
 * a device that has left Attached fails even while its handle is open. Releasing only marks a
 * record, which leaves its history readable afterwards.
 */
#include "FakeJoystickBackend.h"

#include <algorithm>

// The returned reference points into Attached, so the caller can go on to set the state and
// failure flags of the device. Every device gets one POV.
FFakeJoystickBackend::FDevice& FFakeJoystickBackend::Attach(const FJoystickGuid& Guid, FStringView Name,
                                                            int32 NumAxes, int32 NumButtons,
                                                            bool bForceFeedback)
{
    FDevice& Device = Attached.emplace_back();
    Device.Instance.InstanceGuid = Guid;
    Device.Instance.ProductName = FString(Name);
    Device.Caps.NumAxes = NumAxes;
    Device.Caps.NumButtons = NumButtons;
    Device.Caps.NumPovs = 1;
    Device.Caps.bForceFeedback = bForceFeedback;
    return Device;
}

// The first match wins, so a second device attached with the same GUID is never reached through
// here.
FFakeJoystickBackend::FDevice* FFakeJoystickBackend::FindAttached(const FJoystickGuid& Guid)
{
    for (FDevice& Device : Attached)
    {
        if (Device.Instance.InstanceGuid == Guid)
        {
            return &Device;
        }
    }
    return nullptr;
}

// Counts handles rather than devices: a GUID opened twice counts twice, and an open handle still
// counts after its device has left Attached.
int32 FFakeJoystickBackend::NumOpenDevices() const
{
    return int32(std::count_if(Opened.begin(), Opened.end(),
                               [](const auto& Entry) { return !Entry.second.bReleased; }));
}

// Sees only the effect created last on a handle. ReleaseEffect does not clear Open.Effect, so a
// released effect is still returned while its device handle stays open.
FFakeJoystickBackend::FEffect* FFakeJoystickBackend::FindEffectOf(const FJoystickGuid& Guid)
{
    for (auto& [Handle, Open] : Opened)
    {
        if (!Open.bReleased && Open.Guid == Guid && Open.Effect != 0)
        {
            return &Effects[Open.Effect];
        }
    }
    return nullptr;
}

bool FFakeJoystickBackend::Create()
{
    // Counted before the outcome is known, so failed attempts show up too.
    ++CreateCalls;
    bCreated = !bCreateFails;
    return bCreated;
}

void FFakeJoystickBackend::Release()
{
    // Open handles and effects are left as they are; only CreateDevice looks at bCreated.
    bCreated = false;
}

void FFakeJoystickBackend::EnumerateAttached(std::vector<FJoystickInstance>& OutInstances)
{
    ++EnumerateCalls;
    OutInstances.clear();
    for (const FDevice& Device : Attached)
    {
        OutInstances.push_back(Device.Instance);
    }
}

// Gives null for an unknown handle, a released one, or one whose device is no longer attached. The
// other methods rely on this check before they index Opened, since operator[] would otherwise add
// a record.
FFakeJoystickBackend::FDevice* FFakeJoystickBackend::DeviceOf(FJoystickDeviceHandle Handle)
{
    const auto It = Opened.find(Handle);
    if (It == Opened.end() || It->second.bReleased)
    {
        return nullptr;
    }
    return FindAttached(It->second.Guid);
}

FJoystickDeviceHandle FFakeJoystickBackend::CreateDevice(const FJoystickGuid& InstanceGuid)
{
    ++CreateDeviceCalls;
    const FDevice* Device = FindAttached(InstanceGuid);
    if (!bCreated || !Device || Device->bCreateFails)
    {
        return 0;
    }
    // Devices and effects draw from the same counter, so a device handle never equals an effect
    // handle.
    const FJoystickDeviceHandle Handle = NextHandle++;
    Opened[Handle].Guid = InstanceGuid;
    return Handle;
}

bool FFakeJoystickBackend::GetCapabilities(FJoystickDeviceHandle Handle, FJoystickCaps& OutCaps)
{
    const FDevice* Device = DeviceOf(Handle);
    if (!Device)
    {
        return false;
    }
    OutCaps = Device->Caps;
    return true;
}

bool FFakeJoystickBackend::SetCooperativeLevel(FJoystickDeviceHandle Handle, void* InWindow,
                                               EJoystickCooperation Mode)
{
    const FDevice* Device = DeviceOf(Handle);
    if (!Device)
    {
        return false;
    }
    FOpened& Open = Opened[Handle];
    // Recorded before the refusal check, so a refused exclusive request followed by a fallback
    // mode leaves both in the list, in order.
    Open.CooperativeLevels.push_back(Mode);
    if (Mode == EJoystickCooperation::ExclusiveBackground && Device->bExclusiveRefused)
    {
        return false;
    }
    Open.Window = InWindow;
    return true;
}

bool FFakeJoystickBackend::SetAxisRange(FJoystickDeviceHandle Handle, int32 Min, int32 Max)
{
    if (!DeviceOf(Handle))
    {
        return false;
    }
    Opened[Handle].AxisMin = Min;
    Opened[Handle].AxisMax = Max;
    return true;
}

bool FFakeJoystickBackend::SetAutoCenter(FJoystickDeviceHandle Handle, bool bOn)
{
    if (!DeviceOf(Handle))
    {
        return false;
    }
    Opened[Handle].bAutoCenter = bOn;
    Opened[Handle].bAutoCenterSet = true;
    return true;
}

bool FFakeJoystickBackend::Acquire(FJoystickDeviceHandle Handle)
{
    const FDevice* Device = DeviceOf(Handle);
    const bool bOk = Device && !Device->bAcquireFails;
    // A failed attempt also clears an earlier acquisition. The count check keeps an unknown handle
    // from gaining a record.
    if (Opened.count(Handle))
    {
        Opened[Handle].bAcquired = bOk;
    }
    return bOk;
}

void FFakeJoystickBackend::Unacquire(FJoystickDeviceHandle Handle)
{
    if (Opened.count(Handle))
    {
        Opened[Handle].bAcquired = false;
    }
}

bool FFakeJoystickBackend::Poll(FJoystickDeviceHandle Handle)
{
    const FDevice* Device = DeviceOf(Handle);
    // Opened is indexed last, once DeviceOf has proved that the record exists.
    return Device && !Device->bPollFails && Opened[Handle].bAcquired;
}

// Unlike Poll, this does not need the device to be acquired.
bool FFakeJoystickBackend::GetState(FJoystickDeviceHandle Handle, FJoystickState& OutState)
{
    const FDevice* Device = DeviceOf(Handle);
    if (!Device || Device->bGetStateFails)
    {
        return false;
    }
    OutState = Device->State;
    return true;
}

void FFakeJoystickBackend::ReleaseDevice(FJoystickDeviceHandle Handle)
{
    const auto It = Opened.find(Handle);
    if (It != Opened.end())
    {
        It->second.bReleased = true;
    }
}

FJoystickEffectHandle FFakeJoystickBackend::CreateConstantForce(FJoystickDeviceHandle Handle)
{
    const FDevice* Device = DeviceOf(Handle);
    if (!Device || !Device->Caps.bForceFeedback || Device->bEffectFails)
    {
        return 0;
    }
    const FJoystickEffectHandle Effect = NextHandle++;
    Effects[Effect].Device = Handle;
    // A second effect on the same handle replaces the first here, though the first keeps its own
    // record in Effects.
    Opened[Handle].Effect = Effect;
    return Effect;
}

bool FFakeJoystickBackend::StartEffect(FJoystickEffectHandle Effect)
{
    const auto It = Effects.find(Effect);
    if (It == Effects.end() || It->second.bReleased)
    {
        return false;
    }
    It->second.bPlaying = true;
    ++It->second.StartCount;
    return true;
}

bool FFakeJoystickBackend::SetConstantForce(FJoystickEffectHandle Effect, int32 Magnitude)
{
    const auto It = Effects.find(Effect);
    if (It == Effects.end() || It->second.bReleased)
    {
        return false;
    }
    It->second.Magnitudes.push_back(Magnitude);
    // Setting a force also marks the effect as playing, without raising StartCount.
    It->second.bPlaying = true;
    return true;
}

void FFakeJoystickBackend::StopEffect(FJoystickEffectHandle Effect)
{
    const auto It = Effects.find(Effect);
    if (It != Effects.end())
    {
        It->second.bPlaying = false;
    }
}

// The record stays with its magnitudes and start count, but StartEffect and SetConstantForce
// refuse it from now on.
void FFakeJoystickBackend::ReleaseEffect(FJoystickEffectHandle Effect)
{
    const auto It = Effects.find(Effect);
    if (It != Effects.end())
    {
        It->second.bReleased = true;
        It->second.bPlaying = false;
    }
}
