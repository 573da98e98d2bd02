// The traffic level run headless through the game framework: the game mode starts the manager, the
// manager fills the roads around the player's car and the drivers take the cars round the loop.

#include "VQPhysicsSubsystem.h"
#include "VQRoadNetwork.h"
#include "VQTrafficLevelStart.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/EngineLoop.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;

double Horizontal(const FVector& A, const FVector& B)
{
    return std::hypot(A.X - B.X, A.Y - B.Y);
}

struct FSpawnRecord
{
    int32 Lane;
    float Distance;
    FLinearColor Paint;
    bool operator==(const FSpawnRecord&) const = default;
};

class TrafficLevel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTrafficLevel(Loop, "/Game/Maps/TrafficTest", World, Manager);
        if (HasFatalFailure())
        {
            return;
        }
        APlayerController* Controller = World->GetFirstPlayerController();
        ASSERT_TRUE(Controller && Controller->GetPawn());
        Player = Controller->GetPawn();
    }
    void TearDown() override { Loop.Exit(); }

    // Records where new cars appear (relative to the player) in the order they appear: a spawn
    // appends its car after the frame's removals, so a new car is the last record.
    void Frame()
    {
        const int32 Before = Manager->SpawnedCount;
        Loop.Tick();
        if (Manager->SpawnedCount > Before && !Manager->Cars.empty())
        {
            const FVQTrafficCar& Car = Manager->Cars.back();
            if (AVQVehicle* Vehicle = Car.Vehicle.Get())
            {
                Spawns.push_back({Car.Lane, Car.Distance, Vehicle->PaintColor});
                SpawnDistances.push_back(Horizontal(Vehicle->GetActorLocation(), Player->GetActorLocation()));
            }
        }
    }

    void Run(float Seconds)
    {
        for (int32 I = 0; I < int32(Seconds / FrameSeconds); ++I)
        {
            Frame();
        }
    }

    // The first lane of the cross road that ends at that junction.
    int32 CrossLaneTo(int32 Junction) const
    {
        for (int32 I = 0; I < int32(Manager->Lanes.size()); ++I)
        {
            if (Manager->Lanes[I].Road == 1 && Manager->Lanes[I].EndJunction == Junction)
            {
                return I;
            }
        }
        return -1;
    }

    // A traffic car placed by hand on a lane; a stub has no vehicle definition, so no soft body.
    AVQVehicle* PlaceCar(int32 Lane, float Distance, bool bStub = false)
    {
        FVector Tangent;
        const FVector Q = Manager->LanePointAt(Lane, Distance, &Tangent);
        return PlaceCarAt(FTransform(Tangent.Rotation(), Q + FVector(0, 0, 40)), Lane, Distance, bStub);
    }
    AVQVehicle* PlaceCarAt(const FTransform& Transform, int32 Lane, float Distance, bool bStub)
    {
        AVQVehicle* Vehicle = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Transform);
        if (bStub)
        {
            Vehicle->VehicleName = "NoSuchCar";
        }
        World->FinishSpawningActor(Vehicle, Transform);
        FVQTrafficCar Car;
        Car.Vehicle = Vehicle;
        Car.Lane = Lane;
        Car.Distance = Car.LastDistance = Distance;
        Car.SpawnDamage = Vehicle->GetDamagePercent();
        Manager->ChooseNextLink(Car);
        Manager->Cars.push_back(Car);
        return Vehicle;
    }
    AStaticMeshActor* SpawnBlock(const FTransform& Transform, const char* Mesh = "/Engine/BasicShapes/Cube")
    {
        FActorSpawnParameters Parameters;
        Parameters.bDeferConstruction = true;
        auto* Actor =
            World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), &Transform, Parameters);
        Actor->GetStaticMeshComponent()->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, Mesh));
        World->FinishSpawningActor(Actor);
        return Actor;
    }
    const FVQTrafficCar* RecordOf(const AVQVehicle* Vehicle) const
    {
        for (const FVQTrafficCar& Car : Manager->Cars)
        {
            if (Car.Vehicle.Get() == Vehicle)
            {
                return &Car;
            }
        }
        return nullptr;
    }

    FEngineLoop Loop;
    UWorld* World = nullptr;
    AVQTrafficManager* Manager = nullptr;
    APawn* Player = nullptr;
    std::vector<FSpawnRecord> Spawns;
    std::vector<double> SpawnDistances;
};

TEST_F(TrafficLevel, CarsSpawnOutOfSightFollowTheirLanesKeepGapsAndGoWhenFar)
{
    const AVQRoadNetwork* Network = Manager->RoadNetwork.Get();
    ASSERT_NE(Network, nullptr);
    ASSERT_FALSE(Manager->Lanes.empty());
    EXPECT_EQ(Manager->TargetCars, 8);

    double ClosestPair = 1e9;
    double WorstOffRoad = 0.0;
    const int32 Frames = int32(60.f / FrameSeconds);
    for (int32 FrameIndex = 0; FrameIndex < Frames; ++FrameIndex)
    {
        Frame();
        if (FrameIndex % 15 != 0)
        {
            continue;
        }
        for (size_t I = 0; I < Manager->Cars.size(); ++I)
        {
            const FVQTrafficCar& Car = Manager->Cars[I];
            const AVQVehicle* Vehicle = Car.Vehicle.Get();
            if (!Vehicle || Car.bCrashed)
            {
                continue;
            }
            const FVector P = Vehicle->GetActorLocation();
            float FromCentre = 1e9f;
            if (const int32 Road = Network->FindNearestRoad(P, 5000.f, &FromCentre); Road >= 0)
            {
                const float Half = Network->Roads[Road].Width * 0.5f;
                WorstOffRoad = std::max(WorstOffRoad, double(FromCentre - Half));
            }
            else
            {
                WorstOffRoad = 1e9;
            }
            for (size_t J = I + 1; J < Manager->Cars.size(); ++J)
            {
                if (const AVQVehicle* Other = Manager->Cars[J].Vehicle.Get())
                {
                    ClosestPair = std::min(ClosestPair, Horizontal(P, Other->GetActorLocation()));
                }
            }
        }
    }

    EXPECT_GE(Manager->SpawnedCount, 8);
    EXPECT_EQ(int32(Manager->Cars.size()), 8);
    for (const double Distance : SpawnDistances)
    {
        // Spawned 90..360 m from the player (the car lands a few cm from the lane point).
        EXPECT_GE(Distance, 8900.0);
        EXPECT_LE(Distance, 36100.0);
    }
    EXPECT_LT(WorstOffRoad, 600.0) << "no car leaves the road by more than a lane width";
    EXPECT_GT(ClosestPair, 400.0);
    EXPECT_GT(Manager->TotalDistance, 8 * 200.f) << "the cars drive";
    std::printf("spawned %d, %.0f m driven, closest pair %.0f cm, worst off road %.0f cm\n",
                Manager->SpawnedCount, Manager->TotalDistance, ClosestPair, WorstOffRoad);
    EXPECT_EQ(Manager->CrashCount, 0);

    // The player goes far away: every traffic car is removed.
    Player->GetRootComponent()->SetWorldLocation(FVector(-300000, 0, 100));
    Frame();
    EXPECT_TRUE(Manager->Cars.empty());
    int32 TrafficLeft = 0;
    for (TActorIterator<AVQVehicle> It(World); It; ++It)
    {
        TrafficLeft += It->ActorHasTag(FName("VQTraffic"));
    }
    EXPECT_EQ(TrafficLeft, 0);
}

TEST_F(TrafficLevel, TheSameSeedGivesTheSameTraffic)
{
    Run(2.5f);
    const std::vector<FSpawnRecord> First = Spawns;
    ASSERT_GE(First.size(), 4u);

    FString Error;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/TrafficTest", "game=/Script/Blechballett.VQGameMode", Error))
        << Error;
    World = Loop.GetGameWorld();
    Manager = nullptr;
    for (TActorIterator<AVQTrafficManager> It(World); It; ++It)
    {
        Manager = *It;
    }
    ASSERT_NE(Manager, nullptr);
    Player = World->GetFirstPlayerController()->GetPawn();
    Spawns.clear();
    Run(2.5f);
    EXPECT_EQ(Spawns, First);
}

TEST_F(TrafficLevel, RemovalByDistanceForStuckCrashedAndFarCars)
{
    Manager->TargetCars = 0;
    const FVector Home = Player->GetActorLocation();
    struct FCase
    {
        double Distance;
        float StuckTime;
        bool bCrashed;
        bool bKept;
    };
    const FCase Cases[] = {
        {7900.0, 21.f, false, true},  {8100.0, 21.f, false, false}, {8100.0, 19.f, false, true},
        {14900.0, 0.f, true, true},   {15100.0, 0.f, true, false},  {44900.0, 0.f, false, true},
        {45100.0, 0.f, false, false},
    };
    std::vector<TWeakObjectPtr<AVQVehicle>> Stubs;
    for (const FCase& Case : Cases)
    {
        // Far from any lane end, so a car without a next link is not taken for stuck.
        const int32 Lane = 0;
        AVQVehicle* Stub = PlaceCarAt(FTransform(Home + FVector(0, Case.Distance, 2000)), Lane, 100.f, true);
        Manager->Cars.back().StuckTime = Case.StuckTime;
        Manager->Cars.back().bCrashed = Case.bCrashed;
        Stubs.push_back(Stub);
    }
    Frame();
    for (size_t I = 0; I < Stubs.size(); ++I)
    {
        EXPECT_EQ(RecordOf(Stubs[I].Get()) != nullptr, Cases[I].bKept) << "case " << I;
        EXPECT_EQ(Stubs[I].IsValid(), Cases[I].bKept) << "case " << I;
    }
    // A car destroyed by others is dropped at the next tick.
    const size_t Before = Manager->Cars.size();
    Stubs[0]->Destroy();
    Frame();
    EXPECT_EQ(Manager->Cars.size(), Before - 1);
    EXPECT_EQ(Manager->SpawnedCount, 0) << "a target of 0 spawns nothing";
}

TEST_F(TrafficLevel, ShortLanesNeverReceiveACar)
{
    Manager->TargetCars = 0;
    FVQTrafficLane Short = Manager->Lanes[0];
    Short.Points = {FVector(-15000, -6000, 0), FVector(-9100, -6000, 0)};
    Short.Distances = {0.f, 5900.f};
    Short.Length = 5900.f;
    Short.bLoop = false;
    Short.Links.clear();
    Manager->Lanes = {Short};
    for (int32 Try = 0; Try < 20; ++Try)
    {
        EXPECT_FALSE(Manager->TrySpawnCar(Player->GetActorLocation()));
    }
    EXPECT_EQ(Manager->SpawnedCount, 0);
}

TEST_F(TrafficLevel, CarWaitsWhileAnotherHoldsTheFirstComeJunction)
{
    Manager->TargetCars = 0;
    const int32 Lane = CrossLaneTo(1);
    ASSERT_GE(Lane, 0);
    const FVQJunction& Junction = Manager->RoadNetwork->Junctions[1];
    // The holder stands in the junction, well to the side of the approaching car's path.
    AVQVehicle* Holder = PlaceCarAt(FTransform(Junction.Location + FVector(0, 1500, 2000)), 0, 100.f, true);
    Manager->JunctionClaims[1] = Holder;
    const float Length = Manager->Lanes[Lane].Length;
    AVQVehicle* Car = PlaceCar(Lane, Length - 5000.f);
    Run(9.f);
    const FVQTrafficCar* Record = RecordOf(Car);
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->Lane, Lane);
    // Stopped before the junction: its stopping point is 1.5 m outside the junction's radius.
    const float Remaining = (Length - Record->Distance) / 100.f;
    EXPECT_GT(Remaining, Junction.Radius / 100.f);
    EXPECT_LT(std::abs(Car->SoftBody->SpeedKmh), 2.f);
    EXPECT_EQ(Manager->JunctionClaims[1].Get(), Holder);

    Holder->Destroy();
    Run(6.f);
    Record = RecordOf(Car);
    ASSERT_NE(Record, nullptr);
    EXPECT_NE(Record->Lane, Lane) << "past the junction once it was free";
}

TEST_F(TrafficLevel, CarStopsAtARedLightAndGoesOnGreen)
{
    Manager->TargetCars = 0;
    const int32 Lane = CrossLaneTo(0);
    ASSERT_GE(Lane, 0);
    const FVQJunction& Junction = Manager->RoadNetwork->Junctions[0];
    // Travel along -x is green for the first 10 s of each 24 s cycle.
    while (std::fmod(World->GetTimeSeconds() + Junction.PhaseOffset, 24.0) < 10.5)
    {
        Frame();
    }
    const float Length = Manager->Lanes[Lane].Length;
    AVQVehicle* Car = PlaceCar(Lane, Length - 4000.f);
    Run(9.f);
    const FVQTrafficCar* Record = RecordOf(Car);
    ASSERT_NE(Record, nullptr);
    ASSERT_EQ(Record->Lane, Lane);
    EXPECT_TRUE(Record->bWaiting);
    EXPECT_GT((Length - Record->Distance) / 100.f, Junction.Radius / 100.f);
    EXPECT_LT(std::abs(Car->SoftBody->SpeedKmh), 2.f);

    // The pause holds the lights as well: world time stands still.
    World->SetPaused(true);
    const double Paused = World->GetTimeSeconds();
    Run(5.f);
    EXPECT_EQ(World->GetTimeSeconds(), Paused);
    World->SetPaused(false);

    while (std::fmod(World->GetTimeSeconds() + Junction.PhaseOffset, 24.0) >= 10.0)
    {
        Frame();
    }
    Run(6.f);
    Record = RecordOf(Car);
    ASSERT_NE(Record, nullptr);
    EXPECT_NE(Record->Lane, Lane) << "through the junction on green";
}

TEST_F(TrafficLevel, SpawnsNeedLevelGroundNearTheLaneAndRoomForTheCar)
{
    Manager->TargetCars = 0;
    // One straight 100 m lane 150 m from the player, over ground set per case: a wide flat slab at a
    // height, or a plane strip half a metre wide tilted across the lane (too narrow to reach into the
    // car's box, so only its slope counts).
    const FVector Home = Player->GetActorLocation();
    FVQTrafficLane Lane = Manager->Lanes[0];
    Lane.Points = {Home + FVector(15000, -5000, -Home.Z), Home + FVector(15000, 5000, -Home.Z)};
    Lane.Distances = {0.f, 10000.f};
    Lane.Length = 10000.f;
    Lane.bLoop = false;
    Lane.Links.clear();
    Manager->Lanes = {Lane};
    const FVector Middle = (Lane.Points[0] + Lane.Points[1]) * 0.5;

    struct FCase
    {
        double TopZ;
        double TiltDeg;
        // A block standing over the lane where the car would go.
        bool bObstacle;
        bool bSpawned;
    };
    const FCase Cases[] = {
        {100.0, 0.0, false, true},  // a step of 1 m is still near the lane
        {160.0, 0.0, false, false}, // more than 1.5 m above it
        {50.0, 40.0, false, false}, // steeper than about 37 degrees
        {50.0, 36.0, false, true},  {0.0, 0.0, true, false},
    };
    for (const FCase& Case : Cases)
    {
        const FVector Top(Middle.X, Middle.Y, Case.TopZ);
        // The engine cube is 1 m: the slab's top face lies at TopZ.
        AStaticMeshActor* Slab = Case.TiltDeg > 0.0
                                     ? SpawnBlock(FTransform(FRotator(Case.TiltDeg, 0.0, 0.0).Quaternion(),
                                                             Top, FVector(0.5, 120.0, 1.0)),
                                                  "/Engine/BasicShapes/Plane")
                                     : SpawnBlock(FTransform(FQuat::Identity, Top - FVector(0, 0, 100),
                                                             FVector(40.0, 120.0, 2.0)));
        AStaticMeshActor* Block =
            Case.bObstacle
                ? SpawnBlock(FTransform(FQuat::Identity, Middle + FVector(0, 0, 150), FVector(1, 120, 1)))
                : nullptr;
        const int32 Before = Manager->SpawnedCount;
        const bool bSpawned = Manager->TrySpawnCar(Home);
        EXPECT_EQ(bSpawned, Case.bSpawned) << "top " << Case.TopZ << " tilt " << Case.TiltDeg;
        EXPECT_EQ(Manager->SpawnedCount - Before, Case.bSpawned ? 1 : 0);
        if (bSpawned)
        {
            AVQVehicle* Car = Manager->Cars.back().Vehicle.Get();
            ASSERT_NE(Car, nullptr);
            EXPECT_TRUE(Car->ActorHasTag(FName("VQTraffic")));
            EXPECT_GE(Manager->Cars.back().SpeedFactor, 0.88f);
            EXPECT_LE(Manager->Cars.back().SpeedFactor, 1.05f);
            Car->Destroy();
            Manager->Cars.pop_back();
        }
        Slab->Destroy();
        if (Block)
        {
            Block->Destroy();
        }
    }
}

TEST_F(TrafficLevel, ACarRemovedThisFrameIsNotReadByTheDriversAfterIt)
{
    Manager->TargetCars = 0;
    const FVector Home = Player->GetActorLocation();
    // A car on the loop more than 150 m from the player, and 5 m ahead of it a crashed stub that the
    // same frame removes (the last record goes first).
    int32 Lane = 0;
    float Distance = 0.f;
    for (float D = 0.f; D < Manager->Lanes[0].Length; D += 500.f)
    {
        if (Horizontal(Manager->LanePointAt(0, D), Home) > 20000.0)
        {
            Distance = D;
            break;
        }
    }
    AVQVehicle* Car = PlaceCar(Lane, Distance);
    FVector Tangent;
    const FVector Ahead = Manager->LanePointAt(Lane, Distance + 500.f, &Tangent);
    const TWeakObjectPtr<AVQVehicle> Stub =
        PlaceCarAt(FTransform(Tangent.Rotation(), Ahead + FVector(0, 0, 300)), Lane, Distance + 500.f, true);
    Manager->Cars.back().bCrashed = true;

    Frame();
    EXPECT_FALSE(Stub.IsValid());
    ASSERT_NE(RecordOf(Car), nullptr);
    // Had the driver seen the removed car 5 m ahead, it would hold the car on its handbrake.
    EXPECT_EQ(Car->SoftBody->Input.Handbrake, 0.f);
    EXPECT_GT(Car->SoftBody->Input.Throttle, 0.f);
}
} // namespace

// The drivers hand the cars their pedals and steering before the physics steps in the same frame:
// the physics' tick waits for the traffic manager's, as it does for the player controller's.
TEST_F(TrafficLevel, ThePhysicsStepsAfterTheDriversInTheSameFrame)
{
    int32 SimManagers = 0;
    for (TActorIterator<AVQSimManager> It(World); It; ++It)
    {
        ++SimManagers;
        bool bAfterTraffic = false;
        for (const FTickFunction::FPrerequisite& Prerequisite : It->PrimaryActorTick.GetPrerequisites())
        {
            bAfterTraffic = bAfterTraffic || (Prerequisite.Object.Get() == Manager &&
                                              Prerequisite.Function == &Manager->PrimaryActorTick);
        }
        EXPECT_TRUE(bAfterTraffic);
    }
    EXPECT_EQ(SimManagers, 1);
}
