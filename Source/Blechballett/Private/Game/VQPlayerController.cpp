// The in-game player controller: driving, actions, the pause menu and the chat box.

#include "VQPlayerController.h"

#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "Game/VQPlayerDriveInput.h"
#include "InputCoreTypes.h"
#include "InputState.h"
#include "Misc/Parse.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"
#include "Settings/VQDirectInputManager.h"
#include "Tests/VQMenuWalk.h"
#include "Tests/VQTestMode.h"
#include "Framework/Application/SlateApplication.h"
#include "UI/VQChatBox.h"
#include "UI/VQPauseMenu.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQPhysicsSubsystem.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

#include <cmath>

IMPLEMENT_CLASS(AVQPlayerController, "Blechballett") {}

AVQPlayerController::AVQPlayerController() : DriveInput(std::make_unique<FVQPlayerDriveInput>())
{
    // Ticks ahead of physics so the input read in a frame can act in that same frame; BeginPlay
    // adds an explicit prerequisite for the simulation managers.
    PrimaryActorTick.TickGroup = TG_PrePhysics;
    bShowMouseCursor = false;
}

// Defaulted here, where FVQPlayerDriveInput is a complete type, as the unique_ptr needs for its
// delete.
AVQPlayerController::~AVQPlayerController() = default;

AVQVehicle* AVQPlayerController::GetVehicle() const
{
    return GetPawn<AVQVehicle>();
}

UVQNetSubsystem* AVQPlayerController::GetNet() const
{
    const UWorld* World = GetWorld();
    return GetNetSubsystem(World ? World->GetGameInstance() : nullptr);
}

UVQPhysicsSubsystem* AVQPlayerController::GetPhysics() const
{
    return GetPhysicsSubsystem(GetWorld());
}

// Without a net subsystem this counts as offline, which allows slow motion and pausing and
// disables the chat.
bool AVQPlayerController::IsInServerSession() const
{
    const UVQNetSubsystem* Net = GetNet();
    return Net && Net->IsInSession();
}

float AVQPlayerController::GetTimeScale() const
{
    const UVQPhysicsSubsystem* Physics = GetPhysics();
    return Physics ? Physics->TimeScale : 1.f;
}

// Sets up only the local player's controller: input mode, physics rate, tick order and input
// devices. A remote player's controller returns early and must not touch these shared objects.
void AVQPlayerController::BeginPlay()
{
    Super::BeginPlay();
    if (!IsLocalController())
    {
        return;
    }
    SetInputMode(FInputModeGameOnly());
    bShowMouseCursor = false;
    UWorld* World = GetWorld();
    if (UVQPhysicsSubsystem* Physics = GetPhysics())
    {
        if (const UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            // The stored rate may be anything a hand-edited file holds; the subsystem steps at
            // 500..4000 Hz, so the copy is held there too and every reader of SubstepRate sees the
            // rate that is used.
            Physics->SubstepRate =
                FVQPhysicsSchedule::EffectiveRate(static_cast<float>(Settings->PhysicsRate));
        }
    }
    // The simulation steps after the controller has handed the cars this frame's input.
    for (TActorIterator<AVQSimManager> It(World); It; ++It)
    {
        It->AddTickPrerequisiteActor(this);
    }
    FVQDirectInputManager::Get().Enumerate();
    // A menu walk given on the command line carries on into the game, so its in-game steps are
    // scheduled from here.
    if (const FVQMenuWalkOptions Walk = FVQMenuWalkOptions::FromCommandLine(); Walk.IsWalking())
    {
        ScheduleMenuFlowInGameSteps(*this, Walk.bHost);
    }
}

void AVQPlayerController::OnPossess(APawn* InPawn)
{
    Super::OnPossess(InPawn);
    SetViewTargetWithBlend(InPawn);
}

void AVQPlayerController::PlayerTick(float DeltaTime)
{
    Super::PlayerTick(DeltaTime);
    if (!IsLocalController())
    {
        return;
    }
    // Runs even with the pause menu or chat open, passing that on as a flag. The keyboard ramps
    // can then fall back to zero and the button edges stay current, instead of freezing at the
    // values held when the menu opened.
    DriveInput->Update(DeltaTime, GetVehicle(), PauseMenu || ChatBox, TestDriveInputEnabled());
    AVQVehicle* Vehicle = GetVehicle();
    // A key the pause menu or the chat box took this frame (Escape closing them) is theirs alone.
    if (!FSlateApplication::Get().WasKeyHandledThisFrame() &&
        FVQPlayerDriveInput::WasActionPressed(UVQUserSettings::Get(), FInputState::Get(), EVQAction::Pause))
    {
        // The chat box takes precedence: with it open, the pause action closes it and does not
        // also open the menu.
        if (ChatBox)
        {
            CloseChat();
        }
        else
        {
            TogglePauseMenu();
        }
    }
    // Tested after the toggle above, so the frame that opens the menu already ignores all other
    // actions.
    if (PauseMenu || ChatBox || !Vehicle)
    {
        return;
    }
    HandleActions(*Vehicle, DeltaTime);
}

void AVQPlayerController::HandleActions(AVQVehicle& Vehicle, float DeltaTime)
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    const FInputState& Keys = FInputState::Get();
    const FVQDirectInputManager& Devices = FVQDirectInputManager::Get();
    auto Pressed = [&](EVQAction Action)
    { return FVQPlayerDriveInput::WasActionPressed(Settings, Keys, Action); };
    // Button-capable actions also fire on the rising edge of the device button bound to their name.
    auto Fires = [&](EVQAction Action, FStringView ButtonName)
    {
        // The button is read before the key is tested, not inside the or-expression, because
        // IsButtonBindingDown also stores the state for the next edge. Skipping it on a key press
        // would leave that state stale. For the same reason each name should be read once per
        // frame: a second read would find no edge.
        bool bRising = false;
        DriveInput->IsButtonBindingDown(Settings, Devices, ButtonName, bRising);
        return Pressed(Action) || bRising;
    };

    if (Fires(EVQAction::Camera, "Camera"))
    {
        Vehicle.ToggleCockpit();
    }
    if (Fires(EVQAction::CameraNext, "CameraNext"))
    {
        Vehicle.CycleCamera();
    }
    if (Fires(EVQAction::Reset, "Reset"))
    {
        // The local car is reset first and the session is told afterwards; without a net subsystem
        // the reset is purely local.
        Vehicle.ResetVehicle(true);
        if (UVQNetSubsystem* Net = GetNet())
        {
            Net->SendReset(1);
        }
    }
    if (Pressed(EVQAction::Recover))
    {
        Vehicle.Recover();
    }
    if (Fires(EVQAction::Lights, "Lights"))
    {
        Vehicle.SetLights(!Vehicle.bLightsOn);
    }
    if (Pressed(EVQAction::DebugView))
    {
        // Cycles through 0 to 3: from 3, (3 + 1) % 4 is 0 again.
        Vehicle.DebugView = (Vehicle.DebugView + 1) % 4;
    }
    // Ignored in a server session, where one player's time scale would no longer match that of the
    // others. The index wraps, so repeated presses return to the first scale.
    if (Pressed(EVQAction::SlowMotion) && !IsInServerSession())
    {
        SlowMotionIndex = (SlowMotionIndex + 1) % NumSlowMotionScales;
        if (UVQPhysicsSubsystem* Physics = GetPhysics())
        {
            Physics->TimeScale = SlowMotionScales[SlowMotionIndex];
        }
    }
    if (Keys.WasKeyPressed(EKeys::F1))
    {
        bShowHelp = !bShowHelp;
    }
    if (Keys.WasKeyPressed(EKeys::F2))
    {
        bShowHud = !bShowHud;
    }
    // These are fixed keys, not bindings from the settings, and they do nothing outside a session.
    if ((Keys.WasKeyPressed(EKeys::Enter) || Keys.WasKeyPressed(EKeys::Y)) && IsInServerSession())
    {
        OpenChat();
    }
    HandleLook(Vehicle, DeltaTime);
    // Follows the held state rather than the press, so the view returns as soon as the key is
    // released.
    Vehicle.bLookBack = FVQPlayerDriveInput::IsActionDown(Settings, Keys, EVQAction::LookBack);
}

// Feeds mouse and right stick into the vehicle's look and tells it whether the player is actively
// looking. Both sources can add in the same frame.
void AVQPlayerController::HandleLook(AVQVehicle& Vehicle, float DeltaTime)
{
    const FInputState& Keys = FInputState::Get();
    float DeltaX = 0.f;
    float DeltaY = 0.f;
    Keys.GetMouseDelta(DeltaX, DeltaY);
    const bool bMoved = std::abs(DeltaX) + std::abs(DeltaY) > 0.f;
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    const bool bCockpit = Vehicle.CameraMode == EVQCameraMode::Cockpit;
    // The right mouse button is needed in every camera mode; in the cockpit the setting can switch
    // it off as well. With no settings object it is allowed.
    const bool bMouseLook =
        Keys.IsKeyDown(EKeys::RightMouseButton) && (!bCockpit || !Settings || Settings->bCockpitMouseLook);
    if (bMouseLook)
    {
        if (bMoved)
        {
            Vehicle.AddLook(MouseLookScale * DeltaX, MouseLookScale * DeltaY);
        }
    }
    else if (Vehicle.CameraMode == EVQCameraMode::Orbit && bMoved)
    {
        // The orbit camera follows the mouse without a button, but that is not "looking".
        Vehicle.AddLook(MouseLookScale * DeltaX, MouseLookScale * DeltaY);
    }
    const float StickX = Keys.GetKeyValue(EKeys::Gamepad_RightX);
    const float StickY = Keys.GetKeyValue(EKeys::Gamepad_RightY);
    const bool bStickLook = std::abs(StickX) > StickLookThreshold || std::abs(StickY) > StickLookThreshold;
    // Stick deflection is a turning speed, so it is multiplied by DeltaTime. The mouse delta is
    // already the distance moved this frame and must not be.
    if (bStickLook)
    {
        Vehicle.AddLook(StickX * StickLookYawRate * DeltaTime, StickY * StickLookPitchRate * DeltaTime);
    }
    Vehicle.bLookActive = bMouseLook || bStickLook;
}

// Opens or closes the menu depending on whether PauseMenu is set. Widget, input mode, cursor and
// physics pause change together, so a new way of closing the menu has to restore all of them.
void AVQPlayerController::TogglePauseMenu()
{
    UGameViewportClient* Viewport = GetGameViewport();
    if (PauseMenu)
    {
        if (Viewport)
        {
            Viewport->RemoveViewportWidgetContent(PauseMenu);
        }
        PauseMenu.reset();
        SetInputMode(FInputModeGameOnly());
        bShowMouseCursor = false;
        if (UVQPhysicsSubsystem* Physics = GetPhysics())
        {
            Physics->bPaused = false;
        }
        return;
    }
    PauseMenu = SNew(SVQPauseMenu).Owner(this);
    if (Viewport)
    {
        Viewport->AddViewportWidgetContent(PauseMenu, PauseMenuZOrder);
    }
    SetInputMode(FInputModeUIOnly().SetWidgetToFocus(PauseMenu));
    bShowMouseCursor = true;
    // Online the world keeps running for everyone else.
    if (UVQPhysicsSubsystem* Physics = GetPhysics(); Physics && !IsInServerSession())
    {
        Physics->bPaused = true;
    }
}

// Unlike the toggle, this can never open the menu. It also restores game input, cursor and physics
// when no menu is up, so calling it twice does no harm.
void AVQPlayerController::ClosePauseMenu()
{
    if (PauseMenu)
    {
        if (UGameViewportClient* Viewport = GetGameViewport())
        {
            Viewport->RemoveViewportWidgetContent(PauseMenu);
        }
        PauseMenu.reset();
    }
    SetInputMode(FInputModeGameOnly());
    bShowMouseCursor = false;
    if (UVQPhysicsSubsystem* Physics = GetPhysics())
    {
        Physics->bPaused = false;
    }
}

void AVQPlayerController::OpenChat()
{
    // A second call keeps the existing box, and with it any text already typed.
    if (ChatBox)
    {
        return;
    }
    ChatBox = SNew(SVQChatBox).Owner(this);
    if (UGameViewportClient* Viewport = GetGameViewport())
    {
        Viewport->AddViewportWidgetContent(ChatBox, ChatBoxZOrder);
    }
    // Focus goes to the text field itself, not to the box around it, so typing works at once.
    SetInputMode(FInputModeUIOnly().SetWidgetToFocus(ChatBox->GetTextBox()));
    // The widget stores this callback, so it holds only a weak pointer: if the controller is gone
    // by then, closing does nothing.
    const TWeakObjectPtr<AVQPlayerController> WeakThis(this);
    ChatBox->OnClose = [WeakThis]
    {
        if (AVQPlayerController* Controller = WeakThis.Get())
        {
            Controller->CloseChat();
        }
    };
}

// Leaves the cursor flag and the physics pause alone, because OpenChat does not change them
// either.
void AVQPlayerController::CloseChat()
{
    if (ChatBox)
    {
        if (UGameViewportClient* Viewport = GetGameViewport())
        {
            Viewport->RemoveViewportWidgetContent(ChatBox);
        }
        ChatBox.reset();
    }
    SetInputMode(FInputModeGameOnly());
}

// Runs the step once the delay has passed, on the world's timer manager. The handle is local and
// discarded, so a scheduled step cannot be cancelled through it later. Without a world the step is
// dropped.
void AVQPlayerController::ScheduleFlowStep(float DelaySeconds, std::function<void()> Step)
{
    if (UWorld* World = GetWorld())
    {
        FTimerHandle Handle;
        World->GetTimerManager().SetTimer(Handle, this, std::move(Step), DelaySeconds);
    }
}

void AVQPlayerController::EndPlay(EEndPlayReason::Type Reason)
{
    if (UGameViewportClient* Viewport = GetGameViewport())
    {
        if (PauseMenu)
        {
            Viewport->RemoveViewportWidgetContent(PauseMenu);
        }
        if (ChatBox)
        {
            Viewport->RemoveViewportWidgetContent(ChatBox);
        }
    }
    PauseMenu.reset();
    ChatBox.reset();
    // Sends zero to the configured force feedback device, so that the last force from driving is
    // not left as its final command.
    if (const UVQUserSettings* Settings = UVQUserSettings::Get();
        Settings && !Settings->ForceFeedbackDevice.empty())
    {
        FVQDirectInputManager::Get().SetForce(Settings->ForceFeedbackDevice, 0.f);
    }
    Super::EndPlay(Reason);
}
