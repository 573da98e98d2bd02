#pragma once

// A player controller's HUD actor: made by the controller (AGameModeBase's HUDClass) and gone with it.

#include "GameFramework/Actor.h"

class APlayerController;

class AHUD : public AActor
{
    DECLARE_CLASS(AHUD, AActor)

public:
    APlayerController* GetOwningPlayerController() const { return PlayerOwner; }
    // Set by APlayerController::ClientSetHUD before the HUD begins play.
    APlayerController* PlayerOwner = nullptr;
};
