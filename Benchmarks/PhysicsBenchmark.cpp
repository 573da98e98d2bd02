// The soft-body physics on the CrashTest ground: one sub-step of one car, and whole frames of many
// cars at the default 2000 Hz and 60 frames per second, by either stepping path. A frame is in real
// time when it takes less than 16.7 ms. The cars rest on their handbrakes and are kept awake, so a
// frame costs what it costs while they drive.

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "Physics/VQWorldCollision.h"
#include "UObject/UObjectArray.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;
constexpr float SubstepSeconds = 1.f / 2000.f;
constexpr int32 SubstepsPerFrame = 33;

// The CrashTest level without its loose props (so the islands path runs), or with the crate only.
UWorld* LoadGround(bool bKeepCrate, FString& OutError)
{
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, OutError);
    if (!World)
    {
        return nullptr;
    }
    for (AActor* Actor : std::vector<AActor*>(World->GetActors()))
    {
        if (Actor->GetName() == "Barrel" || (!bKeepCrate && Actor->GetName() == "Crate"))
        {
            Actor->Destroy();
        }
    }
    World->BeginPlay();
    return World;
}

void Park(FVQSoftBody& Body)
{
    Body.Input.Handbrake = 1.f;
    Body.bMaySleep = false;
}

// Steps a lone car for Frames frames as a frame does: pre-step, 33 sub-steps, post-step.
void StepFrames(FVQSoftBody& Body, FVQWorldCollision& Collision, int32 Frames)
{
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        Body.PreStep(Collision, SubstepsPerFrame * SubstepSeconds);
        for (int32 Step = 0; Step < SubstepsPerFrame; ++Step)
        {
            Body.Substep(SubstepSeconds, Collision);
        }
        Body.PostStep(SubstepsPerFrame * SubstepSeconds);
    }
}

// Settles a lone car for Frames frames, then times its sub-steps, the frame's pre-step and post-step
// running outside the timing every 33 sub-steps, as they do in a frame.
void TimeSubsteps(benchmark::State& State, FVQSoftBody& Body, FVQWorldCollision& Collision, int32 Frames)
{
    StepFrames(Body, Collision, Frames);
    int32 InFrame = 0;
    for (auto _ : State)
    {
        if (InFrame == SubstepsPerFrame)
        {
            State.PauseTiming();
            Body.PostStep(SubstepsPerFrame * SubstepSeconds);
            Body.PreStep(Collision, SubstepsPerFrame * SubstepSeconds);
            InFrame = 0;
            State.ResumeTiming();
        }
        Body.Substep(SubstepSeconds, Collision);
        ++InFrame;
    }
}

// A built-in car parked on the ground, settled for a second, then timed by Time; reports the time
// per constraint.
template <typename FTime> void TimeParkedCar(benchmark::State& State, const char* CarName, FTime&& Time)
{
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(CarName, Error);
    if (!World || !Def)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    FVQWorldCollision Collision;
    Collision.Build(World);
    FVQSoftBody Body;
    Body.Build(Def, FTransform(FVector(-15000.0, 0.0, 40.0)));
    Park(Body);
    Time(Body, Collision);
    const double Constraints = static_cast<double>(Body.Constraints.size());
    State.counters["nodes"] = Body.NumNodes();
    State.counters["constraints"] = Constraints;
    State.counters["per_constraint"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * Constraints,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    World->DestroyWorld();
    CollectGarbage();
}

// One sub-step of a built-in car resting on the ground.
void BM_Substep(benchmark::State& State, const char* CarName)
{
    TimeParkedCar(State, CarName,
                  [&State](FVQSoftBody& Body, FVQWorldCollision& Collision)
                  { TimeSubsteps(State, Body, Collision, 60); });
}
BENCHMARK_CAPTURE(BM_Substep, Vortice, "Vortice")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Substep, Falco, "Falco")->Unit(benchmark::kMicrosecond);

// A built-in car parked and settled for a second as in BM_Substep, then Run(Body, Collision) timed
// once per iteration.
template <typename FRun> void TimeSettledCar(benchmark::State& State, const char* CarName, FRun&& Run)
{
    TimeParkedCar(State, CarName,
                  [&State, &Run](FVQSoftBody& Body, FVQWorldCollision& Collision)
                  {
                      StepFrames(Body, Collision, 60);
                      for (auto _ : State)
                      {
                          Run(Body, Collision);
                          benchmark::ClobberMemory();
                      }
                  });
}

// The beam pass alone, on a car settled on the ground as in BM_Substep: every Normal beam projected
// once, by whichever pass the process runs (VQ_BEAM_PASS=scalar for the scalar one). The pass leaves
// the nodes where it moved them; the settled car's beams are at rest, so repeating it changes little.
void BM_BeamPass(benchmark::State& State, const char* CarName)
{
    TimeSettledCar(State, CarName,
                   [](FVQSoftBody& Body, FVQWorldCollision&) { Body.SolveBeamPass(SubstepSeconds); });
    State.counters["vector"] = FVQSoftBody::IsVectorBeamPassEnabled() ? 1.0 : 0.0;
}
BENCHMARK_CAPTURE(BM_BeamPass, Vortice, "Vortice")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BeamPass, Falco, "Falco")->Unit(benchmark::kMicrosecond);

// The bone rotations of the visual mesh for a settled car, once per frame, with the car's frame
// turned by a degree each time (a car turning at 60 degrees a second), so that every bone takes a
// step from its warm start as it does while the car drives.
void BM_SkinningFrames(benchmark::State& State, const char* CarName)
{
    float Yaw = 0.f;
    TimeSettledCar(State, CarName,
                   [&Yaw](FVQSoftBody& Body, FVQWorldCollision&)
                   {
                       Yaw += FMath::DegreesToRadians(1.f);
                       Body.ComputeSkinningFrames(FQuat4f(FVector3f(0.f, 0.f, 1.f), Yaw));
                   });
}
BENCHMARK_CAPTURE(BM_SkinningFrames, Vortice, "Vortice")->Unit(benchmark::kMicrosecond);

// A frame's pre-step of a settled car: the broad phase against the level and every node's and beam's
// candidates for the frame's sub-steps.
void BM_PreStep(benchmark::State& State, const char* CarName)
{
    TimeSettledCar(State, CarName,
                   [](FVQSoftBody& Body, FVQWorldCollision& Collision)
                   { Body.PreStep(Collision, SubstepsPerFrame * SubstepSeconds); });
}
BENCHMARK_CAPTURE(BM_PreStep, Vortice, "Vortice")->Unit(benchmark::kMicrosecond);

// One sub-step of a built-in car in contact with the level: driving slowly with its nose against the
// barrier wall, or against the pole, so that its nodes and the beams across the pole's edges collide
// every sub-step.
void BM_SubstepInContact(benchmark::State& State, const char* CarName, bool bPole)
{
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(CarName, Error);
    if (!World || !Def)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    float Front = 0.f;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        Front = FMath::Max(Front, Node.pos.X);
    }
    // The barrier's face is at x = 147 m, the pole's at x = 29.85 m on y = 15 m; 5 cm short of it.
    const double FaceX = bPole ? 29.85 : 147.0;
    const FVector Location((FaceX - Front - 0.05) * 100.0, bPole ? 1500.0 : 0.0, 5.0);
    FVQWorldCollision Collision;
    Collision.Build(World);
    FVQSoftBody Body;
    Body.Build(Def, FTransform(Location));
    Body.bMaySleep = false;
    Body.Input.Throttle = 0.3f;
    // Two seconds to reach the obstacle and lean on it.
    TimeSubsteps(State, Body, Collision, 120);
    State.counters["contacts"] = static_cast<double>(Body.Contacts.size());
    State.counters["beam_candidates"] = static_cast<double>(Body.BeamCandidates.size());
    World->DestroyWorld();
    CollectGarbage();
}
BENCHMARK_CAPTURE(BM_SubstepInContact, VorticeWall, "Vortice", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SubstepInContact, FalcoWall, "Falco", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SubstepInContact, VorticePole, "Vortice", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SubstepInContact, FalcoPole, "Falco", true)->Unit(benchmark::kMicrosecond);

// Whole frames of N built-in cars (alternately Vortice and Falco) parked in a grid 10 m apart.
void RunFrames(benchmark::State& State, bool bWithCrate, int32 MaxThreads)
{
    std::unique_ptr<tbb::global_control> ThreadLimit;
    if (MaxThreads > 0)
    {
        ThreadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            static_cast<size_t>(MaxThreads));
    }
    const int32 NumCars = static_cast<int32>(State.range(0));
    FString Error;
    UWorld* World = LoadGround(bWithCrate, Error);
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    for (int32 Car = 0; Car < NumCars; ++Car)
    {
        const FVector Location(-18000.0 + 1000.0 * (Car / 8), -4000.0 + 1000.0 * (Car % 8), 40.0);
        auto* Vehicle =
            World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), FTransform(Location));
        Vehicle->VehicleName = Car % 2 == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Vehicle);
        if (!Vehicle->SoftBody)
        {
            State.SkipWithError("car not built");
            return;
        }
        Park(*Vehicle->SoftBody);
        // The car copies its own flag into the body at every visual sync.
        Vehicle->bMaySleep = false;
    }
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Physics->StepSimulation(FrameSeconds);
    }
    double PreStep = 0.0, Substeps = 0.0, PostStep = 0.0, Total = 0.0, Idle = 0.0;
    for (auto _ : State)
    {
        Physics->StepSimulation(FrameSeconds);
        Idle += Physics->IdleMs;
        PreStep += Physics->PreStepMs;
        Substeps += Physics->SubstepMs;
        PostStep += Physics->PostStepMs + Physics->SyncMs;
        Total += Physics->TotalMs;
    }
    const double Frames = static_cast<double>(State.iterations());
    State.counters["cars"] = NumCars;
    State.counters["pairs"] = Physics->FramePairs.Num();
    State.counters["pre_ms"] = PreStep / Frames;
    State.counters["substeps_ms"] = Substeps / Frames;
    State.counters["post_ms"] = PostStep / Frames;
    State.counters["idle_ms"] = Idle / Frames;
    State.counters["car_substep_us"] = Substeps * 1000.0 / (Frames * NumCars * SubstepsPerFrame);
    State.counters["realtime"] = Total / Frames < 1000.0 * FrameSeconds ? 1.0 : 0.0;
    World->DestroyWorld();
    CollectGarbage();
}

void BM_Frame(benchmark::State& State)
{
    RunFrames(State, false, 0);
}
BENCHMARK(BM_Frame)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(120);

// The project's goal machine: 64 cars on eight threads.
void BM_FrameOnEightThreads(benchmark::State& State)
{
    RunFrames(State, false, 8);
}
BENCHMARK(BM_FrameOnEightThreads)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

// One loose crate in the level: every sub-step is a parallel phase over the cars.
void BM_FrameWithProp(benchmark::State& State)
{
    RunFrames(State, true, 0);
}
BENCHMARK(BM_FrameWithProp)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

// Two cars nose to nose, both driving slowly against each other: the car-to-car contacts run every
// sub-step. The spawn points lie 4.6 m apart along the cars (about 5 cm between the noses) and
// Lateral apart across them, cm.
void RunTwoCars(benchmark::State& State, double Lateral)
{
    FString Error;
    UWorld* World = LoadGround(false, Error);
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    std::vector<AVQVehicle*> Cars;
    for (int32 Car = 0; Car < 2; ++Car)
    {
        const FTransform Spawn(
            FQuat(FVector(0.0, 0.0, 1.0), Car == 0 ? 0.0 : UE_PI),
            FVector(-15000.0 + (Car == 0 ? -230.0 : 230.0), Car == 0 ? 0.0 : Lateral, 5.0));
        auto* Vehicle = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Spawn);
        Vehicle->VehicleName = Car == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Vehicle);
        if (!Vehicle->SoftBody)
        {
            State.SkipWithError("car not built");
            return;
        }
        Vehicle->bMaySleep = false;
        Vehicle->SoftBody->bMaySleep = false;
        Vehicle->SoftBody->Input.Throttle = 0.3f;
        Cars.push_back(Vehicle);
    }
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        Physics->StepSimulation(FrameSeconds);
    }
    const int32 RefreshesBefore = Physics->FramePairs.Num() > 0 ? Physics->FramePairs[0].Cache->Refreshes : 0;
    for (auto _ : State)
    {
        Physics->StepSimulation(FrameSeconds);
    }
    State.counters["pairs"] = Physics->FramePairs.Num();
    if (Physics->FramePairs.Num() > 0)
    {
        State.counters["beam_pairs"] =
            static_cast<double>(Physics->FramePairs[0].Cache->BeamCandidates.size());
        State.counters["near_beam_pairs"] =
            static_cast<double>(Physics->FramePairs[0].Cache->NearBeams.size());
        // How often a frame makes the pair's candidates again.
        State.counters["refreshes_per_frame"] =
            static_cast<double>(Physics->FramePairs[0].Cache->Refreshes - RefreshesBefore) /
            static_cast<double>(State.iterations());
    }
    World->DestroyWorld();
    CollectGarbage();
}

void BM_FrameTwoCarsInContact(benchmark::State& State)
{
    RunTwoCars(State, 0.0);
}
BENCHMARK(BM_FrameTwoCarsInContact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

// The same two cars 10 m apart sideways, passing each other without meeting: what the contact
// costs on top of two cars.
void BM_FrameTwoCarsApart(benchmark::State& State)
{
    RunTwoCars(State, 1000.0);
}
BENCHMARK(BM_FrameTwoCarsApart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);
} // namespace
