/*
 * Keeps a list of opened controllers in step with what the backend reports, reads their state into
 * plain records and sends them constant forces. Init brings the backend up and runs the first
 * scan; after that Poll drives the work, scanning from time to time and then reading the live
 * records. DirectInput doubles as the "up" flag: while it is null, scans, polls and force output
 * do nothing, though forces are still remembered. GUID text, compared ignoring case, ties a record
 * to its force and to a caller's lookup.
 */
#include "Settings/VQDirectInputManager.h"

#include "SDLJoystickBackend.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

FVQDirectInputManager& FVQDirectInputManager::Get()
{
    static FVQDirectInputManager Instance(CreateSDLJoystickBackend());
    return Instance;
}

FVQDirectInputManager::FVQDirectInputManager(std::unique_ptr<IJoystickBackend> InBackend)
    : Backend(std::move(InBackend))
{
}

FVQDirectInputManager::~FVQDirectInputManager()
{
    Shutdown();
}

bool FVQDirectInputManager::Init()
{
    if (DirectInput)
    {
        return true;
    }
    if (!Backend || !Backend->Create())
    {
        return false;
    }
    // Set before the scan, since Enumerate returns at once while this is null. Init is true even
    // when the scan finds no window or no device.
    DirectInput = Backend.get();
    Enumerate();
    return true;
}

void FVQDirectInputManager::Enumerate()
{
    if (!DirectInput)
    {
        return;
    }
    void* FoundWindow = DirectInput->FindWindow();
    if (!FoundWindow)
    {
        // The live list and the last window stay as they are until a later scan finds a window.
        return;
    }
    Window = FoundWindow;
    DirectInput->EnumerateAttached(ScanInstances);

    // Changed when the count of distinct GUID texts differs from the live count, or a live device's
    // text is not among them. So a device that could not be opened makes every scan rebuild.
    std::vector<FString> Texts;
    Texts.reserve(ScanInstances.size());
    for (const FJoystickInstance& Instance : ScanInstances)
    {
        FString Text = GuidToString(Instance.InstanceGuid);
        const bool bSeen =
            std::any_of(Texts.begin(), Texts.end(),
                        [&](const FString& T) { return FStringUtil::EqualsIgnoreCase(T, Text); });
        if (!bSeen)
        {
            Texts.push_back(std::move(Text));
        }
    }
    bool bChanged = Texts.size() != Devices.size();
    for (size_t I = 0; !bChanged && I < Devices.size(); ++I)
    {
        bChanged =
            std::none_of(Texts.begin(), Texts.end(),
                         [&](const FString& T) { return FStringUtil::EqualsIgnoreCase(T, Devices[I].Guid); });
    }
    if (!bChanged)
    {
        return;
    }

    // The old handles go back before any device is opened again, so a controller that stayed
    // attached is not held twice. New records read as centred and released until Poll fills them.
    ReleaseDevices();
    for (const FJoystickInstance& Instance : ScanInstances)
    {
        OpenDevice(Instance);
    }
}

void FVQDirectInputManager::OpenDevice(const FJoystickInstance& Instance)
{
    const FJoystickDeviceHandle Handle = DirectInput->CreateDevice(Instance.InstanceGuid);
    if (!Handle)
    {
        return;
    }
    FJoystickCaps Caps;
    DirectInput->GetCapabilities(Handle, Caps);
    const bool bForceFeedback = Caps.bForceFeedback;
    const EJoystickCooperation Mode = bForceFeedback ? EJoystickCooperation::ExclusiveBackground
                                                     : EJoystickCooperation::NonExclusiveBackground;
    // Exclusive access is tried for force feedback devices, with shared access as the fallback.
    // The device is listed even if both are refused.
    if (!DirectInput->SetCooperativeLevel(Handle, Window, Mode))
    {
        DirectInput->SetCooperativeLevel(Handle, Window, EJoystickCooperation::NonExclusiveBackground);
    }
    // ScaleAxis relies on this range: its factor 0.0001 is 1 / AxisRange, so the two must change
    // together.
    DirectInput->SetAxisRange(Handle, -AxisRange, AxisRange);

    FVQInputDevice Record;
    Record.Guid = GuidToString(Instance.InstanceGuid);
    Record.ProductName = Instance.ProductName;
    Record.bHasForceFeedback = bForceFeedback;
    Record.NumButtons = Caps.NumButtons;
    Record.NumAxes = Caps.NumAxes;
    Record.Device = Handle;

    if (bForceFeedback)
    {
        DirectInput->SetAutoCenter(Handle, false);
    }
    Record.bAcquired = DirectInput->Acquire(Handle);
    if (bForceFeedback)
    {
        // Without an effect the record still serves for input, and SetForce skips it. The
        // remembered force is not applied here; it arrives with the next SetForce.
        if (const FJoystickEffectHandle Effect = DirectInput->CreateConstantForce(Handle))
        {
            DirectInput->StartEffect(Effect);
            Record.Effect = Effect;
        }
    }
    Devices.push_back(std::move(Record));
}

void FVQDirectInputManager::Poll(float DeltaSeconds)
{
    if (!DirectInput)
    {
        return;
    }
    RescanTimer += DeltaSeconds;
    // Done before the loop below, because a scan may replace Devices. The comparison is strict:
    // from 0, six steps of 0.5 s reach 3.0 without a timed scan, and the seventh (3.5) triggers
    // it.
    if (RescanTimer > RescanSeconds || !Window)
    {
        RescanTimer = 0.f;
        Enumerate();
    }
    for (FVQInputDevice& Device : Devices)
    {
        if (!Device.Device)
        {
            continue;
        }
        // A failed poll is answered with one acquire. If that works, the state is read in this
        // same call; if not, the record keeps its last axes, buttons and hat, and bAcquired marks
        // them as old.
        if (!DirectInput->Poll(Device.Device))
        {
            Device.bAcquired = DirectInput->Acquire(Device.Device);
            if (!Device.bAcquired)
            {
                continue;
            }
        }
        if (!DirectInput->GetState(Device.Device, ScanState))
        {
            Device.bAcquired = DirectInput->Acquire(Device.Device);
            continue;
        }
        for (int32 Axis = 0; Axis < FVQInputDevice::MaxAxes; ++Axis)
        {
            Device.Axes[Axis] = ScaleAxis(ScanState.Axes[Axis]);
        }
        for (int32 Button = 0; Button < FVQInputDevice::MaxButtons; ++Button)
        {
            // The top bit alone decides: 0x80 gives 1, 0x7F gives 0.
            Device.Buttons[Button] = (ScanState.Buttons[Button] & 0x80) ? 1 : 0;
        }
        Device.Pov = PovFromRaw(ScanState.Pov);
    }
}

void FVQDirectInputManager::SetForce(FStringView Guid, float Value)
{
    // Replaced before storing, so GetForce cannot return NaN.
    if (std::isnan(Value))
    {
        Value = 0.f;
    }
    // Set every frame: the entry is found without making a key string.
    float* Last = nullptr;
    for (auto& [Key, Force] : LastForces)
    {
        if (FStringUtil::EqualsIgnoreCase(Key, Guid))
        {
            Last = &Force;
            break;
        }
    }
    if (Last)
    {
        *Last = Value;
    }
    else
    {
        LastForces.Add(FString(Guid), Value);
    }
    if (!DirectInput)
    {
        return;
    }
    // The memory keeps the unclamped value while the device gets the limited one: 1.5 is
    // remembered as 1.5 and sent as 10000.
    const int32 Magnitude = ForceToMagnitude(Value);
    for (const FVQInputDevice& Device : Devices)
    {
        if (Device.Effect && FStringUtil::EqualsIgnoreCase(Device.Guid, Guid))
        {
            DirectInput->SetConstantForce(Device.Effect, Magnitude);
        }
    }
}

float FVQDirectInputManager::GetForce(FStringView Guid) const
{
    const float* Force = LastForces.Find(FString(Guid));
    return Force ? *Force : 0.f;
}

const FVQInputDevice* FVQDirectInputManager::FindDevice(FStringView Guid) const
{
    for (const std::vector<FVQInputDevice>* List : {&Devices, &RememberedDevices})
    {
        for (const FVQInputDevice& Device : *List)
        {
            if (FStringUtil::EqualsIgnoreCase(Device.Guid, Guid))
            {
                return &Device;
            }
        }
    }
    return nullptr;
}

void FVQDirectInputManager::RememberDevice(const FVQInputDevice& Device)
{
    for (FVQInputDevice& Remembered : RememberedDevices)
    {
        if (FStringUtil::EqualsIgnoreCase(Remembered.Guid, Device.Guid))
        {
            Remembered = Device;
            return;
        }
    }
    RememberedDevices.push_back(Device);
}

const std::vector<FVQInputDevice>& FVQDirectInputManager::GetDevices()
{
    // Callers get a reference to this shared buffer, so the next call overwrites what they hold. A
    // GUID text present in both lists appears twice.
    DeviceView = Devices;
    DeviceView.insert(DeviceView.end(), RememberedDevices.begin(), RememberedDevices.end());
    return DeviceView;
}

void FVQDirectInputManager::Shutdown()
{
    if (!DirectInput)
    {
        return;
    }
    // Must come first, because releasing devices still calls through DirectInput. Backend itself
    // is kept, so Init can create it again.
    ReleaseDevices();
    DirectInput->Release();
    DirectInput = nullptr;
}

void FVQDirectInputManager::ReleaseDevices()
{
    for (FVQInputDevice& Device : Devices)
    {
        // The effect was created on the device, so it is stopped and released before the device
        // is.
        if (Device.Effect)
        {
            DirectInput->StopEffect(Device.Effect);
            DirectInput->ReleaseEffect(Device.Effect);
            Device.Effect = 0;
        }
        if (Device.Device)
        {
            DirectInput->Unacquire(Device.Device);
            DirectInput->ReleaseDevice(Device.Device);
            Device.Device = 0;
        }
    }
    Devices.clear();
}

FString FVQDirectInputManager::GetAxisName(int32 Index)
{
    static const char* const Names[FVQInputDevice::MaxAxes] = {"X",  "Y",  "Z",        "RX",
                                                               "RY", "RZ", "Slider 1", "Slider 2"};
    return Index >= 0 && Index < FVQInputDevice::MaxAxes ? FString(Names[Index]) : FString("-");
}

FString FVQDirectInputManager::GuidToString(const FJoystickGuid& Guid)
{
    const auto& B = Guid.Data4;
    // Fixed width, zero padded and upper case, 36 characters in all: a Data1 of 0x1A becomes
    // 0000001A.
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", Guid.Data1,
                       Guid.Data2, Guid.Data3, B[0], B[1], B[2], B[3], B[4], B[5], B[6], B[7]);
}

float FVQDirectInputManager::ScaleAxis(int32 Raw)
{
    return std::clamp(float(Raw) * 0.0001f, -1.f, 1.f);
}

int32 FVQDirectInputManager::PovFromRaw(uint32 Raw)
{
    // 0xFFFF and 0xFFFFFFFF both count as centred; 9000 passes through and means 90 degrees.
    return (Raw & 0xFFFFu) == 0xFFFFu ? -1 : int32(Raw);
}

int32 FVQDirectInputManager::ForceToMagnitude(float Value)
{
    // std::clamp would pass NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(Value))
    {
        return 0;
    }
    return int32(std::clamp(Value, -1.f, 1.f) * float(AxisRange));
}
