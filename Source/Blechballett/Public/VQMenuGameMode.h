#pragma once

// The game mode of the main-menu level: the menu player controller and no pawn.

#include "CoreMinimal.h"
#include "GameFramework/GameModeBase.h"

UCLASS(config = Game)
class AVQMenuGameMode : public AGameModeBase
{
    DECLARE_CLASS(AVQMenuGameMode, AGameModeBase)

public:
    AVQMenuGameMode();
};
