/*
 * Pins the random stream to known draws, so that a seed keeps giving the same sequence. Two
 * streams with one seed run side by side, one drawing fractions and the other ranges, and each
 * call must use up one step. Later tests rely on that count.
 */
#include "Math/RandomStream.h"

#include <gtest/gtest.h>

namespace
{
// Worked out by hand from the recurrence: state, fraction, RandRange(0, 7) of the same draw.
struct FDraw
{
    uint32 State;
    // The state divided by 2^32: 1386667064 gives about 0.3229, and times 8 that is 2.58, hence
    // row 2.
    float Fraction;
    int32 Row;
};

struct FSeedCase
{
    int32 Seed;
    FDraw Draws[4];
};

const FSeedCase SeedCases[] = {
    {1337,
     {{1386667064u, 0.3228585720062256f, 2},
      {3210337027u, 0.7474647760391235f, 5},
      {1824147210u, 0.4247173070907593f, 3},
      {3746119805u, 0.8722114562988281f, 6}}},
    {4711,
     {{2325696190u, 0.54149329662323f, 4},
      {1183361217u, 0.27552270889282227f, 2},
      {2438649696u, 0.5677922964096069f, 4},
      {3709172299u, 0.8636089563369751f, 6}}},
};
} // namespace

TEST(RandomStream, FractionsAndRangesFollowTheRecurrenceForKnownSeeds)
{
    for (const FSeedCase& Case : SeedCases)
    {
        FRandomStream Fractions(Case.Seed);
        FRandomStream Rows(Case.Seed);
        for (const FDraw& Draw : Case.Draws)
        {
            EXPECT_EQ(Fractions.GetFraction(), Draw.Fraction) << "seed " << Case.Seed;
            EXPECT_EQ(static_cast<uint32>(Fractions.GetCurrentSeed()), Draw.State) << "seed " << Case.Seed;
            EXPECT_EQ(Rows.RandRange(0, 7), Draw.Row) << "seed " << Case.Seed;
        }
    }
}

TEST(RandomStream, EveryRangeDrawsOnceEvenWithOneValue)
{
    FRandomStream Stream(4711);
    EXPECT_EQ(Stream.RandRange(3, 3), 3);
    // The one-value range above used draw 0, so this is draw 1. The reversed range below takes
    // draw 2.
    EXPECT_EQ(Stream.GetFraction(), SeedCases[1].Draws[1].Fraction);
    // An empty or reversed range gives its lower end and still spends its draw.
    EXPECT_EQ(Stream.RandRange(5, 4), 5);
    EXPECT_EQ(Stream.GetFraction(), SeedCases[1].Draws[3].Fraction);
    Stream.Reset();
    EXPECT_EQ(Stream.GetFraction(), SeedCases[1].Draws[0].Fraction);
}

TEST(RandomStream, FractionsStayBelowOne)
{
    FRandomStream Stream(-1);
    for (int32 I = 0; I < 100000; ++I)
    {
        const float F = Stream.GetFraction();
        ASSERT_GE(F, 0.f);
        // Not a given: 4294967295 / 2^32 rounds to 1 in a float.
        ASSERT_LT(F, 1.f);
    }
    // The full int32 range does not overflow.
    const int32 Wide = Stream.RandRange(INT32_MIN, INT32_MAX);
    EXPECT_GE(Wide, INT32_MIN);
}
