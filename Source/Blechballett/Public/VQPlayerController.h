#pragma once

// The player controller of game levels. Each frame it drives its car (FVQPlayerDriveInput) and then
// handles the actions bound in the settings: pause menu, cameras, reset and recovery, lights, debug
// view, slow motion, help and HUD toggles, the chat box and looking around. It owns the pause menu
// and the chat box, pauses the soft bodies while the pause menu is open offline, sets the physics
// sub-step rate from the settings and makes the simulation step after its own tick.
//
// The drive HUD reads GetVehicle, GetTimeScale, bShowHelp, bShowHud and whether ChatBox is set.

#include "CoreMinimal.h"
#include "GameFramework/PlayerController.h"

#include <functional>
#include <memory>

class AVQVehicle;
class FVQPlayerDriveInput;
class SVQChatBox;
class SVQPauseMenu;
class UVQNetSubsystem;
class UVQPhysicsSubsystem;

UCLASS(config = Game)
class AVQPlayerController : public APlayerController
{
    DECLARE_CLASS(AVQPlayerController, APlayerController)

public:
    static constexpr int32 ChatBoxZOrder = 40;
    static constexpr int32 PauseMenuZOrder = 50;
    static constexpr int32 NumSlowMotionScales = 5;
    static constexpr float SlowMotionScales[NumSlowMotionScales] = {1.0f, 0.5f, 0.25f, 0.1f, 0.04f};
    // Stick look beyond this deflection, degrees per second of yaw and pitch at full deflection.
    static constexpr float StickLookThreshold = 0.2f;
    static constexpr float StickLookYawRate = 180.f;
    static constexpr float StickLookPitchRate = 120.f;
    static constexpr float MouseLookScale = 2.f;

    AVQPlayerController();
    ~AVQPlayerController() override;

    // The help overlay of the drive HUD (F1).
    bool bShowHelp = false;
    // The drive HUD as a whole (F2).
    bool bShowHud = true;
    // Set while the pause menu is open.
    std::shared_ptr<SVQPauseMenu> PauseMenu;
    // Set while the chat box is open.
    std::shared_ptr<SVQChatBox> ChatBox;
    int32 SlowMotionIndex = 0;
    // The driving input's ramps and button edges (lives as long as the controller).
    std::unique_ptr<FVQPlayerDriveInput> DriveInput;

    // The possessed pawn when it is a car.
    AVQVehicle* GetVehicle() const;
    // The physics time scale, 1 without a physics subsystem.
    float GetTimeScale() const;
    void TogglePauseMenu();
    void ClosePauseMenu();
    // Only when it is not open.
    void OpenChat();
    void CloseChat();
    // A one-shot timer in this controller's world that runs Step after DelaySeconds (the menu
    // automation's in-game steps).
    void ScheduleFlowStep(float DelaySeconds, std::function<void()> Step);

    void PlayerTick(float DeltaTime) override;
    void EndPlay(EEndPlayReason::Type Reason) override;

protected:
    void BeginPlay() override;
    void OnPossess(APawn* InPawn) override;

private:
    UVQNetSubsystem* GetNet() const;
    UVQPhysicsSubsystem* GetPhysics() const;
    bool IsInServerSession() const;
    // Steps 6 to 17 of a frame: the actions of a car that is driven without a menu open.
    void HandleActions(AVQVehicle& Vehicle, float DeltaTime);
    void HandleLook(AVQVehicle& Vehicle, float DeltaTime);
};
