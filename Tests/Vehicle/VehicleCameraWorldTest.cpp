// The outside cameras on the CrashTest level stay in the world: turned behind the barrier wall they
// stop on the car's side of it, and looking up as far as the orbit allows keeps them above the
// ground.

#include "Camera/CameraComponent.h"
#include "Engine/HitResult.h"
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Frame = 1.f / 60.f;
// The frontal barrier's face toward the start, cm (the wall is 50 cm thick, centred at x = 14725).
constexpr double WallFaceX = 14700.0;

class VehicleCameraWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        FString Error;
        World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        World->BeginPlay();
    }
    void TearDown() override
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    AVQVehicle* SpawnCar(const FVector& Location, double Yaw)
    {
        AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(FRotator(0.0, Yaw, 0.0), Location));
        EXPECT_TRUE(Car && Car->SoftBody && Car->bVisualsReady && Car->Camera);
        return Car;
    }

    UWorld* World = nullptr;
};
} // namespace

TEST_F(VehicleCameraWorld, TurnedBehindTheWallTheCameraStaysOnTheCarsSide)
{
    struct FCase
    {
        const char* What;
        EVQCameraMode Mode;
        // The car's yaw: facing the wall for the orbit, its back to the wall for the chase view.
        double Yaw;
        float LookYaw;
    };
    const FCase Cases[] = {
        {"orbit looking back from beyond the wall", EVQCameraMode::Orbit, 0.0, 180.f},
        {"chase with the car's back to the wall", EVQCameraMode::Chase, 180.0, 0.f},
        {"far chase with the car's back to the wall", EVQCameraMode::Far, 180.0, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        // The car's centre 2.5 m from the wall: nose or tail a few centimetres from it.
        AVQVehicle* Car = SpawnCar(FVector(WallFaceX - 250.0, 0.0, 40.0), Case.Yaw);
        ASSERT_NE(Car, nullptr);
        Car->SetCameraMode(Case.Mode);
        Car->LookYaw = Case.LookYaw;
        Car->LookPitch = -10.f;
        for (int32 Step = 0; Step < 5; ++Step)
        {
            Car->UpdateCamera(Frame);
        }
        const FVector Camera = Car->Camera->GetComponentLocation();
        EXPECT_LT(Camera.X, WallFaceX - 10.0) << Case.What;
        EXPECT_GT(Camera.Z, 10.0) << Case.What;
        FHitResult Hit;
        EXPECT_FALSE(World->LineTraceSingleByObjectType(Hit, Camera,
                                                        Car->GetActorLocation() + FVector(0.0, 0.0, 70.0),
                                                        FCollisionObjectQueryParams(ECC_WorldStatic)))
            << Case.What << ": nothing of the level between the camera and the car";
        // Still looking at the car rather than at the wall beside it.
        const FVector ToCar = (Car->GetActorLocation() - Camera).GetSafeNormal();
        EXPECT_GT(Car->Camera->GetForwardVector() | ToCar, 0.8) << Case.What;
        Car->Destroy();
    }
}

TEST_F(VehicleCameraWorld, LookingUpAsFarAsTheOrbitAllowsStaysAboveTheGround)
{
    AVQVehicle* Car = SpawnCar(FVector(-15000.0, 0.0, 40.0), 0.0);
    ASSERT_NE(Car, nullptr);
    for (const EVQCameraMode Mode : {EVQCameraMode::Orbit, EVQCameraMode::Free})
    {
        Car->SetCameraMode(Mode);
        Car->AddLook(0.f, 90.f);
        ASSERT_EQ(Car->LookPitch, 10.f) << "the pitch at its upper limit";
        Car->UpdateCamera(Frame);
        const FVector Camera = Car->Camera->GetComponentLocation();
        EXPECT_GE(Camera.Z, 25.0) << "above the ground (at z = 0)";
        // Farther out than the car's length: it still shows the car from outside.
        EXPECT_GT(FVector::Dist2D(Camera, Car->GetActorLocation()), 400.0);
    }
}
