// One frame of the full drive HUD into the draw-element list: every unit and overlay shown
// (frame-rate line, cluster, damage panel, slow motion, camera toast, debug line, help panel,
// player list and chat). Goal: well under 0.1 ms.

#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQVehicle.h"
#include "Vehicle/VQDriveHUD.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// Times Paint alone. The car, the session data and the HUD's ticks are all set up before the loop,
// and nothing in the loop advances the HUD's time, so every iteration paints the same state and a
// timed overlay cannot run out midway.
void BM_HudPaint(benchmark::State& State)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "HudBenchmark");
    World->BeginPlay();
    AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(FVector(0.0, 0.0, 40.0)));
    if (!Car || !Car->SoftBody)
    {
        State.SkipWithError("the car did not build");
        return;
    }
    Car->DebugView = 1;
    Car->SoftBody->Input.Handbrake = 1.f;
    Car->SoftBody->EngineAngularVelocity = 500.f;

    std::vector<FVQHudPlayer> Players = {{1, "Ada", FLinearColor(1.f, 0.2f, 0.1f, 1.f)},
                                         {2, "Bert", FLinearColor(0.2f, 0.6f, 1.f, 1.f)},
                                         {3, "Carla", FLinearColor(0.3f, 1.f, 0.4f, 1.f)}};
    std::vector<FString> Chat;
    for (int32 I = 0; I < 10; ++I)
    {
        Chat.push_back("Bert: noch eine Runde am Hafen? " + std::to_string(I));
    }
    FVQHudNet Net;
    Net.bInSession = true;
    Net.ServerName = "Hafenrunde";
    Net.PingMs = 24;
    // Matches Bert's id in the player list, so the local player is one of those listed.
    Net.LocalPlayerId = 2;
    Net.Players = Players;
    Net.ChatLines = Chat;
    Net.ChatLinesReceived = 10;

    TSharedRef<SVQDriveHud> Hud = SNew(SVQDriveHud)
                                      .Source(
                                          [&](FVQDriveHudFrame& Frame)
                                          {
                                              Frame.World = World;
                                              Frame.Vehicle = Car;
                                              Frame.bShowHelp = true;
                                              Frame.TimeScale = 0.5f;
                                              Frame.Net = &Net;
                                              Frame.Settings.bHasSettings = true;
                                              Frame.Settings.bShowFPS = true;
                                              return true;
                                          });
    const FGeometry Geometry = FGeometry::MakeRoot({1920.f, 1080.f});
    FSlateWindowElementList List;
    // Half a second of ticks (30 at 1/60 s) with the first camera mode, so that the switch below
    // comes as a change to a HUD already running.
    for (int32 I = 0; I < 30; ++I)
    {
        Hud->Tick(Geometry, 0.0, 1.f / 60.f);
    }
    Car->CameraMode = EVQCameraMode::Hood;
    Hud->Tick(Geometry, 0.0, 0.5f);

    for (auto _ : State)
    {
        // The one list is reused. Without the reset the elements of every iteration would pile up,
        // and the count reported at the end would not be that of a single frame.
        List.Reset();
        Hud->Paint({}, Geometry, {}, List, 0, {}, true);
        benchmark::DoNotOptimize(List.Num());
    }
    State.counters["elements"] = static_cast<double>(List.Num());
    // The HUD goes first, because its source still refers to the world and the car.
    Hud.reset();
    World->DestroyWorld();
}
BENCHMARK(BM_HudPaint)->Unit(benchmark::kMicrosecond);
} // namespace
