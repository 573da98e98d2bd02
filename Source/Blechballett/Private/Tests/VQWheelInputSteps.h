#pragma once

// The steps of the simulated wheel-input test and their checks, apart from any world so the
// expectations can be checked on their own.

#include "CoreMinimal.h"

struct FVQDriveInput;

struct FVQWheelInputStep
{
    const char* Label;
    // Raw device axes -1..1: X steering, Y throttle (inverted), Z brake, RZ clutch.
    float X;
    float Y;
    float Z;
    float RZ;
    // The one pressed button, -1 for none.
    int32 Button;
};

struct FVQWheelInputSteps
{
    static constexpr int32 Count = 12;
    // Both dead zones of every test axis binding.
    static constexpr float DeadZone = 0.02f;
    static constexpr float ForceFeedbackStrength = 0.7f;

    static const FVQWheelInputStep& Get(int32 Index);
    // The wheel rotation setting in force during the step, degrees.
    static float WheelRotationFor(int32 Index);
    // The steering the car should get in the step, for a steering-wheel lock (already at least 90).
    static float ExpectedSteer(int32 Index, float SteeringWheelLockDeg);
    // Whether what arrived at the car passes the step's check.
    static bool Check(int32 Index, const FVQDriveInput& Input, int32 Gear, int32 TargetGear, int32 GearAtStep,
                      float Force, float SteeringWheelLockDeg);
};
