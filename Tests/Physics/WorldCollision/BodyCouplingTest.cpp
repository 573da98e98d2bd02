// The per-frame coupling of proxies with real rigid bodies of the engine's physics scene: refresh,
// write-back of what the cars did, and removal of proxies whose component is gone.

#include "WorldCollisionTestHelpers.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "GameFramework/Actor.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"

using namespace VQCollisionTest;

namespace
{
class BodyCoupling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, FName("BodyCouplingTest"));
        CrateMesh = NewObject<UStaticMesh>();
        CrateMesh->GetOrCreateBodySetup()->AggGeom.BoxElems.push_back(FKBoxElem(100.f, 100.f, 100.f));
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    // A 10 kg, 1 m crate floating without gravity, so that only what the test does moves it.
    UStaticMeshComponent* SpawnCrate(const FVector& Location, const FRotator& Rotation = FRotator())
    {
        AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(FTransform(Rotation, Location));
        UStaticMeshComponent* Crate = Actor->GetStaticMeshComponent();
        Crate->SetStaticMesh(CrateMesh);
        Crate->SetMassOverrideInKg(NAME_None, 10.f);
        Crate->SetEnableGravity(false);
        Crate->SetSimulatePhysics(true);
        return Crate;
    }

    UWorld* World = nullptr;
    UStaticMesh* CrateMesh = nullptr;
    FVQWorldCollision Collision;
};
} // namespace

TEST_F(BodyCoupling, PushedCrateMovesInTheEngineAndComesBack)
{
    UStaticMeshComponent* Crate = SpawnCrate(FVector(0, 0, 500), FRotator(0, 30, 0));
    Collision.Build(World);
    ASSERT_EQ(Collision.DynamicBodies.size(), 1u);
    FVQDynamicBody& Body = Collision.DynamicBodies[0];
    ExpectNear(Body.Position, V(0, 0, 5));
    EXPECT_TRUE(Body.Rotation.Equals(FQuat4f(FQuat(FRotator(0, 30, 0))), 1.e-5f));
    ExpectNear(Body.LinearVelocity, V(0, 0, 0));
    EXPECT_FLOAT_EQ(Body.Mass, 10.f);

    // A car pushes the proxy to 2 m/s along X; the sub-steps carry it 2 cm along.
    Body.LinearVelocity = V(2, 0, 0);
    Body.bTouched = true;
    for (int32 Step = 0; Step < 20; ++Step)
    {
        Collision.AdvanceDynamicBodies(0.0005f);
    }
    EXPECT_NEAR(Body.Position.X, 0.02f, 1.e-5f);
    EXPECT_NEAR(Body.Bounds.GetCenter().X, 0.02f, 1.e-5f);

    Collision.ApplyBodyResults();
    EXPECT_NEAR(Crate->GetComponentLocation().X, 2.0, 1.e-3);
    EXPECT_NEAR(Crate->GetPhysicsLinearVelocity().X, 200.0, 1.e-3);

    // The engine carries the crate on, and the next refresh brings its state back.
    const float FrameSeconds = 1.f / 60.f;
    World->Tick(FrameSeconds);
    Collision.RefreshDynamicBodies();
    ASSERT_EQ(Collision.DynamicBodies.size(), 1u);
    EXPECT_NEAR(Body.Position.X, 0.02f + 2.f * FrameSeconds, 0.01f);
    EXPECT_NEAR(Body.Position.Z, 5.f, 1.e-3f);
    EXPECT_NEAR(Body.LinearVelocity.X, 2.f, 0.05f);
    EXPECT_FALSE(Body.bTouched);
    ExpectNear(Body.AngularImpulse, V(0, 0, 0));
    EXPECT_NEAR(Body.Bounds.GetCenter().X, Body.Position.X, 1.e-4f);
    EXPECT_NEAR(Crate->GetComponentLocation().X / 100.0, Body.Position.X, 1.e-4);
}

TEST_F(BodyCoupling, UntouchedProxiesLeaveTheEngineAlone)
{
    UStaticMeshComponent* Crate = SpawnCrate(FVector(0, 0, 500));
    Collision.Build(World);
    ASSERT_EQ(Collision.DynamicBodies.size(), 1u);
    Crate->SetPhysicsLinearVelocity(FVector(0, 0, 100));

    FVQDynamicBody& Body = Collision.DynamicBodies[0];
    Body.LinearVelocity = V(5, 0, 0);
    Body.Position = V(3, 0, 0);
    Body.AngularImpulse = V(0, 0, 10);
    Collision.ApplyBodyResults();
    ExpectNear(FVector3f(Crate->GetPhysicsLinearVelocity()), V(0, 0, 100), 1.e-3f);
    ExpectNear(FVector3f(Crate->GetComponentLocation()), V(0, 0, 500), 1.e-3f);
    ExpectNear(FVector3f(Crate->GetPhysicsAngularVelocityInRadians()), V(0, 0, 0), 1.e-6f);
}

TEST_F(BodyCoupling, SmallAngularImpulsesAreNotSent)
{
    struct FCase
    {
        FVector3f Impulse;
        bool bSpins;
    };
    const FCase Cases[] = {{V(0, 0, 5.e-5f), false}, {V(0, 0, -1.e-4f), false}, {V(0, 0, 1), true}};
    for (const FCase& Case : Cases)
    {
        UStaticMeshComponent* Crate = SpawnCrate(FVector(0, 0, 500));
        Collision.Build(World);
        ASSERT_EQ(Collision.DynamicBodies.size(), 1u);
        FVQDynamicBody& Body = Collision.DynamicBodies[0];
        // The cars moved the proxy 1 m along y and left it going at 0.5 m/s that way.
        Body.bTouched = true;
        Body.Position = V(0, 1, 5);
        Body.LinearVelocity = V(0, 0.5f, 0);
        Body.AngularImpulse = Case.Impulse;
        Collision.ApplyBodyResults();
        const FVector Spin = Crate->GetPhysicsAngularVelocityInRadians();
        EXPECT_NEAR(Spin.X, 0.0, 1.e-6);
        EXPECT_NEAR(Spin.Y, 0.0, 1.e-6);
        if (Case.bSpins)
        {
            // 1 kg m^2/s on a 10 kg cube of 1 m (I = 10 / 6 kg m^2): about 0.6 rad/s.
            EXPECT_NEAR(Spin.Z, 0.6, 0.1) << Case.Impulse.Z;
        }
        else
        {
            EXPECT_NEAR(Spin.Z, 0.0, 1.e-6) << Case.Impulse.Z;
        }
        // Whether or not it spins, a touched proxy writes its location and velocity back.
        ExpectNear(FVector3f(Crate->GetComponentLocation()), V(0, 100, 500), 1.e-3f);
        ExpectNear(FVector3f(Crate->GetPhysicsLinearVelocity()), V(0, 50, 0), 1.e-3f);
        Crate->GetOwner()->Destroy();
    }
}

TEST_F(BodyCoupling, VanishedComponentsAreSkippedThenRemoved)
{
    UStaticMeshComponent* First = SpawnCrate(FVector(0, 0, 500));
    UStaticMeshComponent* Second = SpawnCrate(FVector(0, 500, 500));
    UStaticMeshComponent* Third = SpawnCrate(FVector(0, 1000, 500));
    Collision.Build(World);
    ASSERT_EQ(Collision.DynamicBodies.size(), 3u);
    ASSERT_TRUE(Collision.DynamicBodies[0].Component == First);
    ASSERT_TRUE(Collision.DynamicBodies[2].Component == Third);

    for (FVQDynamicBody& Body : Collision.DynamicBodies)
    {
        Body.bTouched = true;
        Body.LinearVelocity = V(1, 0, 0);
    }
    First->GetOwner()->Destroy();
    Collision.ApplyBodyResults();
    EXPECT_NEAR(Second->GetPhysicsLinearVelocity().X, 100.0, 1.e-3);

    // The last proxy takes the removed one's index.
    Collision.RefreshDynamicBodies();
    ASSERT_EQ(Collision.DynamicBodies.size(), 2u);
    EXPECT_TRUE(Collision.DynamicBodies[0].Component == Third);
    EXPECT_TRUE(Collision.DynamicBodies[1].Component == Second);
    ExpectNear(Collision.DynamicBodies[0].Position, V(0, 10, 5));
    EXPECT_FALSE(Collision.DynamicBodies[0].bTouched);
}
