#pragma once

// The per-world owner of soft-body stepping: the physics subsystem with the cars' collision world,
// and the actor whose pre-physics tick drives its frame step.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Physics/VQFrameWorkers.h"
#include "Physics/VQPairCache.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"
#include "Physics/VQProxyReactions.h"
#include "Physics/VQWorldCollision.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/WeakObjectPtr.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class AVQVehicle;
class FVQSoftBody;

// Ticks before physics (after its tick prerequisites, such as the player controller that hands the
// cars their input) and steps the world's soft bodies. Not while the game is paused.
UCLASS()
class AVQSimManager : public AActor
{
    DECLARE_CLASS(AVQSimManager, AActor)

public:
    AVQSimManager();
    void Tick(float DeltaSeconds) override;
};

// Identifies an ordered pair of cars for its candidate cache: each car by its actor (object slot and
// serial, so a later actor in the same slot differs) and by its soft body's serial (so a rebuilt body
// differs), never by address.
struct FVQPairKey
{
    FWeakObjectPtr First;
    uint64 FirstBody = 0;
    FWeakObjectPtr Second;
    uint64 SecondBody = 0;

    bool operator==(const FVQPairKey& Other) const = default;
};

// The times a frame hands its cars, s: the pre-step's, the sub-steps' together, the post-step's and
// the visual sync's.
struct FVQFrameSeconds
{
    float PreStep = 0.f;
    float Stepped = 0.f;
    float PostStep = 0.f;
    float Sync = 0.f;
};

// One car of the frame's list.
struct FVQFrameCar
{
    AVQVehicle* Vehicle = nullptr;
    FVQSoftBody* Body = nullptr;
};

struct FVQPairKeyHash
{
    size_t operator()(const FVQPairKey& Key) const noexcept;
};

UCLASS(config = Engine)
class UVQPhysicsSubsystem : public UWorldSubsystem
{
    DECLARE_CLASS(UVQPhysicsSubsystem, UWorldSubsystem)

public:
    // Car nodes are spheres of this radius against other cars, m.
    static constexpr float CarNodeRadius = 0.075f;
    // Bounds closer than this make two cars a pair for the frame, m; moving cars add the distance
    // their fastest node covers in the frame (at most MaxFrameReach each).
    static constexpr float PairMargin = 0.5f;
    static constexpr float MaxFrameReach = 10.f;
    // An awake car this close wakes a sleeping one, m.
    static constexpr float WakeMargin = 1.5f;
    // The shortest frame a post-step is told of, s.
    static constexpr float MinPostStepSeconds = 0.0001f;

    // Sub-steps per simulated second; used clamped to 500..4000 (the stored value is shown as set).
    UPROPERTY(EditAnywhere)
    float SubstepRate = 2000.f;
    // Simulated seconds per real second (slow motion).
    UPROPERTY(EditAnywhere)
    float TimeScale = 1.f;
    // No stepping while set; the cars' visual syncs still run with 0 s.
    UPROPERTY(EditAnywhere)
    bool bPaused = false;
    UPROPERTY(EditAnywhere)
    int32 MaxSubstepsPerFrame = 90;

    FVQWorldCollision Collision;
    // In registration order, no duplicates.
    std::vector<TWeakObjectPtr<AVQVehicle>> Vehicles;
    // Created empty the first time a pair is found close and kept across frames; discarded when
    // either car is unregistered, disappears or gets a new soft body.
    std::unordered_map<FVQPairKey, FVQPairCache, FVQPairKeyHash> PairCaches;
    // The frame's pairs, in order of the first car, then the second, with their caches (pointers
    // into PairCaches, whose entries do not move).
    FVQCarPairArray FramePairs;
    TWeakObjectPtr<AVQSimManager> SimManager;
    // Simulated time not yet stepped, s.
    float TimeAccumulator = 0.f;
    // Wall time of the last stepping frame (the whole step), ms.
    float TotalMs = 0.f;
    int32 StepsThisFrame = 0;
    // The last stepping frame wanted more sub-steps than the cap.
    bool bSlowerThanRealTime = false;
    bool bCollisionBuilt = false;
    // Where TotalMs went in the last stepping frame: pre-steps with the pairing, sub-steps with the
    // car-to-car contacts (and, where the cars step in islands, the candidate searches of their
    // pre-steps, their post-steps and mesh poses),
    // post-steps and mesh poses otherwise with the body results, the serial visual syncs; ms.
    float PreStepMs = 0.f;
    float SubstepMs = 0.f;
    float PostStepMs = 0.f;
    float SyncMs = 0.f;
    // Where the cars step in islands: how long the average thread of the sub-step phase waited at
    // its end, from running out of islands until the last island was done, ms.
    float IdleMs = 0.f;

    UVQPhysicsSubsystem();

    // Game and play-in-editor worlds only.
    bool ShouldCreateSubsystem(UObject* Outer) const override;
    // Spawns the sim manager and builds the collision world.
    void OnWorldBeginPlay(UWorld& InWorld) override;
    void Deinitialize() override;

    void RegisterVehicle(AVQVehicle* Vehicle);
    void UnregisterVehicle(AVQVehicle* Vehicle);
    // Builds the collision world from the world's current actors at once.
    void RebuildWorldCollision();

    // The frame step: wake-ups, the sub-step count, pre-steps, pairs, sub-steps with car-to-car
    // contacts (in parallel), body results, post-steps and visual syncs.
    void StepSimulation(float DeltaSeconds);

private:
    struct FRosterEntry
    {
        FWeakObjectPtr Vehicle;
        uint64 Body = 0;
        bool operator==(const FRosterEntry& Other) const = default;
    };

    void GatherCars();
    void WakeSleepers();
    void FindPairs(float FrameSeconds);
    // Drops the caches of cars that are no longer registered with the soft body they had.
    void PruneCaches();
    void StepPathA(const FVQSubstepPlan& Plan);
    // The cars' bounds, the pairs and islands, then the islands stepped; returns when the pairing
    // was done (FPlatformTime seconds).
    double StepPathB(const FVQSubstepPlan& Plan, const FVQFrameSeconds& Seconds);
    // Islands from the frame's pairs, ordered for the threads to take.
    void PlanIslands(const FVQSubstepPlan& Plan);
    // An island's candidate searches and sub-steps.
    void StepIsland(int32 Island, const FVQSubstepPlan& Plan, const FVQFrameSeconds& Seconds);
    // The island's cars finished, after its sub-steps.
    void FinishIsland(int32 Island, const FVQFrameSeconds& Seconds);
    // A car's post-step and the part of its coming visual sync that touches the car alone.
    void FinishCar(int32 Car, float PostStepSeconds, float SyncSeconds);
    void CollidePair(const FVQCarPair& Pair, float H);
    // The island's work this frame, in node and constraint visits: what orders the islands.
    double IslandCost(int32 Island, const FVQSubstepPlan& Plan) const;

    TVQInlineArray<FVQFrameCar, 16> FrameCars;
    // Per frame car: how far its fastest node moves in the frame, m.
    TVQInlineArray<float, 16> FrameReach;
    // Each car's bounds in world metres, for the pairing.
    TVQInlineArray<FBox3f, 16> FrameBoxes;
    FVQIslands Islands;
    // The frame's islands, costliest first, and their costs.
    FVQCarIndexArray IslandOrder;
    TVQInlineArray<double, 16> IslandCosts;
    // One per car of path A's parallel sub-steps, applied in car order.
    std::vector<FVQProxyReactionBuffer> ReactionBuffers;
    // The islands whose sub-steps are done, in the order they were done, for the threads to finish;
    // NoIsland where none has come yet. Sized to the most cars seen.
    static constexpr int32 NoIsland = -1;
    std::unique_ptr<std::atomic<int32>[]> FinishQueue;
    int32 FinishQueueCapacity = 0;
    // The islands path's threads.
    FVQFrameWorkers Workers;
    std::vector<FRosterEntry> Roster;
    std::vector<FRosterEntry> NewRoster;
};
