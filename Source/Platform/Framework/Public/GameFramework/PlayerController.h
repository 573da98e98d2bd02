#pragma once

// The local player's controller: possesses the player's pawn, chooses the view target the renderer
// draws from, holds the HUD and decides the input mode and whether the mouse cursor is shown.
//
// Its tick runs PlayerTick and then Tick (TickActor); both see the frame's input, which the input
// module gathers before the world ticks.

#include "GameFramework/Controller.h"

#include <memory>

class AHUD;
class SWidget;
class UGameViewportClient;

// Input modes for APlayerController::SetInputMode, in the engine's builder style:
//   SetInputMode(FInputModeUIOnly().SetWidgetToFocus(MainMenu));
struct FInputModeGameOnly
{
};
struct FInputModeUIOnly
{
    FInputModeUIOnly& SetWidgetToFocus(std::shared_ptr<SWidget> Widget)
    {
        WidgetToFocus = std::move(Widget);
        return *this;
    }
    std::shared_ptr<SWidget> WidgetToFocus;
};
struct FInputModeGameAndUI
{
    FInputModeGameAndUI& SetWidgetToFocus(std::shared_ptr<SWidget> Widget)
    {
        WidgetToFocus = std::move(Widget);
        return *this;
    }
    std::shared_ptr<SWidget> WidgetToFocus;
};

class APlayerController : public AController
{
    DECLARE_CLASS(APlayerController, AController)

public:
    APlayerController();

    bool IsLocalController() const override { return true; }

    // The actor whose camera the player sees: the one set last, else the pawn, else the controller.
    AActor* GetViewTarget() const;
    // The renderer draws through the view target's camera component (UCameraComponent::SetViewCamera);
    // kept up to date when the view target changes and after every tick of the controller. Blending
    // is not animated: the view switches at once.
    void SetViewTarget(AActor* NewViewTarget);
    void SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime = 0.f)
    {
        SetViewTarget(NewViewTarget);
    }

    // Applied to the game viewport of this controller's game instance (nothing without one).
    void SetInputMode(const FInputModeGameOnly& Mode);
    void SetInputMode(const FInputModeUIOnly& Mode);
    void SetInputMode(const FInputModeGameAndUI& Mode);

    bool bShowMouseCursor = false;
    void SetShowMouseCursor(bool bShow) { bShowMouseCursor = bShow; }
    bool ShouldShowMouseCursor() const { return bShowMouseCursor; }

    // Spawns a HUD of that class owned by this controller (destroying the previous one); none for null.
    void ClientSetHUD(UClass* HUDClass);
    AHUD* GetHUD() const { return MyHUD; }
    template <typename T> T* GetHUD() const { return Cast<T>(MyHUD); }

    UGameViewportClient* GetGameViewport() const;

    // The per-frame work of the player (the base does nothing); runs before Tick.
    virtual void PlayerTick(float DeltaTime) {}
    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override;

    void EndPlay(EEndPlayReason::Type Reason) override;

protected:
    // The possessed pawn becomes the view target unless another one was chosen explicitly.
    void OnPossess(APawn* InPawn) override;
    void OnUnPossess() override;

private:
    void UpdateViewCamera();
    void ApplyInputMode(int32 Kind, std::shared_ptr<SWidget> Focus);

    AHUD* MyHUD = nullptr;
    FWeakObjectPtr ViewTarget;
};
