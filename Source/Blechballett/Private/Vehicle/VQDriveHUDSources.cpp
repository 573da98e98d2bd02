/*
 * Looks up the game services the drive HUD reads and returns their answers in small structs. A
 * missing settings object or road network leaves the result at its struct's defaults, and a null
 * world gives a null physics subsystem.
 */
#include "Vehicle/VQDriveHUDSources.h"

#include "Engine/World.h"
#include "VQPhysicsSubsystem.h"
#include "VQRoadNetwork.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

FVQHudSettings ReadHudSettings()
{
    FVQHudSettings Result;
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        return Result;
    }
    Result.Object = Settings;
    Result.bHasSettings = true;
    Result.bShowFPS = Settings->bShowFPS;
    Result.bShowMinimap = Settings->bShowMinimap;
    Result.bShowSpeedometer = Settings->bShowSpeedometer;
    Result.bShowDamage = Settings->bShowDamage;
    Result.HudScale = Settings->HudScale;
    Result.bUseMph = Settings->bUseMph;
    return Result;
}

void ReadCameraModeName(EVQCameraMode Mode, FString& OutName)
{
    OutName = AVQVehicle::GetCameraModeText(Mode).ToString();
}

const UVQPhysicsSubsystem* FindHudPhysics(UWorld* World)
{
    return World ? World->GetSubsystem<UVQPhysicsSubsystem>() : nullptr;
}

FVQHudRoadQuery QueryHudRoads(UWorld* World, const FVector& Location)
{
    FVQHudRoadQuery Result;
    if (const AVQRoadNetwork* Network = AVQRoadNetwork::Get(World))
    {
        // Set apart from the limit, so a negative SpeedLimit with this flag true means off the
        // road, not a world without roads.
        Result.bHasRoadNetwork = true;
        Result.SpeedLimit = Network->GetSpeedLimitAt(Location);
    }
    return Result;
}
