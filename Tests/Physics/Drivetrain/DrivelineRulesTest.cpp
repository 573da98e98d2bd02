// The driveline rules a driver feels, each alone: the rev limiter's and the gear change's throttle
// cuts, the idle governor, the traction-control target, the automatic clutch, the anti-lock gain and
// its handbrake gate, the brake's reaction on the knuckle and the tyre's low-speed hold.

#include "Physics/VQDrivelineRules.h"
#include "Physics/VQTyreHold.h"

#include <gtest/gtest.h>

#include <bit>

using namespace VQDriveline;

namespace
{
constexpr float H = 0.0005f;
constexpr float IdleRpm = 900.f;
} // namespace

TEST(DrivelineRules, ThrottleCuts)
{
    struct FCase
    {
        const char* Name;
        bool bEngineOn;
        float EngineRpm;
        bool bShifting;
        float Throttle;
    };
    const FCase Cases[] = {
        {"below the limiter the pedal passes", true, 6799.f, false, 0.8f},
        {"at the limiter it still passes", true, 6800.f, false, 0.8f},
        {"above the limiter it is cut", true, 6801.f, false, 0.f},
        {"switched off there is none", false, 3000.f, false, 0.f},
        {"while shifting 15 %", true, 3000.f, true, 0.12f},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_FLOAT_EQ(CutThrottle(0.8f, Case.bEngineOn, Case.EngineRpm, 6800.f, Case.bShifting),
                        Case.Throttle)
            << Case.Name;
    }
}

TEST(DrivelineRules, IdleGovernorHoldsTheEngineAtItsIdleSpeed)
{
    // Rpm of the engine -> the throttle it gets: 1 / 15 of the error below 945 rpm per 9 rpm.
    const std::pair<float, float> Cases[] = {
        {950.f, 0.f},          {945.f, 0.f},   {930.f, 15.f / 135.f},
        {900.f, 45.f / 135.f}, {890.f, 0.35f}, {0.f, 0.35f},
    };
    for (const auto& [Rpm, Throttle] : Cases)
    {
        EXPECT_NEAR(IdleGovernorThrottle(Rpm * RpmToRadPerSec, IdleRpm), Throttle, 1.e-4f) << Rpm << " rpm";
    }
}

TEST(DrivelineRules, TractionControlSteersTheSlipToThirteenPerCent)
{
    // At the target the factor stays; above it falls, below it rises, 30 per second per unit.
    EXPECT_FLOAT_EQ(StepTractionControl(0.5f, 0.13f, H), 0.5f);
    EXPECT_FLOAT_EQ(StepTractionControl(0.5f, 0.33f, H), 0.5f - 0.2f * 30.f * H);
    EXPECT_FLOAT_EQ(StepTractionControl(0.5f, 0.f, H), 0.5f + 0.13f * 30.f * H);
    EXPECT_FLOAT_EQ(StepTractionControl(0.15f, 1.f, H), 0.15f);
    EXPECT_FLOAT_EQ(StepTractionControl(1.f, 0.f, H), 1.f);
}

TEST(DrivelineRules, AutomaticClutch)
{
    struct FCase
    {
        const char* Name;
        float WheelRpm;
        float EngineRpm;
        float Throttle;
        float Engagement;
    };
    const FCase Cases[] = {
        {"coasting above 1.7 x idle it stays closed", 1531.f, 1600.f, 0.f, 1.f},
        {"coasting near idle it opens", 1529.f, 1600.f, 0.03f, 0.f},
        {"wheels turn the engine within 120 rpm: locked", 2900.f, 3000.f, 0.5f, 1.f},
        {"but not below 1.15 x idle", 1000.f, 1050.f, 0.5f, 0.35f + (1050.f - 1475.f) / 350.f},
        {"launch at half throttle, at the launch speed", 0.f, 1475.f, 0.5f, 0.35f},
        {"launch, 350 rpm above the launch speed", 0.f, 1825.f, 0.5f, 1.f},
        {"launch, engine below the launch speed", 0.f, 1000.f, 1.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_NEAR(AutomaticClutchEngagement(Case.WheelRpm, Case.EngineRpm, Case.Throttle, IdleRpm),
                    FMath::Clamp(Case.Engagement, 0.f, 1.f), 1.e-5f)
            << Case.Name;
    }
}

TEST(DrivelineRules, AntiLockGainAndItsGates)
{
    // Slip ratio -> the factor after one sub-step from 1: 25 per second per unit from -0.11.
    EXPECT_FLOAT_EQ(StepAntiLock(1.f, -0.11f, H), 1.f);
    EXPECT_FLOAT_EQ(StepAntiLock(1.f, -0.51f, H), 1.f - 0.4f * 25.f * H);
    EXPECT_FLOAT_EQ(StepAntiLock(1.f, 0.f, H), 1.f + 0.11f * 25.f * H);
    EXPECT_FLOAT_EQ(StepAntiLock(0.6f, -1.f, H), 0.6f);
    EXPECT_FLOAT_EQ(StepAntiLock(1.15f, 1.f, H), 1.15f);

    struct FGate
    {
        const char* Name;
        float Brake;
        float Handbrake;
        bool bContact;
        float RimSpeed;
        bool bEngaged;
    };
    const FGate Gates[] = {
        {"braking at speed", 0.5f, 0.f, true, 20.f, true},
        {"reversing at speed", 0.5f, 0.f, true, -20.f, true},
        {"a touch of the pedal", 0.05f, 0.f, true, 20.f, false},
        {"the handbrake pulled: the driver wants them locked", 1.f, 0.05f, true, 20.f, false},
        {"a wheel in the air", 1.f, 0.f, false, 20.f, false},
        {"nearly stopped", 1.f, 0.f, true, 1.5f, false},
    };
    for (const FGate& Gate : Gates)
    {
        EXPECT_EQ(IsAntiLockEngaged(Gate.Brake, Gate.Handbrake, Gate.bContact, Gate.RimSpeed), Gate.bEngaged)
            << Gate.Name;
    }
}

// The knuckle takes the brake's share of the spin it took, not the rolling resistance's, which the
// ground takes.
TEST(DrivelineRules, BrakeReactionOnTheKnuckle)
{
    const float Inertia = 1.2f;
    EXPECT_FLOAT_EQ(BrakeReaction(50.f, 49.f, Inertia, H, 1000.f, 0.f), 1.f * Inertia / H);
    EXPECT_FLOAT_EQ(BrakeReaction(50.f, 49.f, Inertia, H, 750.f, 250.f), 0.75f * Inertia / H);
    EXPECT_FLOAT_EQ(BrakeReaction(50.f, 49.9f, Inertia, H, 0.f, 20.f), 0.f);
    // Reversing, the reaction turns the other way.
    EXPECT_FLOAT_EQ(BrakeReaction(-50.f, -49.f, Inertia, H, 1000.f, 0.f), -1.f * Inertia / H);
}

// The tyre's low-speed hold: as stiff as four times what stops the knuckle in one sub-step or 25 / g
// per newton of load, whichever is less, taken implicitly (c / (1 + c h / m)), so that even the
// stiffest hold never reverses the knuckle's slide within a sub-step; full at a standstill, half at
// 1.25 m/s, gone by 2.5 m/s; and within the friction limit.
TEST(DrivelineRules, TyreHoldLimits)
{
    struct FCase
    {
        const char* Name;
        float RollSpeed, LateralSpeed, SlipSpeed, Mass, Load;
        float Fx, Fy; // expected
    };
    // 4 x 10 kg / 0.5 ms = 80000 N s/m; 2.54842 x 3000 N = 7645 N s/m, implicitly 7645 / 1.382 = 5531.
    const FCase Cases[] = {
        {"standstill, the load limits", 0.f, 0.1f, 0.f, 10.f, 3000.f, 0.f, -553.097f},
        // 80 N s/m on 10 g: a fifth of it, so the slide is slowed by 80 % and not reversed.
        {"standstill, the mass limits", 0.f, 0.01f, 0.f, 0.01f, 3000.f, 0.f, -0.16f},
        {"half at 1.25 m/s", 1.25f, 0.1f, 0.02f, 10.f, 3000.f, 27.6549f, -276.549f},
        {"gone at 2.5 m/s", 2.5f, 0.1f, 0.1f, 10.f, 3000.f, 0.f, 0.f},
        {"held within the friction limit", 0.f, 5.f, -5.f, 10.f, 3000.f, -2400.f, -2400.f},
    };
    for (const FCase& Case : Cases)
    {
        float Fx = 0.f;
        float Fy = 0.f;
        VQTyreHold::ApplyHold(Fx, Fy, Case.RollSpeed, Case.LateralSpeed, Case.SlipSpeed, Case.Mass, Case.Load,
                              2400.f, H);
        EXPECT_NEAR(Fx, Case.Fx, 0.01f) << Case.Name;
        EXPECT_NEAR(Fy, Case.Fy, 0.01f) << Case.Name;
    }
}

// The hold of four contacts side by side gives each the bits of the one-contact hold, and a contact
// left out keeps its forces: faded and gone holds, both limits, a friction limit of zero, and forces
// that start beyond the limit.
TEST(DrivelineRules, TyreHoldOnLanesGivesTheBitsOfOneContact)
{
    struct FContact
    {
        float RollSpeed, LateralSpeed, SlipSpeed, Mass, Load, FMax, Fx, Fy;
    };
    const FContact Contacts[] = {
        {0.f, 0.1f, 0.f, 10.f, 3000.f, 2400.f, 0.f, 0.f},
        {0.f, 0.01f, 0.003f, 0.01f, 3000.f, 2400.f, 12.5f, -3.f},
        {1.25f, 0.1f, 0.02f, 10.f, 3000.f, 2400.f, 100.f, -40.f},
        {2.5f, 0.1f, 0.1f, 10.f, 3000.f, 2400.f, 7.f, 9.f},
        {0.f, 5.f, -5.f, 10.f, 3000.f, 2400.f, 0.f, 0.f},
        {0.3f, -0.7f, 0.2f, 14.f, 800.f, 0.f, 0.f, 0.f},
        {2.4f, 0.05f, -0.3f, 0.f, 0.f, 90.f, 300.f, -300.f},
        {0.7f, 1.3f, 0.9f, 3.f, 1200.f, 1000.f, -1500.f, 2000.f},
        {0.9f, 0.02f, 0.01f, 10.f, 3000.f, 2400.f, 5.f, -5.f},
        {0.3f, -0.013f, 0.07f, 7.f, 2500.f, 2400.f, -20.f, 11.f},
        {1.9f, 0.11f, -0.05f, 0.2f, 4100.f, 3000.f, 0.f, 0.f},
        {2.2f, -0.4f, 0.33f, 12.f, 150.f, 2400.f, 1.f, 1.f},
    };
    using VQWheelLanes::LanesOf;
    for (const int32 Lanes : {0xF, 0x5})
    {
        for (int32 First = 0; First < 12; First += 4)
        {
            const FContact* C = &Contacts[First];
            const auto Lane = [C](float FContact::*Member)
            { return LanesOf(C[0].*Member, C[1].*Member, C[2].*Member, C[3].*Member); };
            VQWheelLanes::FLanes Fx = Lane(&FContact::Fx);
            VQWheelLanes::FLanes Fy = Lane(&FContact::Fy);
            VQTyreHold::ApplyHoldOnLanes(Fx, Fy, Lane(&FContact::RollSpeed), Lane(&FContact::LateralSpeed),
                                         Lane(&FContact::SlipSpeed), Lane(&FContact::Mass),
                                         Lane(&FContact::Load), Lane(&FContact::FMax), H, Lanes);
            float FxOf[4], FyOf[4];
            VQWheelLanes::Store(Fx, FxOf);
            VQWheelLanes::Store(Fy, FyOf);
            for (int32 L = 0; L < 4; ++L)
            {
                float OneFx = C[L].Fx;
                float OneFy = C[L].Fy;
                if ((Lanes >> L) & 1)
                {
                    VQTyreHold::ApplyHold(OneFx, OneFy, C[L].RollSpeed, C[L].LateralSpeed, C[L].SlipSpeed,
                                          C[L].Mass, C[L].Load, C[L].FMax, H);
                }
                EXPECT_EQ(std::bit_cast<uint32>(FxOf[L]), std::bit_cast<uint32>(OneFx))
                    << "contact " << First + L;
                EXPECT_EQ(std::bit_cast<uint32>(FyOf[L]), std::bit_cast<uint32>(OneFy))
                    << "contact " << First + L;
            }
        }
    }
}
