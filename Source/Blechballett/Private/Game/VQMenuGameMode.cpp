/*
 * Gives the menu its own player controller class and no default pawn.
 */
#include "VQMenuGameMode.h"

#include "VQMenuPlayerController.h"

IMPLEMENT_CLASS(AVQMenuGameMode, "Blechballett") {}

AVQMenuGameMode::AVQMenuGameMode()
{
    PlayerControllerClass = AVQMenuPlayerController::StaticClass();
    DefaultPawnClass = nullptr;
}
