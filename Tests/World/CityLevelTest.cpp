// The city levels as the game plays them: loaded with the in-game game mode, every start the map
// table lists stands on ground, the road network gives the traffic lanes it can spawn on, the cars'
// collision world holds the city, and traffic drives.

#include "VQGameInstance.h"
#include "VQPhysicsSubsystem.h"
#include "VQRoadNetwork.h"
#include "VQTrafficManager.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Physics/PhysicsModule.h"

#include <gtest/gtest.h>

namespace
{
// Loads a whole map without rendering and checks what play needs from it: usable starts, traffic
// lanes over ground, and collision for the cars. The fixture takes the map name as its parameter,
// starts physics and the engine loop, sets a game instance and then browses to the map, so the
// tests work on the loaded level's own actors. The world is fetched from the loop, which TearDown
// closes.
class CityLevel : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        // A sixtieth of a second per tick whatever the machine's speed, so a number of ticks
        // stands for a fixed stretch of game time.
        Loop.Init("-nullrhi -fixedframetime=0.0166667");
        Loop.SetGameInstance(NewObject<UGameInstance>());
        FString Error;
        // A fatal failure here makes gtest skip the test body but still call TearDown, so the loop
        // is closed after a failed load too.
        ASSERT_TRUE(
            Loop.Browse(FString("/Game/Maps/") + GetParam(), "game=/Script/Blechballett.VQGameMode", Error))
            << Error;
        World = Loop.GetGameWorld();
        ASSERT_NE(World, nullptr);
    }
    void TearDown() override { Loop.Exit(); }

    FEngineLoop Loop;
    UWorld* World = nullptr;
};
} // namespace

TEST_P(CityLevel, EveryStartOfTheMapTableStandsOnGround)
{
    const FVQMapInfo* Map = UVQGameInstance::FindMap(GetParam());
    ASSERT_NE(Map, nullptr);
    for (const FVQSpawnInfo& Spawn : Map->Spawns)
    {
        const APlayerStart* Start = nullptr;
        for (TActorIterator<APlayerStart> It(World); It; ++It)
        {
            // If several starts share the tag the last one is kept; if none has it the pointer
            // stays null and the assertion below names the tag.
            Start = It->PlayerStartTag == FName(Spawn.Tag) ? *It : Start;
        }
        ASSERT_NE(Start, nullptr) << Spawn.Tag;
        const FVector At = Start->GetActorLocation();
        FHitResult Hit;
        ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, At + FVector(0, 0, 50), At - FVector(0, 0, 500),
                                                    ECC_WorldStatic))
            << Spawn.Tag << " at " << At.X << ", " << At.Y << ", " << At.Z;
        // The trace reaches 500 cm down, but ground 200 cm or more below the start still fails: a
        // start at z = 100 over ground at -150 gives 250.
        EXPECT_LT(At.Z - Hit.ImpactPoint.Z, 200.0) << Spawn.Tag;
        // On a road of the network, so the car starts driving where the traffic drives.
        const AVQRoadNetwork* Network = AVQRoadNetwork::Get(World);
        ASSERT_NE(Network, nullptr);
        // The result is a road index, or -1 when no road's edge is within 100 cm.
        EXPECT_GE(Network->FindNearestRoad(At, 100.f), 0) << Spawn.Tag;
    }
}

TEST_P(CityLevel, TheTrafficFindsLanesSpawnGroundAndDrives)
{
    AVQTrafficManager* Manager = nullptr;
    for (TActorIterator<AVQTrafficManager> It(World); It; ++It)
    {
        Manager = *It;
    }
    ASSERT_NE(Manager, nullptr) << "the game mode starts traffic on a level with roads";
    ASSERT_FALSE(Manager->Lanes.empty());
    int32 Hits = 0;
    // Samples lanes 0, 7, 14 and so on, each at half its length; one sample with ground under it
    // is enough to pass.
    for (size_t Lane = 0; Lane < Manager->Lanes.size(); Lane += 7)
    {
        const FVector Q = Manager->LanePointAt(int32(Lane), Manager->Lanes[Lane].Length * 0.5f);
        FHitResult Hit;
        const FCollisionQueryParams Params(FName("VQTrafficSpawn"));
        Hits += World->LineTraceSingleByChannel(Hit, Q + FVector(0, 0, 400), Q - FVector(0, 0, 600),
                                                ECC_WorldStatic, Params)
                    ? 1
                    : 0;
    }
    EXPECT_GT(Hits, 0);
    // 120 ticks of 1/60 s give the manager two seconds of game time to spawn its first car.
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        Loop.Tick();
    }
    EXPECT_GT(Manager->SpawnedCount, 0);
}

TEST_P(CityLevel, TheCarsCollisionWorldHoldsTheCity)
{
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    ASSERT_NE(Physics, nullptr);
    // Rebuilt here so that the counts below describe the world as it stands now.
    Physics->RebuildWorldCollision();
    EXPECT_GT(Physics->Collision.Triangles.size(), 1000u);
    EXPECT_GT(Physics->Collision.ConvexShapes.size(), 100u);
    EXPECT_FALSE(Physics->Collision.Nodes.empty());
}

// Each name serves twice, as the level's path under /Game/Maps/ and as the key for the map table,
// so it must exist in both.
INSTANTIATE_TEST_SUITE_P(Maps, CityLevel, ::testing::Values("Harbor", "Islands"));
