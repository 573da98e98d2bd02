/*
 * Feeds road networks with absurd values through two routes and checks that they stay bounded. The
 * parameterised test loads level text, where the values themselves are limited and a warning names
 * the actor. The grid test fills a network in code, where the values stay as given and the spatial
 * index leaves oversized entries out instead. Both go on to build traffic lanes, since these grow
 * out of the same roads.
 */
#include "VQRoadNetwork.h"
#include "World/VQTrafficLanes.h"

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Support/VQLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Road networks from levels a modder spoiled: huge coordinates, widths and lane counts must neither
// overflow the grid's cells nor fill the memory, and the level's author is told which actor it was.

namespace
{
// Pastes the properties into the level text unchanged, so they must be a complete JSON object. The
// actor name is the one the test later looks for in the log.
FString LevelWithRoadNetwork(const FString& Properties)
{
    return R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Blechballett.VQRoadNetwork",
               "Name": "SpoiltRoads", "Properties": )" +
           Properties + "}]}";
}

struct FSpoiltLevelCase
{
    // Becomes part of the gtest name, so it must be unique among the cases and free of spaces and
    // punctuation.
    const char* Name;
    const char* Properties;
    const char* Warning;
};

class RoadNetworkHostileTest : public ::testing::TestWithParam<FSpoiltLevelCase>
{
protected:
    // Touches the class before a level text refers to it by its script path.
    void SetUp() override { AVQRoadNetwork::StaticClass(); }
    void TearDown() override
    {
        // The world is still null when the load failed, and TearDown runs in that case too.
        if (World)
        {
            World->DestroyWorld();
        }
    }
    UWorld* World = nullptr;
};

TEST_P(RoadNetworkHostileTest, ValuesAreBoundedWithAWarningAndTheGridAndLanesStaySmall)
{
    const FSpoiltLevelCase& Case = GetParam();
    // Must exist before the load, because the warnings are raised while the level is being read.
    FVQLogCapture Log;
    FString Error;
    World = FLevelLoader::LoadLevelFromString(LevelWithRoadNetwork(Case.Properties), "Spoilt.json",
                                              EWorldType::Game, Error);
    ASSERT_NE(World, nullptr) << Error;
    EXPECT_NE(Log.Find({"\"SpoiltRoads\"", Case.Warning}), nullptr) << Log.All();

    AVQRoadNetwork* Network = AVQRoadNetwork::Get(World);
    ASSERT_NE(Network, nullptr);
    // Cases that give only footprints or land areas have no roads, so this loop then checks
    // nothing and the later checks count.
    for (const FVQRoad& Road : Network->Roads)
    {
        for (const FVector& Point : Road.Points)
        {
            EXPECT_LE(std::abs(Point.X), AVQRoadNetwork::MaxCoordinate);
            EXPECT_LE(std::abs(Point.Y), AVQRoadNetwork::MaxCoordinate);
        }
        EXPECT_LE(Road.Width, AVQRoadNetwork::MaxRoadWidth);
        EXPECT_LE(Road.LanesPerDir, AVQRoadNetwork::MaxLanesPerDir);
    }
    for (const FBox2D& Box : Network->Footprints)
    {
        EXPECT_GE(Box.Min.X, -AVQRoadNetwork::MaxCoordinate);
    }
    // The queries still answer, near the origin and at the far bound.
    EXPECT_GE(Network->FindNearestRoad(FVector(0, 0, 0), 100.f), -1);
    std::vector<int32> Footprints;
    // The result is not compared; the point is that a query at the outermost cells returns.
    Network->QueryFootprints(FVector2D(-AVQRoadNetwork::MaxCoordinate, 0), 1000.f, Footprints);

    std::vector<FVQTrafficLane> Lanes;
    VQTrafficLanes::BuildLanes(Network, Lanes);
    // No case has more than one road, so two directions times the lane limit is the ceiling.
    // Unbounded, the 100000000 lanes per direction of the last case would ask for 200 million.
    EXPECT_LE(Lanes.size(), size_t(2 * AVQRoadNetwork::MaxLanesPerDir));
}

INSTANTIATE_TEST_SUITE_P(
    SpoiltLevels, RoadNetworkHostileTest,
    ::testing::Values(
        FSpoiltLevelCase{"PointFarAway",
                         R"({"Roads": [{"Points": [[-1e30, 0, 0], [1e30, 1e30, 0]], "Width": 1200}]})",
                         "coordinates"},
        FSpoiltLevelCase{"FootprintFarAway",
                         R"({"Footprints": [{"Min": {"X": -1e30, "Y": -1e30}, "Max": {"X": 0, "Y": 0}}]})",
                         "coordinates"},
        FSpoiltLevelCase{"LandAreaFarAway",
                         R"({"LandAreas": [{"Min": {"X": -1e20, "Y": -5}, "Max": {"X": 1e20, "Y": 5}}]})",
                         "coordinates"},
        FSpoiltLevelCase{"HugeWidth", R"({"Roads": [{"Points": [[0, 0, 0], [10000, 0, 0]], "Width": 1e9}]})",
                         "widths"},
        FSpoiltLevelCase{"NegativeWidth",
                         R"({"Roads": [{"Points": [[0, 0, 0], [10000, 0, 0]], "Width": -5}]})", "widths"},
        FSpoiltLevelCase{"HugeLaneCount",
                         R"({"Roads": [{"Points": [[0, 0, 0], [10000, 0, 0]], "LanesPerDir": 100000000}]})",
                         "lane counts"}),
    [](const ::testing::TestParamInfo<FSpoiltLevelCase>& Info) { return FString(Info.param.Name); });

// A network filled in code is not bounded, but its grids still cap what one entry may fill, and a
// coordinate that is not a number gives a cell rather than undefined behaviour.
TEST(RoadNetworkGridTest, OversizedEntriesAreLeftOutOfTheGridsAndNotANumberHasACell)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "OversizedRoads");
    AVQRoadNetwork* Network = World->SpawnActor<AVQRoadNetwork>();
    // A 10 000 km diagonal, and a short road beside the origin that must still be found.
    Network->AddRoadSimple({FVector(0, 0, 0), FVector(1.e9, 1.e9, 0)}, 1200.f, 50.f, 2, 1);
    // This is road 1; the diagonal before it is road 0.
    Network->AddRoadSimple({FVector(-5000, 0, 0), FVector(5000, 0, 0)}, 1200.f, 50.f, 2, 1);
    // With grid cells of 20000 cm this square would cover about 10^8 cells along each side.
    Network->LandAreas.emplace_back(FVector2D(-1.e12, -1.e12), FVector2D(1.e12, 1.e12));
    FVQLogCapture Log;
    Network->RebuildSpatialIndex();
    EXPECT_NE(Log.Find({"1 road segments", "left out"}), nullptr) << Log.All();
    EXPECT_NE(Log.Find({"1 land areas", "left out"}), nullptr) << Log.All();
    // The diagonal passes about 71 cm from this point and road 1 passes 100 cm from it, so road 0
    // would win if its segment were in the grid. The answer 1 shows that it was left out while its
    // neighbour stayed.
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 100, 0), 0.f), 1);

    std::vector<FVQTrafficLane> Lanes;
    VQTrafficLanes::BuildLanes(Network, Lanes);
    // The lane builder has the same kind of cap and reports it: lanes whose segments are skipped
    // still exist but get no links.
    EXPECT_NE(Log.Find({"lane segments", "link to no other lane"}), nullptr) << Log.All();

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(AVQRoadNetwork::CellOf(NaN), 0);
    // Values far beyond the integer range end in one common cell on their own side of zero, so
    // their order of magnitude no longer matters.
    EXPECT_EQ(AVQRoadNetwork::CellOf(-1.e300), AVQRoadNetwork::CellOf(-1.e200));
    EXPECT_GT(AVQRoadNetwork::CellOf(1.e300), 0);
    World->DestroyWorld();
}
} // namespace
