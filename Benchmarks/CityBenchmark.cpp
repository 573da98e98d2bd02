// The levels: loading one (the two test grounds and the cities) until it is ready to drive (the level file
// read, its actors, meshes and physics bodies made, play begun, which builds the cars' collision world),
// building that collision world alone, and drawing a frame of Harbor with 16 cars in the view from the Hafen
// start into an off-screen target of 1280 x 720. The frame reports its draw calls, the instances drawn and
// the main thread's CPU time (the software rasteriser's threads are left out; the GL driver's work after the
// frame is handed over too; Mesa's vertex work on the calling thread is in) and, of that, the
// renderer's own scene walk, culling and sorting.

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQWorldCollision.h"
#include "Rendering/SceneRenderer.h"
#include "VQOffscreenRig.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <malloc.h>

namespace
{
double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

// Heap in use, MB (what a loaded level holds, whether or not the allocator had the pages already).
double HeapMegabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void BM_LoadLevel(benchmark::State& State, const char* Map)
{
    FPhysicsModule::Startup();
    const FString Path = FString("/Game/Maps/") + Map;
    double Memory = 0.0;
    for (auto _ : State)
    {
        const double Before = HeapMegabytes();
        FString Error;
        UWorld* World = FLevelLoader::LoadLevel(Path, EWorldType::Game, Error);
        if (!World)
        {
            State.SkipWithError(Error.c_str());
            return;
        }
        World->BeginPlay();
        Memory = std::max(Memory, HeapMegabytes() - Before);
        State.PauseTiming();
        World->DestroyWorld();
        CollectGarbage();
        State.ResumeTiming();
    }
    State.counters["MemoryMB"] = Memory;
}

void BM_BuildCollision(benchmark::State& State, const char* Map)
{
    FPhysicsModule::Startup();
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel(FString("/Game/Maps/") + Map, EWorldType::Game, Error);
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    FVQWorldCollision Collision;
    for (auto _ : State)
    {
        Collision.Build(World);
        benchmark::DoNotOptimize(Collision.Nodes.data());
    }
    State.counters["Triangles"] = double(Collision.Triangles.size());
    State.counters["Shapes"] = double(Collision.ConvexShapes.size());
    World->DestroyWorld();
}

void BM_RenderCity(benchmark::State& State, const char* Map, const char* StartTag)
{
    FPhysicsModule::Startup();
    FString Error;
    FVQOffscreenRig Rig;
    UWorld* World = Rig.Open(1280, 720, Error)
                        ? FLevelLoader::LoadLevel(FString("/Game/Maps/") + Map, EWorldType::Game, Error)
                        : nullptr;
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    World->BeginPlay();
    const APlayerStart* Start = nullptr;
    for (TActorIterator<APlayerStart> It(World); It; ++It)
    {
        Start = It->PlayerStartTag == FName(StartTag) ? *It : Start;
    }
    if (!Start)
    {
        State.SkipWithError("no such start");
        World->DestroyWorld();
        return;
    }
    const FVector Origin = Start->GetActorLocation();
    const FVector Forward = Start->GetActorForwardVector();
    const FVector Right = Start->GetActorRightVector();
    std::vector<AVQVehicle*> Cars;
    for (int32 I = 0; I < 16; ++I)
    {
        // Four rows of four ahead of the start, as a queue of traffic would stand.
        const FVector Location = Origin + Forward * (1200.0 + 800.0 * (I / 4)) +
                                 Right * (-150.0 + 100.0 * (I % 4)) + FVector(0, 0, 20);
        AVQVehicle* Car = World->SpawnActorDeferred<AVQVehicle>(
            AVQVehicle::StaticClass(), FTransform(Start->GetActorQuat(), Location, FVector(1.0)));
        Car->VehicleName = I % 2 == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Car);
        Cars.push_back(Car);
    }
    FSceneView View;
    View.ViewLocation = Origin - Forward * 600.0 + FVector(0, 0, 250);
    View.ViewRotation = (Start->GetActorRotation() + FRotator(-8, 0, 0)).Quaternion();
    View.FieldOfView = 75.f;
    double GameCpu = 0.0;
    double Gather = 0.0;
    int64 Frames = 0;
    for (auto _ : State)
    {
        for (AVQVehicle* Car : Cars)
        {
            if (Car->Body)
            {
                Car->Body->MarkRenderStateDirty();
            }
        }
        const double CpuBefore = ThreadCpuSeconds();
        Rig.Renderer->RenderWorld(World, View, 1280, 720, Rig.Target->GetFramebuffer());
        GameCpu += ThreadCpuSeconds() - CpuBefore;
        Gather += Rig.Renderer->GetLastStats().GatherSeconds;
        ++Frames;
        State.PauseTiming();
        glFinish();
        State.ResumeTiming();
    }
    State.counters["DrawCalls"] = Rig.Renderer->GetLastStats().DrawCalls;
    State.counters["InstancesDrawn"] = Rig.Renderer->GetLastStats().InstancesDrawn;
    State.counters["MainThreadCpuMs"] = Frames > 0 ? 1000.0 * GameCpu / double(Frames) : 0.0;
    State.counters["SceneGatherMs"] = Frames > 0 ? 1000.0 * Gather / double(Frames) : 0.0;
    State.counters["ClustersCulled"] = Rig.Renderer->GetLastStats().ClustersCulled;
    World->DestroyWorld();
}

const bool Registered = []
{
    benchmark::RegisterBenchmark("BM_RenderFrame/Harbor", BM_RenderCity, "Harbor", "Hafen")
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    for (const char* Map : {"CrashTest", "TrafficTest", "Harbor", "Islands"})
    {
        benchmark::RegisterBenchmark((FString("BM_LoadLevel/") + Map).c_str(), BM_LoadLevel, Map)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RegisterBenchmark("BM_BuildCollision/Harbor", BM_BuildCollision, "Harbor")
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    return true;
}();
} // namespace
