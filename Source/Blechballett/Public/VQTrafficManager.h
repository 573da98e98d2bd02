#pragma once

// The computer-driven traffic around the player: one manager per level, spawned by the game mode
// when traffic is on and the road network has a road that is not a track. Its behaviour (lane
// graph, spawning, driving, removal) comes with the traffic Parts; here it is the declared type.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

UCLASS(config = Engine)
class AVQTrafficManager : public AActor
{
    DECLARE_CLASS(AVQTrafficManager, AActor)

public:
    AVQTrafficManager();

    // Number of traffic cars to keep.
    UPROPERTY(EditAnywhere)
    int32 TargetCars = 8;

protected:
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
    void Tick(float DeltaSeconds) override;
};
