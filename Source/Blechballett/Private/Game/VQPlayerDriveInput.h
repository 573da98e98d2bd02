#pragma once

// The player's driving input: once per frame the keyboard, gamepad and wheel devices become one
// FVQDriveInput for the car, and a force-feedback value goes back to the wheel. Keyboard input is
// smoothed by ramps, gamepad steering shaped by a dead zone and a power curve, keyboard and gamepad
// steering are limited by speed, and a wheel axis, once moved, overrides both.
//
// The in-game player controller owns one FVQPlayerDriveInput and calls Update first in its player
// tick. Everything the update reads is handed in (FVQDriveSources, FVQDriveCarState), so the
// arithmetic is tested on its own; Update gathers the live sources and sends the result.

#include "CoreMinimal.h"
#include "Physics/VQSoftBody.h"
#include "VQUserSettings.h"

class AVQVehicle;
class FInputState;
class FVQDirectInputManager;
struct FVQVehicleDef;

// What one frame reads besides the car.
struct FVQDriveSources
{
    // Null: no input is sent and no force is set.
    const UVQUserSettings* Settings = nullptr;
    const FInputState* Keys = nullptr;
    FVQDirectInputManager* Devices = nullptr;
    // The pause menu or the chat box is open.
    bool bMenuOpen = false;
    // "VQNetTestDrive": a fixed throttle and straight steering.
    bool bNetTestDrive = false;
};

// What the update reads of the car.
struct FVQDriveCarState
{
    static constexpr float DefaultWheelbase = 2.6f;
    static constexpr float MinWheelbase = 1.5f;

    // Soft-body velocity, m/s, world axes.
    FVector3f Velocity = FVector3f(0.f);
    // The steered wheels' lateral tyre force of the last frame, -1..1.
    float SteerAlignment = 0.f;
    float Wheelbase = DefaultWheelbase;
    float MaxWheelAngleDeg = 34.f;
    float SteeringWheelLockDeg = 900.f;
    // The car actor's world rotation; the velocity is taken as it is without a root component.
    bool bHasRotation = false;
    FQuat Rotation = FQuat::Identity;

    // Front-to-rear distance of the first and third wheel of the definition; 2.6 m with fewer than
    // four wheels, never below 1.5 m.
    static float WheelbaseOf(const FVQVehicleDef& Def);
    // False when the car has no built soft body.
    static bool FromVehicle(const AVQVehicle& Car, FVQDriveCarState& Out);
};

// One frame's result.
struct FVQDriveOutput
{
    FVQDriveInput Input;
    // A force was sent to ForceDevice this frame.
    bool bForceSent = false;
    FString ForceDevice;
    float Force = 0.f;
};

class FVQPlayerDriveInput
{
public:
    // Keyboard steering ramp, per second (times KeyboardSteerSpeed): towards centre, reversing or
    // from centre, and further in the direction already held.
    static constexpr float KeySteerRate = 2.52f;
    static constexpr float KeySteerRateSameDirection = 1.4f;
    static constexpr float KeyThrottleRise = 4.f;
    static constexpr float KeyThrottleFall = 8.f;
    static constexpr float KeyBrakeRise = 5.f;
    static constexpr float KeyBrakeFall = 10.f;
    static constexpr float RampSnapSquared = 1e-8f;
    static constexpr float GamepadCurveExponent = 1.6f;
    static constexpr float SteerLimitLateralAccel = 10.791f;
    static constexpr float MinMaxWheelAngleDeg = 10.f;
    static constexpr float DriftThresholdDeg = 3.f;
    static constexpr float DriftAllowanceFactor = 1.2f;
    static constexpr float DriftMinSpeed = 3.f;
    static constexpr float MinSteerFraction = 0.1f;
    static constexpr float SpeedSensitivityScale = 1.818182f;
    static constexpr float WheelTakeOver = 0.01f;
    static constexpr float MinSteeringWheelLockDeg = 90.f;
    static constexpr float ForceAligningGain = -0.9f;
    static constexpr float NetTestThrottle = 0.3f;

    // Ramps and edge memory live as long as the controller (one level).
    float KeySteer = 0.f;
    float KeyThrottle = 0.f;
    float KeyBrake = 0.f;
    // Last known state of each device button binding that was read, by action name.
    TOrderedMap<FString, bool, FCaseInsensitiveKeyFuncs> ButtonStates;

    // ---- The controller's entry point ----

    // The frame's update with the live sources: the settings object, the process's key states and
    // device manager, the command line. Nothing happens in test mode ("VQTest=") unless
    // bTestDriveInputEnabled, or without settings, a car or its soft body. Hands the input to the
    // car (AVQVehicle::SetDriveInput) and sets the wheel's force. False when nothing was sent.
    bool Update(float DeltaSeconds, AVQVehicle* Car, bool bMenuOpen, bool bTestDriveInputEnabled = false);

    // The update on given sources: polls the devices, then fills Out. False (and Out untouched)
    // without settings. Sends the force through Sources.Devices but does not touch the car.
    bool Compute(float DeltaSeconds, const FVQDriveSources& Sources, const FVQDriveCarState& Car,
                 FVQDriveOutput& Out);

    // ---- Readers ----

    // The Primary key held, or else a digital Secondary key held.
    static bool IsActionDown(const UVQUserSettings* Settings, const FInputState& Keys, EVQAction Action);
    // The Primary or the Secondary key went down this frame.
    static bool WasActionPressed(const UVQUserSettings* Settings, const FInputState& Keys, EVQAction Action);
    // The largest of 0 and the values of the action's analog keys (gamepad triggers).
    static float GetKeyAnalogValue(const UVQUserSettings* Settings, const FInputState& Keys,
                                   EVQAction Action);
    // The device axis bound to the action, shaped; bOutBound when a binding with an axis exists and
    // its device is present. The device is looked up now: no record is kept across a poll.
    static float GetAxisValue(const UVQUserSettings* Settings, const FVQDirectInputManager& Devices,
                              EVQAxisAction Action, bool& bOutBound);
    static const FVQButtonBinding* FindButtonBinding(const UVQUserSettings* Settings, FStringView ActionName);
    // Whether the device button bound to the action is down; bOutRising when it went down since it
    // was last read.
    bool IsButtonBindingDown(const UVQUserSettings* Settings, const FVQDirectInputManager& Devices,
                             FStringView ActionName, bool& bOutRising);

    // ---- The arithmetic ----

    // A centred axis with a dead zone of DeadzoneLow, rescaled to the rest of the travel.
    static float ShapeSteeringAxis(float Value, float DeadzoneLow);
    // A pedal axis (-1 released .. 1 pressed) to 0..1 through its dead zones and gamma.
    static float ShapePedalAxis(float Value, float DeadzoneLow, float DeadzoneHigh, float Gamma);
    // Gamepad stick X through the dead zone and the power curve.
    static float ShapeGamepadSteer(float StickX, float Deadzone);
    // Moves Current towards Target by at most RatePerSecond x DeltaSeconds; jumps to it when close.
    static float Ramp(float Current, float Target, float RatePerSecond, float DeltaSeconds);
    // The keyboard steering ramp's rate for the next step.
    static float KeySteerRateFor(float Current, float Target);
    // Road-wheel angle that keeps the lateral acceleration at the limit, degrees.
    static float SteerLimitAngleDeg(float Wheelbase, float Speed);
    // Slip angle of the car's velocity in its own frame, degrees (0 up to 3 m/s).
    static float DriftAngleDeg(const FVQDriveCarState& Car);
    // Keyboard or gamepad steering Command limited by speed, with room to counter-steer a slide.
    static float LimitSteering(float Command, const FVQDriveCarState& Car, float SpeedSensitiveSteering);
    // The wheel's road-wheel fraction from its shaped axis value.
    static float WheelSteer(float AxisValue, float WheelRotationDeg, float SteeringWheelLockDeg);
    static float ForceFeedbackValue(float SteerAlignment, float Steer, float Speed, float Strength);

private:
    // The forward gates of the H-shifter.
    static constexpr int32 NumShifterGates = 6;

    // Compute's steps. The steering from keys, pad and wheel (bOutWheelBound: a wheel axis is bound);
    // the pedals; the sequential and H-shifter requests.
    float ComputeSteer(float DeltaSeconds, const UVQUserSettings& Settings, const FInputState& Keys,
                       const FVQDirectInputManager& Devices, const FVQDriveCarState& Car, bool bMenu,
                       bool& bOutWheelBound);
    void ComputePedals(float DeltaSeconds, const UVQUserSettings& Settings, const FInputState& Keys,
                       const FVQDirectInputManager& Devices, bool bMenu, FVQDriveInput& Input);
    void ComputeShifting(const UVQUserSettings& Settings, const FInputState& Keys,
                         const FVQDirectInputManager& Devices, bool bMenu, FVQDriveInput& Input);
    // Reads one H-shifter gate; true when its binding exists.
    bool ReadGearButton(const UVQUserSettings* Settings, const FVQDirectInputManager& Devices, int32 Gear,
                        bool& bOutPressed);
};
