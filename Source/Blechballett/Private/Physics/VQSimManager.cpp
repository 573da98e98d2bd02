/*
 * A hidden, unreplicated actor whose tick passes the frame's time to the world's physics
 * subsystem, which steps the simulation.
 */
#include "VQPhysicsSubsystem.h"

#include "Engine/World.h"

IMPLEMENT_CLASS(AVQSimManager, "Blechballett") {}

AVQSimManager::AVQSimManager()
{
    PrimaryActorTick.bCanEverTick = true;
    // Runs the step before the engine starts its own physics for the frame.
    PrimaryActorTick.TickGroup = TG_PrePhysics;
    PrimaryActorTick.bTickEvenWhenPaused = false;
    SetActorHiddenInGame(true);
    SetReplicates(false);
}

void AVQSimManager::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    if (UWorld* World = GetWorld())
    {
        // Without the subsystem the frame passes unstepped.
        if (UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>())
        {
            Physics->StepSimulation(DeltaSeconds);
        }
    }
}
