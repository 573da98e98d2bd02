// A frame of the traffic level with N traffic cars driving: the engine loop's tick with the physics
// step of every car and the traffic manager's drivers, headless. BM_TrafficDrivers/N times the
// drivers' planning alone over the same cars, so its share of the frame can be read off; the HUD
// paint with the minimap over the same level is BM_HudPaintTrafficLevel.

#include "VQTrafficManager.h"
#include "VQVehicle.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Physics/PhysicsModule.h"
#include "Vehicle/VQDriveHUD.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// The traffic level with Count cars spread evenly over the loop's two lanes, driven for a second so
// they are under way. Null with a message when the level does not start.
struct FTrafficLevel
{
    FEngineLoop Loop;
    UWorld* World = nullptr;
    AVQTrafficManager* Manager = nullptr;
    std::vector<TWeakObjectPtr<AVQVehicle>> Vehicles;

    bool Start(int32 Count, FString& Error)
    {
        FPhysicsModule::Startup();
        Loop.Init("-nullrhi -fixedframetime=0.0166667");
        Loop.SetGameInstance(NewObject<UGameInstance>());
        if (!Loop.Browse("/Game/Maps/TrafficTest", "game=/Script/Blechballett.VQGameMode", Error))
        {
            return false;
        }
        World = Loop.GetGameWorld();
        for (TActorIterator<AVQTrafficManager> It(World); It; ++It)
        {
            Manager = *It;
        }
        if (!Manager)
        {
            Error = "no traffic manager";
            return false;
        }
        // The loop's two lanes come first.
        Manager->TargetCars = Count;
        for (int32 I = 0; I < Count; ++I)
        {
            const int32 Lane = I % 2;
            const FVQTrafficLane& Track = Manager->Lanes[Lane];
            const float Distance =
                (float(I / 2) + 0.25f * float(Lane)) * Track.Length / float((Count + 1) / 2);
            FVector Tangent;
            const FVector Q = Manager->LanePointAt(Lane, Distance, &Tangent);
            const FTransform Transform(Tangent.Rotation(), Q + FVector(0, 0, 40));
            AVQVehicle* Vehicle = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Transform);
            Vehicle->Tags.push_back(FName("VQTraffic"));
            World->FinishSpawningActor(Vehicle, Transform);
            FVQTrafficCar Car;
            Car.Vehicle = Vehicle;
            Car.Lane = Lane;
            Car.Distance = Car.LastDistance = Distance;
            Car.SpawnDamage = Vehicle->GetDamagePercent();
            Manager->ChooseNextLink(Car);
            Manager->Cars.push_back(Car);
        }
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            Loop.Tick();
        }
        for (TActorIterator<AVQVehicle> It(World); It; ++It)
        {
            Vehicles.emplace_back(*It);
        }
        return true;
    }
    ~FTrafficLevel() { Loop.Exit(); }
};

void BM_Traffic(benchmark::State& State)
{
    FTrafficLevel Level;
    FString Error;
    if (!Level.Start(int32(State.range(0)), Error))
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    for (auto _ : State)
    {
        Level.Loop.Tick();
    }
    State.counters["cars"] = double(Level.Manager->Cars.size());
    State.counters["crashes"] = double(Level.Manager->CrashCount);
}
BENCHMARK(BM_Traffic)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrafficDrivers(benchmark::State& State)
{
    FTrafficLevel Level;
    FString Error;
    if (!Level.Start(int32(State.range(0)), Error))
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    for (auto _ : State)
    {
        for (FVQTrafficCar& Car : Level.Manager->Cars)
        {
            Level.Manager->DriveCar(Car, 1.f / 60.f, Level.Vehicles);
        }
    }
}
BENCHMARK(BM_TrafficDrivers)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HudPaintTrafficLevel(benchmark::State& State)
{
    FTrafficLevel Level;
    FString Error;
    if (!Level.Start(16, Error))
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    APlayerController* Controller = Level.World->GetFirstPlayerController();
    AVQVehicle* Player = Controller ? Cast<AVQVehicle>(Controller->GetPawn()) : nullptr;
    if (!Player)
    {
        State.SkipWithError("no player car");
        return;
    }
    TSharedRef<SVQDriveHud> Hud = SNew(SVQDriveHud)
                                      .Source(
                                          [&](FVQDriveHudFrame& Frame)
                                          {
                                              Frame.World = Level.World;
                                              Frame.Vehicle = Player;
                                              Frame.Settings.bHasSettings = true;
                                              Frame.Settings.bShowFPS = true;
                                              return true;
                                          });
    const FVector2f ViewSize(1920.f, 1080.f);
    for (int32 I = 0; I < 30; ++I)
    {
        Hud->Tick(FGeometry::MakeRoot(ViewSize), 0.0, 1.f / 60.f);
    }
    FSlateWindowElementList List;
    for (auto _ : State)
    {
        List.Reset();
        Hud->Paint({}, FGeometry::MakeRoot(ViewSize), {}, List, 0, {}, true);
        benchmark::DoNotOptimize(List.Num());
    }
    State.counters["elements"] = double(List.Num());
}
BENCHMARK(BM_HudPaintTrafficLevel)->Unit(benchmark::kMicrosecond);
} // namespace
