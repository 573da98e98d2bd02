// No level has an edge to fall off: each ground ends in a wall along its rim, and a car that runs
// straight at it at 100 km/h (on TrafficTest also at 250 km/h) is stopped there and stays on the
// ground.

#include "DrivingRun.h"

using namespace VQDriveTest;

namespace
{
TEST(EdgeBarrier, ACarDrivingOffEachLevelsEdgeStaysOnTheGround)
{
    struct FCase
    {
        const char* Map;
        // Where the car starts (m), 15 m before the barrier's inner face, and the way it faces.
        FVector Start;
        double Yaw;
        // The barrier's inner face along the way the car runs, m from the centre.
        double Face;
        float SpeedKmh = 100.f;
    };
    const FCase Cases[] = {
        // The island's sea wall: its inner face 1.5 m inside the coast at x = 440 m, and at the
        // west end of the acceleration straight (coast at x = -760 m), hit at full speed.
        {"/Game/Maps/CrashTest", FVector(423.5, 100.0, 0.05), 0.0, 438.5},
        {"/Game/Maps/CrashTest", FVector(-743.5, 20.0, 0.05), 180.0, 758.5, 250.f},
        // 900 m x 700 m: the east rim and the north one.
        {"/Game/Maps/TrafficTest", FVector(434.0, 20.0, 0.05), 0.0, 449.0},
        {"/Game/Maps/TrafficTest", FVector(-30.0, 334.0, 0.05), 90.0, 349.0},
        // Its long straights let a car reach the rim far faster.
        {"/Game/Maps/TrafficTest", FVector(434.0, -20.0, 0.05), 0.0, 449.0, 250.f},
    };
    for (const FCase& Case : Cases)
    {
        FDrivingRun Run;
        ASSERT_TRUE(
            Run.Init("Vortice", FTransform(FRotator(0.0, Case.Yaw, 0.0), Case.Start * 100.0), Case.Map))
            << Case.Map;
        const FVector Along = FRotator(0.0, Case.Yaw, 0.0).Vector();
        Run.Settle(0.5f);
        Run.CoastInNeutral(Case.SpeedKmh / 3.6f, false);
        double Lowest = Run.Centre().Z;
        double Farthest = Run.Centre() | Along;
        while (Run.Time < 4.f)
        {
            Run.Frame();
            Lowest = FMath::Min(Lowest, Run.Centre().Z);
            Farthest = FMath::Max(Farthest, Run.Centre() | Along);
        }
        ASSERT_TRUE(Run.IsSound()) << Case.Map;
        EXPECT_LT(Farthest, Case.Face) << Case.Map << ": the car's centre never passes the barrier";
        EXPECT_GT(Lowest, 0.0) << Case.Map << ": the car never drops below the ground";
        EXPECT_LT(Run.Body.GetVelocity().Size(), 3.f) << Case.Map << ": the barrier stopped it";
    }
}
} // namespace
