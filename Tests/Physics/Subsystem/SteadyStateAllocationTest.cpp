// Once running, the frame step allocates nothing: two touching cars and a third one apart, on both
// stepping paths (with the level's loose props, then without).

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include "Support/VQAllocationCounter.h"

#include <gtest/gtest.h>

using namespace VQTestAllocations;

namespace
{
int64 CountAllocations(UVQPhysicsSubsystem& Physics, int32 Frames)
{
    StartCountingAllocations();
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        Physics.StepSimulation(1.f / 60.f);
    }
    return StopCountingAllocations();
}
} // namespace

TEST(SteadyState, FrameStepAllocatesNothing)
{
    FEngineLoop Loop;
    Loop.Init("-fixedframetime=0.0166667");
    FString Error;
    UWorld* World = Loop.LoadMap("/Game/Maps/CrashTest", Error);
    ASSERT_NE(World, nullptr) << Error;
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    const FVector Spots[] = {{-15000.0, -100.0, 40.0}, {-15000.0, 110.0, 40.0}, {-10000.0, 0.0, 40.0}};
    for (const FVector& Spot : Spots)
    {
        AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(Spot));
        ASSERT_TRUE(Car && Car->SoftBody);
        Car->SoftBody->bMaySleep = false;
        // The car copies its own flag into the body at every visual sync.
        Car->bMaySleep = false;
        Car->SoftBody->Input.Handbrake = 1.f;
    }
    for (int32 Frame = 0; Frame < 40; ++Frame)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    ASSERT_FALSE(Physics->Collision.DynamicBodies.empty());
    EXPECT_EQ(CountAllocations(*Physics, 20), 0);
    ASSERT_EQ(Physics->FramePairs.Num(), 1);
    EXPECT_FALSE(Physics->FramePairs[0].Cache->Candidates.empty()) << "the first two cars touch";

    for (AActor* Actor : std::vector<AActor*>(World->GetActors()))
    {
        if (Actor->GetName() == "Crate" || Actor->GetName() == "Barrel")
        {
            Actor->Destroy();
        }
    }
    Physics->RebuildWorldCollision();
    ASSERT_TRUE(Physics->Collision.DynamicBodies.empty());
    // The task pool's small pools grow to what this path keeps in flight, on whichever threads take
    // the touching pair's island, within the first frames.
    for (int32 Frame = 0; Frame < 20; ++Frame)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    EXPECT_EQ(CountAllocations(*Physics, 20), 0);
    Loop.Exit();
}
