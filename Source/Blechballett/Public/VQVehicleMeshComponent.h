#pragma once

// The car's body mesh: a poseable mesh whose bones the car writes from its soft body's nodes every
// frame. Its bounds come from the box the car keeps around the driven bones (in the mesh's own
// space) instead of the skinned vertices, so they cost nothing to refresh.

#include "Components/PoseableMeshComponent.h"
#include "CoreMinimal.h"

struct FVQLocalBounds
{
    FVector Min = FVector(-300.0, -150.0, -50.0);
    FVector Max = FVector(300.0, 150.0, 200.0);
    bool bIsValid = true;
};

UCLASS()
class UVQVehicleMeshComponent : public UPoseableMeshComponent
{
    DECLARE_CLASS(UVQVehicleMeshComponent, UPoseableMeshComponent)

public:
    UVQVehicleMeshComponent();

    // Mesh space.
    FVQLocalBounds LocalBounds;

    FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
};
