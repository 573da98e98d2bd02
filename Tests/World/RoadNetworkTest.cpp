/*
 * Pins down the road network's lookups on small networks built by hand: nearest road, junctions,
 * signals, footprints and the grid queries. Roads and areas are added first and the spatial index
 * is built afterwards, by RebuildSpatialIndex or through Get, because the grid lookups see only
 * what was indexed. Junction, signal and footprint corner tests need no index. Indices follow the
 * order of adding, which is why the expected numbers depend on it.
 */
#include "VQRoadNetwork.h"

#include "Engine/World.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a fresh world with an empty network. The grid is left unbuilt, so a test that
// looks up roads or areas has to build it after its last addition.
class RoadNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Game, "RoadNetworkWorld");
        Network = World->SpawnActor<AVQRoadNetwork>();
    }
    void TearDown() override { World->DestroyWorld(); }

    // A straight east-west road through the origin, 1200 cm wide.
    void AddStraightRoad(float SpeedKmh = 50.f, double Y = 0.0)
    {
        // The last two arguments are the road class and the lanes per direction.
        Network->AddRoadSimple({FVector(-5000, Y, 0), FVector(5000, Y, 0)}, 1200.f, SpeedKmh, 2, 1);
    }

    UWorld* World = nullptr;
    // Spawned in the world and gone with it, so it must not be used after TearDown.
    AVQRoadNetwork* Network = nullptr;
};

TEST_F(RoadNetworkTest, NearestRoadScoresFromTheEdgeAndSpeedLimitReachesThreeMetresBeyondIt)
{
    AddStraightRoad(70.f);
    Network->RebuildSpatialIndex();

    float Distance = -1.f;
    int32 Segment = -1;
    // The margin is 0, yet the point matches because 200 cm lies within the half width of 600.
    EXPECT_EQ(Network->FindNearestRoad(FVector(100, 200, 0), 0.f, &Distance, &Segment), 0);
    EXPECT_FLOAT_EQ(Distance, 200.f);
    EXPECT_EQ(Segment, 0);
    EXPECT_FLOAT_EQ(Network->GetSpeedLimitAt(FVector(100, 200, 0)), 70.f);

    // 950 cm from the centreline is 350 cm beyond the edge.
    EXPECT_FLOAT_EQ(Network->GetSpeedLimitAt(FVector(0, 950, 0)), -1.f);
    // The margin counts from the edge, so 400 covers the 350 cm that the speed limit's reach of
    // 300 does not. The distance handed back is still measured from the centreline.
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 950, 0), 400.f, &Distance), 0);
    EXPECT_FLOAT_EQ(Distance, 950.f);
}

TEST_F(RoadNetworkTest, EquallyCloseRoadsKeepTheFirstExaminedAndOnePointRoadsAreNeverFound)
{
    // Takes index 0 but has no segment to index, so it is not found even by a query at its very
    // point.
    Network->AddRoadSimple({FVector(0, 0, 0)}, 1200.f, 30.f, 2, 1);
    AddStraightRoad(50.f, -1000.0);
    AddStraightRoad(80.f, 1000.0);
    Network->RebuildSpatialIndex();

    // Both roads lie 1000 cm away, 400 beyond their edges, and the tie goes to road 1, which was
    // added first.
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 0, 0), 1000.f), 1);
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 990, 0), 1000.f), 2);
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, -1000, 0), 0.f), 1);
}

TEST_F(RoadNetworkTest, PointOutsideTheRoadsCellsIsNeverMatchedWhateverTheDistance)
{
    // The segment's box grows by the full width (1200), so it reaches cell y = 0 but not y = 1.
    AddStraightRoad();
    Network->RebuildSpatialIndex();
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 19000, 0), 100000.f), 0);
    // The segment reaches y = 1200, which is in cell 0 (0 to 20000), and only the point's own cell
    // is searched. At 19000 the point shares that cell; at 20100 it is in cell 1, and even a
    // margin of 100000 finds nothing.
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 20100, 0), 100000.f), -1);
}

TEST_F(RoadNetworkTest, NewRoadIsSeenOnlyAfterTheGridIsRebuiltThroughGet)
{
    EXPECT_EQ(AVQRoadNetwork::Get(World), Network);
    EXPECT_TRUE(Network->IsGridBuilt());
    AddStraightRoad();
    EXPECT_FALSE(Network->IsGridBuilt());
    // A query does not rebuild a stale grid, so -1 here does not mean that there is no road.
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 0, 0), 0.f), -1);
    AVQRoadNetwork::Get(World);
    EXPECT_EQ(Network->FindNearestRoad(FVector(0, 0, 0), 0.f), 0);
    EXPECT_EQ(AVQRoadNetwork::Get(nullptr), nullptr);
}

TEST_F(RoadNetworkTest, AddRoadSimpleClampsTheClassOnly)
{
    // Class 9 ends at Track and -3 at Highway, the two ends of the range. The lane count of -2 is
    // stored as it is; limiting it belongs to the level load, not to this call.
    Network->AddRoadSimple({FVector(0, 0, 0), FVector(100, 0, 0)}, 900.f, 0.f, 9, -2);
    Network->AddRoadSimple({FVector(0, 0, 0), FVector(100, 0, 0)}, 900.f, 0.f, -3, 0);
    EXPECT_EQ(Network->Roads[0].Class, EVQRoadClass::Track);
    EXPECT_EQ(Network->Roads[0].LanesPerDir, -2);
    EXPECT_EQ(Network->Roads[1].Class, EVQRoadClass::Highway);
    EXPECT_FALSE(Network->Roads[1].bOneWay);
}

TEST_F(RoadNetworkTest, FindJunctionTakesTheFirstMatchNotTheNearest)
{
    Network->Junctions.push_back({FVector(0, 0, 0), 800.f, false, 0.f});
    Network->Junctions.push_back({FVector(900, 0, 0), 800.f, false, 0.f});
    // Junction 1 is only 150 cm away, but junction 0 at 750 cm is also inside its radius of 800
    // and comes first in the list.
    EXPECT_EQ(Network->FindJunction(FVector(750, 0, 0), 0.f), 0);
    EXPECT_EQ(Network->FindJunction(FVector(1650, 0, 0), 0.f), 1);
    // Strictly inside: a distance equal to radius + margin is outside.
    EXPECT_EQ(Network->FindJunction(FVector(2300, 0, 0), 600.f), -1);
    // The point is 1399 cm from junction 1, just under 800 + 600; at 2300 it is exactly 1400.
    EXPECT_EQ(Network->FindJunction(FVector(2299, 0, 0), 600.f), 1);
}

TEST_F(RoadNetworkTest, SignalPhasesOverOneCycle)
{
    // The last value shifts the cycle and is added to the time: junction 1 at 5 s is where
    // junction 0 is at 10 s.
    Network->Junctions.push_back({FVector(0, 0, 0), 800.f, true, 0.f});
    Network->Junctions.push_back({FVector(0, 0, 0), 800.f, true, 5.f});
    Network->Junctions.push_back({FVector(0, 0, 0), 800.f, false, 0.f});
    // The larger component by size picks the axis and its sign is ignored; an exact diagonal
    // counts as X.
    const FVector2D AlongX(1, 0.2), AlongY(0.1, -1), Diagonal(1, -1);
    struct FCase
    {
        int32 Junction;
        FVector2D Direction;
        double Time;
        bool bGreen;
    };
    // X is green from 0 up to 10 s and Y from 12 up to 22 s, with both red in the two gaps, and
    // the cycle repeats after 24 s. A junction without a signal or an index outside the list gives
    // green. A time of -1 is not wrapped round to 23, which would be red, but counts as the start
    // of X's green.
    const FCase Cases[] = {
        {0, AlongX, 9.99, true},   {0, AlongX, 10.0, false},   {0, AlongY, 12.0, true},
        {0, AlongY, 11.99, false}, {0, AlongY, 22.0, false},   {0, AlongX, 24.0, true},
        {0, Diagonal, 5.0, true},  {0, Diagonal, 15.0, false}, {1, AlongX, 5.0, false},
        {1, AlongY, 7.0, true},    {2, AlongY, 0.0, true},     {-1, AlongY, 0.0, true},
        {7, AlongY, 0.0, true},    {0, AlongX, -1.0, true},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Network->IsSignalGreen(Case.Junction, Case.Direction, Case.Time), Case.bGreen)
            << "junction " << Case.Junction << " time " << Case.Time;
    }
}

TEST_F(RoadNetworkTest, FootprintYawStaysInStepOrEmpty)
{
    Network->AddFootprint(FVector2D(0, 0), FVector2D(200, 100));
    // With the flag set the box goes to GreenAreas instead of Footprints, so the next footprint
    // gets index 1.
    Network->AddFootprint(FVector2D(500, 500), FVector2D(600, 600), true);
    EXPECT_TRUE(Network->FootprintYaw.empty());
    EXPECT_EQ(Network->GreenAreas.size(), 1u);

    Network->FootprintYaw = {90.f};
    // Once the yaw list is in use, a new footprint appends a yaw of 0 to keep the two lists the
    // same length; an unused list stays empty.
    Network->AddFootprint(FVector2D(300, 0), FVector2D(100, 50));
    ASSERT_EQ(Network->FootprintYaw.size(), 2u);
    EXPECT_EQ(Network->FootprintYaw[1], 0.f);
    // Stored as given, not reordered.
    EXPECT_EQ(Network->Footprints[1].Min, FVector2D(300, 0));

    FVector2D Corners[4];
    Network->GetFootprintCorners(0, Corners);
    // 90 degrees turns the 200 x 100 box about its centre (100, 50).
    EXPECT_TRUE(Corners[0].Equals(FVector2D(150, -50), 1e-3)) << Corners[0].X << " " << Corners[0].Y;
    EXPECT_TRUE(Corners[2].Equals(FVector2D(50, 150), 1e-3));

    // Three yaws now face two footprints, so even the valid 90 degrees of footprint 0 is ignored.
    Network->FootprintYaw.push_back(45.f); // out of step: every footprint unrotated
    Network->GetFootprintCorners(0, Corners);
    EXPECT_EQ(Corners[1], FVector2D(200, 0));
    EXPECT_EQ(Corners[3], FVector2D(0, 100));
}

TEST_F(RoadNetworkTest, QueriesReturnCandidatesOnceInDiscoveryOrder)
{
    // A road crossing several cells, a footprint on a cell border and a land area spanning cells.
    Network->AddRoadSimple({FVector(-30000, 100, 0), FVector(30000, 100, 0)}, 1200.f, 50.f, 2, 1);
    Network->AddFootprint(FVector2D(19900, 100), FVector2D(20100, 300));
    Network->AddFootprint(FVector2D(90000, 90000), FVector2D(90100, 90100));
    Network->LandAreas.emplace_back(FVector2D(-1000, -1000), FVector2D(45000, 1000));
    Network->RebuildSpatialIndex();

    // Starts with a junk entry to show that the query clears its output. Each pair is a road index
    // and a segment index.
    std::vector<std::pair<int32, int32>> Segments{{9, 9}};
    Network->QueryRoadSegments(FVector2D(0, 0), 1.f, Segments);
    // The segment lies in several of the cells searched but is reported once.
    ASSERT_EQ(Segments.size(), 1u);
    EXPECT_EQ(Segments[0], std::make_pair(0, 0));

    std::vector<int32> Items;
    Network->QueryFootprints(FVector2D(20000, 200), 0.f, Items);
    EXPECT_EQ(Items, std::vector<int32>{0});
    // Queries give candidates by cell, not exact hits: this footprint ends 4900 cm from the point
    // although the radius is 1. Callers must test the distance themselves.
    Network->QueryFootprints(FVector2D(25000, 200), 1.f, Items);
    EXPECT_EQ(Items, std::vector<int32>{0});
    // Radius 0 searches the point's own cell alone, here cell 2, while the footprint is in cells 0
    // and 1.
    Network->QueryFootprints(FVector2D(45000, 200), 0.f, Items);
    EXPECT_TRUE(Items.empty());
    // n = ceil(30000 / 20000) = 2 cells around cell (3, 3) reach (4, 4), the second footprint's cell.
    Network->QueryFootprints(FVector2D(70000, 70000), 30000.f, Items);
    EXPECT_EQ(Items, std::vector<int32>{1});

    Network->QueryLandAreas(FVector2D(44000, 0), 0.f, Items);
    EXPECT_EQ(Items, std::vector<int32>{0});
    // The land query covers only the square of the radius, not whole rings of cells.
    Network->QueryLandAreas(FVector2D(61000, 0), 1000.f, Items);
    EXPECT_TRUE(Items.empty());
    // The square now starts at x = 59500, in cell 2, which the land area also touches. With radius
    // 1000 it started at 60000, in cell 3, and missed it.
    Network->QueryLandAreas(FVector2D(61000, 0), 1500.f, Items);
    EXPECT_EQ(Items, std::vector<int32>{0});
}
} // namespace
