// The car's camera rig on a real car without settings (built-in distances and field of view): the
// mode commands, where each view puts the camera, the chase spring's snaps, and the impact shake.

#include "Camera/CameraComponent.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Frame = 1.f / 60.f;
// Built-in chase distance and height, cm.
constexpr double ChaseDistance = 560.0;
constexpr double ChaseHeight = 175.0;

// Each test gets its own world with one car, held still by switching gravity off. Nothing ticks
// the world: a test writes the body's origin or velocities itself and calls UpdateCamera by hand,
// so a camera position depends only on the calls made in that test.
class VehicleCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "VehicleCameraTestWorld");
        World->BeginPlay();
        // The yaw of 30 degrees makes the heading (0.866, 0.5, 0), so a mix-up of world and car
        // axes shows in the positions. Later expectations contain this 30, so they change with it.
        Car =
            World->SpawnActor<AVQVehicle>(FTransform(FRotator(0.0, 30.0, 0.0), FVector(500.0, 200.0, 100.0)));
        // A fatal failure here skips the test body, which uses these pointers without checking
        // them; TearDown still runs.
        ASSERT_TRUE(Car && Car->SoftBody && Car->bVisualsReady && Car->Camera);
        Car->SoftBody->bTestNoGravity = true;
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    // The point 70 cm above the actor's location, along world up, from which the chase and orbit
    // distances are measured.
    FVector Pivot() const { return Car->GetActorLocation() + FVector(0.0, 0.0, 70.0); }
    FVector Heading() const { return Car->GetActorForwardVector().GetSafeNormal2D(); }
    FVector CameraAt() const { return Car->Camera->GetComponentLocation(); }

    UWorld* World = nullptr;
    AVQVehicle* Car = nullptr;
};
} // namespace

TEST_F(VehicleCamera, CyclingAndTheCockpitToggle)
{
    // Cycling walks the exterior modes; from the cockpit it continues after the last exterior one.
    const EVQCameraMode Cycle[] = {EVQCameraMode::Far, EVQCameraMode::Hood, EVQCameraMode::Orbit,
                                   EVQCameraMode::Chase, EVQCameraMode::Far};
    // The first step gives Far because a new car starts in Chase; the fifth shows the wrap from
    // Chase back to Far.
    for (const EVQCameraMode Expected : Cycle)
    {
        Car->CycleCamera();
        EXPECT_EQ(Car->CameraMode, Expected);
    }
    Car->SetCameraMode(EVQCameraMode::Hood);
    Car->ToggleCockpit();
    EXPECT_EQ(Car->CameraMode, EVQCameraMode::Cockpit);
    EXPECT_EQ(Car->LastExteriorMode, EVQCameraMode::Hood);
    Car->CycleCamera();
    EXPECT_EQ(Car->CameraMode, EVQCameraMode::Orbit);
    // Entering Orbit sets the look angles afresh: the car's yaw of 30 plus 150 makes 180, a world
    // angle.
    EXPECT_NEAR(Car->LookYaw, 30.f + 150.f, 1.e-3f);
    EXPECT_EQ(Car->LookPitch, -15.f);

    // Twice from Far returns to Far, with the chase camera snapped.
    Car->SetCameraMode(EVQCameraMode::Far);
    // Cleared so that the check below proves the toggle sets the flag, not an earlier mode change.
    Car->bCameraSnap = false;
    Car->ToggleCockpit();
    Car->ToggleCockpit();
    EXPECT_EQ(Car->CameraMode, EVQCameraMode::Far);
    EXPECT_TRUE(Car->bCameraSnap);

    // Free is never reached by cycling, and a toggle out of a Free cockpit history gives Chase.
    Car->SetCameraMode(EVQCameraMode::Free);
    EXPECT_EQ(Car->LastExteriorMode, EVQCameraMode::Far);
    // Written directly, because the line above shows that choosing Free is not recorded as the
    // last exterior mode.
    Car->LastExteriorMode = EVQCameraMode::Free;
    Car->ToggleCockpit();
    Car->ToggleCockpit();
    EXPECT_EQ(Car->CameraMode, EVQCameraMode::Chase);
}

TEST_F(VehicleCamera, LookInputIsClampedPerMode)
{
    Car->AddLook(500.f, 100.f);
    EXPECT_EQ(Car->LookYaw, 500.f) << "unbounded around the car";
    EXPECT_EQ(Car->LookPitch, 10.f);
    EXPECT_EQ(Car->LastLookTime, World->GetTimeSeconds());
    Car->ToggleCockpit();
    // In the cockpit the same call turns a separate pair of angles, limited on both axes. The
    // limit applies to the sum, not the input: from -50, adding 200 gives 150, which is cut to 35.
    Car->AddLook(-500.f, -100.f);
    EXPECT_EQ(Car->CockpitYaw, -150.f);
    EXPECT_EQ(Car->CockpitPitch, -50.f);
    Car->AddLook(0.f, 200.f);
    EXPECT_EQ(Car->CockpitPitch, 35.f);
}

TEST_F(VehicleCamera, ChaseAtRestSitsExactlyBehindTheHeading)
{
    // The first update of a new car must land on the target at once; a spring step would miss the
    // tolerance of 1e-6.
    Car->UpdateCamera(Frame);
    const FVector Expected = Pivot() - Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    EXPECT_LT(FVector::Dist(CameraAt(), Expected), 1.e-6);
    EXPECT_FLOAT_EQ(Car->Camera->FieldOfView, 75.f);
    const FVector LookAt = Pivot() + Heading() * 120.0 + FVector(0.0, 0.0, 30.0);
    EXPECT_LT(FVector::Dist(Car->Camera->GetForwardVector(), (LookAt - Expected).GetSafeNormal()), 1.e-6);

    Car->SetCameraMode(EVQCameraMode::Far);
    // Without the snap the spring would need many frames to reach the far position, 896 cm back
    // and 288.75 cm up.
    Car->bCameraSnap = true;
    Car->UpdateCamera(Frame);
    const FVector Far = Pivot() - Heading() * ChaseDistance * 1.6 + FVector(0.0, 0.0, ChaseHeight * 1.65);
    EXPECT_LT(FVector::Dist(CameraAt(), Far), 1.e-6);
}

TEST_F(VehicleCamera, AboveThreeMetresASecondAQuarterFollowsTheVelocity)
{
    // Sliding sideways to the car's right at 10 m/s.
    const FVector Side = FVector(0.0, 0.0, 1.0) ^ Heading();
    // Node velocities are in m/s while positions in the world are in cm. All nodes get the same
    // value, so the car slides without turning.
    for (FVector3f& V : Car->SoftBody->Velocities)
    {
        V = FVector3f(Side * 10.0);
    }
    Car->UpdateCamera(Frame);
    // The slide counts by direction only, not by its 10 m/s. The weights 0.75 and 0.25 normalise
    // to about (0.949, 0.316), which swings the camera 18.4 degrees around the car.
    const FVector Direction = (Heading() * 0.75 + Side * 0.25).GetSafeNormal();
    const FVector Target = Pivot() - Direction * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    // Snapped to the target (the velocity is single precision).
    EXPECT_LT(FVector::Dist(CameraAt(), Target), 1.e-4);
}

TEST_F(VehicleCamera, AtSpeedTheChaseCameraKeepsItsDistance)
{
    // Straight ahead at 140 km/h for two seconds.
    const FVector3f Velocity(Heading() * (140.0 / 3.6));
    for (FVector3f& V : Car->SoftBody->Velocities)
    {
        V = Velocity;
    }
    // This update snaps the camera into place, so the loop starts without an error left over from
    // spawning.
    Car->UpdateCamera(Frame);
    for (int32 Step = 0; Step < 120; ++Step)
    {
        // The origin is in metres, and each step moves it about 0.65 m. SyncVisuals must come
        // before UpdateCamera, as it carries the move to the actor. A critically damped spring of
        // 7.5 rad/s chasing a target at 38.9 m/s would trail by 2 v / w, about 10.4 m, far beyond
        // the 30 cm allowed below.
        Car->SoftBody->Origin += FVector(Velocity) * double(Frame);
        Car->SyncVisuals(0.f);
        Car->UpdateCamera(Frame);
    }
    const FVector Expected = Pivot() - Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    EXPECT_LT(FVector::Dist(CameraAt(), Expected), 30.0) << "no trailing behind by the spring's lag";
}

TEST_F(VehicleCamera, LookBackAndTeleportsSnapTheChaseCamera)
{
    Car->UpdateCamera(Frame);
    Car->bLookBack = true;
    Car->UpdateCamera(Frame);
    const FVector Behind = Pivot() + Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    EXPECT_LT(FVector::Dist(CameraAt(), Behind), 1.e-6) << "pressing snaps, no swing through the car";
    Car->bLookBack = false;
    Car->UpdateCamera(Frame);
    const FVector Ahead = Pivot() - Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    EXPECT_LT(FVector::Dist(CameraAt(), Ahead), 1.e-6) << "releasing snaps back";

    // The car jumps 40 m: the spring would trail far behind, so the camera snaps to its target.
    Car->SoftBody->Origin += FVector(40.0, 0.0, 0.0);
    Car->SyncVisuals(0.f);
    Car->UpdateCamera(Frame);
    const FVector Moved = Pivot() - Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight);
    EXPECT_LT(FVector::Dist(CameraAt(), Moved), 1.e-6);

    // A long frame (the game stalled) keeps the spring bounded.
    Car->SoftBody->Origin += FVector(10.0, 0.0, 0.0);
    Car->SyncVisuals(0.f);
    // The bound of 1000 cm equals the jump of 10 m: the long step may not leave the camera farther
    // from its target than the jump did.
    Car->UpdateCamera(0.5f);
    EXPECT_LT(FVector::Dist(CameraAt(), Pivot() - Heading() * ChaseDistance + FVector(0.0, 0.0, ChaseHeight)),
              1000.0);
    EXPECT_FALSE(Car->CameraLocation.ContainsNaN());
}

TEST_F(VehicleCamera, HoodCockpitAndOrbitViews)
{
    const FTransform Root = Car->GetActorTransform();
    const FVQVisualDef& Visual = Car->SoftBody->Def->visual;

    Car->SetCameraMode(EVQCameraMode::Hood);
    Car->UpdateCamera(Frame);
    // The definition's camera points are in metres in the car's own space, hence the factor 100
    // before the transform.
    EXPECT_LT(FVector::Dist(CameraAt(), Root.TransformPosition(FVector(Visual.hoodCam) * 100.0)), 1.e-6);
    EXPECT_TRUE(Car->Camera->GetComponentQuat().Equals(Root.GetRotation(), 1.e-9));

    Car->ToggleCockpit();
    Car->UpdateCamera(Frame);
    EXPECT_LT(FVector::Dist(CameraAt(), Root.TransformPosition(FVector(Visual.driverEye) * 100.0)), 1.e-6);
    // Looking 4 degrees down, straight ahead.
    const FRotator Cockpit = Car->Camera->GetComponentRotation();
    EXPECT_NEAR(Cockpit.Pitch, -4.0, 1.e-6);
    EXPECT_NEAR(Cockpit.Yaw, 30.0, 1.e-6);
    EXPECT_FLOAT_EQ(Car->Camera->FieldOfView, 75.f);

    Car->SetCameraMode(EVQCameraMode::Orbit);
    Car->UpdateCamera(Frame);
    const FRotator Orbit(-15.0, 180.0, 0.0);
    // With pitch -15 and yaw 180 the camera sits about 628 cm toward world +X and 168 cm above the
    // pivot, looking back down at it.
    EXPECT_LT(FVector::Dist(CameraAt(), Pivot() - Orbit.Vector() * 650.0), 1.e-6);
    EXPECT_LT(FVector::Dist(Car->CameraLocation, CameraAt()), 1.e-9);
}

TEST_F(VehicleCamera, CockpitLookReturnsToCentreAfterAFifthOfASecond)
{
    Car->ToggleCockpit();
    Car->AddLook(60.f, 0.f);
    Car->UpdateCamera(0.1f);
    EXPECT_EQ(Car->CockpitYaw, 60.f) << "less than 0.2 s since the look input";
    // World time stands still here, so the last input is dated back instead. Exactly 0.2 s already
    // counts as long enough.
    Car->LastLookTime = World->GetTimeSeconds() - 0.2;
    Car->bLookActive = true;
    Car->UpdateCamera(0.1f);
    EXPECT_EQ(Car->CockpitYaw, 60.f) << "the look button is held";
    Car->bLookActive = false;
    Car->UpdateCamera(0.1f);
    // The two updates before left the yaw at 60, so this single one of 0.1 s halves it.
    EXPECT_NEAR(Car->CockpitYaw, 30.f, 1.e-4f);
}

TEST_F(VehicleCamera, ImpactsShakeWithoutMovingTheHead)
{
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    ASSERT_NE(Physics, nullptr);
    FVQSoftBody& Body = *Car->SoftBody;
    Car->ToggleCockpit();
    // No physics step runs in this test, so the step count and the awake state are set by hand to
    // resemble a simulated frame.
    Physics->StepsThisFrame = 1;
    Body.bSleeping = false;

    FVQEffectEvent Soft;
    Soft.Intensity = 4.f;
    Body.EffectEvents = {Soft};
    Car->UpdateCamera(Frame);
    EXPECT_EQ(Car->ShakeAmount, 0.f) << "an impact of 4 adds nothing";

    FVQEffectEvent Hard;
    Hard.Intensity = 18.f;
    FVQEffectEvent Scrape;
    Scrape.Intensity = 100.f;
    Scrape.Kind = FVQEffectEvent::KindScrape;
    Body.EffectEvents = {Hard, Scrape};
    Car->UpdateCamera(Frame);
    // The shake is added first and decays within the same update: 0.8 - 1.5 / 60 = 0.775.
    EXPECT_NEAR(Car->ShakeAmount, 0.8f - 1.5f * Frame, 1.e-6f) << "capped at 0.8, scrapes ignored";
    EXPECT_FALSE(Car->ShakeOffset.IsZero());
    // Without settings the head movement is off: the head stays put while the shake runs.
    EXPECT_TRUE(Car->HeadOffset.IsZero());

    // Paused: no new shake, and the level does not decay.
    Body.EffectEvents.clear();
    // Unpaused, this frame would take another 0.025 off the level, so the exact comparison below
    // would fail.
    Physics->bPaused = true;
    const float Level = Car->ShakeAmount;
    Car->UpdateCamera(Frame);
    EXPECT_EQ(Car->ShakeAmount, Level);
}

TEST(VehicleCameraText, ModeNames)
{
    struct FCase
    {
        EVQCameraMode Mode;
        const char* Key;
        const char* Text;
    };
    const FCase Cases[] = {
        {EVQCameraMode::Chase, "Chase", "Verfolgerkamera"},
        {EVQCameraMode::Far, "Far", "Verfolgerkamera weit"},
        {EVQCameraMode::Hood, "Hood", "Motorhaube"},
        {EVQCameraMode::Cockpit, "Cockpit", "Innenansicht"},
        {EVQCameraMode::Orbit, "Orbit", "Freie Kamera"},
        {EVQCameraMode::Free, "Free", "Freie Kamera"},
        {static_cast<EVQCameraMode>(9), "Free", "Freie Kamera"},
    };
    // Orbit and Free share one text under different keys, so the key is compared too. The value 9
    // matches none of the listed modes and must fall back to Free.
    for (const FCase& Case : Cases)
    {
        const FText Text = AVQVehicle::GetCameraModeText(Case.Mode);
        EXPECT_EQ(Text.GetNamespace(), "VQCamera");
        EXPECT_EQ(Text.GetKey(), Case.Key);
        EXPECT_EQ(Text.ToString(), Case.Text);
    }
}
