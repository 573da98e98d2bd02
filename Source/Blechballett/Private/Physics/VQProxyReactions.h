#pragma once

// What the cars' node contacts do to the proxies of engine-simulated bodies: a change of the proxy's
// linear velocity, an angular impulse about its position, and the mark that a car touched it.
//
// A car stepped on its own writes these straight into the collision world's proxies. Cars stepped
// in parallel must not write shared records from their tasks, so each task gathers its reactions in
// a buffer of its own, and the buffers are applied on the game thread after the parallel phase, in a
// fixed order, which keeps the result independent of how the tasks were scheduled.

#include "CoreTypes.h"
#include "Math/Vector.h"
#include "Physics/VQWorldCollision.h"

#include <vector>

struct FVQProxyReaction
{
    // Index into FVQWorldCollision::DynamicBodies.
    int32 BodyIndex = -1;
    // Added to the proxy's LinearVelocity, m/s.
    FVector3f LinearVelocityDelta = FVector3f(0.f);
    // Added to the proxy's AngularImpulse, kg m^2/s.
    FVector3f AngularImpulse = FVector3f(0.f);
};

// Applies one reaction to the world's proxy; an index the world does not hold is ignored. The one
// place the reaction arithmetic lives, so that direct and buffered application agree exactly.
inline void ApplyProxyReaction(FVQWorldCollision& World, int32 BodyIndex,
                               const FVector3f& LinearVelocityDelta, const FVector3f& AngularImpulse)
{
    if (BodyIndex < 0 || BodyIndex >= static_cast<int32>(World.DynamicBodies.size()))
    {
        return;
    }
    FVQDynamicBody& Body = World.DynamicBodies[static_cast<size_t>(BodyIndex)];
    Body.LinearVelocity += LinearVelocityDelta;
    Body.AngularImpulse += AngularImpulse;
    Body.bTouched = true;
}

// The reactions one task gathered, in the order they arose. Storage is reserved up front and kept by
// Reset, so a buffer reused every sub-step allocates only while it grows to its working size.
struct FVQProxyReactionBuffer
{
    std::vector<FVQProxyReaction> Reactions;

    // Capacity for Count reactions (a car's contact capacity is a safe choice).
    void Reserve(int32 Count)
    {
        if (Count > 0)
        {
            Reactions.reserve(static_cast<size_t>(Count));
        }
    }

    // Forgets the gathered reactions and keeps the storage.
    void Reset() { Reactions.clear(); }

    void Add(int32 BodyIndex, const FVector3f& LinearVelocityDelta, const FVector3f& AngularImpulse)
    {
        Reactions.push_back({BodyIndex, LinearVelocityDelta, AngularImpulse});
    }

    int32 Num() const { return static_cast<int32>(Reactions.size()); }
    bool IsEmpty() const { return Reactions.empty(); }

    // Applies every reaction in insertion order (game thread, outside the parallel phase).
    void ApplyTo(FVQWorldCollision& World) const
    {
        for (const FVQProxyReaction& Reaction : Reactions)
        {
            ApplyProxyReaction(World, Reaction.BodyIndex, Reaction.LinearVelocityDelta,
                               Reaction.AngularImpulse);
        }
    }
};
