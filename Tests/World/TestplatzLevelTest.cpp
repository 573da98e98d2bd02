// The CrashTest level ("Testplatz") run headless through the game framework: the map table's starts
// and the test runner's fixed spots stand on open level ground, the tracks carry no traffic and the
// coastal road does.

#include "VQGameInstance.h"
#include "VQRoadNetwork.h"
#include "VQTrafficLevelStart.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"

#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class Testplatz : public ::testing::Test
{
protected:
    void SetUp() override { StartTrafficLevel(Loop, "/Game/Maps/CrashTest", World, Manager); }
    void TearDown() override { Loop.Exit(); }

    // The height of the first solid thing under (X, Y) cm, or a large negative value for none.
    double GroundZ(double X, double Y, FString* OutName = nullptr) const
    {
        FHitResult Hit;
        if (!World->LineTraceSingleByChannel(Hit, FVector(X, Y, 400.0), FVector(X, Y, -400.0),
                                             ECC_Visibility))
        {
            return -1.e9;
        }
        if (OutName && Hit.GetActor())
        {
            *OutName = Hit.GetActor()->GetName();
        }
        return Hit.Location.Z;
    }

    // Level ground under a car's footprint (5 m x 2.5 m, any heading) round (X, Y) cm: the ground
    // itself at z = 0, nothing standing on it.
    void ExpectOpenLevelGround(double X, double Y, const char* What) const
    {
        for (const double DX : {-250.0, 0.0, 250.0})
        {
            for (const double DY : {-250.0, 0.0, 250.0})
            {
                FString Name;
                const double Z = GroundZ(X + DX, Y + DY, &Name);
                EXPECT_NEAR(Z, 0.0, 0.5)
                    << What << " at " << (X + DX) / 100.0 << ", " << (Y + DY) / 100.0 << " m: " << Name;
                EXPECT_TRUE(Name == "Ground" || Name == "Island") << What << ": " << Name;
            }
        }
    }

    FEngineLoop Loop;
    UWorld* World = nullptr;
    AVQTrafficManager* Manager = nullptr;
};
} // namespace

TEST_F(Testplatz, EveryStartAndEveryTestSpotStandsOnOpenLevelGround)
{
    const FVQMapInfo* Map = UVQGameInstance::FindMap("CrashTest");
    ASSERT_NE(Map, nullptr);
    for (const FVQSpawnInfo& Spawn : Map->Spawns)
    {
        int32 Starts = 0;
        for (TActorIterator<APlayerStart> It(World); It; ++It)
        {
            if (It->PlayerStartTag == FName(Spawn.Tag))
            {
                ++Starts;
                const FVector At = It->GetActorLocation();
                ExpectOpenLevelGround(At.X, At.Y, Spawn.Tag.c_str());
            }
        }
        EXPECT_GE(Starts, 1) << "no player start tagged " << Spawn.Tag;
    }

    // The test runner's placements, cm: its default spot, the run-up to the crash barriers and the
    // pole, the skid pad's circle and the power-slide spot, the slalom lane and the kerb spot.
    const struct
    {
        double X, Y;
        const char* What;
    } Spots[] = {
        {-30000.0, 0.0, "default"},         {14400.0, 0.0, "frontal"},        {14400.0, 820.0, "offset"},
        {11800.0, 1650.0, "pole"},          {-15000.0, 8000.0, "powerslide"}, {-25500.0, -700.0, "kerb"},
        {-15000.0, 16000.0, "skidpad top"},
    };
    for (const auto& Spot : Spots)
    {
        ExpectOpenLevelGround(Spot.X, Spot.Y, Spot.What);
    }
    for (int32 Degrees = 0; Degrees < 360; Degrees += 15)
    {
        const double A = FMath::DegreesToRadians(double(Degrees));
        ExpectOpenLevelGround(-15000.0 + 4000.0 * std::cos(A), 12000.0 + 4000.0 * std::sin(A), "skidpad");
    }
    for (double X = -26000.0; X <= -11600.0; X += 900.0)
    {
        ExpectOpenLevelGround(X, 0.0, "slalom");
    }
    // The high-speed run from x = -270 m to 80 m along the main straight.
    for (double X = -27000.0; X <= 8000.0; X += 2500.0)
    {
        ExpectOpenLevelGround(X, 0.0, "high speed");
    }
}

TEST_F(Testplatz, OnlyTheCoastalRoadCarriesTrafficAndItsCarsSpawnOnIt)
{
    const AVQRoadNetwork* Network = Manager->RoadNetwork.Get();
    ASSERT_NE(Network, nullptr);
    int32 Tracks = 0;
    for (const FVQRoad& Road : Network->Roads)
    {
        Tracks += Road.Class == EVQRoadClass::Track ? 1 : 0;
    }
    EXPECT_EQ(Tracks, 3) << "the acceleration straight, the handling course and the access road";

    // The coastal road, both ways round: closed loops on the ground, clear of the apron with the test
    // fixtures (x -400..200 m, y -200..200 m) by far more than a car.
    ASSERT_EQ(Manager->Lanes.size(), 2u);
    for (const FVQTrafficLane& Lane : Manager->Lanes)
    {
        EXPECT_NE(Network->Roads[size_t(Lane.Road)].Class, EVQRoadClass::Track);
        EXPECT_TRUE(Lane.bLoop);
        EXPECT_GT(Lane.Length, 300000.f) << "round the island";
        for (const FVector& P : Lane.Points)
        {
            EXPECT_NEAR(GroundZ(P.X, P.Y), 0.0, 0.5) << P.X << ", " << P.Y;
            const bool bOnApron = P.X > -42000.0 && P.X < 22000.0 && P.Y > -22000.0 && P.Y < 22000.0;
            EXPECT_FALSE(bOnApron) << P.X << ", " << P.Y;
        }
    }

    // A player by the hangars, about 120 m from the road's north side: a traffic car finds room on
    // the road, on the island's ground.
    Manager->TargetCars = 0;
    const FVector Player(-15000.0, 30000.0, 0.0);
    bool bSpawned = false;
    for (int32 Try = 0; Try < 20 && !bSpawned; ++Try)
    {
        bSpawned = Manager->TrySpawnCar(Player);
    }
    ASSERT_TRUE(bSpawned);
    const AVQVehicle* Car = Manager->Cars.back().Vehicle.Get();
    ASSERT_NE(Car, nullptr);
    float FromCentre = 1.e9f;
    const FVector At = Car->GetActorLocation();
    EXPECT_EQ(Network->FindNearestRoad(At, 5000.f, &FromCentre), 2) << "the coastal road";
    EXPECT_LT(FromCentre, 400.f) << "on the road";
    EXPECT_NEAR(GroundZ(At.X, At.Y), 0.0, 0.5);
}
