#pragma once

// Pushing a wheel's knuckle as a rigid body: the tyre, the hub forces and the brake's reaction, the
// last inside the driveline's own encoding.

#include "Physics/VQKnuckleMass.h"
#include "Physics/VQWheelLanes.h"

#include <vector>

namespace VQKnuckleForce
{
// The four nodes' shares of the net force Force and the angular acceleration Alpha of the knuckle's
// rigid body, side by side, node I on lane I, each with the one-node operations
// (Alpha ^ Offset) * Mass + Force * (Mass / TotalMass); the additions into the forces stay node after
// node, so a node the knuckle named twice takes its two shares in the same order.
[[gnu::always_inline]] inline void ApplyShares(const FVQKnuckleMass& K, std::vector<FVector3f>& Forces,
                                               const FVector3f& Force, const FVector3f& Alpha)
{
    using namespace VQWheelLanes;
    const FLanes Masses = {_mm_loadu_ps(K.Masses.data())};
    const FVectorLanes Offsets = LanesOf(K.Offsets[0], K.Offsets[1], K.Offsets[2], K.Offsets[3]);
    const FVectorLanes Shares =
        (SplatVector(Alpha) ^ Offsets) * Masses + SplatVector(Force) * (Masses / Splat(K.TotalMass));
    __m128 ShareOf[4];
    Transpose(Shares, ShareOf);
    for (int32 I = 0; I < 4; ++I)
    {
        AddVector(&Forces[K.Nodes[I]], ShareOf[I]);
    }
}

// Gives the four nodes exactly the net force F and the moment (P - g) x F + Moment about their
// mass centre g.
[[gnu::always_inline]] inline void ApplyToKnuckle(const FVQKnuckleMass& K, std::vector<FVector3f>& Forces,
                                                  const FVector3f& Force, const FVector3f& Point,
                                                  const FVector3f& Moment)
{
    const FVector3f Torque = ((Point - K.Centre) ^ Force) + Moment;
    FVector3f Alpha(0.f);
    if (K.bInvertible && Torque.GetAbsMax() > 1.e-4f)
    {
        Alpha = K.InverseInertia * Torque;
    }
    ApplyShares(K, Forces, Force, Alpha);
}
} // namespace VQKnuckleForce
