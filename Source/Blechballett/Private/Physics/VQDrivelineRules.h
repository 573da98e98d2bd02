#pragma once

// The rules of the driveline a driver feels, as pure functions of one sub-step: the throttle cuts of
// the rev limiter and the gear change, the idle governor, traction control, the automatic clutch,
// the anti-lock controller and the brake's reaction on the knuckle. The sub-step's driveline stage
// (FVQSoftBody::UpdateDriveline) strings them together; each is tested alone.

#include "CoreTypes.h"
#include "Math/MathUtility.h"

namespace VQDriveline
{
inline constexpr float RadPerSecToRpm = 9.549296f;
inline constexpr float RpmToRadPerSec = UE_PI / 30.f;

// While a gear changes the engine gets this share of the throttle.
inline constexpr float ShiftThrottleShare = 0.15f;

// The idle governor holds the engine at 105 % of its idle speed, opening the throttle by 1 / 15 of
// idle speed's error per (idle speed / 100) and by at most 0.35.
inline constexpr float IdleTargetShare = 1.05f;
inline constexpr float IdleGovernorGain = 100.f / 15.f;
inline constexpr float IdleGovernorMaxThrottle = 0.35f;

// Traction control steers the largest slip ratio of the driven wheels toward 0.13, scaling the
// throttle by a factor between 0.15 and 1 that moves by 30 per second per unit of slip error.
inline constexpr float TractionTargetSlip = 0.13f;
inline constexpr float TractionGain = 30.f;
inline constexpr float TractionMinFactor = 0.15f;

// The automatic clutch: coasting below 3 % throttle it stays closed down to 1.7 x idle speed of
// the wheels; under throttle it locks once the wheels turn the engine within 120 rpm and above
// 1.15 x idle; otherwise it slips, from 0.35 at the launch speed (idle + 250 rpm + 1300 rpm x
// throttle^2) up by 1 per 350 rpm.
inline constexpr float CoastThrottle = 0.03f;
inline constexpr float CoastEngagedIdleShare = 1.7f;
inline constexpr float LockMarginRpm = 120.f;
inline constexpr float LockIdleShare = 1.15f;
inline constexpr float LaunchThrottleRpm = 1300.f;
inline constexpr float LaunchOffsetRpm = 250.f;
inline constexpr float LaunchRangeRpm = 350.f;
inline constexpr float LaunchStartEngagement = 0.35f;

// The engine runs between 55 % of idle speed (while on) and 105 % of the limiter speed.
inline constexpr float MinEngineIdleShare = 0.55f;
inline constexpr float MaxEngineLimiterShare = 1.05f;
// Engine braking grows by brakingTorquePerKRpm for every 1000 rpm.
inline constexpr float PerKRpm = 0.001f;

// Anti-lock works while the brake pedal is past 5 %, the handbrake below 5 % (a driver pulling it
// wants the wheels locked), the tyre touches and its rim moves at 1.5 m/s or more; it steers the
// slip ratio toward -0.11 with a factor between 0.6 and 1.15 that moves by 25 per second per unit of
// slip error.
inline constexpr float AntiLockMinPedal = 0.05f;
inline constexpr float AntiLockMaxHandbrake = 0.05f;
inline constexpr float AntiLockMinRimSpeed = 1.5f;
inline constexpr float AntiLockTargetSlip = -0.11f;
inline constexpr float AntiLockGain = 25.f;
inline constexpr float AntiLockMinFactor = 0.6f;
inline constexpr float AntiLockMaxFactor = 1.15f;

// A brake reaction below this is not worth the knuckle's arithmetic, N m.
inline constexpr float MinBrakeReaction = 1.f;

// The throttle after the ignition, the rev limiter (no throttle above the limiter speed) and the
// gear change's cut.
inline float CutThrottle(float Pedal, bool bEngineOn, float EngineRpm, float LimiterRpm, bool bShifting)
{
    const float Throttle = !bEngineOn || EngineRpm > LimiterRpm ? 0.f : Pedal;
    return bShifting ? Throttle * ShiftThrottleShare : Throttle;
}

// The throttle the idle governor asks for at this engine speed (rad/s).
inline float IdleGovernorThrottle(float EngineSpeed, float IdleRpm)
{
    const float Target = IdleRpm * IdleTargetShare * RpmToRadPerSec;
    if (!(EngineSpeed < Target))
    {
        return 0.f;
    }
    const float Governor =
        (Target - EngineSpeed) * RadPerSecToRpm * IdleGovernorGain / FMath::Max(IdleRpm, 1.f);
    return FMath::Clamp(Governor, 0.f, IdleGovernorMaxThrottle);
}

// The traction-control factor after one sub-step of length H at the largest driven slip ratio.
inline float StepTractionControl(float Factor, float MaxSlip, float H)
{
    return FMath::Clamp(Factor + (TractionTargetSlip - MaxSlip) * TractionGain * H, TractionMinFactor, 1.f);
}

// The automatic clutch's engagement, from the engine speed the driven wheels imply (rpm).
inline float AutomaticClutchEngagement(float WheelRpm, float EngineRpm, float ThrottlePedal, float IdleRpm)
{
    if (ThrottlePedal <= CoastThrottle)
    {
        // Coasting keeps the clutch closed for engine braking until near idle speed.
        return WheelRpm > CoastEngagedIdleShare * IdleRpm ? 1.f : 0.f;
    }
    if (WheelRpm > EngineRpm - LockMarginRpm && WheelRpm > LockIdleShare * IdleRpm)
    {
        return 1.f;
    }
    const float LaunchRpm = LaunchThrottleRpm * ThrottlePedal * ThrottlePedal + IdleRpm + LaunchOffsetRpm;
    return FMath::Clamp((EngineRpm - LaunchRpm) / LaunchRangeRpm + LaunchStartEngagement, 0.f, 1.f);
}

// Whether the anti-lock controller works on a wheel this sub-step.
inline bool IsAntiLockEngaged(float BrakePedal, float Handbrake, bool bContact, float RimSpeed)
{
    return BrakePedal > AntiLockMinPedal && Handbrake < AntiLockMaxHandbrake && bContact &&
           FMath::Abs(RimSpeed) > AntiLockMinRimSpeed;
}

// The anti-lock factor after one sub-step of length H at the wheel's slip ratio.
inline float StepAntiLock(float Factor, float SlipRatio, float H)
{
    return FMath::Clamp(Factor + (SlipRatio - AntiLockTargetSlip) * AntiLockGain * H, AntiLockMinFactor,
                        AntiLockMaxFactor);
}

// The torque the brake puts into the knuckle about the axle when it changed the wheel's spin from
// Free to Braked in a sub-step of length H: the brake's share of the spin it took, the rolling
// resistance's share going to the ground instead.
inline float BrakeReaction(float Free, float Braked, float Inertia, float H, float BrakeTorque,
                           float RollingTorque)
{
    const float BrakeShare = BrakeTorque > 0.f ? BrakeTorque / (BrakeTorque + RollingTorque) : 0.f;
    return (Free - Braked) * Inertia / H * BrakeShare;
}
} // namespace VQDriveline
