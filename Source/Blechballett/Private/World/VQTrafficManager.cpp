#include "VQTrafficManager.h"

IMPLEMENT_CLASS(AVQTrafficManager, "Blechballett")
{
    Class.AddProperty("TargetCars", &AVQTrafficManager::TargetCars).SetPropertyFlags(CPF_Edit);
}

AVQTrafficManager::AVQTrafficManager()
{
    PrimaryActorTick.bCanEverTick = true;
}

// Spawning and driving the traffic comes with the traffic manager.
void AVQTrafficManager::BeginPlay()
{
    Super::BeginPlay();
}

void AVQTrafficManager::EndPlay(EEndPlayReason::Type Reason)
{
    Super::EndPlay(Reason);
}

void AVQTrafficManager::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
}
