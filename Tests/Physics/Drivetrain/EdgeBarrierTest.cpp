// The CrashTest ground ends at x = 200 m at the end of its main straight; a car that rolls off the end
// of the main straight is stopped by the low barrier at the rim and stays on the ground.

#include "DrivingRun.h"

using namespace VQDriveTest;

namespace
{
TEST(EdgeBarrier, ACarRollingIntoTheRimStaysOnTheGround)
{
    FDrivingRun Run;
    // 15 m before the barrier's inner face at x = 199 m, facing it.
    ASSERT_TRUE(Run.Init("Vortice", FTransform(FVector(184.0 * 100.0, 20.0 * 100.0, 5.0))));
    Run.Settle(0.5f);
    Run.CoastInNeutral(100.f / 3.6f, false);
    float Lowest = Run.Centre().Z;
    float Farthest = Run.Centre().X;
    while (Run.Time < 4.f)
    {
        Run.Frame();
        Lowest = FMath::Min(Lowest, float(Run.Centre().Z));
        Farthest = FMath::Max(Farthest, float(Run.Centre().X));
    }
    ASSERT_TRUE(Run.IsSound());
    EXPECT_LT(Farthest, 199.f) << "the car's centre never passes the barrier";
    EXPECT_GT(Lowest, 0.f) << "the car never drops below the ground";
    EXPECT_LT(Run.Body.GetVelocity().Size(), 3.f) << "the barrier stopped it";
}
} // namespace
