// The physics subsystem stepping small cars in an empty game world: its sim manager, registration,
// pausing, the sub-step count with its clamps, wake-ups, pairs, batching, the two stepping paths and
// the keying of the pair caches.

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

namespace
{
// Used both as a car's VehicleName and as the argument of LoadVehicleDefinition, so a body that a
// test rebuilds by hand has the same definition as the spawned ones.
constexpr const char* FixtureCar = VQ_TESTS_DIR "Physics/SoftBody/Fixtures/FixtureCar.vqbeam.json";

// Gives each test its own game world, already playing, with the subsystem looked up in it. Tests
// spawn cars with SpawnCar, set the distance between them with PlaceBeside, advance time with
// Frames and then read the fields of the subsystem and the soft bodies directly. The order of the
// SpawnCar calls matters, because the tests expect the car spawned first to be the first of its
// pair.
class PhysicsSubsystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test with no matching shutdown, so it has to tolerate being called
        // again in the same process.
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "SubsystemTestWorld");
        World->BeginPlay();
        Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // Physics without checking it.
        ASSERT_NE(Physics, nullptr);
    }
    void TearDown() override
    {
        // The world goes first, so that the objects it lets go of can be collected before the next
        // test creates its own.
        World->DestroyWorld();
        CollectGarbage();
    }

    // A fixture car floating without gravity at a location in metres, so that it stays put unless
    // the test moves it.
    AVQVehicle* SpawnCar(const FVector& LocationMetres, bool bGravity = false)
    {
        // Spawn transforms are in centimetres while the soft body's Origin and Bounds are in
        // metres, hence the factor: 3 m becomes 300 cm.
        const FTransform Spawn(FRotator(), LocationMetres * 100.0);
        // Spawning is deferred so that VehicleName is in place before FinishSpawningActor, after
        // which the tests expect the soft body to exist.
        auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Spawn);
        Car->VehicleName = FixtureCar;
        World->FinishSpawningActor(Car);
        // ASSERT_TRUE needs a function returning void, so a missing body is recorded here and the
        // block below is guarded by hand.
        EXPECT_TRUE(Car->SoftBody);
        if (Car->SoftBody)
        {
            Car->SoftBody->bTestNoGravity = !bGravity;
            Car->SoftBody->bMaySleep = false;
        }
        return Car;
    }

    // Moves Mover (by its origin) so that its bounds are Gap metres beside Anchor's along +Y.
    static void PlaceBeside(const AVQVehicle* Anchor, AVQVehicle* Mover, float Gap)
    {
        // Bounds are relative to each body's Origin, so the sum gives the world position. With the
        // anchor ending at Y = 1.0, the mover starting at 4.0 and a gap of 0.1, the origin shifts
        // by 1.0 - 4.0 + 0.1 = -2.9 and the mover then starts at 1.1.
        const FVQSoftBody& A = *Anchor->SoftBody;
        FVQSoftBody& B = *Mover->SoftBody;
        const double AnchorMax = A.Origin.Y + A.Bounds.Max.Y;
        const double MoverMin = B.Origin.Y + B.Bounds.Min.Y;
        B.Origin.Y += AnchorMax - MoverMin + Gap;
        // With the other two origins lined up, two cars of the same shape are separated along Y
        // alone, which makes Gap the deciding distance.
        B.Origin.X = A.Origin.X;
        B.Origin.Z = A.Origin.Z;
    }

    // Steps the subsystem directly instead of through World->Tick, so the world's pause state and
    // the sim manager's tick play no part. The default frame holds 33.3 sub-steps of 0.0005 s: 33
    // run and the rest stays in TimeAccumulator.
    void Frames(int32 Count, float Seconds = 1.f / 60.f)
    {
        for (int32 Frame = 0; Frame < Count; ++Frame)
        {
            Physics->StepSimulation(Seconds);
        }
    }

    UWorld* World = nullptr;
    UVQPhysicsSubsystem* Physics = nullptr;
};
} // namespace

// Uses no fixture, since each case needs a world of a different type. Worlds are created without
// BeginPlay, so the subsystem's presence depends on the type alone.
TEST(PhysicsSubsystemWorlds, OnlyGameAndPlayInEditorWorldsGetOne)
{
    FPhysicsModule::Startup();
    const std::pair<EWorldType::Type, bool> Cases[] = {
        {EWorldType::Game, true},           {EWorldType::PIE, true},          {EWorldType::Editor, false},
        {EWorldType::EditorPreview, false}, {EWorldType::GamePreview, false}, {EWorldType::Inactive, false},
    };
    for (const auto& [Type, bExpected] : Cases)
    {
        UWorld* World = UWorld::CreateWorld(Type);
        EXPECT_EQ(World->GetSubsystem<UVQPhysicsSubsystem>() != nullptr, bExpected) << int(Type);
        World->DestroyWorld();
    }
    CollectGarbage();
}

// Goes through World->Tick, unlike the tests that call Frames, to show that the manager's tick is
// what drives the step.
TEST_F(PhysicsSubsystem, BeginPlaySpawnsTheSimManagerWhoseTickSteps)
{
    AVQSimManager* Manager = Physics->SimManager.Get();
    ASSERT_NE(Manager, nullptr);
    EXPECT_EQ(Manager->GetName(), "VQSimManager");
    EXPECT_TRUE(Manager->HasAnyFlags(RF_Transient));
    EXPECT_TRUE(Manager->IsHidden());
    EXPECT_FALSE(Manager->bReplicates);
    EXPECT_EQ(Manager->PrimaryActorTick.TickGroup, TG_PrePhysics);
    EXPECT_FALSE(Manager->PrimaryActorTick.bTickEvenWhenPaused);
    EXPECT_TRUE(Manager->PrimaryActorTick.IsTickFunctionRegistered());
    EXPECT_TRUE(Physics->bCollisionBuilt);

    SpawnCar(FVector(0, 0, 2));
    World->Tick(1.f / 60.f);
    EXPECT_EQ(Physics->StepsThisFrame, 33);
    EXPECT_GT(Physics->TotalMs, 0.f);
    // A paused game does not tick the manager at all.
    World->SetPaused(true);
    // A step writes a count of zero or more here, so a surviving -1 proves that no step ran. The
    // subsystem's own bPaused differs: there the step is called and reports 0.
    Physics->StepsThisFrame = -1;
    World->Tick(1.f / 60.f);
    EXPECT_EQ(Physics->StepsThisFrame, -1);
}

// Follows the vehicle list and the pair caches through a repeated registration, an explicit
// unregistration, a car marked as garbage and a destroyed one.
TEST_F(PhysicsSubsystem, RegistrationKeepsOneEntryAndDropsDeadCars)
{
    AVQVehicle* A = SpawnCar(FVector(0, 0, 2));
    AVQVehicle* B = SpawnCar(FVector(0, 3, 2));
    ASSERT_EQ(Physics->Vehicles.size(), 2u);
    Physics->RegisterVehicle(A);
    EXPECT_EQ(Physics->Vehicles.size(), 2u);

    // A gap of 0.1 m is well inside the pairing distance, so the next step creates a cache for the
    // unregistration to remove.
    PlaceBeside(A, B, 0.1f);
    Frames(1);
    EXPECT_EQ(Physics->PairCaches.size(), 1u);
    // The cache has to go at once, without waiting for another step.
    Physics->UnregisterVehicle(A);
    EXPECT_EQ(Physics->Vehicles.size(), 1u);
    EXPECT_TRUE(Physics->PairCaches.empty());
    // Registering again appends, so the order is now B, A.
    Physics->RegisterVehicle(A);
    EXPECT_EQ(Physics->Vehicles.back(), A);

    // Gone without unregistering: dropped at the next step.
    B->MarkAsGarbage();
    Frames(1);
    ASSERT_EQ(Physics->Vehicles.size(), 1u);
    EXPECT_EQ(Physics->Vehicles[0], A);
    // Destroying the car unregisters it.
    A->Destroy();
    EXPECT_TRUE(Physics->Vehicles.empty());
}

// The car falls from 5 m with gravity on, so a sub-step run during the pause would show in its
// node positions.
TEST_F(PhysicsSubsystem, PausedCarsStayAndNoTimeAccumulates)
{
    AVQVehicle* Car = SpawnCar(FVector(0, 0, 5), true);
    // Leaves about 0.00017 s in the accumulator, so the comparison below starts from a value other
    // than zero.
    Frames(1);
    const float Accumulator = Physics->TimeAccumulator;
    const float Total = Physics->TotalMs;
    const FVector3f Position = Car->SoftBody->Positions[0];
    const int32 Substeps = Car->SoftBody->SubstepCount;
    Physics->bPaused = true;
    Frames(5);
    EXPECT_EQ(Physics->StepsThisFrame, 0);
    EXPECT_EQ(Physics->TimeAccumulator, Accumulator);
    EXPECT_EQ(Physics->TotalMs, Total);
    EXPECT_EQ(Car->SoftBody->Positions[0], Position);
    EXPECT_EQ(Car->SoftBody->SubstepCount, Substeps);
    Physics->bPaused = false;
    // Had the five paused frames been saved up, about 167 sub-steps would be due here; 33 shows
    // that their time is dropped.
    Frames(1);
    EXPECT_EQ(Physics->StepsThisFrame, 33);
    EXPECT_LT(Car->SoftBody->Positions[0].Z, Position.Z);
}

// Runs one frame per case and checks the count, the sub-step length and the slower-than-real-time
// flag on both the subsystem and the car.
TEST_F(PhysicsSubsystem, FrameLengthAndRateClamps)
{
    AVQVehicle* Car = SpawnCar(FVector(0, 0, 2));
    FVQSoftBody& Body = *Car->SoftBody;
    struct FCase
    {
        float Rate;
        int32 Cap;
        float Seconds;
        int32 Steps;
        float H;
        bool bSlower;
    };
    // Rates are held to 500..4000 Hz. At 100 Hz the length is 1/500 = 0.002 s and 1/60 s holds 8
    // of them; at 10000 Hz it is 1/4000 s and 66 fit. In the second case 200 are due but the cap
    // allows 90, which sets the flag.
    const FCase Cases[] = {
        {2000.f, 1000, 0.5f, 200, 0.0005f, false}, // the frame counts as 0.1 s
        {2000.f, 90, 0.1f, 90, 0.0005f, true},
        {100.f, 90, 1.f / 60.f, 8, 0.002f, false},
        {10000.f, 90, 1.f / 60.f, 66, 0.00025f, false},
    };
    for (const FCase& Case : Cases)
    {
        Physics->SubstepRate = Case.Rate;
        Physics->MaxSubstepsPerFrame = Case.Cap;
        // Cleared so that one case does not feed the next: the 0.00067 s left by the third would
        // turn the fourth's 66 into 69.
        Physics->TimeAccumulator = 0.f;
        const int32 Before = Body.SubstepCount;
        Frames(1, Case.Seconds);
        EXPECT_EQ(Physics->StepsThisFrame, Case.Steps) << Case.Rate << " " << Case.Seconds;
        EXPECT_EQ(Body.SubstepCount - Before, Case.Steps);
        EXPECT_FLOAT_EQ(Body.LastSubstepSeconds, Case.H);
        EXPECT_EQ(Physics->bSlowerThanRealTime, Case.bSlower);
        // The stored rate is left as it was set.
        EXPECT_EQ(Physics->SubstepRate, Case.Rate);
    }
}

TEST_F(PhysicsSubsystem, SlowMotionFramesWithoutSubstepsStillFinishTheFrame)
{
    AVQVehicle* Car = SpawnCar(FVector(0, 0, 2));
    FVQSoftBody& Body = *Car->SoftBody;
    // Each frame brings 0.04 / 240 s, a third of a 0.0005 s sub-step, so about 8 of the 24 frames
    // run one and 16 run none. The tolerance of 1 allows for rounding in the accumulator.
    Physics->TimeScale = 0.04f;
    int32 Empty = 0;
    for (int32 Frame = 0; Frame < 24; ++Frame)
    {
        const int32 Substeps = Body.SubstepCount;
        const uint32 PostSteps = Body.EventFrame;
        Frames(1, 1.f / 240.f);
        EXPECT_EQ(Body.SubstepCount - Substeps, Physics->StepsThisFrame);
        EXPECT_EQ(Body.EventFrame, PostSteps + 1) << "the post-step runs every frame";
        Empty += Physics->StepsThisFrame == 0 ? 1 : 0;
    }
    EXPECT_NEAR(Empty, 16, 1);
}

TEST_F(PhysicsSubsystem, PairsWithinHalfAMetre)
{
    AVQVehicle* A = SpawnCar(FVector(0, 0, 2));
    AVQVehicle* B = SpawnCar(FVector(0, 5, 2));
    Frames(1);
    // The order matters: the pair is found, lost and found again, which shows that a cache
    // outlives a frame in which its cars are too far apart.
    const std::pair<float, int32> Cases[] = {{0.4f, 1}, {0.6f, 0}, {0.45f, 1}};
    for (const auto& [Gap, Pairs] : Cases)
    {
        PlaceBeside(A, B, Gap);
        Frames(1);
        EXPECT_EQ(Physics->FramePairs.Num(), Pairs) << Gap;
    }
    ASSERT_EQ(Physics->FramePairs.Num(), 1);
    EXPECT_EQ(Physics->FramePairs[0].First, 0);
    EXPECT_EQ(Physics->FramePairs[0].Second, 1);
    // The cache made at 0.4 m is the one found again.
    EXPECT_EQ(Physics->PairCaches.size(), 1u);
    EXPECT_EQ(Physics->FramePairs[0].Cache, &Physics->PairCaches.begin()->second);

    // A car closing at 30 m/s covers 0.5 m in a frame: 0.8 m apart it is paired already.
    PlaceBeside(A, B, 0.8f);
    // All nodes get the same velocity, so the car moves as a whole. The gap would shrink from 0.8
    // m to 0.3 m within the frame, below the 0.5 m limit.
    for (FVector3f& Velocity : B->SoftBody->Velocities)
    {
        Velocity = FVector3f(0.f, -30.f, 0.f);
    }
    Frames(1);
    EXPECT_EQ(Physics->FramePairs.Num(), 1);
}

TEST_F(PhysicsSubsystem, AwakeCarWakesASleeperWithinOneAndAHalfMetres)
{
    // Each case spawns two new cars and destroys them at the end, so no state passes from one gap
    // to the other.
    for (const auto& [Gap, bWakes] : {std::pair{1.4f, true}, std::pair{1.6f, false}})
    {
        AVQVehicle* Sleeper = SpawnCar(FVector(0, 0, 2));
        AVQVehicle* Awake = SpawnCar(FVector(0, 6, 2));
        Frames(1);
        PlaceBeside(Sleeper, Awake, Gap);
        // Sleep is set by hand after the first frame and the move, so the step below is the first
        // to see this car asleep at this gap.
        Sleeper->SoftBody->bSleeping = true;
        Sleeper->SoftBody->SleepTimer = 1.f;
        const int32 Substeps = Sleeper->SoftBody->SubstepCount;
        Frames(1);
        EXPECT_EQ(!Sleeper->SoftBody->bSleeping, bWakes) << Gap;
        // A woken car must also be stepped in the very frame that wakes it.
        EXPECT_EQ(Sleeper->SoftBody->SubstepCount > Substeps, bWakes) << Gap;
        if (bWakes)
        {
            EXPECT_EQ(Sleeper->SoftBody->SleepTimer, 0.f);
        }
        Sleeper->Destroy();
        Awake->Destroy();
    }
}

TEST_F(PhysicsSubsystem, BatchingCarriesRemaindersUnlessADynamicBodyIsPresent)
{
    // Two cars far apart: each is an island of its own.
    AVQVehicle* Batched = SpawnCar(FVector(0, 0, 2));
    AVQVehicle* Plain = SpawnCar(FVector(50, 0, 2));
    Batched->SoftBody->SubstepBatching = 4;
    // 0.01652 s is 33.04 sub-steps, so the accumulator gains just 0.04 of one per frame and each
    // frame here runs 33. A plain 1/60 s would give 34 now and then and upset the tables.
    Frames(1, 0.01652f);
    // The remainder joins the next frame's 33: 1 + 33 = 34 is 8 batches of 4 with 2 left, then 35
    // leaves 3, 36 makes 9 batches with none left, and 33 leaves 1 again.
    const int32 ExpectedBatches[] = {8, 8, 9, 8};
    const int32 ExpectedRemainders[] = {2, 3, 0, 1};
    // The first frame carried 1 already.
    EXPECT_EQ(Batched->SoftBody->BatchRemainder, 1);
    for (int32 Frame = 0; Frame < 4; ++Frame)
    {
        const int32 Before = Batched->SoftBody->SubstepCount;
        const int32 PlainBefore = Plain->SoftBody->SubstepCount;
        Frames(1, 0.01652f);
        ASSERT_EQ(Physics->StepsThisFrame, 33);
        EXPECT_EQ(Batched->SoftBody->SubstepCount - Before, ExpectedBatches[Frame]) << Frame;
        EXPECT_EQ(Batched->SoftBody->BatchRemainder, ExpectedRemainders[Frame]) << Frame;
        // One batch covers four sub-steps in a single longer one, 4 * 0.0005 s.
        EXPECT_FLOAT_EQ(Batched->SoftBody->LastSubstepSeconds, 0.002f);
        EXPECT_EQ(Plain->SoftBody->SubstepCount - PlainBefore, 33);
    }

    // A loose crate far away switches to the per-sub-step path, where batching has no effect.
    AStaticMeshActor* Crate =
        World->SpawnActor<AStaticMeshActor>(FTransform(FRotator(), FVector(-5000.0, -5000.0, 100.0)));
    Crate->GetStaticMeshComponent()->SetStaticMesh(
        LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    Crate->GetStaticMeshComponent()->SetSimulatePhysics(true);
    // The crate was added after the collision was built, so a rebuild is needed for it to appear
    // among the dynamic bodies.
    Physics->RebuildWorldCollision();
    ASSERT_EQ(Physics->Collision.DynamicBodies.size(), 1u);
    const int32 Before = Batched->SoftBody->SubstepCount;
    Frames(1, 0.01652f);
    // 33 and not 34: the remainder of 1 from the last batched frame is discarded, not run.
    EXPECT_EQ(Batched->SoftBody->SubstepCount - Before, 33);
    EXPECT_EQ(Batched->SoftBody->BatchRemainder, 0);
    EXPECT_FLOAT_EQ(Batched->SoftBody->LastSubstepSeconds, 0.0005f);
}

// With batching in effect, 33 + 3 = 36 would become 9 long sub-steps. A count of 33 shows that
// neither the factor nor the remainder left over from before is used.
TEST_F(PhysicsSubsystem, LoneCarIgnoresBatching)
{
    AVQVehicle* Car = SpawnCar(FVector(0, 0, 2));
    Car->SoftBody->SubstepBatching = 4;
    Car->SoftBody->BatchRemainder = 3;
    const int32 Before = Car->SoftBody->SubstepCount;
    Frames(1, 0.01652f);
    EXPECT_EQ(Car->SoftBody->SubstepCount - Before, 33);
    EXPECT_EQ(Car->SoftBody->BatchRemainder, 0);
}

TEST_F(PhysicsSubsystem, PairCachesNeverPassToAnotherBody)
{
    AVQVehicle* A = SpawnCar(FVector(0, 0, 2));
    AVQVehicle* B = SpawnCar(FVector(0, 5, 2));
    Frames(1);
    PlaceBeside(A, B, 0.1f);
    Frames(1);
    ASSERT_EQ(Physics->PairCaches.size(), 1u);
    const uint64 OldSerial = A->SoftBody->PairSerial.Get();

    // A soft body rebuilt in place of the old one (possibly at the same address) gets a fresh cache.
    const FVector Origin = A->SoftBody->Origin;
    // The old body is freed before the new one is allocated; assigning directly would keep both
    // alive for a moment and rule out a reused address.
    A->SoftBody.reset();
    A->SoftBody = std::make_unique<FVQSoftBody>();
    FString Error;
    ASSERT_TRUE(A->SoftBody->Build(LoadVehicleDefinition(FixtureCar, Error), FTransform(Origin * 100.0)));
    // The flag belongs to the body, so the one SpawnCar set went with the old body.
    A->SoftBody->bTestNoGravity = true;
    ASSERT_NE(A->SoftBody->PairSerial.Get(), OldSerial);
    Frames(1);
    // Still one entry, so the cache under the old serial was dropped when the new one was made.
    ASSERT_EQ(Physics->PairCaches.size(), 1u);
    const FVQPairKey& Key = Physics->PairCaches.begin()->first;
    EXPECT_EQ(Key.FirstBody, A->SoftBody->PairSerial.Get());
    EXPECT_EQ(Key.SecondBody, B->SoftBody->PairSerial.Get());

    // A car that vanishes without unregistering takes its caches along, and a new car (which may
    // take over its object slot) starts with an empty cache.
    B->MarkAsGarbage();
    Frames(1);
    EXPECT_TRUE(Physics->PairCaches.empty());
    AVQVehicle* C = SpawnCar(FVector(0, 5, 2));
    PlaceBeside(A, C, 0.1f);
    Frames(1);
    ASSERT_EQ(Physics->PairCaches.size(), 1u);
    // The key names the cars by weak pointer as well as the bodies by serial, and here it must
    // point to the new car.
    EXPECT_EQ(Physics->PairCaches.begin()->first.Second, TWeakObjectPtr<AVQVehicle>(C).GetWeakPtr());
}
