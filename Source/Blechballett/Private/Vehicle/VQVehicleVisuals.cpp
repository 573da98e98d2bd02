// The car's presentation: the body mesh driven by the soft body's nodes, wheels, lights, glass and
// the steering wheel.

#include "Physics/VQSoftBody.h"
#include "VQVehicle.h"

void AVQVehicle::CreatePresentationComponents() {}

void AVQVehicle::BindPresentationServices() {}

void AVQVehicle::SetupVisuals() {}

void AVQVehicle::FitSkeleton()
{
    NodeBone.clear();
    NodeBoneRotation.clear();
    NodeBoneLocation.clear();
    NodeBoneScale.clear();
}

void AVQVehicle::SyncVisuals(float DeltaSeconds)
{
    ApplyOptions();
    if (!bVisualsReady || !SoftBody)
    {
        return;
    }
}

void AVQVehicle::ApplyPaintColor() {}

void AVQVehicle::ShowHiddenGlass() {}

void AVQVehicle::ShowSteeringWheel() {}

void AVQVehicle::ApplyCameraView(const FVector& Location, const FRotator& Rotation, float FieldOfView) {}

void AVQVehicle::UpdateWheels() {}

void AVQVehicle::UpdateLights() {}

void AVQVehicle::UpdateGlass() {}

void AVQVehicle::CreateDamageTexture() {}

void AVQVehicle::UpdateDamageTexture(float DeltaSeconds) {}
