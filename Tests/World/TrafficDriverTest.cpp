#include "World/VQTrafficDriver.h"

#include "Physics/VQSoftBody.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VQTrafficDriver;

namespace
{
TEST(TrafficDriverTest, RedLightStopsWhenTheCarStillCan)
{
    struct FCase
    {
        float X, A;
        float Speed;
        bool bWaiting;
    };
    const float S = 20.f;
    const FCase Cases[] = {
        {10.f, 0.f, std::sqrt(60.f), true},
        {20.f, 0.f, std::sqrt(120.f), false},
        // 2 m before the line at 14 m/s (a^2/8 - 1 = 23.5): too late to stop, the car goes on.
        {2.f, 14.f, S, false},
        // Slow cars stop even past the reach of the rule; past the line (x <= -1) they go on.
        {-0.5f, 2.f, 0.f, true},
        {-1.f, 0.f, S, false},
    };
    for (const FCase& Case : Cases)
    {
        const FVQSignalDecision Decision = RedLightSpeed(S, Case.X, Case.A);
        EXPECT_NEAR(Decision.Speed, Case.Speed, 1e-4f) << "x " << Case.X << " a " << Case.A;
        EXPECT_EQ(Decision.bWaiting, Case.bWaiting) << "x " << Case.X << " a " << Case.A;
    }
    EXPECT_FLOAT_EQ(StopSpeed(100.f, 12.f), 12.f);
}

TEST(TrafficDriverTest, PedalsFromTheSpeedError)
{
    struct FCase
    {
        float Target, Forward;
        float Throttle, Brake, Handbrake;
    };
    const FCase Cases[] = {
        {0.3f, 0.f, 0.f, 0.f, 1.f},   {0.3f, 1.f, 0.f, 0.154f, 0.f}, {10.f, 9.f, 0.42f, 0.f, 0.f},
        {30.f, 0.f, 0.85f, 0.f, 0.f}, {10.f, 10.3f, 0.f, 0.f, 0.f},  {0.f, 20.f, 0.f, 1.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        FVQDriveInput Input;
        SetPedals(Case.Target, Case.Forward, Input);
        EXPECT_NEAR(Input.Throttle, Case.Throttle, 1e-5f) << Case.Target << " at " << Case.Forward;
        EXPECT_NEAR(Input.Brake, Case.Brake, 1e-5f) << Case.Target << " at " << Case.Forward;
        EXPECT_EQ(Input.Handbrake, Case.Handbrake) << Case.Target << " at " << Case.Forward;
    }
}

TEST(TrafficDriverTest, FollowingKeepsTheGapToCarsInTheLaneOnly)
{
    EXPECT_FLOAT_EQ(FollowingSpeed(14.f, 8.6f, 0.f), 0.f);
    EXPECT_NEAR(FollowingSpeed(14.f, 12.6f, 1.f), 2.857f, 1e-3f);
    EXPECT_FLOAT_EQ(FollowingSpeed(14.f, 12.6f, 3.f), 14.f);
    EXPECT_FLOAT_EQ(FollowingSpeed(14.f, 1.9f, 0.f), 14.f);
    EXPECT_FLOAT_EQ(FollowingSpeed(14.f, 56.f, 0.f), 14.f);
    EXPECT_FLOAT_EQ(FollowingSpeed(2.f, 30.f, 0.f), 2.f);
}

TEST(TrafficDriverTest, TurnSpeedAtTheLaneEnd)
{
    // A right angle at a junction of 8 m radius.
    EXPECT_NEAR(TurnLimitedSpeed(30.f, 0.f, 90.f, 8.f), std::sqrt(2.f * 8.f * 114.59156f / 90.f), 1e-4f);
    EXPECT_NEAR(TurnLimitedSpeed(30.f, 0.f, 90.f, -1.f), 4.514f, 1e-3f);
    // Small junctions count as 4 m, and the turn speed is never below 4.5 m/s.
    EXPECT_FLOAT_EQ(TurnLimitedSpeed(30.f, 0.f, 170.f, 1.f), 4.5f);
    EXPECT_FLOAT_EQ(TurnLimitedSpeed(30.f, 50.f, 8.f, 8.f), 30.f);
    EXPECT_NEAR(TurnLimitedSpeed(30.f, 26.f, 90.f, 8.f), std::sqrt(100.f + 20.37f), 0.01f);
}

TEST(TrafficDriverTest, PursuitAndLookAhead)
{
    // Straight ahead: no steering; a point to the right steers right; the scale uses at least 10 deg.
    EXPECT_FLOAT_EQ(PursuitSteer(FVector(1000, 0, 0), 262.f, 34.f), 0.f);
    const float Right = PursuitSteer(FVector(1000, 200, 0), 262.f, 34.f);
    const float Expected =
        std::atan(2.f * 262.f * std::sin(std::atan2(200.f, 1000.f)) / std::hypot(1000.f, 200.f)) * 57.29578f /
        34.f;
    EXPECT_NEAR(Right, Expected, 1e-5f);
    EXPECT_NEAR(PursuitSteer(FVector(1000, 50, 0), 262.f, 5.f),
                PursuitSteer(FVector(1000, 50, 0), 262.f, 10.f), 1e-7f);
    EXPECT_FLOAT_EQ(PursuitSteer(FVector(-100, -100, 0), 262.f, 34.f), -1.f);

    EXPECT_FLOAT_EQ(LookAheadDistance(99.f, 0.f), 450.f);
    EXPECT_FLOAT_EQ(LookAheadDistance(99.f, 100.f), 3000.f);
    EXPECT_FLOAT_EQ(LookAheadDistance(0.f, 0.f), 350.f);
}
} // namespace
