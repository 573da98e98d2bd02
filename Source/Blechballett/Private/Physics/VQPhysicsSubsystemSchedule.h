#pragma once

// The arithmetic of the physics frame step that does not touch a soft body: how many sub-steps a
// frame runs, which cars are near each other, how touching cars group into islands, and how a
// batched car spends its sub-steps. Kept apart from the subsystem so it can be checked on its own.

#include "CoreTypes.h"
#include "Math/Box.h"
#include "Math/Vector.h"
#include "Physics/VQWorldCollisionInlineArray.h"

#include <span>

struct FVQPairCache;

// The sub-steps of one frame.
struct FVQSubstepPlan
{
    // The rate used (the setting clamped) and the sub-step length 1 / rate, s.
    float Rate = 2000.f;
    float H = 0.0005f;
    // Sub-steps to run (at most the cap).
    int32 Steps = 0;
    // Simulated time left for the next frame, s.
    float Accumulator = 0.f;
    // More sub-steps were due than the cap allows; the excess time is dropped.
    bool bSlowerThanRealTime = false;
};

// Two cars of the frame's list (First < Second) whose bounds are close, and their candidate cache.
struct FVQCarPair
{
    int32 First = 0;
    int32 Second = 0;
    FVQPairCache* Cache = nullptr;
};

using FVQCarPairArray = TVQInlineArray<FVQCarPair, 8>;
using FVQCarIndexArray = TVQInlineArray<int32, 16>;

// How a car stepped on its own spends the frame's sub-steps in batches of K sub-steps of K x h.
struct FVQBatchPlan
{
    int32 K = 1;
    int32 Count = 0;
    // Sub-steps owed to the next frame.
    int32 Remainder = 0;
};

struct FVQPhysicsSchedule
{
    static constexpr float MinSubstepRate = 500.f;
    static constexpr float MaxSubstepRate = 4000.f;
    // Longer frames are stepped as this long (before the time scale), s.
    static constexpr float MaxFrameSeconds = 0.1f;
    static constexpr int32 MaxSubstepBatching = 8;

    // The rate the steps run at: SubstepRate held to MinSubstepRate..MaxSubstepRate, an undefined
    // rate as the minimum. Whoever shows the rate shows this one.
    static float EffectiveRate(float SubstepRate)
    {
        return SubstepRate >= MinSubstepRate ? FMath::Min(SubstepRate, MaxSubstepRate) : MinSubstepRate;
    }

    // All in single precision. Negative or undefined times count as no time; a cap below 0 as 0.
    static FVQSubstepPlan PlanSubsteps(float DeltaSeconds, float TimeScale, float SubstepRate,
                                       int32 MaxSubstepsPerFrame, float Accumulator);

    // Overlap on all three axes with Margin, each box taken in world metres as the single-precision
    // origin plus its bound: B.Min - Margin <= A.Max and A.Min <= B.Max + Margin per axis.
    static bool BoundsOverlap(const FVector& OriginA, const FBox3f& BoundsA, const FVector& OriginB,
                              const FBox3f& BoundsB, float Margin);
    // The same test on boxes already in world metres (WorldBox of each).
    static bool BoundsOverlap(const FBox3f& WorldA, const FBox3f& WorldB, float Margin)
    {
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            if (!(WorldB.Min[Axis] - Margin <= WorldA.Max[Axis] &&
                  WorldA.Min[Axis] <= WorldB.Max[Axis] + Margin))
            {
                return false;
            }
        }
        return true;
    }
    // A bound in world metres: the single-precision origin plus the bound, as BoundsOverlap takes it.
    static FBox3f WorldBox(const FVector& Origin, const FBox3f& Bounds)
    {
        const FVector3f O(Origin);
        FBox3f Box;
        Box.Min = O + Bounds.Min;
        Box.Max = O + Bounds.Max;
        return Box;
    }

    static FVQBatchPlan PlanBatches(int32 Steps, int32 SubstepBatching, int32 BatchRemainder);
};

// Islands of cars joined by pairs: union-find over the list indices (find with path halving; each
// pair, in order, links the root of its first car under the root of its second). Islands are listed
// in order of their lowest member, members in ascending order. Storage is kept between frames.
class FVQIslands
{
public:
    void Build(int32 NumCars, std::span<const FVQCarPair> Pairs);

    int32 Num() const { return Starts.Num() - 1; }
    std::span<const int32> GetMembers(int32 Island) const
    {
        return {Members.Data() + Starts[Island], static_cast<size_t>(Starts[Island + 1] - Starts[Island])};
    }
    // The island of a list index.
    int32 GetIsland(int32 Car) const { return IslandOfCar[Car]; }

private:
    int32 Find(int32 Car);

    FVQCarIndexArray Parents;
    FVQCarIndexArray IslandOfCar;
    FVQCarIndexArray RootIsland;
    // Island k holds Members[Starts[k] .. Starts[k + 1]).
    FVQCarIndexArray Starts;
    FVQCarIndexArray Members;
};
