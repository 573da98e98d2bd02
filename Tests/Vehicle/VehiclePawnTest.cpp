// The car pawn as an actor: its drive input and wake rules, options, the HUD queries, reset and
// recovery, on the small fixture car in a bare game world.

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "Vehicle/VQVehicleOptions.h"

#include <gtest/gtest.h>

namespace
{
// The macro has to expand to a string literal that ends in a path separator, since the rest of the
// path is pasted straight onto it.
constexpr const char* FixtureCar = VQ_TESTS_DIR "Physics/SoftBody/Fixtures/FixtureCar.vqbeam.json";

// Gives each test its own game world, already playing, so that cars and ground from one test
// cannot touch the next.
class VehiclePawn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "VehiclePawnTestWorld");
        World->BeginPlay();
    }
    void TearDown() override
    {
        // The world goes first, so that the collection after it can reclaim the objects it held
        // before the next test starts.
        World->DestroyWorld();
        CollectGarbage();
    }

    // Spawns in two stages because the car looks up its definition while spawning finishes: the
    // name must be set before FinishSpawningActor. It takes a file path or a plain car name.
    // SoftBody stays null when no definition is found, so callers check it first. Gravity is
    // switched off, which leaves the car hanging where it was placed.
    AVQVehicle* SpawnCar(const FTransform& Spawn, const FString& Name = FixtureCar)
    {
        auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Spawn);
        Car->VehicleName = Name;
        World->FinishSpawningActor(Car);
        if (Car->SoftBody)
        {
            Car->SoftBody->bTestNoGravity = true;
        }
        return Car;
    }

    // A flat slab whose top is at Z = 0.
    void SpawnGround()
    {
        // The cube is 1 m wide and centred on its origin, so this scale makes a slab 100 m by 100
        // m and 1 m thick; its centre at -50 cm puts the top at 0.
        auto* Ground = World->SpawnActor<AStaticMeshActor>(
            FTransform(FQuat::Identity, FVector(0.0, 0.0, -50.0), FVector(100.0, 100.0, 1.0)));
        Ground->GetStaticMeshComponent()->SetStaticMesh(
            LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    }

    UWorld* World = nullptr;
};
} // namespace

TEST_F(VehiclePawn, DriveInputWakesOnlyForARealRequest)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->SoftBody);
    struct FCase
    {
        const char* Name;
        float Throttle;
        float Steer;
        int32 Shift;
        int32 Gear;
        bool bWakes;
        // The input the car was parked with: handbrake and brake.
        float ParkedHandbrake = 0.f;
        float ParkedBrake = 0.f;
    };
    // The thresholds are exclusive: 0.02 leaves the car asleep and 0.0201 wakes it. Steering
    // counts as a change in either direction from the parked value. Brakes count when let go: a
    // foot brake going from 1 to 0.25 wakes the car, from 0.2 to 0.25 does not.
    const FCase Cases[] = {
        {"throttle at the threshold", 0.02f, 0.f, 0, FVQDriveInput::NoGearRequest, false},
        {"throttle above it", 0.0201f, 0.f, 0, FVQDriveInput::NoGearRequest, true},
        {"steering change at the threshold", 0.f, 0.02f, 0, FVQDriveInput::NoGearRequest, false},
        {"steering change above it", 0.f, -0.0201f, 0, FVQDriveInput::NoGearRequest, true},
        {"shift request", 0.f, 0.f, -1, FVQDriveInput::NoGearRequest, true},
        {"gear request alone", 0.f, 0.f, 0, 2, false},
        {"handbrake released", 0.f, 0.f, 0, FVQDriveInput::NoGearRequest, true, 1.f, 0.f},
        {"no brake to let go of", 0.f, 0.f, 0, FVQDriveInput::NoGearRequest, false, 0.f, 0.f},
        {"foot brake released", 0.f, 0.f, 0, FVQDriveInput::NoGearRequest, true, 0.f, 1.f},
        {"foot brake pressed harder", 0.f, 0.f, 0, FVQDriveInput::NoGearRequest, false, 0.f, 0.2f},
    };
    for (const FCase& Case : Cases)
    {
        FVQSoftBody& Body = *Car->SoftBody;
        // All cases share one car, and SetDriveInput overwrites the stored record, so the parked
        // state is rebuilt here or the last case's steering would count as the old value.
        Body.Input = FVQDriveInput();
        Body.Input.Handbrake = Case.ParkedHandbrake;
        Body.Input.Brake = Case.ParkedBrake;
        Body.bSleeping = true;
        // A non-zero marker: waking must clear it, while a request that is ignored must leave it
        // at 3.
        Body.SleepTimer = 3.f;
        FVQDriveInput Input;
        Input.Throttle = Case.Throttle;
        Input.Steer = Case.Steer;
        Input.ShiftRequest = Case.Shift;
        Input.GearRequest = Case.Gear;
        // Sent in every case, and chosen to lie between the parked values: below 1, so it reads as
        // a release, and above 0 and 0.2, so it reads as pressing.
        Input.Brake = 0.25f;
        EXPECT_EQ(Car->SetDriveInput(Input), &Body) << Case.Name;
        EXPECT_EQ(!Body.bSleeping, Case.bWakes) << Case.Name;
        EXPECT_EQ(Body.SleepTimer, Case.bWakes ? 0.f : 3.f) << Case.Name;
        EXPECT_EQ(Body.Input.Brake, 0.25f) << Case.Name << ": the whole record is copied";
        EXPECT_EQ(Body.Input.GearRequest, Case.Gear) << Case.Name;
    }
}

// Parked asleep on a 10 degree slope with the handbrake on, the car stays put; let go of the
// handbrake, it wakes and rolls down as a free car would (g sin 10 degrees gives about 7 m in 3 s, less
// what its tyres roll away). A sleeper that stayed asleep would not move at all.
TEST_F(VehiclePawn, ReleasingTheHandbrakeOnASlopeRollsTheCarAway)
{
    const double Slope = FMath::DegreesToRadians(10.0);
    // Turned about its centre, the slab still has its top close to Z = 0 above the origin: 50 /
    // cos 10 degrees - 50 is about 0.8 cm. The car gets the same turn, so its wheels meet the
    // slope squarely.
    auto* Ground = World->SpawnActor<AStaticMeshActor>(
        FTransform(FQuat(FVector(0.0, 1.0, 0.0), Slope), FVector(0.0, 0.0, -50.0), FVector(100.0, 100.0, 1.0)));
    Ground->GetStaticMeshComponent()->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    Physics->RebuildWorldCollision();
    // Spawned by hand because SpawnCar turns gravity off, and here the car needs its weight to
    // settle and to roll.
    auto* Car = World->SpawnActorDeferred<AVQVehicle>(
        AVQVehicle::StaticClass(), FTransform(FQuat(FVector(0.0, 1.0, 0.0), Slope), FVector(0.0, 0.0, 60.0)));
    Car->VehicleName = "Vortice";
    World->FinishSpawningActor(Car);
    ASSERT_TRUE(Car->SoftBody);
    FVQSoftBody& Body = *Car->SoftBody;
    FVQDriveInput Parked;
    Parked.Handbrake = 1.f;
    // Manual mode with gear 0, neutral, leaves the handbrake as the one thing holding the car, so
    // that releasing it is enough to let it roll.
    Parked.bAutomatic = false;
    Parked.GearRequest = 0;
    Car->SetDriveInput(Parked);
    int32 Frames = 0;
    // Stops at the first sleeping frame and gives up after 900 steps, 15 s of simulated time.
    for (; Frames < 15 * 60 && !Body.bSleeping; ++Frames)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    ASSERT_TRUE(Body.bSleeping) << "the parked car fell asleep; it moves at " << Body.GetVelocity().Size() << " m/s";
    const FVector Asleep = Body.GetBodyTransform().GetLocation();
    for (int32 F = 0; F < 60; ++F)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    EXPECT_LT(FVector::Dist(Body.GetBodyTransform().GetLocation(), Asleep), 1.0) << "cm: it stays put";

    FVQDriveInput Released = Parked;
    Released.Handbrake = 0.f;
    // Asks for no gear, so the car stays in the neutral chosen while parking and the handbrake is
    // the only control that changes.
    Released.GearRequest = FVQDriveInput::NoGearRequest;
    Car->SetDriveInput(Released);
    EXPECT_FALSE(Body.bSleeping);
    for (int32 F = 0; F < 3 * 60; ++F)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    const double Rolled = FVector::Dist(Body.GetBodyTransform().GetLocation(), Asleep) / 100.0;
    // Without losses the car would cover half of 9.81 * sin 10 degrees * 3 s squared, about 7.7 m.
    // The upper bound sits just above that, and the lower one leaves room for rolling losses.
    EXPECT_GT(Rolled, 4.0) << "m rolled in 3 s";
    EXPECT_LT(Rolled, 8.0) << "m rolled in 3 s";
}

// A car whose definition cannot be found still spawns as an actor, so the HUD and the controls may
// call it at any time and must get neutral answers.
TEST_F(VehiclePawn, CarWithoutDefinitionAnswersAsWithoutBody)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)), "NoSuchCar");
    EXPECT_FALSE(Car->SoftBody);
    EXPECT_FALSE(Car->bVisualsReady);
    EXPECT_EQ(Car->SetDriveInput(FVQDriveInput()), nullptr);
    EXPECT_EQ(Car->GetGearText(), "-");
    EXPECT_EQ(Car->GetDamagePercent(), 0.f);
    EXPECT_EQ(Car->GetEngineRpm(), 0.f);
    EXPECT_EQ(Car->GetSpeedKmh(), 0.f);
    // Nothing to compare here: these calls pass by returning without a body to work on.
    Car->ResetVehicle(true);
    Car->Recover();
    Car->SyncVisuals(0.f);
}

TEST_F(VehiclePawn, HudQueries)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->SoftBody);
    FVQSoftBody& Body = *Car->SoftBody;

    Body.DeformationSum = 300000.f;
    EXPECT_FLOAT_EQ(Car->GetDamagePercent(), 100.f);
    // 1.5 percent for 2250 is one percent per 1500. At that rate the 300000 above would give 200,
    // so the result is capped at 100.
    Body.DeformationSum = 2250.f;
    EXPECT_FLOAT_EQ(Car->GetDamagePercent(), 1.5f);

    struct FGearCase
    {
        int32 Gear;
        float ShiftTimer;
        const char* Text;
    };
    // A running shift timer takes precedence over the gear, reverse included, and shows a middle
    // dot, written here as its two UTF-8 bytes.
    const FGearCase Gears[] = {
        {-1, 0.f, "R"}, {0, 0.f, "N"}, {3, 0.f, "3"}, {-1, 0.1f, "\xC2\xB7"}, {2, 0.2f, "\xC2\xB7"}};
    for (const FGearCase& Case : Gears)
    {
        Body.Gear = Case.Gear;
        Body.ShiftTimer = Case.ShiftTimer;
        EXPECT_EQ(Car->GetGearText(), Case.Text) << Case.Gear << " " << Case.ShiftTimer;
    }

    Body.EngineAngularVelocity = 100.f;
    // From radians per second to turns per minute: 100 * 60 / (2 * pi) = 954.93.
    EXPECT_NEAR(Car->GetEngineRpm(), 954.9296f, 1.e-3f);
    Body.SpeedKmh = -12.5f;
    EXPECT_EQ(Car->GetSpeedKmh(), -12.5f);
}

TEST(VehicleOptions, CommandLineValues)
{
    struct FCase
    {
        const char* CommandLine;
        int32 Expected;
    };
    // -1 means the option is not set. Negative numbers, text that is no number and a missing key
    // all give it, while 0 is a valid choice and must stay distinct from it.
    const FCase Cases[] = {
        {"VQSusp=5", 5},     {"-nullrhi VQSusp=0", 0}, {"VQSusp=-3", -1},
        {"VQSusp=soft", -1}, {"VQDamage=1", -1},       {"", -1},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(ParseVehicleOption(Case.CommandLine, "VQSusp="), Case.Expected) << Case.CommandLine;
    }
}

TEST_F(VehiclePawn, OptionsAreAppliedOnceUntilTheyChange)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->SoftBody);
    FVQSoftBody& Body = *Car->SoftBody;
    // Without settings: the soft suspension style and reduced damage.
    EXPECT_EQ(Car->AppliedSuspensionStyle, 1);
    EXPECT_EQ(Car->AppliedDamageModel, 0);
    EXPECT_FLOAT_EQ(Body.SpringScale, 0.65f);
    EXPECT_FLOAT_EQ(Body.DamperScale, 0.72f);
    EXPECT_FLOAT_EQ(Body.AntiRollScale, 0.4f);
    EXPECT_FALSE(Body.bFullDamage);

    // A style the car did not apply itself is applied again on the next sync.
    Car->AppliedSuspensionStyle = 0;
    // Moves the scales away from the soft style, so that 0.65 afterwards can only come from the
    // sync applying it again.
    Body.SetSuspensionScales(1.f, 1.f, 1.f);
    Car->SyncVisuals(0.f);
    EXPECT_FLOAT_EQ(Body.SpringScale, 0.65f);
}

TEST_F(VehiclePawn, RecoverPutsACarOnItsRoofBackOnItsWheels)
{
    SpawnGround();
    // The rotator takes pitch, yaw, roll: the car lies on its roof, heading 30 degrees.
    AVQVehicle* Car = SpawnCar(FTransform(FRotator(0.0, 30.0, 180.0), FVector(200.0, 100.0, 150.0)));
    ASSERT_TRUE(Car->SoftBody);
    FVQSoftBody& Body = *Car->SoftBody;
    const std::vector<float> RestLengths = Body.RestLength;
    for (FVector3f& V : Body.Velocities)
    {
        V = FVector3f(1.f, 2.f, 3.f);
    }
    Body.Wheels[0].Spin = 20.f;
    Body.bSleeping = true;
    Body.SleepTimer = 5.f;

    Car->Recover();

    const FTransform Frame = Body.GetBodyTransform();
    EXPECT_LT(FVector::Dist(Frame.GetRotation().GetUpVector(), FVector(0.0, 0.0, 1.0)), 1.e-4);
    EXPECT_NEAR(Frame.Rotator().Yaw, Car->GetActorRotation().Yaw, 1.e-3);
    EXPECT_NEAR(Frame.GetLocation().Z, 6.0, 0.01) << "6 cm above the ground hit";
    EXPECT_NEAR(Frame.GetLocation().X, 200.0, 0.01);
    EXPECT_NEAR(Frame.GetLocation().Y, 100.0, 0.01);
    EXPECT_FALSE(Body.bSleeping) << "a sleeper would never be stepped or drawn again";
    EXPECT_EQ(Body.SleepTimer, 0.f);
    EXPECT_EQ(Body.Wheels[0].Spin, 0.f);
    for (size_t Node = 0; Node < Body.Velocities.size(); ++Node)
    {
        EXPECT_TRUE(Body.Velocities[Node].IsZero());
        // With the previous positions equal to the current ones, the jump to the new place is not
        // left behind as motion.
        EXPECT_EQ(Body.PrevPositions[Node], Body.Positions[Node]);
    }
    EXPECT_EQ(Body.RestLength, RestLengths) << "damage is kept";
}

TEST_F(VehiclePawn, RecoverWithoutGroundLiftsTheCar)
{
    AVQVehicle* Car = SpawnCar(FTransform(FRotator(0.0, 0.0, 90.0), FVector(0.0, 0.0, 500.0)));
    ASSERT_TRUE(Car->SoftBody);
    Car->Recover();
    const FTransform Frame = Car->SoftBody->GetBodyTransform();
    // With no ground to find below, the car is raised 60 cm from where it was, 500 to 560, and
    // still set upright.
    EXPECT_NEAR(Frame.GetLocation().Z, 560.0, 0.01);
    EXPECT_LT(FVector::Dist(Frame.GetRotation().GetUpVector(), FVector(0.0, 0.0, 1.0)), 1.e-4);
}

TEST_F(VehiclePawn, ResetToSpawnRepairsAndForgetsGlassAndLights)
{
    const FTransform Spawn(FRotator(0.0, 90.0, 0.0), FVector(-300.0, 50.0, 100.0));
    AVQVehicle* Car = SpawnCar(Spawn);
    ASSERT_TRUE(Car->SoftBody);
    FVQSoftBody& Body = *Car->SoftBody;
    const std::vector<float> RestLengths = Body.RestLength;
    // Origin is in metres, unlike the actor's centimetres, so this carries the car about 30 m away
    // from its spawn point.
    Body.Origin += FVector(30.0, -4.0, 2.0);
    Body.RestLength[0] *= 0.8f;
    Body.ShatteredGlass.insert(FName("glass_ws"));
    Car->bLightBroken = {true, false, true, true};
    Car->LastDeformation = 500.f;
    Car->DamageTimer = 0.5f;

    Car->ResetVehicle(true);

    const FTransform Frame = Body.GetBodyTransform();
    // The car is put back 4 cm above the spawn point, here at Z = 104.
    EXPECT_LT(FVector::Dist(Frame.GetLocation(), Spawn.GetLocation() + FVector(0.0, 0.0, 4.0)), 0.01);
    EXPECT_EQ(Body.RestLength, RestLengths);
    EXPECT_TRUE(Body.ShatteredGlass.empty());
    EXPECT_EQ(Car->bLightBroken, (std::array<bool, 4>{false, false, false, false}));
    // The camera is placed from the spawn transform itself, without the 4 cm lift: 6 m behind and
    // 2 m up. Yaw 90 faces +Y, so this is (-300, -550, 300).
    const FVector Behind =
        Spawn.GetLocation() - Spawn.GetRotation().GetForwardVector() * 600.0 + FVector(0, 0, 200);
    EXPECT_LT(FVector::Dist(Car->CameraLocation, Behind), 1.e-6);
    EXPECT_TRUE(Car->CameraVelocity.IsZero());
}
