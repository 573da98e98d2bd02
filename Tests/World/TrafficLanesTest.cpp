#include "World/VQTrafficLanes.h"

#include "VQRoadNetwork.h"

#include "Engine/World.h"
#include "Support/VQLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VQTrafficLanes;

namespace
{
class TrafficLanesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Game, "TrafficLanesWorld");
        Network = World->SpawnActor<AVQRoadNetwork>();
    }
    void TearDown() override { World->DestroyWorld(); }

    // Width 0 puts the lanes on the centreline, which keeps the link geometry plain.
    FVQRoad& AddRoad(std::vector<FVector> Points, bool bOneWay = true, float Width = 0.f,
                     EVQRoadClass Class = EVQRoadClass::Street, int32 LanesPerDir = 1)
    {
        FVQRoad& Road = Network->Roads.emplace_back();
        Road.Points = std::move(Points);
        Road.Width = Width;
        Road.bOneWay = bOneWay;
        Road.Class = Class;
        Road.LanesPerDir = LanesPerDir;
        return Road;
    }
    void Build() { BuildLanes(Network, Lanes); }

    UWorld* World = nullptr;
    AVQRoadNetwork* Network = nullptr;
    std::vector<FVQTrafficLane> Lanes;
};

TEST_F(TrafficLanesTest, LanesKeepRightWithTheirOffsetsPerDirection)
{
    AddRoad({FVector(0, 0, 10), FVector(10000, 0, 20)}, false, 1200.f, EVQRoadClass::Street, 2);
    AddRoad({FVector(0, 50000, 0), FVector(10000, 50000, 0)}, false, 3000.f, EVQRoadClass::Highway, 1);
    AddRoad({FVector(0, -50000, 0), FVector(10000, -50000, 0)}, false, 1200.f, EVQRoadClass::Track, 1);
    Build();

    ASSERT_EQ(Lanes.size(), 8u);
    const double Expected[] = {150, 450, -150, -450, 50337.5, 50712.5, 49662.5, 49287.5};
    for (int32 I = 0; I < 8; ++I)
    {
        EXPECT_DOUBLE_EQ(Lanes[I].Points[0].Y, Expected[I]) << "lane " << I;
    }
    EXPECT_EQ(Lanes[2].Direction, -1);
    EXPECT_DOUBLE_EQ(Lanes[2].Points[0].X, 10000.0);
    EXPECT_DOUBLE_EQ(Lanes[2].Points[0].Z, 20.0);
    EXPECT_FLOAT_EQ(Lanes[0].Length, 10000.f);
    EXPECT_EQ(Lanes[4].Road, 1);
    // Two directions of one road are never joined.
    for (const FVQTrafficLane& Lane : Lanes)
    {
        EXPECT_TRUE(Lane.Links.empty());
    }
}

TEST_F(TrafficLanesTest, LoopsOneWayRoadsAndShortLanes)
{
    AddRoad({FVector(0, 0, 0), FVector(499, 0, 0)});
    AddRoad({FVector(0, 1000, 0), FVector(500, 1000, 0)});
    AddRoad({FVector(0, 2000, 0), FVector(0, 2000, 0)}, false);
    FVQRoad& Loop = AddRoad(
        {FVector(0, 0, 0), FVector(20000, 0, 0), FVector(20000, 20000, 0), FVector(5, 0, 0)}, true, 600.f);
    Loop.SpeedKmh = 0.f;
    Build();

    // The 499 cm lane is dropped; the coinciding two-point road is no loop and too short anyway.
    ASSERT_EQ(Lanes.size(), 2u);
    EXPECT_EQ(Lanes[0].Road, 1);
    EXPECT_FALSE(Lanes[0].bLoop);
    EXPECT_EQ(Lanes[1].Road, 3);
    EXPECT_TRUE(Lanes[1].bLoop);
    EXPECT_EQ(Lanes[1].EndJunction, -1);
    EXPECT_FLOAT_EQ(Lanes[1].SpeedKmh, 130.f);
    // First and last points of a loop share the normal of the closing corner.
    EXPECT_NEAR(Lanes[1].Points.front().X, Lanes[1].Points.back().X, 6.0);
    EXPECT_NEAR(Lanes[1].Points.front().Y, Lanes[1].Points.back().Y, 1.0);
}

TEST_F(TrafficLanesTest, EndLinksReachFifteenMetres)
{
    for (const double Gap : {1500.0, 1501.0})
    {
        Network->Roads.clear();
        AddRoad({FVector(0, 0, 0), FVector(10000, 0, 0)});
        AddRoad({FVector(10000 + Gap, -10000, 0), FVector(10000 + Gap, 10000, 0)});
        Network->Junctions = {{FVector(10500, 0, 0), 400.f, false, 0.f}};
        Build();
        ASSERT_EQ(Lanes.size(), 2u);
        EXPECT_EQ(Lanes[0].EndJunction, 0);
        if (Gap == 1500.0)
        {
            ASSERT_EQ(Lanes[0].Links.size(), 1u);
            EXPECT_FLOAT_EQ(Lanes[0].Links[0].FromDistance, 10000.f);
            EXPECT_EQ(Lanes[0].Links[0].ToLane, 1);
            EXPECT_FLOAT_EQ(Lanes[0].Links[0].ToDistance, 10000.f);
        }
        else
        {
            EXPECT_TRUE(Lanes[0].Links.empty());
        }
    }
}

// A lane ending where more lanes pass than its end may link to keeps the nearest, and the build says
// so, instead of the drive step dropping some unseen.
TEST_F(TrafficLanesTest, AnEndCrowdedByLanesKeepsTheNearestWithAWarning)
{
    AddRoad({FVector(0, 0, 0), FVector(10000, 0, 0)});
    // Twenty lanes passing the end 0.5 .. 10 m to its side, every other one on the far side.
    for (int32 I = 1; I <= 20; ++I)
    {
        const double Side = (I % 2 ? 1.0 : -1.0) * 50.0 * I;
        AddRoad({FVector(9500, Side, 0), FVector(30000, Side, 0)});
    }
    FVQLogCapture Log;
    Build();
    ASSERT_FALSE(Lanes.empty());
    const FVQTrafficLane& Ending = Lanes[0];
    ASSERT_EQ(Ending.Road, 0);
    std::vector<int32> Targets;
    for (const FVQLaneLink& Link : Ending.Links)
    {
        Targets.push_back(Lanes[Link.ToLane].Road);
    }
    std::vector<int32> Nearest;
    for (int32 I = 1; I <= MaxEndLinks; ++I)
    {
        Nearest.push_back(I);
    }
    EXPECT_EQ(Targets, Nearest);
    EXPECT_NE(Log.Find({"1 lanes end near more than 16 others"}), nullptr) << Log.All();
}

TEST_F(TrafficLanesTest, EndLinksRejectOncomingAndNearlyFinishedTargets)
{
    AddRoad({FVector(0, 0, 0), FVector(10000, 0, 0)});
    // Oncoming: the target runs back against the lane's end direction.
    AddRoad({FVector(20000, 500, 0), FVector(10500, 500, 0), FVector(0, 500, 0)});
    // A target whose rest after the meeting point is shorter than 20 m.
    AddRoad({FVector(10000, -9000, 0), FVector(10000, 1000, 0)});
    Build();
    EXPECT_TRUE(Lanes[0].Links.empty());
}

TEST_F(TrafficLanesTest, BranchLinkFoundThroughTheStartIndexAndTakenOneInFour)
{
    AddRoad({FVector(0, 0, 0), FVector(20000, 0, 0)});
    AddRoad({FVector(8000, 500, 0), FVector(8000, 10000, 0)});
    // A start beside the lane but too close to its end.
    AddRoad({FVector(18000, 500, 0), FVector(18000, 10000, 0)});
    Build();

    ASSERT_EQ(Lanes[0].Links.size(), 1u);
    EXPECT_FLOAT_EQ(Lanes[0].Links[0].FromDistance, 8000.f);
    EXPECT_EQ(Lanes[0].Links[0].ToLane, 1);
    EXPECT_FLOAT_EQ(Lanes[0].Links[0].ToDistance, 0.f);

    // 1499 cm before the branch it is not considered yet, and no number is drawn.
    FRandomStream Random(4711);
    EXPECT_EQ(ChooseNextLink(Lanes, 0, 6501.f, Random), -1);
    EXPECT_EQ(Random.GetCurrentSeed(), 4711);

    int32 Taken = 0;
    for (int32 Seed = 1; Seed <= 400; ++Seed)
    {
        FRandomStream Stream(Seed);
        FRandomStream Copy(Seed);
        const int32 Link = ChooseNextLink(Lanes, 0, 6500.f, Stream);
        EXPECT_EQ(Link, Copy.GetFraction() < 0.25f ? 0 : -1);
        EXPECT_EQ(Stream.GetCurrentSeed(), Copy.GetCurrentSeed()) << "one draw per branch";
        Taken += Link == 0;
    }
    EXPECT_GT(Taken, 70);
    EXPECT_LT(Taken, 130);
}

TEST_F(TrafficLanesTest, EndLinkChoiceFavoursStraightOn)
{
    AddRoad({FVector(0, 0, 0), FVector(10000, 0, 0)});
    AddRoad({FVector(10500, 0, 0), FVector(30000, 0, 0)});
    AddRoad({FVector(10500, 200, 0), FVector(10500, 20000, 0)});
    Build();
    ASSERT_EQ(Lanes[0].Links.size(), 2u);
    EXPECT_EQ(Lanes[0].Links[0].ToLane, 1);

    FRandomStream Random(1337);
    int32 Straight = 0;
    for (int32 I = 0; I < 2000; ++I)
    {
        Straight += ChooseNextLink(Lanes, 0, 0.f, Random) == 0;
    }
    // Weights 3 (straight on) and 1 (right angle).
    EXPECT_NEAR(Straight / 2000.0, 0.75, 0.04);
}

TEST_F(TrafficLanesTest, LanePointAtClampsOrWrapsAndCurvatureSpeedReadsTheSharpestStep)
{
    AddRoad({FVector(0, 0, 0), FVector(10000, 0, 100)});
    // A square loop and a 90 degree corner of 10 m radius sampled every 3 degrees.
    AddRoad({FVector(0, 50000, 0), FVector(10000, 50000, 0), FVector(10000, 60000, 0), FVector(0, 60000, 0),
             FVector(0, 50000, 0)});
    std::vector<FVector> Corner{FVector(-5000, 100000, 0)};
    for (int32 Degree = 0; Degree <= 90; Degree += 3)
    {
        const double A = Degree * 3.14159265358979 / 180.0;
        Corner.emplace_back(1000 * std::sin(A), 101000 - 1000 * std::cos(A), 0);
    }
    Corner.emplace_back(1000, 106000, 0);
    AddRoad(Corner);
    Build();
    ASSERT_EQ(Lanes.size(), 3u);

    FVector Tangent;
    EXPECT_EQ(LanePointAt(Lanes[0], 12000.f, &Tangent), FVector(10000, 0, 100));
    EXPECT_EQ(Tangent, FVector(1, 0, 0));
    EXPECT_EQ(LanePointAt(Lanes[0], 2500.f), FVector(2500, 0, 25));
    EXPECT_EQ(LanePointAt(Lanes[0], -10.f), FVector(0, 0, 0));
    EXPECT_TRUE(LanePointAt(Lanes[1], 42500.f, &Tangent).Equals(FVector(2500, 50000, 0)));
    EXPECT_TRUE(LanePointAt(Lanes[1], -5000.f).Equals(FVector(0, 55000, 0)));
    EXPECT_TRUE(Tangent.Equals(FVector(1, 0, 0)));

    EXPECT_FLOAT_EQ(CurvatureSpeed(Lanes[0], 0.f, 6000.f), 99.f);
    EXPECT_FLOAT_EQ(CurvatureSpeed(Lanes[2], 3000.f, 499.f), 99.f);
    EXPECT_NEAR(CurvatureSpeed(Lanes[2], 3000.f, 6000.f), std::sqrt(3.0 / 0.1), 0.4);
}
} // namespace
