/*
 * Turns a frame's time into a whole number of fixed-length sub-steps, splits a lone car's
 * sub-steps into batches, and groups cars linked by pairs into islands. The planning functions
 * keep no state: the caller stores the returned accumulator or remainder and passes it back next
 * frame. Building the islands discards the previous grouping, then runs union-find and a counting
 * sort into one flat member list.
 */
#include "Physics/VQPhysicsSubsystemSchedule.h"

#include "Math/MathUtility.h"

#include <cmath>

namespace
{
constexpr int32 NoIsland = -1;
} // namespace

FVQSubstepPlan FVQPhysicsSchedule::PlanSubsteps(float DeltaSeconds, float TimeScale, float SubstepRate,
                                                int32 MaxSubstepsPerFrame, float Accumulator)
{
    FVQSubstepPlan Plan;
    // Written so that an undefined rate takes the lower limit.
    Plan.Rate = EffectiveRate(SubstepRate);
    Plan.H = 1.f / Plan.Rate;
    float T = FMath::Min(DeltaSeconds, MaxFrameSeconds) * TimeScale + Accumulator;
    // The negated test also catches NaN, which fails every comparison, before the conversion to an
    // integer.
    if (!(T > 0.f))
    {
        T = 0.f;
    }
    const int32 Cap = FMath::Max(MaxSubstepsPerFrame, 0);
    // Frames are at most 0.1 s long, so the count fits easily unless the time scale is absurd.
    const float Due = FMath::Min(std::floor(Plan.Rate * T), 1.e9f);
    const int32 N = static_cast<int32>(Due);
    Plan.bSlowerThanRealTime = N > Cap;
    Plan.Steps = FMath::Min(N, Cap);
    // At rate 2000 with T = 0.0013, two steps run and 0.0003 s carries over. Past the cap nothing
    // carries, so a backlog cannot build up across frames.
    Plan.Accumulator = Plan.bSlowerThanRealTime ? 0.f : T - static_cast<float>(Plan.Steps) * Plan.H;
    return Plan;
}

bool FVQPhysicsSchedule::BoundsOverlap(const FVector& OriginA, const FBox3f& BoundsA, const FVector& OriginB,
                                       const FBox3f& BoundsB, float Margin)
{
    return BoundsOverlap(WorldBox(OriginA, BoundsA), WorldBox(OriginB, BoundsB), Margin);
}

FVQBatchPlan FVQPhysicsSchedule::PlanBatches(int32 Steps, int32 SubstepBatching, int32 BatchRemainder)
{
    FVQBatchPlan Plan;
    Plan.K = FMath::Clamp(SubstepBatching, 1, MaxSubstepBatching);
    // For example, 10 steps plus 3 owed with K = 4 give 13: three batches, and 1 owed.
    const int32 Total = FMath::Max(Steps, 0) + FMath::Max(BatchRemainder, 0);
    Plan.Count = Total / Plan.K;
    Plan.Remainder = Total - Plan.Count * Plan.K;
    return Plan;
}

int32 FVQIslands::Find(int32 Car)
{
    while (Parents[Car] != Car)
    {
        Parents[Car] = Parents[Parents[Car]];
        Car = Parents[Car];
    }
    return Car;
}

void FVQIslands::Build(int32 NumCars, std::span<const FVQCarPair> Pairs)
{
    Parents.Reset();
    IslandOfCar.Reset();
    RootIsland.Reset();
    Starts.Reset();
    Members.Reset();
    for (int32 Car = 0; Car < NumCars; ++Car)
    {
        Parents.Add(Car);
        IslandOfCar.Add(NoIsland);
        RootIsland.Add(NoIsland);
    }
    for (const FVQCarPair& Pair : Pairs)
    {
        const int32 RootFirst = Find(Pair.First);
        const int32 RootSecond = Find(Pair.Second);
        if (RootFirst != RootSecond)
        {
            Parents[RootFirst] = RootSecond;
        }
    }
    // Number the islands by their lowest member and count their sizes (Starts[k + 1] first holds the
    // size of island k).
    Starts.Add(0);
    for (int32 Car = 0; Car < NumCars; ++Car)
    {
        const int32 Root = Find(Car);
        // Cars are visited in ascending order, so the first to reach a root is its island's lowest
        // member.
        if (RootIsland[Root] == NoIsland)
        {
            RootIsland[Root] = Starts.Num() - 1;
            Starts.Add(0);
        }
        IslandOfCar[Car] = RootIsland[Root];
        ++Starts[IslandOfCar[Car] + 1];
    }
    // Running sums turn sizes into offsets: four cars with the pair (0, 2) give sizes 2, 1, 1, so
    // Starts becomes 0, 2, 3, 4 and Members 0, 2, 1, 3.
    for (int32 Island = 1; Island < Starts.Num(); ++Island)
    {
        Starts[Island] += Starts[Island - 1];
    }
    // Fill in ascending order, using RootIsland again as each island's write cursor.
    for (int32 Car = 0; Car < NumCars; ++Car)
    {
        Members.Add(0);
    }
    // Overwriting RootIsland is possible because IslandOfCar already holds each car's final
    // island.
    for (int32 Island = 0; Island + 1 < Starts.Num(); ++Island)
    {
        RootIsland[Island] = Starts[Island];
    }
    for (int32 Car = 0; Car < NumCars; ++Car)
    {
        Members[RootIsland[IslandOfCar[Car]]++] = Car;
    }
}
