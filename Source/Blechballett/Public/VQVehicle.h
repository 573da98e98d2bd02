#pragma once

// The car: a pawn that owns one soft body built from the vehicle definition named by VehicleName,
// registered with its world's physics subsystem while it plays. The physics step calls SyncVisuals
// once per frame after the body has been stepped.

#include "CoreMinimal.h"
#include "GameFramework/Pawn.h"

#include <memory>

class FVQSoftBody;
class USceneComponent;

UCLASS(config = Game)
class AVQVehicle : public APawn
{
    DECLARE_CLASS(AVQVehicle, APawn)

public:
    AVQVehicle();
    ~AVQVehicle() override;

    // Id of the vehicle definition (and of the car's content folder), or a definition file's path;
    // set by the spawner before begin-play.
    UPROPERTY(EditAnywhere, BlueprintReadWrite)
    FString VehicleName = "Vortice";

    // The root component; its world transform is the car's transform.
    UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Instanced)
    USceneComponent* Root = nullptr;

    // World transform of Root at begin-play.
    FTransform SpawnTransform = FTransform::Identity;
    // The simulated body; made in begin-play, null when the definition does not load or build.
    std::unique_ptr<FVQSoftBody> SoftBody;

    // Brings the car's presentation up to its soft body (called by the physics step, with 0 s while
    // the physics is paused). The car has no presentation yet, so there is nothing to do.
    void SyncVisuals(float DeltaSeconds);

protected:
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
};
