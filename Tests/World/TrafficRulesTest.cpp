// The traffic manager's rules at their edges, against values worked out by hand: what a player sees
// of traffic (where cars appear, how fast they start, when they go) changes with any of them.

#include "World/VQTrafficRules.h"

#include <gtest/gtest.h>

using namespace VQTrafficRules;

TEST(TrafficRules, SpawnPlacesAndTiming)
{
    EXPECT_FLOAT_EQ(SpawnIntervalSeconds, 0.4f);
    EXPECT_EQ(SpawnTries, 25);
    // 60 m lanes at least, 25 m from either end; 90 .. 360 m from the player; 30 m from any car.
    EXPECT_FLOAT_EQ(MinSpawnLaneLength, 6000.f);
    EXPECT_FLOAT_EQ(SpawnLaneMargin, 2500.f);
    EXPECT_DOUBLE_EQ(MinSpawnFromPlayer, 9000.0);
    EXPECT_DOUBLE_EQ(MaxSpawnFromPlayer, 36000.0);
    EXPECT_DOUBLE_EQ(SpawnClearance, 3000.0);
    // A 5 x 2.2 x 1.2 m box standing 0.35 m clear of the ground.
    EXPECT_DOUBLE_EQ(SpawnBoxLift - SpawnBoxHalfHeight, 35.0);
    EXPECT_DOUBLE_EQ(2.0 * SpawnBoxHalfLength, 500.0);
    EXPECT_DOUBLE_EQ(2.0 * SpawnBoxHalfWidth, 220.0);
}

TEST(TrafficRules, StartSpeedAndGear)
{
    struct FCase
    {
        float LaneKmh;
        float MetresPerSecond;
        int32 Gear;
    };
    // 80 % of the lane speed (capped at 50 km/h), one gear per 35 km/h begun.
    const FCase Cases[] = {
        {0.f, 0.f, 1},
        {30.f, 30.f * 0.8f / 3.6f, 1},
        {50.f, 40.f / 3.6f, 2},
        {130.f, 40.f / 3.6f, 2},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_NEAR(StartSpeed(Case.LaneKmh), Case.MetresPerSecond, 1e-4f) << Case.LaneKmh;
        EXPECT_EQ(StartGear(StartSpeed(Case.LaneKmh)), Case.Gear) << Case.LaneKmh;
    }
    EXPECT_EQ(StartGear(35.f / 3.6f * 1.001f), 2);
    EXPECT_EQ(StartGear(35.f / 3.6f * 0.999f), 1);
    EXPECT_EQ(StartGear(200.f), 6);
}

TEST(TrafficRules, BatchingStuckAndRemoval)
{
    struct FBatchCase
    {
        double FromPlayer;
        int32 Batching;
    };
    for (const FBatchCase& Case : {FBatchCase{0.0, 1}, FBatchCase{6999.0, 1}, FBatchCase{7000.0, 2},
                                   FBatchCase{17999.0, 2}, FBatchCase{18000.0, 4}, FBatchCase{1.e6, 4}})
    {
        EXPECT_EQ(SubstepBatching(Case.FromPlayer), Case.Batching) << Case.FromPlayer;
    }

    // Not moved for 20 s, or within 3 m of the end of a lane that leads nowhere.
    EXPECT_FALSE(IsStuck(20.f, true, false, 0.f, 10000.f));
    EXPECT_TRUE(IsStuck(20.01f, true, false, 0.f, 10000.f));
    EXPECT_FALSE(IsStuck(0.f, false, false, 9700.f, 10000.f));
    EXPECT_TRUE(IsStuck(0.f, false, false, 9701.f, 10000.f));
    EXPECT_FALSE(IsStuck(0.f, true, false, 9999.f, 10000.f));
    EXPECT_FALSE(IsStuck(0.f, false, true, 9999.f, 10000.f));

    struct FRemoveCase
    {
        double FromPlayer;
        bool bCrashed;
        bool bStuck;
        bool bRemoved;
    };
    const FRemoveCase Removals[] = {
        {45000.0, false, false, false}, {45001.0, false, false, true}, {15000.0, true, false, false},
        {15001.0, true, false, true},   {8000.0, false, true, false},  {8001.0, false, true, true},
        {8001.0, true, false, false},
    };
    for (const FRemoveCase& Case : Removals)
    {
        EXPECT_EQ(ShouldRemove(Case.FromPlayer, Case.bCrashed, Case.bStuck), Case.bRemoved)
            << Case.FromPlayer << " crashed " << Case.bCrashed << " stuck " << Case.bStuck;
    }
}

TEST(TrafficRules, JunctionClaimAndStandingStill)
{
    // An 8 m junction: claimed from 22 m of its centre, held while within 20 m of it.
    EXPECT_TRUE(ClaimsJunction(2199.0, 800.f));
    EXPECT_FALSE(ClaimsJunction(2200.0, 800.f));
    EXPECT_TRUE(HolderKeepsJunction(2000.0, 800.f));
    EXPECT_FALSE(HolderKeepsJunction(2001.0, 800.f));

    // Wanting more than 2 m/s, going under 0.5 m/s, moved under 1 cm along the lane.
    EXPECT_TRUE(IsStandingStill(2.1f, 0.4f, 0.9f));
    EXPECT_TRUE(IsStandingStill(2.1f, 0.4f, -0.9f));
    EXPECT_FALSE(IsStandingStill(2.f, 0.4f, 0.f));
    EXPECT_FALSE(IsStandingStill(10.f, 0.5f, 0.f));
    EXPECT_FALSE(IsStandingStill(10.f, 0.f, 1.f));
}
