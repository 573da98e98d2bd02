#pragma once

// A world: its type, its actors, its subsystems, its tick functions, its physics scene and its
// traces. The world owns its actors (they are its outer objects); destroying the world destroys them.

#include "CoreMinimal.h"
#include "Engine/CollisionQueryParams.h"
#include "Engine/CollisionShape.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "GameFramework/Actor.h"
#include "Subsystems/WorldSubsystem.h"
#include "TimerManager.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

#include <memory>
#include <vector>

class AActor;
class AGameModeBase;
class APlayerController;
class FPhysScene;
class UGameInstance;
class UGameViewportClient;
class FTickTaskManager;

struct FActorSpawnParameters
{
    // None: a unique name is made.
    FName Name;
    EObjectFlags ObjectFlags = RF_Transient;
    // FinishSpawning must be called to register the actor and begin its play.
    bool bDeferConstruction = false;
};

class UWorld : public UObject
{
    DECLARE_CLASS(UWorld, UObject)

public:
    UWorld();
    ~UWorld() override;

    // Makes and initialises a world: its physics scene (when the physics module is started), then
    // the world subsystems that accept a world of this type.
    static UWorld* CreateWorld(EWorldType::Type InWorldType, FName WorldName = NAME_None);

    EWorldType::Type WorldType = EWorldType::None;
    bool IsGameWorld() const { return WorldType == EWorldType::Game || WorldType == EWorldType::PIE; }
    UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }
    // The level's name ("CrashTest"), set by the level loader.
    FString GetMapName() const { return MapName; }
    void SetMapName(FStringView InMapName) { MapName = FString(InMapName); }

    // Spawns an actor of Class (a subclass of AActor) at a transform (identity when null): constructs
    // it, places its root component, registers its components and, when play has begun, begins its
    // play. Null for a class that is not an actor class or is abstract.
    AActor* SpawnActor(UClass* Class, const FTransform* Transform = nullptr,
                       const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
    template <typename T>
    T* SpawnActor(UClass* Class = T::StaticClass(), const FTransform* Transform = nullptr,
                  const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        if (!Class || !Class->IsChildOf(T::StaticClass()))
        {
            return nullptr;
        }
        return static_cast<T*>(SpawnActor(Class, Transform, SpawnParameters));
    }
    template <typename T>
    T* SpawnActor(const FTransform& Transform, const FActorSpawnParameters& Parameters = {})
    {
        return static_cast<T*>(SpawnActor(T::StaticClass(), &Transform, Parameters));
    }
    // Constructs without registering; FinishSpawning completes it.
    template <typename T> T* SpawnActorDeferred(UClass* Class, const FTransform& Transform)
    {
        FActorSpawnParameters Parameters;
        Parameters.bDeferConstruction = true;
        return SpawnActor<T>(Class, &Transform, Parameters);
    }
    void FinishSpawningActor(AActor* Actor, const FTransform& Transform);
    // Completes a deferred spawn keeping the root component's transform as it is.
    void FinishSpawningActor(AActor* Actor);

    // Live actors in spawn order (actors being destroyed are removed at once).
    const std::vector<AActor*>& GetActors() const { return Actors; }
    void RemoveActor(AActor* Actor);

    // Tells the subsystems (OnWorldBeginPlay), then starts play: through the game mode's StartPlay
    // when the world has one, else by beginning play on every actor at once. Actors spawned later
    // begin at once.
    void BeginPlay();
    bool HasBegunPlay() const { return bBegunPlay; }
    // Begins play on every actor, in spawn order (AGameModeBase::StartPlay calls this).
    void BeginPlayOnActors();

    // ---- Game framework ----

    // The game instance that runs this world (null for worlds made without one, as in most tests).
    UGameInstance* GetGameInstance() const { return OwningGameInstance; }
    template <typename T> T* GetGameInstance() const { return Cast<T>(OwningGameInstance); }
    void SetGameInstance(UGameInstance* InGameInstance) { OwningGameInstance = InGameInstance; }
    // The game instance's viewport, or null.
    UGameViewportClient* GetGameViewport() const;

    // Spawns the game mode: the class named by the "game=" option when it is a game mode class, else
    // the game instance's default game mode class, else AGameModeBase; then its InitGame. Only before
    // play has begun and only once. Null when it cannot be spawned.
    AGameModeBase* SetGameMode(FStringView Options);
    AGameModeBase* GetAuthGameMode() const { return AuthorityGameMode; }
    template <typename T> T* GetAuthGameMode() const { return Cast<T>(AuthorityGameMode); }
    // Spawns the local player through the game mode (Login, PostLogin); null without a game mode.
    APlayerController* SpawnPlayActor();
    // The first live player controller in spawn order, or null.
    APlayerController* GetFirstPlayerController() const;

    FTimerManager& GetTimerManager() { return *TimerManager; }

    // The world's subsystem of class T (or a subclass), null when the world has none.
    template <typename T> T* GetSubsystem() const
    {
        return static_cast<T*>(Subsystems.GetSubsystemInternal(T::StaticClass()));
    }
    UWorldSubsystem* GetSubsystemBase(const UClass* SubsystemClass) const
    {
        return static_cast<UWorldSubsystem*>(Subsystems.GetSubsystemInternal(SubsystemClass));
    }

    // Null when the world was made before the physics module was started.
    FPhysScene* GetPhysicsScene() const { return PhysicsScene.get(); }

    bool LineTraceSingleByChannel(
        FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
        const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
        const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool LineTraceSingleByObjectType(
        FHitResult& OutHit, const FVector& Start, const FVector& End,
        const FCollisionObjectQueryParams& ObjectQueryParams,
        const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;

    // False without a physics scene.
    bool OverlapBlockingTestByChannel(
        const FVector& Position, const FQuat& Rotation, ECollisionChannel TraceChannel,
        const FCollisionShape& Shape, const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
        const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;

    // Seconds of game time (stands still while paused) and of real time, advanced by Tick.
    double GetTimeSeconds() const { return TimeSeconds; }
    double GetRealTimeSeconds() const { return RealTimeSeconds; }
    float GetDeltaSeconds() const { return DeltaTimeSeconds; }
    uint64 GetFrameCounter() const { return FrameCounter; }

    // While paused, game time stands still, the physics scene does not step and only the tick
    // functions that tick even when paused run.
    bool IsPaused() const { return bPaused; }
    void SetPaused(bool bInPaused) { bPaused = bInPaused; }

    // One frame: advances time, runs the tick groups in order and steps the physics scene at the end
    // of TG_StartPhysics, then the timers (with game time, so not while paused). The engine loop calls
    // this once per frame.
    void Tick(ELevelTick TickType, float DeltaSeconds);
    void Tick(float DeltaSeconds) { Tick(LEVELTICK_All, DeltaSeconds); }

    // The registration list of the tick functions (FTickFunction registers itself here).
    FTickTaskManager& GetTickTaskManager() { return *TickTaskManager; }

    // Ends play, destroys every actor, deinitialises the subsystems, drops the physics scene and marks
    // the world as garbage. Actors end play with Reason (Destroyed unless told otherwise).
    void DestroyWorld(EEndPlayReason::Type Reason = EEndPlayReason::Destroyed);

protected:
    void BeginDestroy() override;

private:
    std::vector<AActor*> Actors;
    std::unique_ptr<FPhysScene> PhysicsScene;
    std::unique_ptr<FTickTaskManager> TickTaskManager;
    std::unique_ptr<FTimerManager> TimerManager;
    FSubsystemCollectionBase Subsystems;
    UGameInstance* OwningGameInstance = nullptr;
    AGameModeBase* AuthorityGameMode = nullptr;
    EEndPlayReason::Type DestroyReason = EEndPlayReason::Destroyed;
    FString MapName;
    double TimeSeconds = 0.0;
    double RealTimeSeconds = 0.0;
    float DeltaTimeSeconds = 0.0f;
    uint64 FrameCounter = 0;
    bool bBegunPlay = false;
    bool bPaused = false;
    bool bDestroyed = false;
};

// Iterates the live actors of a world that are of class T (or a subclass), in spawn order.
template <typename T> class TActorIterator
{
public:
    explicit TActorIterator(const UWorld* World) : Actors(World ? World->GetActors() : std::vector<AActor*>{})
    {
        Advance();
    }
    explicit operator bool() const { return Index < Actors.size(); }
    T* operator*() const { return static_cast<T*>(Actors[Index]); }
    T* operator->() const { return static_cast<T*>(Actors[Index]); }
    TActorIterator& operator++()
    {
        ++Index;
        Advance();
        return *this;
    }

private:
    void Advance()
    {
        while (Index < Actors.size() &&
               !(Actors[Index] && IsValid(Actors[Index]) && Actors[Index]->template IsA<T>()))
        {
            ++Index;
        }
    }
    // A copy, so actors spawned or destroyed during the iteration do not disturb it.
    std::vector<AActor*> Actors;
    size_t Index = 0;
};
