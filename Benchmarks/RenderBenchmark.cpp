// The renderer's CPU side: one frame of the CrashTest level with 16 cars (Vortice and Falco in turn,
// each with its body, wheels, calipers, steering wheel and debris meshes) drawn into an off-screen
// target of 1280 x 720 (through SDL's off-screen driver where there is no display). Every car's pose
// is marked changed each frame, so its bones are sent again as a driving car's are. Time the GL
// driver spends after the frame is handed over is left out: the benchmark waits for it outside the
// timed part.

#include "Components/PoseableMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Rendering/SceneRenderer.h"
#include "VQOffscreenRig.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

namespace
{
void BM_RenderFrame(benchmark::State& State)
{
    const int32 NumCars = int32(State.range(0));
    FString Error;
    FVQOffscreenRig Rig;
    UWorld* World = Rig.Open(1280, 720, Error)
                        ? FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error)
                        : nullptr;
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    World->BeginPlay();
    std::vector<AVQVehicle*> Cars;
    for (int32 I = 0; I < NumCars; ++I)
    {
        // Four rows of four, 6 m apart, ahead of the camera.
        const FVector Location(1500.0 + 600.0 * (I / 4), -900.0 + 600.0 * (I % 4), 60.0);
        AVQVehicle* Car =
            World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), FTransform(Location));
        Car->VehicleName = I % 2 == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Car);
        if (!Car->SoftBody || !Car->bVisualsReady)
        {
            State.SkipWithError("car not built");
            World->DestroyWorld();
            return;
        }
        Cars.push_back(Car);
    }
    FSceneView View;
    View.ViewLocation = FVector(0, 0, 250);
    View.ViewRotation = FRotator(-8, 0, 0).Quaternion();
    View.FieldOfView = 75.f;
    for (auto _ : State)
    {
        for (AVQVehicle* Car : Cars)
        {
            Car->Body->MarkRenderStateDirty();
        }
        Rig.Renderer->RenderWorld(World, View, 1280, 720, Rig.Target->GetFramebuffer());
        State.PauseTiming();
        glFinish();
        State.ResumeTiming();
    }
    State.counters["DrawCalls"] = Rig.Renderer->GetLastStats().DrawCalls;
    State.counters["Triangles"] = Rig.Renderer->GetLastStats().Triangles;
    World->DestroyWorld();
}
} // namespace

BENCHMARK(BM_RenderFrame)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
