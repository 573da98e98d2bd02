#pragma once

// A world: its type, its actors, its physics scene and its traces. The world owns its actors (they
// are its outer objects); destroying the world destroys them.

#include "CoreMinimal.h"
#include "Engine/CollisionQueryParams.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "GameFramework/Actor.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

#include <memory>
#include <vector>

class AActor;
class FPhysScene;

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

    // Makes and initialises a world (with a physics scene when the physics module is started).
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

    // Begins play on every actor; actors spawned later begin at once.
    void BeginPlay();
    bool HasBegunPlay() const { return bBegunPlay; }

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

    // Seconds of game time, advanced by Tick.
    double GetTimeSeconds() const { return TimeSeconds; }
    float GetDeltaSeconds() const { return DeltaTimeSeconds; }
    // Advances game time and steps the physics scene (ticking of actors comes with the engine loop).
    void Tick(float DeltaSeconds);

    // Ends play, destroys every actor and the physics scene and marks the world as garbage.
    void DestroyWorld();

protected:
    void BeginDestroy() override;

private:
    std::vector<AActor*> Actors;
    std::unique_ptr<FPhysScene> PhysicsScene;
    FString MapName;
    double TimeSeconds = 0.0;
    float DeltaTimeSeconds = 0.0f;
    bool bBegunPlay = false;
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
