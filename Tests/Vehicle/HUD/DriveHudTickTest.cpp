#include "HudTestRig.h"

#include "Physics/VQVehicleDef.h"
#include "Vehicle/VQDriveHUDZones.h"
#include "Vehicle/VQVehicleWheels.h"

namespace
{
TEST(DriveHudTick, HudFadesInOverAQuarterSecondAndOutWhenHidden)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    EXPECT_EQ(Rig.Hud->GetVisibility(), EVisibility::HitTestInvisible);
    Rig.Tick(0.1f);
    EXPECT_NEAR(Rig.Hud->HudAlpha, 0.4f, 1e-5f);
    Rig.Tick(0.1f, 2);
    EXPECT_EQ(Rig.Hud->HudAlpha, 1.f);
    Rig.bShowHud = false;
    Rig.Tick(0.05f);
    EXPECT_NEAR(Rig.Hud->HudAlpha, 0.8f, 1e-5f);
    Rig.Tick(0.05f, 5);
    EXPECT_EQ(Rig.Hud->HudAlpha, 0.f);

    // Without an owner the HUD stays hidden and reads nothing of the car.
    Rig.bShowHud = true;
    Rig.bOwner = false;
    Rig.Car->CameraMode = EVQCameraMode::Far;
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->HudAlpha, 0.f);
    EXPECT_EQ(Rig.Hud->CameraToastTime, 0.f);
}

TEST(DriveHudTick, CameraToastSkipsTheFirstModeAndRestartsOnEachChange)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->LastCameraMode, static_cast<int32>(EVQCameraMode::Chase));
    EXPECT_EQ(Rig.Hud->CameraToastTime, 0.f);

    Rig.Car->CameraMode = EVQCameraMode::Hood;
    Rig.Tick(0.1f);
    EXPECT_FLOAT_EQ(Rig.Hud->CameraToastTime, 1.8f);
    EXPECT_EQ(Rig.Hud->CameraToastText, "Motorhaube");
    Rig.Tick(1.f);
    EXPECT_NEAR(Rig.Hud->CameraToastTime, 0.8f, 1e-5f);
    Rig.Car->CameraMode = EVQCameraMode::Cockpit;
    Rig.Tick(0.1f);
    EXPECT_FLOAT_EQ(Rig.Hud->CameraToastTime, 1.8f);
    EXPECT_EQ(Rig.Hud->CameraToastText, "Innenansicht");
    Rig.Tick(0.5f, 4);
    EXPECT_EQ(Rig.Hud->CameraToastTime, 0.f);
}

TEST(DriveHudTick, GearChangeFlashesOnlyWhenTheTextChanges)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Body().ShiftTimer = 0.f;
    Rig.Body().Gear = 3;
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->GearText, "3");
    Rig.Tick(0.4f, 2);
    ASSERT_EQ(Rig.Hud->GearFlash, 0.f);
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->GearFlash, 0.f) << "an unchanged gear does not flash";
    Rig.Body().Gear = 4;
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->GearText, "4");
    EXPECT_NEAR(Rig.Hud->GearFlash, 0.75f, 1e-5f);
}

TEST(DriveHudTick, SpeedIsSmoothedAbsoluteAndTheMapZoomFollowsIt)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Body().SpeedKmh = -20.f;
    Rig.Tick(0.01f);
    // One step of rate 12 over 10 ms covers 12 % of the way.
    EXPECT_NEAR(Rig.Hud->SpeedSmoothed, 2.4f, 1e-4f);
    Rig.Tick(0.05f, 60);
    EXPECT_NEAR(Rig.Hud->SpeedSmoothed, 20.f, 1e-3f);
    Rig.Tick(0.1f, 100);
    EXPECT_NEAR(Rig.Hud->MinimapRadius, 15000.f + 130.f * 20.f, 1.f);
    // No world has a road network yet: no speed limit.
    EXPECT_EQ(Rig.Hud->SpeedLimit, -1.f);
}

TEST(DriveHudTick, DamageJumpFlashesAndFades)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Tick(0.1f);
    Rig.Body().DeformationSum = 1500.f * 0.3f; // +0.3 %: too little
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->DamageFlash, 0.f);
    Rig.Body().DeformationSum = 1500.f * 1.f; // +0.7 %
    Rig.Tick(0.1f);
    EXPECT_NEAR(Rig.Hud->DamageFlash, 0.88f, 1e-5f);
    EXPECT_NEAR(Rig.Hud->LastDamagePercent, 1.f, 1e-5f);
}

// The network subsystem keeps the last 50 lines, so its list stops growing once full; a running
// count of received lines still shows every new line.
TEST(DriveHudTick, ChatLinesStayFreshAfterTheListIsFull)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.bHasNet = true;
    Rig.Net.bInSession = true;
    Rig.Chat.assign(50, "alt");
    Rig.Net.ChatLinesReceived = 50;
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->ChatAge, 0.f);
    Rig.Tick(1.f, 20);
    EXPECT_NEAR(Rig.Hud->ChatAge, 20.f, 1e-3f);

    // A 51st line: the oldest leaves, the list is still 50 long.
    Rig.Chat.erase(Rig.Chat.begin());
    Rig.Chat.push_back("neu");
    Rig.Net.ChatLinesReceived = 51;
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->ChatAge, 0.f);
}

TEST(DriveHudTick, ZonesFollowTheBeamsAndAreEvaluatedFourTimesASecond)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    FVQSoftBody& Body = Rig.Body();
    const FVQVehicleDef& Def = *Body.Def;
    float MinX = 1e9f, MaxX = -1e9f;
    for (const FVQNodeDef& Node : Def.nodes)
    {
        MinX = std::min(MinX, Node.pos.X);
        MaxX = std::max(MaxX, Node.pos.X);
    }
    // Break every Normal beam in the front quarter; out-of-range node indices are skipped.
    int32 Broken = 0;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        const float MidX = 0.5f * (Def.nodes[Body.BeamNodeA[B]].pos.X + Def.nodes[Body.BeamNodeB[B]].pos.X);
        if (Body.BeamType[B] == EVQBeamType::Normal && (MidX - MinX) / (MaxX - MinX) > 0.72f)
        {
            Body.bBeamBroken[B] = 1;
            ++Broken;
        }
    }
    ASSERT_GT(Broken, 10);
    Body.BeamNodeA[0] = 1 << 20;

    Rig.Tick(0.1f);
    EXPECT_FLOAT_EQ(Rig.Hud->ZoneTimer, 0.25f);
    EXPECT_EQ(Rig.Hud->ZoneDamage[0], 1.f);
    EXPECT_EQ(Rig.Hud->ZoneDamage[1], 0.f);

    // A rest length grown by 5 % everywhere is 0.4335 per beam, over 1 times 4 in every zone.
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        Body.bBeamBroken[B] = 0;
        Body.RestLength[B] = Body.InitialLength[B] * 1.05f;
    }
    Rig.Tick(0.1f);
    EXPECT_EQ(Rig.Hud->ZoneDamage[1], 0.f) << "not before the timer runs out";
    Rig.Tick(0.2f);
    for (int32 Zone = 0; Zone < 4; ++Zone)
    {
        EXPECT_EQ(Rig.Hud->ZoneDamage[Zone], 1.f) << Zone;
    }
}

// The vehicle file's side value: 1 (the default) for the left-hand wheels, negative for the right-hand
// ones. A car file written to the format, its left wheels without a "side", lights the left slots for
// them and the right slots for the others, and only the right wheels are drawn turned round.
TEST(DriveHudTick, DetachedWheelsLightTheirSlotByTheFilesSide)
{
    EXPECT_EQ(HudWheelSlot(true, 1), 0);
    EXPECT_EQ(HudWheelSlot(true, -1), 1);
    EXPECT_EQ(HudWheelSlot(false, 1), 2);
    EXPECT_EQ(HudWheelSlot(false, -1), 3);
    {
        const char* Json = R"({"nodes": [{"pos": [200, 0, 40]}, {"pos": [-200, 0, 40]}],
            "wheels": [{"name": "FL", "center": [120, -80, 30]}, {"name": "FR", "center": [120, 80, 30], "side": -1},
                       {"name": "RL", "center": [-120, -80, 30], "side": 1}, {"name": "RR", "center": [-120, 80, 30], "side": -1}]})";
        FVQVehicleDef Def;
        FString Error;
        ASSERT_TRUE(ParseVehicleDefinition(Def, Json, Error)) << Error;
        ASSERT_EQ(Def.wheels.size(), 4u);
        const int32 Expected[] = {0, 1, 2, 3};
        for (size_t W = 0; W < 4; ++W)
        {
            EXPECT_EQ(HudWheelSlot(Def.wheels[W].center.X > 0.f, Def.wheels[W].side), Expected[W]) << W;
            const FQuat Turn = VQWheels::WheelRotation(FQuat::Identity, 0.f, Def.wheels[W].side, false);
            EXPECT_EQ(Turn.Equals(FQuat::Identity, 1.e-6), Def.wheels[W].center.Y < 0.f) << W;
        }
    }

    FHudRig Rig;
    ASSERT_RIG(Rig);
    FVQSoftBody& Body = Rig.Body();
    const FVQVehicleDef& Def = *Body.Def;
    ASSERT_EQ(Def.wheels.size(), 4u);
    float CentreX = 0.f;
    {
        float MinX = 1e9f, MaxX = -1e9f;
        for (const FVQNodeDef& Node : Def.nodes)
        {
            MinX = std::min(MinX, Node.pos.X);
            MaxX = std::max(MaxX, Node.pos.X);
        }
        CentreX = 0.5f * (MinX + MaxX);
    }
    for (size_t W = 0; W < Def.wheels.size(); ++W)
    {
        for (FVQWheelState& State : Body.Wheels)
        {
            State.bDetached = false;
        }
        Body.Wheels[W].bDetached = true;
        const FVQHudZones Zones = EvaluateHudZones(Body);
        const bool bFront = Def.wheels[W].center.X > CentreX;
        const int32 Expected = (bFront ? 0 : 2) + (Def.wheels[W].side < 0 ? 1 : 0);
        // The built-in cars follow the format: left wheels (y < 0) positive.
        EXPECT_EQ(Def.wheels[W].side > 0, Def.wheels[W].center.Y < 0.f) << "wheel " << W;
        for (int32 Slot = 0; Slot < 4; ++Slot)
        {
            EXPECT_EQ(Zones.WheelAlarm[Slot] != 0, Slot == Expected) << "wheel " << W << " slot " << Slot;
        }
    }
}
} // namespace
