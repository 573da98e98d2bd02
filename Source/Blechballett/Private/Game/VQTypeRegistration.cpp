#include "Game/VQTypeRegistration.h"

#include "VQCityGenerator.h"
#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQHUD.h"
#include "VQMenuGameMode.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQRoadNetwork.h"
#include "VQTestRunner.h"
#include "VQTrafficManager.h"
#include "VQUpdater.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"
#include "VQWorldBuilder.h"

#include "UObject/Class.h"

void FVQTypeRegistration::RegisterAll()
{
    static bool bRegistered = false;
    if (bRegistered)
    {
        return;
    }
    bRegistered = true;

    // One group per declaration file, in this order. Each line makes the type, which registers it
    // (and its parents) by script path.

    // 1: the game instance with the map and vehicle tables and the session mode.
    UVQGameInstance::StaticClass();
    FVQSpawnInfo::StaticStruct();
    FVQMapInfo::StaticStruct();
    FVQVehicleInfo::StaticStruct();
    StaticEnum<EVQSessionMode>();

    // 2: the in-game game mode, player controller and HUD.
    AVQGameMode::StaticClass();
    AVQPlayerController::StaticClass();
    AVQHUD::StaticClass();

    // 3: the main-menu game mode and player controller.
    AVQMenuGameMode::StaticClass();
    AVQMenuPlayerController::StaticClass();

    // 4: the test runner.
    AVQTestRunner::StaticClass();

    // 5: the updater.
    UVQUpdater::StaticClass();
    StaticEnum<EVQUpdateState>();

    // 6: the user settings and the input bindings.
    UVQUserSettings::StaticClass();
    FVQKeyBinding::StaticStruct();
    FVQAxisBinding::StaticStruct();
    FVQButtonBinding::StaticStruct();
    StaticEnum<EVQAction>();
    StaticEnum<EVQAxisAction>();

    // 7: the multiplayer client.
    UVQNetSubsystem::StaticClass();
    FVQNetPlayer::StaticStruct();
    FVQServerInfo::StaticStruct();

    // 8: the physics subsystem and the sim manager.
    AVQSimManager::StaticClass();
    UVQPhysicsSubsystem::StaticClass();

    // 9: the debris effects.
    //    (UVQDebrisFX)

    // 10: the vehicle sound.
    //    (UVQVehicleAudio)

    // 11: the vehicle mesh component, the car and the camera modes.
    UVQVehicleMeshComponent::StaticClass();
    AVQVehicle::StaticClass();
    StaticEnum<EVQCameraMode>();

    // 12: the procedural city.
    AVQCityGenerator::StaticClass();

    // 13: the road network.
    AVQRoadNetwork::StaticClass();
    FVQRoad::StaticStruct();
    FVQJunction::StaticStruct();
    StaticEnum<EVQRoadClass>();

    // 14: the traffic manager.
    AVQTrafficManager::StaticClass();

    // 15: the world builder.
    AVQWorldBuilder::StaticClass();

    // A class implemented in the game but missing above is still registered (and logged).
    UClass::RegisterDeferredClasses();
}
