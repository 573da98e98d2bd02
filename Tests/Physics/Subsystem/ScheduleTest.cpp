// The frame step's arithmetic on its own: sub-step counts with clamps, cap and accumulator, the
// bounds margins, batching with carried remainders and the islands of touching cars.

#include "Physics/VQPairCache.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Fills in the usual settings so that a test names just what it varies. Nothing is kept between
// calls: the accumulator goes in by value and its new value comes back in the plan.
FVQSubstepPlan Plan(float DeltaSeconds, float TimeScale = 1.f, float Rate = 2000.f, int32 Cap = 90,
                    float Accumulator = 0.f)
{
    return FVQPhysicsSchedule::PlanSubsteps(DeltaSeconds, TimeScale, Rate, Cap, Accumulator);
}

// Builds the islands and copies them out as plain vectors that can be compared with a literal.
// Along the way it checks that GetIsland, the lookup from car to island, agrees with the member
// lists.
std::vector<std::vector<int32>> IslandsOf(int32 NumCars, std::vector<FVQCarPair> Pairs)
{
    FVQIslands Islands;
    Islands.Build(NumCars, Pairs);
    std::vector<std::vector<int32>> Result;
    for (int32 Island = 0; Island < Islands.Num(); ++Island)
    {
        // A span does not own its elements, so they are copied before Islands goes out of scope.
        const std::span<const int32> Members = Islands.GetMembers(Island);
        Result.emplace_back(Members.begin(), Members.end());
        for (const int32 Car : Members)
        {
            EXPECT_EQ(Islands.GetIsland(Car), Island);
        }
    }
    return Result;
}
} // namespace

// Checks the four results of a plan for one frame each: the number of sub-steps, their length, the
// flag for falling behind and the time carried over.
TEST(SubstepPlan, CountsClampsAndCap)
{
    struct FCase
    {
        const char* Name;
        float Delta, Scale, Rate;
        int32 Cap;
        float Accumulator;
        int32 Steps;
        float H;
        bool bSlower;
        float NewAccumulator;
    };
    // With a carry of 0.0004 s, 1/60 s grows to 0.01707 s, or 34.1 sub-steps, so 34 run. Once the
    // cap cuts the count, the accumulator is emptied instead of keeping the excess, which would
    // otherwise pile up frame after frame. A frame without time keeps its carry.
    const FCase Cases[] = {
        {"60 fps at 2000 Hz", 1.f / 60.f, 1.f, 2000.f, 90, 0.f, 33, 0.0005f, false,
         1.f / 60.f - 33 * 0.0005f},
        {"carry completes a step", 1.f / 60.f, 1.f, 2000.f, 90, 0.0004f, 34, 0.0005f, false,
         1.f / 60.f + 0.0004f - 34 * 0.0005f},
        {"10 fps hits the cap, excess dropped", 0.1f, 1.f, 2000.f, 90, 0.0004f, 90, 0.0005f, true, 0.f},
        {"0.5 s is stepped as 0.1 s", 0.5f, 1.f, 2000.f, 1000, 0.f, 200, 0.0005f, false, 0.f},
        {"rate 100 is used as 500", 1.f / 60.f, 1.f, 100.f, 90, 0.f, 8, 0.002f, false,
         1.f / 60.f - 8 * 0.002f},
        {"rate 10000 is used as 4000", 1.f / 60.f, 1.f, 10000.f, 90, 0.f, 66, 0.00025f, false,
         1.f / 60.f - 66 * 0.00025f},
        {"clamp before the time scale", 0.5f, 0.5f, 2000.f, 90, 0.f, 90, 0.0005f, true, 0.f},
        {"no time", 0.f, 1.f, 2000.f, 90, 0.0002f, 0, 0.0005f, false, 0.0002f},
        {"negative time scale counts as none", 1.f / 60.f, -1.f, 2000.f, 90, 0.f, 0, 0.0005f, false, 0.f},
        {"negative cap counts as 0", 1.f / 60.f, 1.f, 2000.f, -5, 0.f, 0, 0.0005f, true, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        const FVQSubstepPlan Result = Plan(Case.Delta, Case.Scale, Case.Rate, Case.Cap, Case.Accumulator);
        EXPECT_EQ(Result.Steps, Case.Steps) << Case.Name;
        EXPECT_FLOAT_EQ(Result.H, Case.H) << Case.Name;
        EXPECT_EQ(Result.bSlowerThanRealTime, Case.bSlower) << Case.Name;
        // An absolute tolerance, because the carry is a small difference between larger numbers
        // and some of the expected values are 0.
        EXPECT_NEAR(Result.Accumulator, Case.NewAccumulator, 1.e-7f) << Case.Name;
    }
}

// Feeds each plan's accumulator into the next, as a running game would, to show that fractions of
// a sub-step are neither lost nor counted twice.
TEST(SubstepPlan, SlowMotionOverManyFrames)
{
    // 0.04 at 60 fps: 4/3 sub-steps a frame, so one or two each frame and 400 in 300 frames.
    float Accumulator = 0.f;
    int32 Total = 0;
    for (int32 Frame = 0; Frame < 300; ++Frame)
    {
        const FVQSubstepPlan Result = Plan(1.f / 60.f, 0.04f, 2000.f, 90, Accumulator);
        Accumulator = Result.Accumulator;
        ASSERT_GE(Result.Steps, 1) << Frame;
        ASSERT_LE(Result.Steps, 2) << Frame;
        Total += Result.Steps;
    }
    // The tolerance of 1 covers rounding that leaves the last sub-step just short of due.
    EXPECT_NEAR(Total, 400, 1);

    // At 240 fps a third of a sub-step is due per frame: most frames run none.
    Accumulator = 0.f;
    Total = 0;
    int32 Empty = 0;
    for (int32 Frame = 0; Frame < 240; ++Frame)
    {
        const FVQSubstepPlan Result = Plan(1.f / 240.f, 0.04f, 2000.f, 90, Accumulator);
        Accumulator = Result.Accumulator;
        Total += Result.Steps;
        Empty += Result.Steps == 0 ? 1 : 0;
    }
    // 240 frames at a third of a sub-step each make 80, which leaves 160 frames without any.
    EXPECT_NEAR(Total, 80, 1);
    EXPECT_NEAR(Empty, 160, 1);
}

TEST(BoundsOverlap, MarginsPerAxisInWorldMetres)
{
    // A 1 m box at its origin against one whose near side is Gap away along one axis; the second
    // box's origin is far from the first so the single-precision world bounds are what count.
    struct FCase
    {
        int32 Axis;
        float Gap;
        float Margin;
        bool bOverlap;
    };
    // The margin applies once to the gap between the boxes, not to each box: 0.6 m fails with 0.5
    // m, though widening both boxes would bridge it. A negative gap means that the boxes already
    // overlap.
    const FCase Cases[] = {
        {0, 0.4f, 0.5f, true},  {0, 0.6f, 0.5f, false}, {1, 0.4f, 0.5f, true},  {2, 0.6f, 0.5f, false},
        {2, -0.3f, 0.5f, true}, {1, 1.4f, 1.5f, true},  {1, 1.6f, 1.5f, false},
    };
    const FBox3f Unit(FVector3f(0.f), FVector3f(1.f));
    for (const FCase& Case : Cases)
    {
        const FVector OriginA(100.0, -50.0, 2.0);
        FVector OriginB = OriginA + FVector(40.0, 0.0, 0.0);
        FVector3f Shift(0.f);
        // The shift along X must come after this assignment, since Axis may be X itself. For a gap
        // of 0.4 on X it gives 1.4 - 40 = -38.6, so the second box starts at 140 - 38.6 = 101.4,
        // 0.4 m past the first one's end at 101.
        Shift[Case.Axis] = 1.f + Case.Gap;
        Shift.X -= 40.f;
        const FBox3f B(Unit.Min + Shift, Unit.Max + Shift);
        EXPECT_EQ(FVQPhysicsSchedule::BoundsOverlap(OriginA, Unit, OriginB, B, Case.Margin), Case.bOverlap)
            << Case.Axis << " " << Case.Gap;
        // The test is symmetric.
        EXPECT_EQ(FVQPhysicsSchedule::BoundsOverlap(OriginB, B, OriginA, Unit, Case.Margin), Case.bOverlap);
    }
}

TEST(BatchPlan, RemaindersCarryToTheNextFrame)
{
    // Factor 4 with 33 sub-steps due every frame: 8 batches carrying 1, then 8 carrying 2, ...
    int32 Remainder = 0;
    // The remainder is added before dividing: the fourth frame has 33 + 3 = 36 sub-steps, which is
    // 9 batches and nothing left. The first four frames make 33 batches, exactly the 132 sub-steps
    // that were due.
    const int32 ExpectedCounts[] = {8, 8, 8, 9, 8};
    const int32 ExpectedRemainders[] = {1, 2, 3, 0, 1};
    for (int32 Frame = 0; Frame < 5; ++Frame)
    {
        const FVQBatchPlan Batches = FVQPhysicsSchedule::PlanBatches(33, 4, Remainder);
        EXPECT_EQ(Batches.K, 4);
        EXPECT_EQ(Batches.Count, ExpectedCounts[Frame]) << Frame;
        EXPECT_EQ(Batches.Remainder, ExpectedRemainders[Frame]) << Frame;
        // Carrying the value over is the caller's job; PlanBatches receives it as an argument and
        // returns the new one.
        Remainder = Batches.Remainder;
    }
    // The factor is held to 1..8.
    EXPECT_EQ(FVQPhysicsSchedule::PlanBatches(33, 0, 0).K, 1);
    EXPECT_EQ(FVQPhysicsSchedule::PlanBatches(33, 20, 0).K, 8);
    // The remainder follows the clamped factor: 33 = 4 * 8 + 1, whereas a factor of 20 would leave
    // 13.
    EXPECT_EQ(FVQPhysicsSchedule::PlanBatches(33, 20, 0).Remainder, 1);
}

TEST(Islands, UnionOfPairsListedByLowestMember)
{
    using FIslands = std::vector<std::vector<int32>>;
    // The last pair joins two groups that already exist, so a merge has to carry over all members
    // and not just the two cars named.
    EXPECT_EQ(IslandsOf(5, {{0, 1}, {2, 3}, {1, 3}}), (FIslands{{0, 1, 2, 3}, {4}}));
    // Islands come out by their lowest car, whatever the order of the pairs, and a car without a
    // pair forms an island of its own.
    EXPECT_EQ(IslandsOf(5, {{3, 4}, {0, 2}}), (FIslands{{0, 2}, {1}, {3, 4}}));
    EXPECT_EQ(IslandsOf(3, {}), (FIslands{{0}, {1}, {2}}));
    // A chain longer than the inline storage, joined from its far end.
    std::vector<FVQCarPair> Chain;
    // Pairs run from {17, 18} down to {0, 1}, so each new pair brings in a lower car and the
    // lowest member keeps changing. The 18 pairs link cars 0 to 18, and car 19 stays alone.
    for (int32 Car = 18; Car > 0; --Car)
    {
        Chain.push_back({Car - 1, Car});
    }
    const FIslands Long = IslandsOf(20, Chain);
    ASSERT_EQ(Long.size(), 2u);
    EXPECT_EQ(Long[0].size(), 19u);
    EXPECT_EQ(Long[1], (std::vector<int32>{19}));
}

// Pair caches are keyed by this serial, so a copy that kept its source's number could be handed
// the other body's cache. Copying and assigning therefore do not copy the value.
TEST(BodySerial, NewForEveryBodyMadeCopiedOrAssigned)
{
    FVQBodySerial A;
    FVQBodySerial B;
    const FVQBodySerial C(A);
    const uint64 BeforeAssign = B.Get();
    B = A;
    EXPECT_NE(A.Get(), C.Get());
    EXPECT_NE(B.Get(), A.Get());
    // Assignment must also give up the target's old number, because the body it stood for has been
    // replaced.
    EXPECT_NE(B.Get(), BeforeAssign);
    const uint64 BeforeRenew = A.Get();
    A.Renew();
    EXPECT_NE(A.Get(), BeforeRenew);
}
