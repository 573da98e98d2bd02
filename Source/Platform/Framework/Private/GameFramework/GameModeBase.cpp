/*
 * Decides how a player enters the world: which controller and HUD classes are used, where the pawn
 * appears and when play starts. The world calls Login and then PostLogin, which creates the HUD
 * and hands over to RestartPlayer for the pawn. StartPlay passes control back to the world to
 * begin play on its actors.
 */
#include "GameFramework/GameModeBase.h"

#include "Engine/World.h"
#include "GameFramework/HUD.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerStart.h"
#include "Logging/LogMacros.h"

DEFINE_LOG_CATEGORY_STATIC(LogGameMode, Log);

IMPLEMENT_CLASS(AGameModeBase, "Engine")
{
    Class.SetConfigName("Game");
}

AGameModeBase::AGameModeBase()
{
    PlayerControllerClass = APlayerController::StaticClass();
    HUDClass = AHUD::StaticClass();
}

void AGameModeBase::InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage)
{
    OptionsString = Options;
}

APlayerController* AGameModeBase::Login(FString& ErrorMessage)
{
    UWorld* World = GetWorld();
    // A null class falls back to the engine's controller, so Class can be named in the error text
    // below.
    UClass* Class = PlayerControllerClass ? PlayerControllerClass : APlayerController::StaticClass();
    APlayerController* Controller = World ? World->SpawnActor<APlayerController>(Class) : nullptr;
    if (!Controller)
    {
        ErrorMessage = "the player controller class " + Class->GetPathName() + " cannot be spawned";
    }
    return Controller;
}

void AGameModeBase::PostLogin(APlayerController* NewPlayer)
{
    if (!NewPlayer)
    {
        return;
    }
    // The HUD comes first, so it already exists when the pawn is possessed.
    NewPlayer->ClientSetHUD(HUDClass);
    RestartPlayer(NewPlayer);
}

AActor* AGameModeBase::ChoosePlayerStart(AController* Player)
{
    // Takes the first start the iterator yields, whoever the player is.
    TActorIterator<APlayerStart> It(GetWorld());
    return It ? *It : nullptr;
}

void AGameModeBase::RestartPlayer(AController* NewPlayer)
{
    UWorld* World = GetWorld();
    // Having no pawn class is allowed; the player then stays without a pawn.
    if (!NewPlayer || !World || !DefaultPawnClass)
    {
        return;
    }
    const AActor* Start = ChoosePlayerStart(NewPlayer);
    const FTransform Transform = Start ? Start->GetActorTransform() : FTransform::Identity;
    if (APawn* Pawn = World->SpawnActor<APawn>(DefaultPawnClass, &Transform))
    {
        NewPlayer->Possess(Pawn);
    }
    else
    {
        UE_LOG(LogGameMode, Warning, "RestartPlayer: {} cannot be spawned", DefaultPawnClass->GetPathName());
    }
}

void AGameModeBase::StartPlay()
{
    if (UWorld* World = GetWorld())
    {
        World->BeginPlayOnActors();
    }
    // Set after the actors' BeginPlay has run, so during those calls it does not yet show the
    // match as started.
    bMatchStarted = true;
}
