// The whole chain on the CrashTest level: the engine loop ticks the world, the sim manager steps two
// built-in cars dropped side by side, and they settle on the ground and fall asleep.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CrashTestWorld, TwoCarsDroppedSideBySideComeToRestAndSleep)
{
    FEngineLoop Loop;
    Loop.Init("-nullrhi -fixedframetime=0.0166667");
    FString Error;
    UWorld* World = Loop.LoadMap("/Game/Maps/CrashTest", Error);
    ASSERT_NE(World, nullptr) << Error;
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    ASSERT_NE(Physics, nullptr);

    AVQVehicle* Cars[2] = {};
    const double SideOffsets[2] = {-150.0, 150.0};
    for (int32 Index = 0; Index < 2; ++Index)
    {
        // 40 cm above the ground at the first player start, facing +X.
        Cars[Index] = World->SpawnActor<AVQVehicle>(
            FTransform(FRotator(), FVector(-15000.0, SideOffsets[Index], 40.0)));
        ASSERT_NE(Cars[Index], nullptr);
        ASSERT_TRUE(Cars[Index]->SoftBody);
        // Parked: nobody drives them, so the handbrake holds them.
        Cars[Index]->SoftBody->Input.Handbrake = 1.f;
    }
    ASSERT_EQ(Physics->Vehicles.size(), 2u);

    int32 Frame = 0;
    for (; Frame < 900 && !(Cars[0]->SoftBody->bSleeping && Cars[1]->SoftBody->bSleeping); ++Frame)
    {
        Loop.Tick();
    }
    for (AVQVehicle* Car : Cars)
    {
        const FVQSoftBody& Body = *Car->SoftBody;
        EXPECT_TRUE(Body.bSleeping) << Car->GetName() << " after " << Frame << " frames";
        const FVector Centre = Body.Origin + FVector(Body.GetCenterOfMass());
        // On its wheels on the ground, where it was dropped, and not moving.
        EXPECT_NEAR(Centre.X, -150.0, 0.5) << Car->GetName();
        EXPECT_GT(Centre.Z, 0.2) << Car->GetName();
        EXPECT_LT(Centre.Z, 1.0) << Car->GetName();
        EXPECT_LT(Body.GetVelocity().Size(), 0.1f) << Car->GetName();
        EXPECT_EQ(Body.BrokenBeamCount, 0) << Car->GetName();
        for (const FVector3f& P : Body.Positions)
        {
            ASSERT_TRUE(std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z));
        }
    }
    // Asleep, the cars are no longer stepped, but the frames go on.
    Loop.Tick();
    EXPECT_EQ(Physics->StepsThisFrame, 0);
    Loop.Exit();
}
