// The car's per-frame presentation on the CrashTest ground: one car's visual sync (actor transform,
// bones, bounds, wheels, lights, steering wheel, damage-texture check), once in the steady state of
// a driving car and once with the damage texture rebuilt every frame (the worst frame of a crash).
// 64 cars' syncs within 1 ms per frame means under about 15 microseconds a car.

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;

void BM_SyncVisuals(benchmark::State& State, const char* CarName, bool bRebuildDamage)
{
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    World->BeginPlay();
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(),
                                                      FTransform(FVector(-15000.0, 0.0, 40.0)));
    Car->VehicleName = CarName;
    World->FinishSpawningActor(Car);
    if (!Car->SoftBody || !Car->bVisualsReady || !Physics)
    {
        State.SkipWithError("the car has no soft body or no visuals");
        World->DestroyWorld();
        return;
    }
    Car->bMaySleep = false;
    FVQSoftBody& Body = *Car->SoftBody;
    Body.Input.Throttle = 0.3f;
    Body.Input.Steer = 0.4f;
    // Settle on the ground and roll, so that bones, wheels and spin are those of a moving car.
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Physics->StepSimulation(FrameSeconds);
    }
    for (auto _ : State)
    {
        if (bRebuildDamage)
        {
            Car->DamageTimer = 0.f;
            Car->LastDeformation = -1.f;
        }
        Car->SyncVisuals(FrameSeconds);
        benchmark::DoNotOptimize(Car->SteeringWheelAngle);
    }
    World->DestroyWorld();
}
} // namespace

BENCHMARK_CAPTURE(BM_SyncVisuals, Vortice, "Vortice", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SyncVisuals, Falco, "Falco", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SyncVisuals, Vortice / RebuildDamage, "Vortice", true)->Unit(benchmark::kMicrosecond);
