#include "Vehicle/VQDriveHUDSources.h"

#include "Engine/World.h"
#include "VQPhysicsSubsystem.h"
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
    // The road network's queries (AVQRoadNetwork::Get with GetSpeedLimitAt) come with the road
    // network itself; until then no world has one. (Get as it stands walks the world's actors with
    // an iterator that allocates, which the HUD cannot afford every tick.)
    return FVQHudRoadQuery();
}
