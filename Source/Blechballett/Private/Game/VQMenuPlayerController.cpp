// The main-menu host: settings once per process, the showroom car, the orbit camera, the menu and the
// update overlay.

#include "VQMenuPlayerController.h"

#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "Math/MathUtility.h"
#include "UI/VQMainMenu.h"
#include "UI/VQMainMenuWalkTarget.h"
#include "UI/VQUpdateOverlay.h"
#include "VQGameInstance.h"
#include "VQUpdater.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AVQMenuPlayerController, "Blechballett") {}

// Static, so the flag outlives any one controller: returning to the menu creates a new controller
// but does not apply the settings again. It is set only after settings were found and applied.
bool AVQMenuPlayerController::ApplyOnceDone = false;

namespace
{
// Used only for the spawn position; the first Tick moves the camera onto the orbit.
const FVector CameraStartOffset(-600.0, 300.0, 120.0);
constexpr double CameraHeight = 120.0;
constexpr double CameraBob = 40.0;
constexpr double CameraBobRate = 0.7;

bool IsBusy(EVQUpdateState State)
{
    return State == EVQUpdateState::Checking || State == EVQUpdateState::Downloading ||
           State == EVQUpdateState::Installing;
}

// The engine's vector interpolation: a share DeltaSeconds x Speed of the remaining distance, at most all.
FVector InterpTo(const FVector& Current, const FVector& Target, double DeltaSeconds, double Speed)
{
    // A speed of zero or less means no smoothing, so the target is returned at once. Otherwise a
    // DeltaSeconds x Speed of 0.25 covers a quarter of the gap, and the clamp to 1 keeps a long
    // frame from overshooting.
    if (Speed <= 0.0)
    {
        return Target;
    }
    return Current + (Target - Current) * std::clamp(DeltaSeconds * Speed, 0.0, 1.0);
}

// One channel reaching the threshold is enough, alpha included, so a change smaller than that on
// every channel counts as the same paint.
bool PaintDiffers(const FLinearColor& A, const FLinearColor& B, float Threshold)
{
    return std::abs(A.R - B.R) >= Threshold || std::abs(A.G - B.G) >= Threshold ||
           std::abs(A.B - B.B) >= Threshold || std::abs(A.A - B.A) >= Threshold;
}
} // namespace

AVQMenuPlayerController::AVQMenuPlayerController()
{
    PrimaryActorTick.bCanEverTick = true;
    bShowMouseCursor = true;
}

AVQVehicle* AVQMenuPlayerController::GetShowCar() const
{
    return ShowCar.Get();
}

ACameraActor* AVQMenuPlayerController::GetCamera() const
{
    return Cam.Get();
}

void AVQMenuPlayerController::BeginPlay()
{
    Super::BeginPlay();
    if (!IsLocalController())
    {
        return;
    }
    if (UVQUserSettings* Settings = UVQUserSettings::Get(); Settings && !ApplyOnceDone)
    {
        Settings->ApplySettings(true);
        ApplyOnceDone = true;
    }

    UWorld* World = GetWorld();
    ShowCarTransform = FTransform(FRotator(0.0, DefaultShowroomYaw, 0.0), FVector(0.0), FVector(1.0));
    // The first actor carrying the tag decides where the car stands. Its scale is dropped in
    // favour of 1, so a scaled marker cannot resize the car. Without such an actor the default yaw
    // at the origin set above stays.
    for (TActorIterator<AActor> It(World); It; ++It)
    {
        if (It->ActorHasTag(ShowroomTag))
        {
            const USceneComponent* Root = It->GetRootComponent();
            ShowCarTransform =
                Root ? FTransform(Root->GetComponentQuat(), Root->GetComponentLocation(), FVector(1.0))
                     : FTransform::Identity;
            break;
        }
    }
    SpawnShowCar();
    // Seeds the point that UpdateShowCar later eases towards the car, so the camera starts out
    // aimed near it instead of sweeping in from elsewhere.
    CamTarget = ShowCarTransform.GetLocation() + FVector(0.0, 0.0, 70.0);

    const FTransform CameraTransform(FQuat::Identity, CamTarget + CameraStartOffset, FVector(1.0));
    if (ACameraActor* Camera = World->SpawnActor<ACameraActor>(CameraTransform))
    {
        Cam = Camera;
        if (UCameraComponent* Component = Camera->GetCameraComponent())
        {
            // The camera never constrains the aspect ratio: the field of view is the horizontal one.
            Component->SetFieldOfView(static_cast<float>(CameraFieldOfView));
        }
        SetViewTargetWithBlend(Camera);
    }

    MainMenu = SNew(SVQMainMenu).Owner(this);
    if (UGameViewportClient* Viewport = GetGameViewport())
    {
        Viewport->AddViewportWidgetContent(MainMenu, MainMenuZOrder);
    }
    SetInputMode(FInputModeUIOnly().SetWidgetToFocus(MainMenu));
    bShowMouseCursor = true;

    // Must come after the menu widget is created, because the walk target dereferences MainMenu.
    // The target is a short-lived adapter, built again for each call here and in Tick.
    Walk.Options = FVQMenuWalkOptions::FromCommandLine();
    if (Walk.Options.bShots || Walk.Options.IsWalking())
    {
        KeepMenuWalkOnThisMachine(World->GetGameInstance());
        FVQMainMenuWalkTarget Target(*this, *MainMenu);
        Walk.Begin(Target);
    }

    if (UVQUpdater* Updater = GetUpdater(World->GetGameInstance()))
    {
        Updater->StartCheck();
        // The overlay is created only here, so a check that has already settled right after
        // StartCheck shows nothing. From then on UpdateOverlayLifetime decides when it goes.
        if (IsBusy(Updater->State))
        {
            UpdateOverlay = SNew(SVQUpdateOverlay).Updater(Updater);
            if (UGameViewportClient* Viewport = GetGameViewport())
            {
                Viewport->AddViewportWidgetContent(UpdateOverlay, UpdateOverlayZOrder);
            }
        }
    }
}

void AVQMenuPlayerController::SpawnShowCar()
{
    UWorld* World = GetWorld();
    // Spawning is deferred so that the vehicle name and paint are in place before
    // FinishSpawningActor completes the car.
    AVQVehicle* Car =
        World ? World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), ShowCarTransform) : nullptr;
    // Stored even when null, so the handle cannot keep pointing at an earlier car.
    ShowCar = Car;
    if (!Car)
    {
        return;
    }
    Car->VehicleName = UVQGameInstance::GetSelectedVehicleId();
    if (const UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Car->PaintColor = Settings->PaintColor;
    }
    World->FinishSpawningActor(Car, ShowCarTransform);
    Car->SetLights(true);
}

void AVQMenuPlayerController::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    UpdateOverlayLifetime(DeltaSeconds);
    if (MainMenu && (Walk.Options.bShots || Walk.Options.IsWalking()))
    {
        FVQMainMenuWalkTarget Target(*this, *MainMenu);
        Walk.Tick(DeltaSeconds, Target);
    }
    // The car comes before the camera: UpdateShowCar moves CamTarget, and the orbit is then
    // computed around this frame's value.
    UpdateShowCar(DeltaSeconds);
    UpdateOrbitCamera(DeltaSeconds);
}

// Takes the overlay down when the updater is gone, idle or up to date. A failure stays readable
// until its accumulated time exceeds FailedUpdateSeconds; in the remaining states the overlay
// stays.
void AVQMenuPlayerController::UpdateOverlayLifetime(float DeltaSeconds)
{
    if (!UpdateOverlay)
    {
        return;
    }
    const UVQUpdater* Updater = GetUpdater(GetWorld() ? GetWorld()->GetGameInstance() : nullptr);
    bool bRemove =
        !Updater || Updater->State == EVQUpdateState::Idle || Updater->State == EVQUpdateState::UpToDate;
    if (Updater && Updater->State == EVQUpdateState::Failed)
    {
        UpdateOverlayFailTime += DeltaSeconds;
        bRemove = UpdateOverlayFailTime > FailedUpdateSeconds;
    }
    if (bRemove)
    {
        if (UGameViewportClient* Viewport = GetGameViewport())
        {
            // The viewport is given the same pointer it was handed on adding, so removal has to
            // precede the reset.
            Viewport->RemoveViewportWidgetContent(UpdateOverlay);
        }
        UpdateOverlay.reset();
    }
}

void AVQMenuPlayerController::UpdateShowCar(float DeltaSeconds)
{
    // Selecting another vehicle in the menu is noticed here by comparing ids without regard to
    // case. The old car is destroyed first, since both would stand at the same transform.
    if (AVQVehicle* Car = ShowCar.Get();
        Car && !FStringUtil::EqualsIgnoreCase(UVQGameInstance::GetSelectedVehicleId(), Car->VehicleName))
    {
        Car->Destroy();
        ShowCar.Reset();
        SpawnShowCar();
    }
    AVQVehicle* Car = ShowCar.Get();
    if (!Car)
    {
        return;
    }
    if (const UVQUserSettings* Settings = UVQUserSettings::Get();
        Settings && PaintDiffers(Settings->PaintColor, Car->PaintColor, RepaintThreshold))
    {
        // Copying the colour also ends the difference, so ApplyPaintColor runs once per change and
        // not every frame.
        Car->PaintColor = Settings->PaintColor;
        Car->ApplyPaintColor();
    }
    const USceneComponent* Root = Car->GetRootComponent();
    const FVector Followed =
        (Root ? Root->GetComponentLocation() : FVector(0.0)) + FVector(0.0, 0.0, FollowHeight);
    // Eased rather than assigned, so a swapped or settling car does not jerk the camera.
    CamTarget = InterpTo(CamTarget, Followed, DeltaSeconds, FollowSpeed);
}

void AVQMenuPlayerController::UpdateOrbitCamera(float DeltaSeconds)
{
    ACameraActor* Camera = Cam.Get();
    if (!Camera)
    {
        return;
    }
    // The angle is in degrees and must not be wrapped at 360, because the bob runs at 0.7 of the
    // orbit. After one turn its phase is 252 degrees, whose sine is about -0.95, so resetting to 0
    // would make the height jump from about 82 to 120.
    OrbitAngle += OrbitSpeed * DeltaSeconds;
    const double Theta = FMath::DegreesToRadians(OrbitAngle);
    // A circle around CamTarget in the ground plane, with the height swinging between 80 and 160
    // above it.
    const FVector Location(CamTarget.X + OrbitRadius * std::cos(Theta),
                           CamTarget.Y + OrbitRadius * std::sin(Theta),
                           CamTarget.Z + CameraHeight + CameraBob * std::sin(CameraBobRate * Theta));
    FRotator Rotation = (CamTarget - Location).Rotation();
    // Added after aiming at CamTarget, which places the car beside the centre of the view rather
    // than in it.
    Rotation.Yaw += ViewYawOffset;
    Camera->SetActorLocationAndRotation(Location, Rotation);
}

void AVQMenuPlayerController::EndPlay(EEndPlayReason::Type Reason)
{
    // Done first, while the menu and the rest of the controller still exist.
    Walk.RestorePlayerBindings();
    if (UGameViewportClient* Viewport = GetGameViewport())
    {
        if (UpdateOverlay)
        {
            // The widgets leave the viewport before the pointers are reset, because the pointers
            // are what identifies them there.
            Viewport->RemoveViewportWidgetContent(UpdateOverlay);
        }
        if (MainMenu)
        {
            Viewport->RemoveViewportWidgetContent(MainMenu);
        }
    }
    UpdateOverlay.reset();
    MainMenu.reset();
    Super::EndPlay(Reason);
}
