/*
 * Links controllers to the pawns they drive, and gives player controllers a view camera, an input
 * mode and a HUD. The link is stored on both sides: Possess and UnPossess on the controller are
 * the entry points, and they call PossessedBy and UnPossessed so the pawn's side follows. Either
 * side ending play breaks the link. For a player, possession also moves the view target, from
 * which the view camera is worked out again on each tick.
 */
#include "GameFramework/Controller.h"

#include "Camera/CameraComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/HUD.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"

IMPLEMENT_CLASS(AController, "Engine") {}

IMPLEMENT_CLASS(APlayerController, "Engine")
{
    Class.SetConfigName("Game");
    Class.AddProperty("bShowMouseCursor", &APlayerController::bShowMouseCursor);
}

IMPLEMENT_CLASS(AHUD, "Engine")
{
    Class.SetConfigName("Game");
}

// ---- APawn ----

bool APawn::IsLocallyControlled() const
{
    return Controller && Controller->IsLocalController();
}

void APawn::PossessedBy(AController* NewController)
{
    Controller = NewController;
}

void APawn::UnPossessed()
{
    Controller = nullptr;
}

void APawn::EndPlay(EEndPlayReason::Type Reason)
{
    // Released only if the controller still names this pawn. UnPossess calls back into
    // UnPossessed, which clears Controller here.
    if (Controller && Controller->GetPawn() == this)
    {
        Controller->UnPossess();
    }
    Super::EndPlay(Reason);
}

// ---- AController ----

void AController::Possess(APawn* InPawn)
{
    // Possessing the current pawn again changes nothing. Possess(nullptr) gets past this test and
    // simply releases the current pawn.
    if (InPawn == Pawn && InPawn)
    {
        return;
    }
    UnPossess();
    if (!IsValid(InPawn) || InPawn->IsActorBeingDestroyed())
    {
        return;
    }
    // A pawn has one controller at a time, so the previous one lets go before the new link is made
    // on both sides.
    if (AController* Previous = InPawn->GetController())
    {
        Previous->UnPossess();
    }
    Pawn = InPawn;
    InPawn->PossessedBy(this);
    OnPossess(InPawn);
}

void AController::UnPossess()
{
    if (!Pawn)
    {
        return;
    }
    // Called while Pawn is still set, because the player controller's override compares its view
    // target with GetPawn().
    OnUnPossess();
    APawn* Old = Pawn;
    Pawn = nullptr;
    if (Old->GetController() == this)
    {
        Old->UnPossessed();
    }
}

bool AController::IsLocalPlayerController() const
{
    return IsLocalController() && IsA<APlayerController>();
}

void AController::EndPlay(EEndPlayReason::Type Reason)
{
    UnPossess();
    Super::EndPlay(Reason);
}

// ---- APlayerController ----

APlayerController::APlayerController()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PrePhysics;
    SetRootComponent(CreateDefaultSubobject<USceneComponent>("TransformComponent0"));
}

AActor* APlayerController::GetViewTarget() const
{
    // An explicit target wins, then a valid possessed pawn, then the controller itself, so the
    // result is never null.
    if (AActor* Explicit = Cast<AActor>(ViewTarget.Get()))
    {
        return Explicit;
    }
    if (APawn* Possessed = GetPawn(); IsValid(Possessed))
    {
        return Possessed;
    }
    return const_cast<APlayerController*>(this);
}

void APlayerController::SetViewTarget(AActor* NewViewTarget)
{
    ViewTarget = NewViewTarget;
    UpdateViewCamera();
}

void APlayerController::UpdateViewCamera()
{
    const AActor* Target = GetViewTarget();
    UCameraComponent* Camera = Target ? Target->FindComponentByClass<UCameraComponent>() : nullptr;
    // Without a camera on the target the renderer falls back to the world's first active camera.
    UCameraComponent::SetViewCamera(Camera && Camera->IsActive() ? Camera : nullptr);
}

void APlayerController::OnPossess(APawn* InPawn)
{
    SetViewTarget(InPawn);
}

void APlayerController::OnUnPossess()
{
    // A view target other than the pawn was set on purpose and outlives the release.
    if (ViewTarget.Get() == GetPawn())
    {
        ViewTarget.Reset();
        UpdateViewCamera();
    }
}

UGameViewportClient* APlayerController::GetGameViewport() const
{
    const UWorld* World = GetWorld();
    return World ? World->GetGameViewport() : nullptr;
}

void APlayerController::ApplyInputMode(int32 Kind, std::shared_ptr<SWidget> Focus)
{
    // Without a game viewport the request is dropped, not kept for later.
    if (UGameViewportClient* Viewport = GetGameViewport())
    {
        Viewport->SetInputMode(static_cast<EInputModeKind>(Kind), std::move(Focus));
    }
}

void APlayerController::SetInputMode(const FInputModeGameOnly&)
{
    ApplyInputMode(int32(EInputModeKind::GameOnly), nullptr);
}

void APlayerController::SetInputMode(const FInputModeUIOnly& Mode)
{
    ApplyInputMode(int32(EInputModeKind::UIOnly), Mode.WidgetToFocus);
}

void APlayerController::SetInputMode(const FInputModeGameAndUI& Mode)
{
    ApplyInputMode(int32(EInputModeKind::GameAndUI), Mode.WidgetToFocus);
}

void APlayerController::ClientSetHUD(UClass* HUDClass)
{
    if (MyHUD)
    {
        MyHUD->Destroy();
        MyHUD = nullptr;
    }
    UWorld* World = GetWorld();
    if (!World || !HUDClass || !HUDClass->IsChildOf<AHUD>())
    {
        return;
    }
    FActorSpawnParameters Parameters;
    // Construction is deferred so that PlayerOwner is set before the HUD's components register and
    // its BeginPlay can run.
    Parameters.bDeferConstruction = true;
    MyHUD = World->SpawnActor<AHUD>(HUDClass, nullptr, Parameters);
    if (MyHUD)
    {
        MyHUD->PlayerOwner = this;
        World->FinishSpawningActor(MyHUD);
    }
}

void APlayerController::TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction)
{
    if (IsActorBeingDestroyed())
    {
        return;
    }
    // PlayerTick and Tick may each destroy the controller, hence the repeated tests. The camera
    // comes last so that it reflects any change of view target or active camera made in this tick.
    PlayerTick(DeltaTime);
    if (!IsActorBeingDestroyed())
    {
        Tick(DeltaTime);
    }
    if (!IsActorBeingDestroyed())
    {
        UpdateViewCamera();
    }
}

void APlayerController::EndPlay(EEndPlayReason::Type Reason)
{
    Super::EndPlay(Reason);
    // For other reasons the HUD is left alone; it is an actor of the world, and BeginDestroy
    // destroys it along with the rest.
    if (Reason == EEndPlayReason::Destroyed && IsValid(MyHUD))
    {
        MyHUD->Destroy();
    }
    MyHUD = nullptr;
}
