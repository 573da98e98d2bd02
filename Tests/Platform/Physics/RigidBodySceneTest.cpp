/*
 * Drives rigid bodies in a small world and checks what the components and the world's queries
 * report: falling and rest, velocity and teleports, sleep and spin, line traces, destruction and
 * box overlaps. The fixture builds a new world with a fixed floor and a simulated crate for each
 * test, and Step moves time on in fixed ticks. Lengths are in centimetres and masses in kilograms.
 * Floor and Crate are plain pointers into that world and must not be used once it is torn down.
 */
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Physics/PhysScene.h"
#include "Physics/PhysicsModule.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

namespace
{
// A 40 m square floor from the engine plane (triangle collision) and a 60 cm crate above it.
class RigidBodyScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Physics is started before the world is created, because the world is expected to have
        // its physics scene straight away.
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "PhysicsTestWorld");
        ASSERT_NE(World->GetPhysicsScene(), nullptr);
        Floor = SpawnMesh("/Engine/BasicShapes/Plane",
                          FTransform(FQuat::Identity, FVector(), FVector(40.0, 40.0, 1.0)));
        // The centre starts at 200 and half the crate is 30, so its underside has 170 cm to fall.
        Crate = SpawnMesh("/Engine/BasicShapes/Cube",
                          FTransform(FQuat::Identity, FVector(0.0, 0.0, 200.0), FVector(0.6)), true);
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    // Construction is deferred so that mesh, simulation flag, object type and mass are all set
    // before FinishSpawningActor completes the actor. Setting them afterwards would mean changing
    // a body that may already exist.
    UStaticMeshComponent* SpawnMesh(const char* MeshPath, const FTransform& Transform, bool bSimulate = false)
    {
        FActorSpawnParameters Parameters;
        Parameters.bDeferConstruction = true;
        auto* Actor =
            World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), &Transform, Parameters);
        UStaticMeshComponent* Component = Actor->GetStaticMeshComponent();
        Component->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, MeshPath));
        Component->BodyInstance.bSimulatePhysics = bSimulate;
        if (bSimulate)
        {
            // This object type is what the object queries below use to tell the crate from the
            // floor.
            Component->BodyInstance.ObjectType = ECC_PhysicsBody;
            Component->SetMassOverrideInKg(NAME_None, 30.0f);
        }
        World->FinishSpawningActor(Actor);
        return Component;
    }

    void Step(float Seconds)
    {
        // Runs whole ticks until T reaches Seconds, so 0.25 s is about 15 ticks. T is a rounded
        // float sum; if it lands just below Seconds, one more tick runs, so expectations after a
        // Step need some slack.
        for (float T = 0.0f; T < Seconds; T += 1.0f / 60.0f)
        {
            World->Tick(1.0f / 60.0f);
        }
    }

    UWorld* World = nullptr;
    UStaticMeshComponent* Floor = nullptr;
    UStaticMeshComponent* Crate = nullptr;
};
} // namespace

TEST_F(RigidBodyScene, CrateFallsOntoTheFloorAndComesToRest)
{
    ASSERT_TRUE(Crate->IsSimulatingPhysics());
    EXPECT_FALSE(Floor->IsSimulatingPhysics());
    EXPECT_FLOAT_EQ(Crate->GetMass(), 30.0f);
    EXPECT_NEAR(World->GetPhysicsScene()->GetGravity().Z, -980.0, 1e-3);

    // Free fall for 0.25 s gives about 980 * 0.25 = 245 cm/s downward and a drop of some 31 cm,
    // well past both limits.
    Step(0.25f);
    EXPECT_LT(Crate->GetComponentLocation().Z, 200.0);
    EXPECT_LT(Crate->GetPhysicsLinearVelocity().Z, -100.0) << "falling in cm/s";

    // Falling 170 cm takes about 0.6 s, which leaves more than two seconds for bounces to die out.
    Step(3.0f);
    // Resting on its face: centre half the crate's 60 cm above the floor.
    EXPECT_NEAR(Crate->GetComponentLocation().Z, 30.0, 1.5);
    EXPECT_NEAR(Crate->GetComponentLocation().X, 0.0, 10.0);
    EXPECT_LT(Crate->GetPhysicsLinearVelocity().Size(), 1.0);
    // The actor's location comes from its root component, so the two must agree exactly after
    // physics has moved the mesh.
    EXPECT_EQ(Crate->GetOwner()->GetActorLocation(), Crate->GetComponentLocation());
}

TEST_F(RigidBodyScene, LinearVelocityAndTeleportMoveTheBody)
{
    // Lets the crate land first, so that the push below slides it along the floor.
    Step(2.0f);
    Crate->SetPhysicsLinearVelocity(FVector(300.0, 0.0, 0.0));
    EXPECT_NEAR(Crate->GetPhysicsLinearVelocity().X, 300.0, 1e-3);
    Step(0.25f);
    // Without friction 300 cm/s would carry it 75 cm in 0.25 s; the limit of 40 leaves room for
    // what friction takes.
    EXPECT_GT(Crate->GetComponentLocation().X, 40.0);

    // Moved without sweep: the body jumps there and keeps falling from the new place.
    Crate->SetWorldLocation(FVector(500.0, 500.0, 300.0));
    EXPECT_EQ(Crate->GetComponentLocation(), FVector(500.0, 500.0, 300.0));
    Step(0.1f);
    // Sideways speed may be left over from the push, but even the full 300 cm/s covers only about
    // 30 cm in 0.1 s, inside the tolerance of 60.
    EXPECT_NEAR(Crate->GetComponentLocation().X, 500.0, 60.0);
    EXPECT_LT(Crate->GetComponentLocation().Z, 300.0);

    Crate->SetWorldRotation(FRotator(0.0, 45.0, 0.0));
    EXPECT_NEAR(Crate->GetComponentRotation().Yaw, 45.0, 1e-6);
}

TEST_F(RigidBodyScene, AngularImpulseSpinsAndSleepingBodiesWake)
{
    Step(3.0f);
    Crate->PutAllRigidBodiesToSleep();
    EXPECT_FALSE(Crate->IsAnyRigidBodyAwake());
    Crate->WakeAllRigidBodies();
    EXPECT_TRUE(Crate->IsAnyRigidBodyAwake());
    // 30 kg, 60 cm cube: I = m a^2 / 6 = 18000 kg cm^2, so 180000 kg cm^2/s gives 10 rad/s.
    Crate->AddAngularImpulseInRadians(FVector(0.0, 0.0, 180000.0));
    // No tick runs after the impulse, so it has to change the spin at once.
    EXPECT_NEAR(Crate->GetPhysicsAngularVelocityInRadians().Z, 10.0, 0.5);
}

TEST_F(RigidBodyScene, LineTraceHitsByChannelAndSkipsIgnoredChannels)
{
    FHitResult Hit;
    // X = 1000 is clear of the crate, which spans about -30 to 30, and within the floor, which
    // reaches 2000. Starting 500 above it, the hit must be 500 away.
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(1000.0, 0.0, 500.0),
                                                FVector(1000.0, 0.0, -500.0), ECC_Visibility));
    EXPECT_NEAR(Hit.Location.Z, 0.0, 0.5);
    EXPECT_NEAR(Hit.Distance, 500.0, 0.5);
    EXPECT_NEAR(Hit.ImpactNormal.Z, 1.0, 1e-4);
    EXPECT_EQ(Hit.GetComponent(), Floor);
    EXPECT_EQ(Hit.GetActor(), Floor->GetOwner());

    Floor->SetCollisionResponseToChannel(ECC_Visibility, ECR_Ignore);
    EXPECT_FALSE(World->LineTraceSingleByChannel(Hit, FVector(1000.0, 0.0, 500.0),
                                                 FVector(1000.0, 0.0, -500.0), ECC_Visibility));
    // Hit still held the blocking result of the first trace, so a trace that finds nothing has to
    // clear it.
    EXPECT_FALSE(Hit.bBlockingHit);
    EXPECT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(1000.0, 0.0, 500.0),
                                                FVector(1000.0, 0.0, -500.0), ECC_Camera));

    // The crate is hit first from above; ignoring its actor reaches the floor below it.
    ASSERT_TRUE(World->LineTraceSingleByObjectType(Hit, FVector(0.0, 0.0, 1000.0), FVector(0.0, 0.0, -100.0),
                                                   FCollisionObjectQueryParams(ECC_PhysicsBody)));
    EXPECT_EQ(Hit.GetComponent(), Crate);
    FCollisionQueryParams IgnoreCrate;
    IgnoreCrate.AddIgnoredActor(Crate->GetOwner());
    ASSERT_TRUE(World->LineTraceSingleByObjectType(Hit, FVector(0.0, 0.0, 1000.0), FVector(0.0, 0.0, -100.0),
                                                   FCollisionObjectQueryParams(ECC_WorldStatic),
                                                   IgnoreCrate));
    EXPECT_EQ(Hit.GetComponent(), Floor);
}

TEST_F(RigidBodyScene, DestroyedComponentLeavesTheScene)
{
    AActor* CrateActor = Crate->GetOwner();
    ASSERT_TRUE(CrateActor->Destroy());
    // A second Destroy returns false because the first has already begun the destruction. The
    // actor can still be asked about its state, as no garbage collection has been requested yet.
    EXPECT_FALSE(CrateActor->Destroy());
    EXPECT_TRUE(CrateActor->IsActorBeingDestroyed());
    EXPECT_FALSE(Crate->BodyInstance.IsValidBodyInstance());
    FHitResult Hit;
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(0.0, 0.0, 1000.0), FVector(0.0, 0.0, -100.0),
                                                ECC_Visibility));
    EXPECT_EQ(Hit.GetComponent(), Floor);
    Step(0.1f);
}

TEST_F(RigidBodyScene, OrientedBoxOverlapSeesOnlyBlockingGeometryItPenetrates)
{
    // These are half extents: the box is 500 long, 220 wide and 120 high.
    const FCollisionShape Box = FCollisionShape::MakeBox(FVector(250.0, 110.0, 60.0));
    const FVector Away(1500.0, 0.0, 0.0);
    struct FCase
    {
        double Z;
        double PitchDeg;
        bool bBlocked;
    };
    // The floor is a plane at z = 0; a box reaching 60 cm down clears it from 61 cm up, unless it is
    // tilted so that its long side reaches down.
    const FCase Cases[] = {{50.0, 0.0, true}, {61.0, 0.0, false}, {150.0, 0.0, false}, {150.0, 45.0, true}};
    for (const FCase& Case : Cases)
    {
        // At 45 degrees of pitch the lowest corner lies 250 * sin 45 + 60 * cos 45, about 219 cm,
        // below the centre, so a box at 150 cuts the floor; lying flat it reaches only 60 down and
        // stays clear. The yaw of 30 turns the box about the vertical and leaves its reach
        // unchanged.
        const FQuat Rotation = FRotator(Case.PitchDeg, 30.0, 0.0).Quaternion();
        EXPECT_EQ(
            World->OverlapBlockingTestByChannel(Away + FVector(0, 0, Case.Z), Rotation, ECC_WorldStatic, Box),
            Case.bBlocked)
            << "z " << Case.Z << " pitch " << Case.PitchDeg;
    }
    // The same height of 50 was blocked in the first case, so only leaving out the floor's actor
    // can clear it.
    FCollisionQueryParams IgnoreFloor;
    IgnoreFloor.AddIgnoredActor(Floor->GetOwner());
    EXPECT_FALSE(World->OverlapBlockingTestByChannel(Away + FVector(0, 0, 50), FQuat::Identity,
                                                     ECC_WorldStatic, Box, IgnoreFloor));
}
