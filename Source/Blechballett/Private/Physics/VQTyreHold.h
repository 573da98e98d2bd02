#pragma once

// The tyre's low-speed hold: near standstill the relaxed slips leak, so a damping force on the
// contact's sliding stops the creep of a parked or slowly rolling car. It fades out by 2.5 m/s of
// rolling speed, is no stiffer than four times what stops the knuckle within a sub-step nor than
// 25 / g per newton of load (per m/s of sliding), is taken implicitly over the sub-step (so it never
// reverses the slide), and never takes the forces past the tyre's friction limit.

#include "CoreTypes.h"
#include "Math/MathUtility.h"
#include "Physics/VQWheelLanes.h"

namespace VQTyreHold
{
// The hold's share left per m/s of rolling speed: gone at 2.5 m/s.
inline constexpr float FadePerSpeed = 0.4f;
// At most this many times the damping that stops the knuckle's effective mass within one sub-step.
inline constexpr float StopsPerSubstep = 4.f;
// At most this damping per newton of load, N s/m per N (25 / 9.81).
inline constexpr float MaxDampingPerLoad = 2.54842f;
// The longitudinal hold acts on the slip at half the lateral one's rate.
inline constexpr float LongitudinalShare = 0.5f;
// Shortest sub-step the stiffness limit divides by, s.
inline constexpr float MinSubstep = 1.e-5f;
// Least knuckle mass the implicit damping divides by, kg.
inline constexpr float MinHoldMass = 1.e-3f;

// Adds the hold to the tyre's longitudinal and lateral forces Fx, Fy (N) for a contact rolling at
// RollSpeed, sliding sideways at LateralSpeed and slipping along at SlipSpeed (m/s), with the
// knuckle's effective mass (kg), the radial load (N) and the friction limit FMax (N).
inline void ApplyHold(float& Fx, float& Fy, float RollSpeed, float LateralSpeed, float SlipSpeed,
                      float EffectiveMass, float Load, float FMax, float H)
{
    const float Weight = FMath::Clamp(1.f - FadePerSpeed * RollSpeed, 0.f, 1.f);
    if (!(Weight > 0.f))
    {
        return;
    }
    const float Step = FMath::Max(H, MinSubstep);
    const float Full = FMath::Min(StopsPerSubstep * EffectiveMass / Step, MaxDampingPerLoad * Load);
    // The full hold is taken implicitly, as the damping of the slide at the sub-step's end, and then
    // faded: a damper that changes the knuckle's slide by more than the slide itself within one
    // sub-step reverses it, and a heavily loaded wheel on a light knuckle then rocked to and fro for
    // ever at a standstill.
    const float Damping = Weight * Full / (1.f + Full * Step / FMath::Max(EffectiveMass, MinHoldMass));
    Fy = FMath::Clamp(Fy - Damping * LateralSpeed, -FMax, FMax);
    Fx = FMath::Clamp(Fx + LongitudinalShare * Damping * SlipSpeed, -FMax, FMax);
}

// ApplyHold for four contacts side by side, contact L on lane L, on the lanes whose bit is set in
// Lanes; the others keep their forces. Every lane makes ApplyHold's operations in the same order, so
// its forces have the bits ApplyHold gives that contact. (The limits take FMax >= 0, as the tyre's
// are.)
inline void ApplyHoldOnLanes(VQWheelLanes::FLanes& Fx, VQWheelLanes::FLanes& Fy,
                             VQWheelLanes::FLanes RollSpeed, VQWheelLanes::FLanes LateralSpeed,
                             VQWheelLanes::FLanes SlipSpeed, VQWheelLanes::FLanes EffectiveMass,
                             VQWheelLanes::FLanes Load, VQWheelLanes::FLanes FMax, float H, int32 Lanes)
{
    using namespace VQWheelLanes;
    const FLanes Weight = Clamp(Splat(1.f) - Splat(FadePerSpeed) * RollSpeed, Splat(0.f), Splat(1.f));
    const FLaneMask Take = VQRotationExtraction::FLanes::FromBits(Lanes) && Weight > Splat(0.f);
    if (MoveMask(Take) == 0)
    {
        return;
    }
    const FLanes Step = Splat(FMath::Max(H, MinSubstep));
    const FLanes Full = Min(Splat(StopsPerSubstep) * EffectiveMass / Step, Splat(MaxDampingPerLoad) * Load);
    const FLanes Damping =
        Weight * Full / (Splat(1.f) + Full * Step / Max(EffectiveMass, Splat(MinHoldMass)));
    const FLanes Limit = Negate(FMax);
    Fy = VQRotationExtraction::Select(Take, Clamp(Fy - Damping * LateralSpeed, Limit, FMax), Fy);
    Fx = VQRotationExtraction::Select(
        Take, Clamp(Fx + Splat(LongitudinalShare) * Damping * SlipSpeed, Limit, FMax), Fx);
}
} // namespace VQTyreHold
