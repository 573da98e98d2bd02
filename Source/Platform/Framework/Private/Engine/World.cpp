/*
 * Holds the actors of one running world and takes them from spawning through play to teardown.
 * Creation sets up the physics scene and subsystems, SetGameMode picks the rules actor, and
 * BeginPlay starts subsystems and then actors, usually by way of that game mode. Each Tick
 * advances the clocks, runs the tick tasks and then the timers. Destruction has two stages:
 * DestroyWorld records the reason and marks the world, and BeginDestroy ends the actors before the
 * subsystems and physics scene go.
 */
#include "Engine/World.h"

#include "Engine/GameInstance.h"
#include "GameFramework/Actor.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "Kismet/GameplayStatics.h"
#include "Logging/LogMacros.h"
#include "Physics/PhysScene.h"
#include "TickTaskManager.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogWorld, Log);

IMPLEMENT_CLASS(UWorld, "Engine")
{
    Class.AddProperty("WorldType", &UWorld::WorldType);
}

UWorld::UWorld()
    : TickTaskManager(std::make_unique<FTickTaskManager>()), TimerManager(std::make_unique<FTimerManager>())
{
}

UWorld::~UWorld() = default;

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, FName WorldName)
{
    UWorld* World = NewObject<UWorld>(nullptr, WorldName);
    World->WorldType = InWorldType;
    World->PhysicsScene = FPhysScene::CreateForWorld(World);
    // Class default objects of worlds hold no subsystems.
    if (!World->HasAnyFlags(RF_ClassDefaultObject))
    {
        World->Subsystems.Initialize(World, UWorldSubsystem::StaticClass());
        // A second pass, so PostInitialize runs only after Initialize has returned for the whole
        // collection.
        for (USubsystem* Subsystem : World->Subsystems.GetSubsystems())
        {
            static_cast<UWorldSubsystem*>(Subsystem)->PostInitialize();
        }
    }
    return World;
}

AActor* UWorld::SpawnActor(UClass* Class, const FTransform* Transform,
                           const FActorSpawnParameters& SpawnParameters)
{
    if (bDestroyed || IsGarbage())
    {
        UE_LOG(LogWorld, Warning, "SpawnActor: the world {} is being destroyed", GetName());
        return nullptr;
    }
    if (!Class || !Class->IsChildOf(AActor::StaticClass()) || Class->IsAbstract())
    {
        UE_LOG(LogWorld, Warning, "SpawnActor: {} is not a spawnable actor class",
               Class ? Class->GetPathName() : FString("(null)"));
        return nullptr;
    }
    // Only an explicitly requested name is checked for duplicates, by walking the actors of this
    // world.
    if (!SpawnParameters.Name.IsNone())
    {
        for (AActor* Existing : Actors)
        {
            if (Existing->GetFName() == SpawnParameters.Name)
            {
                UE_LOG(LogWorld, Warning, "SpawnActor: an actor named {} already exists in {}",
                       SpawnParameters.Name.ToString(), GetName());
                return nullptr;
            }
        }
    }
    AActor* Actor = static_cast<AActor*>(
        StaticConstructObject(Class, this, SpawnParameters.Name, SpawnParameters.ObjectFlags));
    if (!Actor)
    {
        return nullptr;
    }
    // Listed before construction is finished, so a deferred actor already takes part in the name
    // check and can be removed by Destroy.
    Actors.push_back(Actor);
    // Placed before its components are registered, so they register at the final position. An
    // actor whose constructor set no root ignores the transform.
    if (USceneComponent* Root = Actor->GetRootComponent(); Root && Transform)
    {
        Root->SetRelativeTransform(*Transform);
    }
    // With bDeferConstruction the caller must call FinishSpawningActor itself; until then this
    // path registers no components and starts no play. ClientSetHUD uses the gap to set the HUD's
    // owner.
    if (!SpawnParameters.bDeferConstruction)
    {
        FinishSpawningActor(Actor);
    }
    return Actor;
}

void UWorld::FinishSpawningActor(AActor* Actor, const FTransform& Transform)
{
    if (Actor && Actor->GetRootComponent())
    {
        Actor->GetRootComponent()->SetRelativeTransform(Transform);
    }
    FinishSpawningActor(Actor);
}

void UWorld::FinishSpawningActor(AActor* Actor)
{
    if (!IsValid(Actor) || Actor->GetWorld() != this)
    {
        return;
    }
    // Registration has to come first, because AActor::BeginPlay passes over unregistered
    // components. In a world that has not begun play, BeginPlayOnActors makes the dispatch later.
    Actor->RegisterAllComponents();
    if (bBegunPlay)
    {
        Actor->DispatchBeginPlay();
    }
}

void UWorld::RemoveActor(AActor* Actor)
{
    Actors.erase(std::remove(Actors.begin(), Actors.end(), Actor), Actors.end());
}

void UWorld::BeginPlay()
{
    if (bBegunPlay)
    {
        return;
    }
    // Subsystems first (they may spawn actors of their own, which then begin play with the rest).
    const std::vector<USubsystem*> CurrentSubsystems = Subsystems.GetSubsystems();
    // Walks a copy, and tests each entry because an earlier subsystem's callback may have
    // invalidated it.
    for (USubsystem* Subsystem : CurrentSubsystems)
    {
        if (IsValid(Subsystem))
        {
            static_cast<UWorldSubsystem*>(Subsystem)->OnWorldBeginPlay(*this);
        }
    }
    // The flag bBegunPlay is not set here. AGameModeBase::StartPlay calls back into
    // BeginPlayOnActors, which sets it, so an override of StartPlay has to reach that call for the
    // actors to begin play.
    if (IsValid(AuthorityGameMode))
    {
        AuthorityGameMode->StartPlay();
    }
    else
    {
        BeginPlayOnActors();
    }
}

void UWorld::BeginPlayOnActors()
{
    if (bBegunPlay)
    {
        return;
    }
    // Set before the loop: an actor spawned by another's BeginPlay is not in the copy and gets its
    // dispatch from FinishSpawningActor, which looks at this flag.
    bBegunPlay = true;
    const std::vector<AActor*> Current = Actors;
    for (AActor* Actor : Current)
    {
        if (IsValid(Actor))
        {
            Actor->DispatchBeginPlay();
        }
    }
}

UGameViewportClient* UWorld::GetGameViewport() const
{
    return OwningGameInstance ? OwningGameInstance->GetGameViewportClient() : nullptr;
}

AGameModeBase* UWorld::SetGameMode(FStringView Options)
{
    // The game mode is chosen once and before play begins. A later call changes nothing and
    // returns the current one, which may be null.
    if (AuthorityGameMode || bBegunPlay)
    {
        return AuthorityGameMode;
    }
    // The class comes from the "game" option, then the game instance's default, then
    // AGameModeBase. An option that names, say, a pawn class is logged and the search goes on to
    // the default.
    UClass* Class = nullptr;
    const FString Named = UGameplayStatics::ParseOption(Options, "game");
    if (!Named.empty())
    {
        Class = UClass::FindClass(Named);
        if (!Class || !Class->IsChildOf<AGameModeBase>() || Class->IsAbstract())
        {
            UE_LOG(LogWorld, Warning, "game={} is not a game mode class; the default game mode is used",
                   Named);
            Class = nullptr;
        }
    }
    if (!Class && OwningGameInstance && OwningGameInstance->DefaultGameModeClass &&
        OwningGameInstance->DefaultGameModeClass->IsChildOf<AGameModeBase>())
    {
        Class = OwningGameInstance->DefaultGameModeClass;
    }
    if (!Class)
    {
        Class = AGameModeBase::StaticClass();
    }
    AuthorityGameMode = SpawnActor<AGameModeBase>(Class);
    if (AuthorityGameMode)
    {
        FString Error;
        // An error from InitGame is only logged; the game mode stays in place.
        AuthorityGameMode->InitGame(MapName, FString(Options), Error);
        if (!Error.empty())
        {
            UE_LOG(LogWorld, Warning, "{}: {}", Class->GetPathName(), Error);
        }
    }
    return AuthorityGameMode;
}

APlayerController* UWorld::SpawnPlayActor()
{
    if (!IsValid(AuthorityGameMode))
    {
        return nullptr;
    }
    FString Error;
    APlayerController* Controller = AuthorityGameMode->Login(Error);
    if (!Controller)
    {
        UE_LOG(LogWorld, Warning, "Login failed: {}", Error);
        return nullptr;
    }
    // PostLogin gives the new controller its HUD and pawn, so it runs only after Login has
    // returned a controller.
    AuthorityGameMode->PostLogin(Controller);
    return Controller;
}

APlayerController* UWorld::GetFirstPlayerController() const
{
    TActorIterator<APlayerController> It(this);
    return It ? *It : nullptr;
}

bool UWorld::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                      ECollisionChannel TraceChannel, const FCollisionQueryParams& Params,
                                      const FCollisionResponseParams& ResponseParam) const
{
    // Filled in before the scene is asked, so without a physics scene the caller still gets a
    // reset hit with both trace ends and a false result.
    OutHit.Reset();
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    return PhysicsScene &&
           PhysicsScene->LineTraceSingleByChannel(OutHit, Start, End, TraceChannel, Params, ResponseParam);
}

bool UWorld::OverlapBlockingTestByChannel(const FVector& Position, const FQuat& Rotation,
                                          ECollisionChannel TraceChannel, const FCollisionShape& Shape,
                                          const FCollisionQueryParams& Params,
                                          const FCollisionResponseParams& ResponseParam) const
{
    return PhysicsScene && PhysicsScene->OverlapBlockingTestByChannel(Position, Rotation, TraceChannel, Shape,
                                                                      Params, ResponseParam);
}

bool UWorld::LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                         const FCollisionObjectQueryParams& ObjectQueryParams,
                                         const FCollisionQueryParams& Params) const
{
    OutHit.Reset();
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    return PhysicsScene &&
           PhysicsScene->LineTraceSingleByObjectType(OutHit, Start, End, ObjectQueryParams, Params);
}

void UWorld::Tick(ELevelTick TickType, float DeltaSeconds)
{
    if (bDestroyed || IsGarbage())
    {
        return;
    }
    ++FrameCounter;
    DeltaTimeSeconds = DeltaSeconds;
    // Real time runs on during a pause and TimeSeconds does not. Two frames of 0.5 s, the second
    // one paused, add 1.0 to the first and 0.5 to the second.
    RealTimeSeconds += DeltaSeconds;
    if (!bPaused)
    {
        TimeSeconds += DeltaSeconds;
    }
    TickTaskManager->RunFrame(DeltaSeconds, TickType, bPaused, PhysicsScene.get());
    // Tested again because a tick in RunFrame may have paused or destroyed the world. Timers stand
    // still while it is paused.
    if (!bPaused && !bDestroyed && !IsGarbage())
    {
        TimerManager->Tick(DeltaSeconds);
    }
}

void UWorld::DestroyWorld(EEndPlayReason::Type Reason)
{
    // BeginDestroy reads this reason when it ends play on the actors, so it is stored before the
    // world is marked.
    DestroyReason = Reason;
    MarkAsGarbage();
}

void UWorld::BeginDestroy()
{
    if (bDestroyed)
    {
        return;
    }
    // Set first, so SpawnActor refuses requests made by actors while they are being torn down.
    bDestroyed = true;
    const std::vector<AActor*> Current = Actors;
    // Latest spawned first, on a copy because Destroy takes the actor out of Actors. Ending play
    // here passes on the world's reason; AActor::EndPlay clears the begun flag, so Destroy does
    // not end play a second time as Destroyed.
    for (auto It = Current.rbegin(); It != Current.rend(); ++It)
    {
        if ((*It)->HasActorBegunPlay() && DestroyReason != EEndPlayReason::Destroyed)
        {
            (*It)->EndPlay(DestroyReason);
        }
        (*It)->Destroy();
    }
    Actors.clear();
    AuthorityGameMode = nullptr;
    Subsystems.Deinitialize();
    PhysicsScene.reset();
}
