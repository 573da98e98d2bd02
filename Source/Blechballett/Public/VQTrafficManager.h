#pragma once

// The computer-driven traffic around the player: one manager per level, spawned by the game mode
// when traffic is on and the road network has a road that is not a track. It derives a lane graph
// from the road network, spawns cars on lanes out of sight but within range, drives each of them
// every frame through the car's drive input, merges the sub-steps of distant cars and removes cars
// that are far away, crashed or stuck.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Math/RandomStream.h"
#include "UObject/WeakObjectPtr.h"
#include "World/VQTrafficLanes.h"

#include <map>
#include <vector>

class AVQRoadNetwork;
class AVQVehicle;
class FVQSoftBody;

struct FVQTrafficCar
{
    TWeakObjectPtr<AVQVehicle> Vehicle;
    int32 Lane = 0;
    // Position along the lane, cm.
    float Distance = 0.f;
    // Index into the lane's links, -1 none.
    int32 NextLink = -1;
    // Personal factor on the lane speed, 0.88..1.05.
    float SpeedFactor = 1.f;
    // Time spent wanting to move but not moving, s.
    float StuckTime = 0.f;
    float CrashTime = 0.f;
    float LastDistance = 0.f;
    // Crashed for good: holds its handbrake until removed.
    bool bCrashed = false;
    // Stopping at a red light close to the line.
    bool bWaiting = false;
    float SpawnDamage = 0.f;
    float Age = 0.f;
};

UCLASS(config = Engine)
class AVQTrafficManager : public AActor
{
    DECLARE_CLASS(AVQTrafficManager, AActor)

public:
    // Linear RGB paints of traffic cars; the first is the pawn's default paint.
    static constexpr int32 NumPaints = 8;
    static const FLinearColor Paints[NumPaints];

    AVQTrafficManager();

    // Number of traffic cars to keep.
    UPROPERTY(EditAnywhere)
    int32 TargetCars = 8;

    // ---- Statistics for the test harness ----
    // Forward speed times time over all traffic cars, m.
    float TotalDistance = 0.f;
    int32 CrashCount = 0;
    int32 SpawnedCount = 0;
    FVector LastCrashLocation = FVector(0.0);
    FVector LastCrashForward = FVector(1.0, 0.0, 0.0);

    TWeakObjectPtr<AVQRoadNetwork> RoadNetwork;
    // Fixed for the manager's life: indices stay valid.
    std::vector<FVQTrafficLane> Lanes;
    std::vector<FVQTrafficCar> Cars;
    // The car holding each junction without signals.
    std::map<int32, TWeakObjectPtr<AVQVehicle>> JunctionClaims;
    float SpawnTimer = 0.f;
    FRandomStream Random = FRandomStream(4711);

    // Rebuilds the lane graph from RoadNetwork.
    void BuildLanes();
    FVector LanePointAt(int32 Lane, float Distance, FVector* OutTangent = nullptr) const;
    float CurvatureSpeed(int32 Lane, float From, float Range) const;
    // Sets the car's NextLink from its lane and distance, drawing from Random.
    void ChooseNextLink(FVQTrafficCar& Car);

    // One try of up to 25 placements on a lane 90..360 m from the player, out of other cars' way, on
    // level ground with room for the car. True when a car was spawned.
    bool TrySpawnCar(const FVector& PlayerLocation);
    // One frame of one car: position on its lane, links, steering and the speed plan into pedals.
    // Vehicles are the world's cars gathered this frame; entries may have been destroyed since.
    void DriveCar(FVQTrafficCar& Car, float DeltaSeconds,
                  const std::vector<TWeakObjectPtr<AVQVehicle>>& Vehicles);
    // DriveCar's steps. A car whose damage grew past the crash threshold since it spawned is crashed
    // for good: true for such a car, whose crash time runs on.
    bool HandleCrash(FVQTrafficCar& Car, const AVQVehicle& Vehicle, const FVector& P, const FVector& F,
                     float DeltaSeconds);
    // Onto the next link's lane, or round the loop, when the car reaches it; a new link near a lane's end.
    void FollowLane(FVQTrafficCar& Car);
    // The steering towards a point ahead on the lane (Speed forward, m/s).
    float SteerAlongLane(const FVQTrafficCar& Car, const FVQSoftBody& Body, const FTransform& Root,
                         float Speed) const;
    // The wanted speed S (m/s) limited for the turn into the next link at the lane's end, Remaining m ahead.
    float TurnSpeed(const FVQTrafficCar& Car, float S, float Remaining) const;
    // S limited by the junction at the lane's end: a red light, or a junction another car holds; the
    // car claims a free junction when it comes near.
    float JunctionSpeed(FVQTrafficCar& Car, AVQVehicle* Vehicle, const FVector& P, float Speed, float S,
                        float Remaining);

protected:
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
    void Tick(float DeltaSeconds) override;

private:
    // Reused every frame, so the steady state allocates nothing.
    std::vector<TWeakObjectPtr<AVQVehicle>> FrameVehicles;
};
