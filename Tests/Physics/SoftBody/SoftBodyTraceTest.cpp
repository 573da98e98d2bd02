// The sub-step trace the test harness arms: it counts down one per sub-step, stops at zero and
// leaves the motion exactly as an untraced body's.

#include "SoftBodyTestUtil.h"

using namespace VQSoftBodyTest;

TEST(SoftBodyTrace, CountsDownPerSubstepWithoutTouchingTheMotion)
{
    FVQWorldCollision World;
    const FTransform Spawn(FVector(0.0, 0.0, 100.0));
    auto Traced = BuildFixture(Spawn);
    auto Plain = BuildFixture(Spawn);
    Traced->TraceSubsteps = 3;
    for (int32 Step = 0; Step < 5; ++Step)
    {
        Traced->Substep(0.0005f, World);
        Plain->Substep(0.0005f, World);
        EXPECT_EQ(Traced->TraceSubsteps, std::max(2 - Step, 0)) << Step;
    }
    EXPECT_EQ(Traced->Positions, Plain->Positions);
    EXPECT_EQ(Traced->Velocities, Plain->Velocities);
}
