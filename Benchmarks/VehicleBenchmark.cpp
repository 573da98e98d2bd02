// The car's per-frame presentation on the CrashTest ground: one car's visual sync (actor transform,
// bones, bounds, wheels, lights, steering wheel, damage-texture check), once in the steady state of
// a driving car and once with the damage texture rebuilt every frame (the worst frame of a crash);
// and the syncs of many cars as the physics step runs them, the car-local part of all cars at once
// and then the rest of each sync on the game thread. The goal: 64 cars within 1 ms a frame on 8 cores.

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include "Async/ParallelFor.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <vector>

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

// Cars side by side on the ground, settled and rolling slowly; the timed frame is the car-local part
// of the sync over all cars at once (poses, component moves, damage textures, lights) and then the
// rest of every car's sync on the game thread, as in the physics step.
void BM_SyncVisualsCars(benchmark::State& State)
{
    const int32 NumCars = static_cast<int32>(State.range(0));
    const int32 Threads = static_cast<int32>(State.range(1));
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, size_t(FMath::Max(Threads, 1)));
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    World->BeginPlay();
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    std::vector<AVQVehicle*> Cars;
    for (int32 Index = 0; Index < NumCars; ++Index)
    {
        const FVector Location(-16000.0 + 600.0 * (Index / 8), -2400.0 + 600.0 * (Index % 8), 40.0);
        auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), FTransform(Location));
        Car->VehicleName = Index % 2 == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Car);
        if (!Car->SoftBody || !Car->bVisualsReady)
        {
            State.SkipWithError("a car has no soft body or no visuals");
            World->DestroyWorld();
            return;
        }
        Car->bMaySleep = false;
        Car->SoftBody->Input.Throttle = 0.2f;
        Cars.push_back(Car);
    }
    for (int32 Frame = 0; Frame < 20; ++Frame)
    {
        Physics->StepSimulation(FrameSeconds);
    }
    // Threads 0: the game-thread part alone (the car-local part runs outside the timing).
    for (auto _ : State)
    {
        if (Threads == 0)
        {
            State.PauseTiming();
        }
        ParallelFor(NumCars, [&Cars](int32 Index) { Cars[Index]->PrepareVisualSync(FrameSeconds); });
        if (Threads == 0)
        {
            State.ResumeTiming();
        }
        for (AVQVehicle* Car : Cars)
        {
            Car->SyncVisuals(FrameSeconds);
        }
    }
    World->DestroyWorld();
}
} // namespace

BENCHMARK(BM_SyncVisualsCars)
    ->Args({64, 1})
    ->Args({64, 4})
    ->Args({64, 8})
    ->Args({64, 0})
    ->ArgNames({"cars", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncVisuals, Vortice, "Vortice", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SyncVisuals, Falco, "Falco", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SyncVisuals, Vortice / RebuildDamage, "Vortice", true)->Unit(benchmark::kMicrosecond);
