#pragma once

// The player controller of the main-menu level: applies the saved settings once per process, shows a
// full car in the showroom where the level marks it ("MenuCar"), circles it with a camera, puts the
// main menu on the screen, starts the update check and shows an overlay while the updater is busy.
// Each frame it keeps the showroom car in step with the chosen vehicle and paint.

#include "CoreMinimal.h"
#include "GameFramework/PlayerController.h"
#include "Tests/VQMenuWalk.h"
#include "UObject/WeakObjectPtr.h"

#include <memory>

class ACameraActor;
class AVQVehicle;
class SVQMainMenu;
class SWidget;

UCLASS(config = Game)
class AVQMenuPlayerController : public APlayerController
{
    DECLARE_CLASS(AVQMenuPlayerController, APlayerController)

public:
    static constexpr const char* ShowroomTag = "MenuCar";
    static constexpr double DefaultShowroomYaw = -30.0;
    static constexpr double CameraFieldOfView = 42.0;
    static constexpr double FollowHeight = 65.0;
    static constexpr double FollowSpeed = 2.0;
    static constexpr double OrbitSpeed = 4.5;
    static constexpr double OrbitRadius = 1000.0;
    static constexpr double ViewYawOffset = -6.0;
    static constexpr float RepaintThreshold = 1e-4f;
    static constexpr float FailedUpdateSeconds = 4.f;
    static constexpr int32 MainMenuZOrder = 10;
    static constexpr int32 UpdateOverlayZOrder = 50;

    AVQMenuPlayerController();

    std::shared_ptr<SVQMainMenu> MainMenu;
    std::shared_ptr<SWidget> UpdateOverlay;
    float UpdateOverlayFailTime = 0.f;
    // Where the showroom car is spawned.
    FTransform ShowCarTransform = FTransform::Identity;
    // The point the camera looks at, cm.
    FVector CamTarget = FVector(0.0, 0.0, 70.0);
    // The camera's place on its circle, degrees (grows without bound).
    double OrbitAngle = 200.0;

    // The menu walk-through of this visit ("VQMenuShot", "VQMenuFlow", "VQMenuFlowHost").
    FVQMenuWalk Walk;

    // The settings are applied at the first menu visit of the process only.
    static bool ApplyOnceDone;

    void SpawnShowCar();
    AVQVehicle* GetShowCar() const;
    ACameraActor* GetCamera() const;

    void Tick(float DeltaSeconds) override;
    void EndPlay(EEndPlayReason::Type Reason) override;

protected:
    void BeginPlay() override;

private:
    void UpdateShowCar(float DeltaSeconds);
    void UpdateOrbitCamera(float DeltaSeconds);
    void UpdateOverlayLifetime(float DeltaSeconds);

    TWeakObjectPtr<ACameraActor> Cam;
    TWeakObjectPtr<AVQVehicle> ShowCar;
};
