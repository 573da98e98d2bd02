/*
 * Turns keyboard, gamepad and DirectInput devices into one drive command per frame, plus a force
 * for the steering wheel. Update collects the sources and the car's state; Compute polls the
 * devices, works out steering, pedals and shifting in turn, and Update hands the result to the
 * car. The shaping functions are plain arithmetic, while the keyboard ramps and the previous
 * button states persist between calls. Compute is therefore meant to run once per frame, with
 * menus open too: an extra call would advance the ramps twice and swallow button edges.
 */
#include "Game/VQPlayerDriveInput.h"

#include "Components/SceneComponent.h"
#include "InputState.h"
#include "Misc/Parse.h"
#include "Physics/VQVehicleDef.h"
#include "Settings/VQDirectInputManager.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace
{
constexpr float RadToDeg = 57.29577951308232f;

float Sign(float Value)
{
    return Value > 0.f ? 1.f : (Value < 0.f ? -1.f : 0.f);
}

// Settings come from a file the player may edit; a value that is not a number must not reach the
// car, so every output falls back to 0.
float Finite(float Value)
{
    return std::isfinite(Value) ? Value : 0.f;
}

const FVQKeyBinding* KeyBinding(const UVQUserSettings* Settings, EVQAction Action)
{
    return Settings ? Settings->FindKeyBinding(Action) : nullptr;
}

// The device record of a binding, looked up afresh each time (a poll may replace the records).
const FVQInputDevice* DeviceOf(const FVQDirectInputManager& Devices, const FString& Guid)
{
    return Devices.FindDevice(Guid);
}

bool IsDeviceButtonHeld(const FVQDirectInputManager& Devices, const FVQButtonBinding& Binding)
{
    const FVQInputDevice* Device = DeviceOf(Devices, Binding.DeviceGuid);
    // The index comes from the settings, so it is checked against the array; an unbound or
    // out-of-range button, like a missing device, reads as released.
    return Device && Binding.Button >= 0 && Binding.Button < FVQInputDevice::MaxButtons &&
           Device->Buttons[Binding.Button] != 0;
}
} // namespace

// Distance along X from wheel 2 to wheel 0, so wheel 0 has to be the one further forward: centres
// at 1.3 and -1.3 give 2.6. The lower bound also catches a zero or negative distance. With fewer
// than four wheels the default is used.
float FVQDriveCarState::WheelbaseOf(const FVQVehicleDef& Def)
{
    if (Def.wheels.size() < 4)
    {
        return DefaultWheelbase;
    }
    return std::max(Def.wheels[0].center.X - Def.wheels[2].center.X, MinWheelbase);
}

// Takes a snapshot of what the arithmetic needs, so that Compute itself never touches the vehicle.
// Returns false and leaves Out as it was while the soft body is missing or not yet built.
bool FVQDriveCarState::FromVehicle(const AVQVehicle& Car, FVQDriveCarState& Out)
{
    const FVQSoftBody* Body = Car.SoftBody.get();
    if (!Body || !Body->IsBuilt())
    {
        return false;
    }
    Out = FVQDriveCarState();
    Out.Velocity = Body->GetVelocity();
    Out.SteerAlignment = Body->SteerAlignment;
    Out.Wheelbase = WheelbaseOf(*Body->Def);
    Out.MaxWheelAngleDeg = Body->Def->drivetrain.steering.maxWheelAngleDeg;
    Out.SteeringWheelLockDeg = Body->Def->drivetrain.steering.steeringWheelLockDeg;
    if (const USceneComponent* Root = Car.GetRootComponent())
    {
        // Without a root component the flag stays false, and DriftAngleDeg then uses the velocity
        // unrotated.
        Out.bHasRotation = true;
        Out.Rotation = Root->GetComponentQuat();
    }
    return true;
}

// ---- Readers ----

bool FVQPlayerDriveInput::IsActionDown(const UVQUserSettings* Settings, const FInputState& Keys,
                                       EVQAction Action)
{
    const FVQKeyBinding* Binding = KeyBinding(Settings, Action);
    if (!Binding)
    {
        return false;
    }
    if (Binding->Primary.IsValid() && Keys.IsKeyDown(Binding->Primary))
    {
        return true;
    }
    // An analog secondary key is left to GetKeyAnalogValue. Counted here as well, a partly pulled
    // trigger could act as a fully pressed key.
    return Binding->Secondary.IsValid() && !Binding->Secondary.IsAnalog() &&
           Keys.IsKeyDown(Binding->Secondary);
}

bool FVQPlayerDriveInput::WasActionPressed(const UVQUserSettings* Settings, const FInputState& Keys,
                                           EVQAction Action)
{
    const FVQKeyBinding* Binding = KeyBinding(Settings, Action);
    if (!Binding)
    {
        return false;
    }
    return (Binding->Primary.IsValid() && Keys.WasKeyPressed(Binding->Primary)) ||
           (Binding->Secondary.IsValid() && Keys.WasKeyPressed(Binding->Secondary));
}

float FVQPlayerDriveInput::GetKeyAnalogValue(const UVQUserSettings* Settings, const FInputState& Keys,
                                             EVQAction Action)
{
    const FVQKeyBinding* Binding = KeyBinding(Settings, Action);
    float Value = 0.f;
    if (!Binding)
    {
        return Value;
    }
    // The larger of the two analog keys wins. Starting from 0 means negative readings are ignored
    // and digital keys contribute nothing.
    for (const FKey* Key : {&Binding->Secondary, &Binding->Primary})
    {
        if (Key->IsValid() && Key->IsAnalog())
        {
            Value = std::max(Value, Keys.GetKeyValue(*Key));
        }
    }
    return Value;
}

float FVQPlayerDriveInput::GetAxisValue(const UVQUserSettings* Settings, const FVQDirectInputManager& Devices,
                                        EVQAxisAction Action, bool& bOutBound)
{
    // The flag separates a device that is absent from one resting at 0. It becomes true only once
    // a binding with a valid axis and its device have both been found.
    bOutBound = false;
    const FVQAxisBinding* Binding = Settings ? Settings->FindAxisBinding(Action) : nullptr;
    if (!Binding || Binding->Axis < 0)
    {
        return 0.f;
    }
    const FVQInputDevice* Device = DeviceOf(Devices, Binding->DeviceGuid);
    if (!Device)
    {
        return 0.f;
    }
    bOutBound = true;
    // An axis number beyond the array is held to the last axis instead of reading past the end.
    float Value = Device->Axes[std::clamp(Binding->Axis, 0, FVQInputDevice::MaxAxes - 1)];
    // Inversion has to precede shaping: a pedal maps -1..1 to 0..1, so negating first swaps its
    // released and fully pressed ends.
    if (Binding->bInvert)
    {
        Value = -Value;
    }
    if (Action == EVQAxisAction::Steering)
    {
        return ShapeSteeringAxis(Value, Binding->DeadzoneLow);
    }
    return ShapePedalAxis(Value, Binding->DeadzoneLow, Binding->DeadzoneHigh, Binding->Gamma);
}

// Names are compared without regard to case and the first match wins. The result points into the
// settings' own array, so it must not be kept across changes to the bindings.
const FVQButtonBinding* FVQPlayerDriveInput::FindButtonBinding(const UVQUserSettings* Settings,
                                                               FStringView ActionName)
{
    if (!Settings)
    {
        return nullptr;
    }
    for (const FVQButtonBinding& Binding : Settings->ButtonBindings)
    {
        if (FStringUtil::EqualsIgnoreCase(Binding.Action, ActionName))
        {
            return &Binding;
        }
    }
    return nullptr;
}

// Returns whether the button is held and reports the press edge separately. The previous state is
// stored per action name, so different actions do not disturb each other, but a second read of the
// same name in one frame shows no edge.
bool FVQPlayerDriveInput::IsButtonBindingDown(const UVQUserSettings* Settings,
                                              const FVQDirectInputManager& Devices, FStringView ActionName,
                                              bool& bOutRising)
{
    bOutRising = false;
    const FVQButtonBinding* Binding = FindButtonBinding(Settings, ActionName);
    if (!Binding || Binding->Button < 0)
    {
        return false;
    }
    const bool bDown = IsDeviceButtonHeld(Devices, *Binding);
    bool& bPrevious = ButtonStates.FindOrAdd(FString(ActionName));
    bOutRising = bDown && !bPrevious;
    bPrevious = bDown;
    return bDown;
}

// The return value says that a binding for this gear exists, while bOutPressed says that its
// button is held. ComputeShifting needs both to tell a shifter in neutral from having no shifter
// at all.
bool FVQPlayerDriveInput::ReadGearButton(const UVQUserSettings* Settings,
                                         const FVQDirectInputManager& Devices, int32 Gear, bool& bOutPressed)
{
    bOutPressed = false;
    const FString Name = fmt::format("Gear{}", Gear);
    const FVQButtonBinding* Binding = FindButtonBinding(Settings, Name);
    if (!Binding)
    {
        return false;
    }
    if (Binding->Button >= 0)
    {
        bOutPressed = IsDeviceButtonHeld(Devices, *Binding);
        ButtonStates.Add(Name, bOutPressed);
    }
    return true;
}

// ---- The arithmetic ----

float FVQPlayerDriveInput::ShapeSteeringAxis(float Value, float DeadzoneLow)
{
    // Rescales what lies beyond the dead zone, so steering starts from 0 at its edge instead of
    // jumping. With a dead zone of 0.1, an axis at 0.55 gives 0.45 / 0.9 = 0.5.
    const float Magnitude = std::fabs(Value);
    if (Magnitude < DeadzoneLow)
    {
        return 0.f;
    }
    // A dead zone of the whole travel would divide by zero.
    return Sign(Value) * (Magnitude - DeadzoneLow) / std::max(1.f - DeadzoneLow, 1e-6f);
}

float FVQPlayerDriveInput::ShapePedalAxis(float Value, float DeadzoneLow, float DeadzoneHigh, float Gamma)
{
    // Maps -1..1 to 0..1, cuts both dead zones and applies the curve. An axis at 0 with both zones
    // at 0.1 and a gamma of 2 gives (0.5 - 0.1) / 0.8 = 0.5, then 0.25. The lower bound on the
    // range keeps the divisor positive when the zones together fill the travel.
    const float Range = std::max(1.f - DeadzoneLow - DeadzoneHigh, 0.05f);
    const float Travel = std::clamp(((Value + 1.f) * 0.5f - DeadzoneLow) / Range, 0.f, 1.f);
    return std::pow(Travel, std::max(Gamma, 0.2f));
}

float FVQPlayerDriveInput::ShapeGamepadSteer(float StickX, float Deadzone)
{
    const float Magnitude = std::fabs(StickX);
    const float Rescaled =
        Magnitude >= Deadzone ? Sign(StickX) * (Magnitude - Deadzone) / std::max(1.f - Deadzone, 1e-6f) : 0.f;
    // The power is taken of the magnitude and the sign put back, since a negative base with a
    // fractional exponent is not a number.
    return Sign(Rescaled) * std::pow(std::fabs(Rescaled), GamepadCurveExponent);
}

float FVQPlayerDriveInput::Ramp(float Current, float Target, float RatePerSecond, float DeltaSeconds)
{
    const float Gap = Target - Current;
    if (Gap * Gap < RampSnapSquared)
    {
        return Target;
    }
    const float Step = RatePerSecond * DeltaSeconds;
    return Current + std::clamp(Gap, -Step, Step);
}

// The same-direction rate applies only while steering further to the side already steered to.
// Starting from centre, returning to it or crossing over uses KeySteerRate, because the signs then
// differ or the target is 0.
float FVQPlayerDriveInput::KeySteerRateFor(float Current, float Target)
{
    return Target != 0.f && Sign(Target) == Sign(Current) ? KeySteerRateSameDirection : KeySteerRate;
}

// The wheel angle at which a turn reaches the chosen lateral acceleration, from tan(angle) =
// wheelbase x acceleration / speed squared. If that product were 25, speed 5 would allow 45
// degrees and speed 10 about 14. The floor of 1 avoids dividing by zero at standstill.
float FVQPlayerDriveInput::SteerLimitAngleDeg(float Wheelbase, float Speed)
{
    return std::atan(Wheelbase * SteerLimitLateralAccel / std::max(Speed * Speed, 1.f)) * RadToDeg;
}

// Angle between the car's long axis and its direction of travel, signed by the side it slides to:
// equal forward and sideways speeds give 45 degrees. Using the magnitude of X makes straight
// reversing count as 0, not 180. Slow cars report 0, as their direction is mostly noise.
float FVQPlayerDriveInput::DriftAngleDeg(const FVQDriveCarState& Car)
{
    if (Car.Velocity.Size() <= DriftMinSpeed)
    {
        return 0.f;
    }
    FVector Local(Car.Velocity);
    if (Car.bHasRotation)
    {
        Local = Car.Rotation.UnrotateVector(Local);
    }
    return float(std::atan2(Local.Y, std::max(std::fabs(Local.X), 1.0))) * RadToDeg;
}

float FVQPlayerDriveInput::LimitSteering(float Command, const FVQDriveCarState& Car,
                                         float SpeedSensitiveSteering)
{
    const float LimitDeg = SteerLimitAngleDeg(Car.Wheelbase, Car.Velocity.Size());
    const float MaxWheelDeg = std::max(Car.MaxWheelAngleDeg, MinMaxWheelAngleDeg);
    const float Drift = DriftAngleDeg(Car);
    // Steering towards the side the car is sliding to gets extra angle, so the speed limit does
    // not prevent catching a drift. Steering the other way gets none.
    const float Allowance =
        std::fabs(Drift) > DriftThresholdDeg && Sign(Drift) == Sign(Command) && Command != 0.f
            ? std::fabs(Drift) * DriftAllowanceFactor
            : 0.f;
    const float Fraction = std::max(std::min((LimitDeg + Allowance) / MaxWheelDeg, 1.f), MinSteerFraction);
    const float Strength = std::clamp(SpeedSensitiveSteering * SpeedSensitivityScale, 0.f, 1.f);
    // Blends between the raw command and the limited one. A fraction of 0.4 at strength 0.5 turns
    // a full command into 0.7; at strength 0 the command passes unchanged.
    return ((Fraction - 1.f) * Strength + 1.f) * Command;
}

// Converts device rotation into the car's steering wheel travel, so that both turn by the same
// angle. An axis at 0.25 on a 900 degree setting is 225 degrees, which is 0.5 for a lock of 450;
// beyond the lock the result stays at full steer.
float FVQPlayerDriveInput::WheelSteer(float AxisValue, float WheelRotationDeg, float SteeringWheelLockDeg)
{
    return std::clamp(AxisValue * WheelRotationDeg / std::max(SteeringWheelLockDeg, MinSteeringWheelLockDeg),
                      -1.f, 1.f);
}

float FVQPlayerDriveInput::ForceFeedbackValue(float SteerAlignment, float Steer, float Speed, float Strength)
{
    // The centring share grows with speed, from 0.15 at rest through 0.325 at 10 to 0.5 from 20
    // upwards. It is subtracted in proportion to the steering, so it pushes back towards the
    // middle.
    const float Centring = 0.15f + 0.35f * std::clamp(0.05f * Speed, 0.f, 1.f);
    return std::clamp((ForceAligningGain * SteerAlignment - Centring * Steer) * Strength, -1.f, 1.f);
}

// ---- The update ----

bool FVQPlayerDriveInput::Compute(float DeltaSeconds, const FVQDriveSources& Sources,
                                  const FVQDriveCarState& Car, FVQDriveOutput& Out)
{
    const UVQUserSettings* Settings = Sources.Settings;
    if (!Settings || !Sources.Keys || !Sources.Devices)
    {
        return false;
    }
    const FInputState& Keys = *Sources.Keys;
    FVQDirectInputManager& Devices = *Sources.Devices;
    // Polling comes before any device lookup, so no record pointer is held while the poll may
    // replace the records, and all readings below are from this frame.
    Devices.Poll(DeltaSeconds);

    const bool bMenu = Sources.bMenuOpen;
    FVQDriveInput Input;
    Input.bAutomatic = Settings->bAutomaticGearbox;
    Input.bABS = Settings->bABS;
    Input.bTCS = Settings->bTCS;
    Input.bEngineOn = true;

    bool bWheelBound = false;
    Input.Steer = ComputeSteer(DeltaSeconds, *Settings, Keys, Devices, Car, bMenu, bWheelBound);
    ComputePedals(DeltaSeconds, *Settings, Keys, Devices, bMenu, Input);
    ComputeShifting(*Settings, Keys, Devices, bMenu, Input);

    // Overrides only after the regular computation, so ramps and button edges advance as usual.
    // Gear, clutch and handbrake keep their computed values.
    if (Sources.bNetTestDrive)
    {
        Input.Throttle = NetTestThrottle;
        Input.Brake = 0.f;
        Input.Steer = 0.f;
    }
    // Steering is missing here because ComputeSteer already returns a finite, clamped value.
    Input.Throttle = Finite(Input.Throttle);
    Input.Brake = Finite(Input.Brake);
    Input.Handbrake = Finite(Input.Handbrake);
    Input.Clutch = Finite(Input.Clutch);

    Out = FVQDriveOutput();
    Out.Input = Input;
    // Force needs a steering axis whose device was actually found, not merely a binding in the
    // settings.
    if (bWheelBound && Settings->bForceFeedback)
    {
        const FVQAxisBinding* SteerBinding = Settings->FindAxisBinding(EVQAxisAction::Steering);
        // An explicitly chosen force device has priority; otherwise the force goes to the device
        // that steers.
        Out.ForceDevice = !Settings->ForceFeedbackDevice.empty()
                              ? Settings->ForceFeedbackDevice
                              : (SteerBinding ? SteerBinding->DeviceGuid : FString());
        Out.Force = ForceFeedbackValue(Car.SteerAlignment, Input.Steer, Car.Velocity.Size(),
                                       Settings->ForceFeedbackStrength);
        Out.bForceSent = true;
        Devices.SetForce(Out.ForceDevice, Out.Force);
    }
    return true;
}

float FVQPlayerDriveInput::ComputeSteer(float DeltaSeconds, const UVQUserSettings& Settings,
                                        const FInputState& Keys, const FVQDirectInputManager& Devices,
                                        const FVQDriveCarState& Car, bool bMenu, bool& bOutWheelBound)
{
    // Keyboard steering ramp.
    const float SteerTarget = bMenu ? 0.f
                                    : (IsActionDown(&Settings, Keys, EVQAction::SteerRight) ? 1.f : 0.f) -
                                          (IsActionDown(&Settings, Keys, EVQAction::SteerLeft) ? 1.f : 0.f);
    // Left and right held together cancel to 0, and an open menu lets the ramp run back to centre.
    // Finite matters for the stored value: a single bad number would otherwise carry over into
    // every later frame.
    KeySteer =
        Finite(Ramp(KeySteer, SteerTarget,
                    KeySteerRateFor(KeySteer, SteerTarget) * Settings.KeyboardSteerSpeed, DeltaSeconds));

    // Gamepad, then the speed limit on whichever of the two steers.
    const float Pad = ShapeGamepadSteer(Keys.GetKeyValue(EKeys::Gamepad_LeftX), Settings.GamepadDeadzone);
    // The stick replaces the keys rather than adding to them as soon as it leaves its dead zone.
    const float Command = std::fabs(Pad) > 0.f ? Pad : KeySteer;
    float Steer = LimitSteering(Command, Car, Settings.SpeedSensitiveSteering);

    // A wheel, once moved, drives the road wheels directly.
    bOutWheelBound = false;
    const float WheelAxis = GetAxisValue(&Settings, Devices, EVQAxisAction::Steering, bOutWheelBound);
    if (bOutWheelBound)
    {
        const float Wheel = WheelSteer(WheelAxis, Settings.WheelRotationDeg, Car.SteeringWheelLockDeg);
        // A wheel at rest does not block keys or stick: it takes over past the WheelTakeOver
        // threshold, or when neither of the others is steering. Its value replaces the limited
        // one, so the speed limit does not apply to it.
        if (std::fabs(Wheel) > WheelTakeOver || (KeySteer == 0.f && Pad == 0.f))
        {
            Steer = Wheel;
        }
    }
    // Finite has to come first, because clamping passes a value that is not a number straight
    // through.
    return std::clamp(Finite(Steer), -1.f, 1.f);
}

void FVQPlayerDriveInput::ComputePedals(float DeltaSeconds, const UVQUserSettings& Settings,
                                        const FInputState& Keys, const FVQDirectInputManager& Devices,
                                        bool bMenu, FVQDriveInput& Input)
{
    // Keyboard pedal ramps.
    const float ThrottleTarget = !bMenu && IsActionDown(&Settings, Keys, EVQAction::Throttle) ? 1.f : 0.f;
    const float BrakeTarget = !bMenu && IsActionDown(&Settings, Keys, EVQAction::Brake) ? 1.f : 0.f;
    // Pressing and releasing have separate rates, chosen by whether the target lies above the
    // current value.
    KeyThrottle =
        Finite(Ramp(KeyThrottle, ThrottleTarget,
                    ThrottleTarget > KeyThrottle ? KeyThrottleRise : KeyThrottleFall, DeltaSeconds));
    KeyBrake = Finite(
        Ramp(KeyBrake, BrakeTarget, BrakeTarget > KeyBrake ? KeyBrakeRise : KeyBrakeFall, DeltaSeconds));

    // The pedals can ignore the bound flag: an absent axis returns 0, which never beats another
    // source in the maximum.
    bool bUnused = false;
    const float ThrottleAxis = GetAxisValue(&Settings, Devices, EVQAxisAction::Throttle, bUnused);
    const float BrakeAxis = GetAxisValue(&Settings, Devices, EVQAxisAction::Brake, bUnused);
    const float ClutchAxis = GetAxisValue(&Settings, Devices, EVQAxisAction::Clutch, bUnused);
    const float HandbrakeAxis = GetAxisValue(&Settings, Devices, EVQAxisAction::Handbrake, bUnused);

    // With a menu open throttle and brake are not written at all, while the ramps above keep
    // falling, so driving does not resume with an old pedal value.
    if (!bMenu)
    {
        // The strongest source wins; they are not added, so two half-pressed pedals remain a half.
        Input.Throttle =
            std::max({GetKeyAnalogValue(&Settings, Keys, EVQAction::Throttle), KeyThrottle, ThrottleAxis});
        Input.Brake = std::max({KeyBrake, GetKeyAnalogValue(&Settings, Keys, EVQAction::Brake), BrakeAxis});
    }
    bool bHandbrakeRising = false;
    const bool bHandbrakeButton = IsButtonBindingDown(&Settings, Devices, "Handbrake", bHandbrakeRising);
    Input.Handbrake = std::max({IsActionDown(&Settings, Keys, EVQAction::Handbrake) ? 1.f : 0.f,
                                HandbrakeAxis, bHandbrakeButton ? 1.f : 0.f});
    Input.Clutch = std::max(IsActionDown(&Settings, Keys, EVQAction::Clutch) ? 1.f : 0.f, ClutchAxis);
}

void FVQPlayerDriveInput::ComputeShifting(const UVQUserSettings& Settings, const FInputState& Keys,
                                          const FVQDirectInputManager& Devices, bool bMenu,
                                          FVQDriveInput& Input)
{
    // Sequential shifting; the buttons are read every frame so their edges stay current.
    bool bUpRose = false;
    bool bDownRose = false;
    IsButtonBindingDown(&Settings, Devices, "ShiftUp", bUpRose);
    IsButtonBindingDown(&Settings, Devices, "ShiftDown", bDownRose);
    if (!bMenu)
    {
        // If both directions arrive in one frame, the downshift wins because it is written last.
        if (WasActionPressed(&Settings, Keys, EVQAction::ShiftUp) || bUpRose)
        {
            Input.ShiftRequest = 1;
        }
        if (WasActionPressed(&Settings, Keys, EVQAction::ShiftDown) || bDownRose)
        {
            Input.ShiftRequest = -1;
        }
    }

    // H-shifter: the highest engaged gate wins, reverse over all.
    bool bAnyGate = false;
    for (int32 Gear = 1; Gear <= NumShifterGates; ++Gear)
    {
        bool bPressed = false;
        // The call stands to the left of the or on purpose. The other way round, the first bound
        // gear would short-circuit the rest, and higher gates would never be read.
        bAnyGate = ReadGearButton(&Settings, Devices, Gear, bPressed) || bAnyGate;
        if (bPressed)
        {
            Input.GearRequest = Gear;
        }
    }
    bool bReverseRising = false;
    if (IsButtonBindingDown(&Settings, Devices, "GearR", bReverseRising))
    {
        Input.GearRequest = -1;
    }
    // A shifter with bound gates but none engaged means neutral, so 0 is requested. In automatic
    // mode an idle shifter makes no request, which leaves the gearbox in charge.
    if (bAnyGate && Input.GearRequest == FVQDriveInput::NoGearRequest && !Input.bAutomatic)
    {
        Input.GearRequest = 0;
    }
    // Engaging a gate switches to manual for this frame's input only. The setting is untouched,
    // and Compute starts from it again on the next call.
    if (Input.GearRequest != FVQDriveInput::NoGearRequest)
    {
        Input.bAutomatic = false;
    }
}

bool FVQPlayerDriveInput::Update(float DeltaSeconds, AVQVehicle* Car, bool bMenuOpen,
                                 bool bTestDriveInputEnabled)
{
    const FString& CommandLine = FCommandLine::Get();
    FString TestList;
    // Only the presence of the option matters here; its list is not used. During such a run the
    // player's devices must not overwrite the car's input unless the caller has enabled it.
    if (FParse::Value(CommandLine, "VQTest=", TestList) && !bTestDriveInputEnabled)
    {
        return false;
    }
    FVQDriveSources Sources;
    Sources.Settings = UVQUserSettings::Get();
    Sources.Keys = &FInputState::Get();
    Sources.Devices = &FVQDirectInputManager::Get();
    Sources.bMenuOpen = bMenuOpen;
    Sources.bNetTestDrive = FParse::Param(CommandLine, "VQNetTestDrive");
    FVQDriveCarState CarState;
    // Without a car whose body is built nothing is computed, so devices are not polled and the
    // ramps stand still until one exists.
    if (!Sources.Settings || !Car || !FVQDriveCarState::FromVehicle(*Car, CarState))
    {
        return false;
    }
    FVQDriveOutput Output;
    if (!Compute(DeltaSeconds, Sources, CarState, Output))
    {
        return false;
    }
    Car->SetDriveInput(Output.Input);
    return true;
}
