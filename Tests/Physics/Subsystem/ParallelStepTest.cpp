// Cars stepped in parallel give bitwise the same result whatever the number of threads, on either beam
// pass: islands of
// colliding cars (no engine body in the level) and cars pushing a loose crate while two others
// collide (every car in the parallel phase, reactions on the crate merged in car order).

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectArray.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "Support/VQScopedBeamPass.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct FLaunch
{
    FVector Location; // cm
    float Yaw;        // degrees
    float Speed;      // m/s along the car's heading
};

// Every node position of every car, in car order.
using FSnapshot = std::vector<std::vector<FVector3f>>;

FSnapshot Run(bool bWithCrate, const std::vector<FLaunch>& Launches, int32 Threads, int32 Frames)
{
    const tbb::global_control Limit(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(Threads));
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    EXPECT_NE(World, nullptr) << Error;
    if (!World)
    {
        return {};
    }
    for (AActor* Actor : std::vector<AActor*>(World->GetActors()))
    {
        if (Actor->GetName() == "Barrel" || (!bWithCrate && Actor->GetName() == "Crate"))
        {
            Actor->Destroy();
        }
    }
    World->BeginPlay();
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    std::vector<AVQVehicle*> Cars;
    for (size_t I = 0; I < Launches.size(); ++I)
    {
        const FLaunch& Launch = Launches[I];
        auto* Car = World->SpawnActorDeferred<AVQVehicle>(
            AVQVehicle::StaticClass(), FTransform(FRotator(0.f, Launch.Yaw, 0.f), Launch.Location));
        Car->VehicleName = I % 2 == 0 ? "Vortice" : "Falco";
        World->FinishSpawningActor(Car);
        EXPECT_TRUE(Car->SoftBody);
        FVQSoftBody& Body = *Car->SoftBody;
        Body.bMaySleep = false;
        const FVector3f Heading(FRotator(0.f, Launch.Yaw, 0.f).Vector());
        for (FVector3f& V : Body.Velocities)
        {
            V = Heading * Launch.Speed;
        }
        for (size_t W = 0; W < Body.Wheels.size(); ++W)
        {
            Body.Wheels[W].Spin = Launch.Speed / Body.Def->wheels[W].radius;
        }
        Cars.push_back(Car);
    }
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    FSnapshot Snapshot;
    for (AVQVehicle* Car : Cars)
    {
        Snapshot.push_back(Car->SoftBody->Positions);
    }
    World->DestroyWorld();
    CollectGarbage();
    return Snapshot;
}

bool BitwiseEqual(const FSnapshot& A, const FSnapshot& B)
{
    if (A.size() != B.size())
    {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I)
    {
        if (A[I].size() != B[I].size() ||
            std::memcmp(A[I].data(), B[I].data(), A[I].size() * sizeof(FVector3f)) != 0)
        {
            return false;
        }
    }
    return true;
}

// On the scalar and (where the machine has it) the wide beam pass alike.
void ExpectSameOnAnyThreadCount(bool bWithCrate, const std::vector<FLaunch>& Launches)
{
    constexpr int32 Frames = 60;
    const FScopedBeamPass Pass;
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        SCOPED_TRACE(FVQSoftBody::IsVectorBeamPassEnabled() ? "wide pass" : "scalar pass");
        const FSnapshot One = Run(bWithCrate, Launches, 1, Frames);
        ASSERT_EQ(One.size(), Launches.size());
        for (const int32 Threads : {2, 8})
        {
            EXPECT_TRUE(BitwiseEqual(Run(bWithCrate, Launches, Threads, Frames), One))
                << Threads << " threads";
        }
    }
}
} // namespace

// Two pairs of cars meeting head-on at 30 km/h each and a lone car: three islands.
TEST(ParallelStep, IslandsOfCollidingCarsAreTheSameOnAnyThreadCount)
{
    ExpectSameOnAnyThreadCount(false, {
                                          {FVector(-10400.0, 0.0, 5.0), 0.f, 8.3f},
                                          {FVector(-9600.0, 0.0, 5.0), 180.f, 8.3f},
                                          {FVector(-10400.0, 1000.0, 5.0), 0.f, 8.3f},
                                          {FVector(-9600.0, 1000.0, 5.0), 180.f, 8.3f},
                                          {FVector(-10000.0, -1500.0, 5.0), 90.f, 5.f},
                                      });
}

// A car pushing the crate at 20 km/h, one more behind it, and a pair meeting head-on elsewhere.
TEST(ParallelStep, CarsPushingALooseCrateAreTheSameOnAnyThreadCount)
{
    ExpectSameOnAnyThreadCount(true, {
                                         {FVector(1450.0, -600.0, 5.0), 0.f, 5.5f},
                                         {FVector(900.0, -600.0, 5.0), 0.f, 8.f},
                                         {FVector(-10400.0, 0.0, 5.0), 0.f, 8.3f},
                                         {FVector(-9600.0, 0.0, 5.0), 180.f, 8.3f},
                                     });
}
