// The wheel-input test's expectations follow the driving input's own rule for every lock.

#include "Game/VQPlayerDriveInput.h"
#include "Physics/VQSoftBody.h"
#include "Tests/VQWheelInputSteps.h"

#include <gtest/gtest.h>

TEST(WheelInputSteps, ExpectedSteeringUsesTheDeadZoneRescaleAndTheClamp)
{
    struct FCase
    {
        int32 Step;
        float Lock;
        float Steer;
    };
    // 0.2 of the travel is 0.1837 after the 2 % dead zone (-0.4 is -0.3878); at 900 deg that is 165 deg at
    // the wheel. A 300 deg lock passes full lock at 180 deg, so step 2 is held at -1.
    for (const FCase& Case :
         {FCase{1, 900.f, 0.18367f}, FCase{2, 900.f, -0.38776f}, FCase{1, 300.f, 0.55102f},
          FCase{2, 300.f, -1.f}, FCase{11, 900.f, 0.11020f}, FCase{11, 90.f, 1.f}})
    {
        EXPECT_NEAR(FVQWheelInputSteps::ExpectedSteer(Case.Step, Case.Lock), Case.Steer, 1e-4f)
            << Case.Step << " at " << Case.Lock;
        FVQDriveInput Input;
        Input.Steer = Case.Steer;
        const float Force = Case.Step == 2 ? 0.1f : -0.1f;
        EXPECT_TRUE(FVQWheelInputSteps::Check(Case.Step, Input, 1, 1, 1, Force, Case.Lock));
    }
}

TEST(WheelInputSteps, ChecksOfPedalsGearsAndForce)
{
    FVQDriveInput Rest;
    Rest.Throttle = Rest.Brake = Rest.Steer = Rest.Clutch = 0.f;
    EXPECT_TRUE(FVQWheelInputSteps::Check(0, Rest, 1, 1, 1, 0.f, 900.f));
    FVQDriveInput Brake;
    Brake.Brake = FVQPlayerDriveInput::ShapePedalAxis(FVQWheelInputSteps::Get(5).Z, 0.02f, 0.02f, 2.f);
    EXPECT_TRUE(FVQWheelInputSteps::Check(5, Brake, 1, 1, 1, 0.f, 900.f)) << Brake.Brake;
    // A shift up passes on the target gear too.
    EXPECT_TRUE(FVQWheelInputSteps::Check(9, Rest, 2, 3, 2, 0.f, 900.f));
    EXPECT_FALSE(FVQWheelInputSteps::Check(9, Rest, 2, 2, 2, 0.f, 900.f));
    // A wheel turned right at a standstill is pushed back left: a negative force.
    FVQDriveInput Right;
    Right.Steer = FVQWheelInputSteps::ExpectedSteer(1, 900.f);
    EXPECT_FALSE(FVQWheelInputSteps::Check(1, Right, 1, 1, 1, 0.f, 900.f));
}
