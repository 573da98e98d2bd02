// The traffic level run headless through the game framework: the game mode starts the manager, the
// manager fills the roads around the player's car and the drivers take the cars round the loop.

#include "VQRoadNetwork.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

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
        FPhysicsModule::Startup();
        Loop.Init("-nullrhi -fixedframetime=0.0166667");
        Loop.SetGameInstance(NewObject<UGameInstance>());
        FString Error;
        ASSERT_TRUE(Loop.Browse("/Game/Maps/TrafficTest", "game=/Script/Blechballett.VQGameMode", Error))
            << Error;
        World = Loop.GetGameWorld();
        ASSERT_NE(World, nullptr);
        for (TActorIterator<AVQTrafficManager> It(World); It; ++It)
        {
            Manager = *It;
        }
        ASSERT_NE(Manager, nullptr) << "the game mode starts traffic on a level with roads";
        APlayerController* Controller = World->GetFirstPlayerController();
        ASSERT_TRUE(Controller && Controller->GetPawn());
        Player = Controller->GetPawn();
    }
    void TearDown() override { Loop.Exit(); }

    // Records where new cars appear (relative to the player) in the order they appear.
    void Frame()
    {
        Loop.Tick();
        for (const FVQTrafficCar& Car : Manager->Cars)
        {
            AVQVehicle* Vehicle = Car.Vehicle.Get();
            if (Vehicle && Seen.insert(Vehicle).second)
            {
                Spawns.push_back({Car.Lane, Car.Distance, Vehicle->PaintColor});
                SpawnDistances.push_back(Horizontal(Vehicle->GetActorLocation(), Player->GetActorLocation()));
            }
        }
    }

    FEngineLoop Loop;
    UWorld* World = nullptr;
    AVQTrafficManager* Manager = nullptr;
    APawn* Player = nullptr;
    std::set<const AVQVehicle*> Seen;
    std::vector<FSpawnRecord> Spawns;
    std::vector<double> SpawnDistances;
};

TEST_F(TrafficLevel, CarsSpawnOutOfSightFollowTheirLanesKeepGapsAndGoWhenFar)
{
    const AVQRoadNetwork* Network = Manager->RoadNetwork.Get();
    ASSERT_NE(Network, nullptr);
    ASSERT_FALSE(Manager->Lanes.empty());
    EXPECT_EQ(Manager->TargetCars, 8);

    bool bSomeoneWaitedForAClaim = false;
    double ClosestPair = 1e9;
    double WorstOffRoad = 0.0;
    const int32 Frames = int32(20.f / FrameSeconds);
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
            if (Network->FindNearestRoad(P, 5000.f, &FromCentre) >= 0)
            {
                const float Half = Network->Roads[Manager->Lanes[Car.Lane].Road].Width * 0.5f;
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
            // A car before the first-come junction that slows while another car holds it.
            const FVQTrafficLane& Lane = Manager->Lanes[Car.Lane];
            if (Lane.EndJunction == 1)
            {
                const auto Claim = Manager->JunctionClaims.find(1);
                if (Claim != Manager->JunctionClaims.end() && Claim->second.Get() &&
                    Claim->second.Get() != Vehicle && Lane.Length - Car.Distance < 4000.f &&
                    Vehicle->SoftBody->SpeedKmh < 10.f)
                {
                    bSomeoneWaitedForAClaim = true;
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
    EXPECT_GT(Manager->TotalDistance, 8 * 50.f) << "the cars drive";
    EXPECT_EQ(Manager->CrashCount, 0);
    std::printf("spawned %d distance %.0f m closest %.0f cm off-road %.0f cm waited %d crashes %d\n",
                Manager->SpawnedCount, Manager->TotalDistance, ClosestPair, WorstOffRoad,
                int(bSomeoneWaitedForAClaim), Manager->CrashCount);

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
} // namespace
