// The controller's entry point on a real car: the live sources (settings object, the process's key
// states and device manager, the command line) reach the car's soft body.

#include "Engine/World.h"
#include "Game/VQPlayerDriveInput.h"
#include "GameFramework/GameUserSettings.h"
#include "InputState.h"
#include "Misc/Parse.h"
#include "Physics/PhysicsModule.h"
#include "UObject/UObjectGlobals.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

namespace
{
// An engine loop of an earlier case leaves its settings object behind as the engine's; each case
// here starts without one and leaves none.
class PlayerDriveInputCar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
        FInputState::Get().ReleaseAll();
    }
    void TearDown() override
    {
        UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
        FInputState::Get().ReleaseAll();
    }
};
} // namespace

TEST_F(PlayerDriveInputCar, UpdateDrivesThePossessedCar)
{
    FPhysicsModule::Startup();
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "DriveInputWorld");
    World->BeginPlay();
    auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), FTransform::Identity);
    Car->VehicleName = VQ_TESTS_DIR "Physics/SoftBody/Fixtures/FixtureCar.vqbeam.json";
    World->FinishSpawningActor(Car);
    ASSERT_TRUE(Car->SoftBody);

    UVQUserSettings* Settings = NewObject<UVQUserSettings>();
    Settings->KeyBindings = UVQUserSettings::MakeDefaultKeyBindings();
    FCommandLine::Set("");
    FVQPlayerDriveInput Drive;
    FInputState::Get().SetKeyDown(EKeys::W, true);

    // Without a settings object nothing is sent.
    EXPECT_FALSE(Drive.Update(0.1f, Car, false));
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
    EXPECT_FALSE(Drive.Update(0.1f, nullptr, false));

    EXPECT_TRUE(Drive.Update(0.1f, Car, false));
    EXPECT_NEAR(Car->SoftBody->Input.Throttle, 0.4f, 1e-6f);

    // In test mode the harness drives, unless it hands the player's input through.
    FCommandLine::Set("VQTest=sound");
    EXPECT_FALSE(Drive.Update(0.1f, Car, false));
    EXPECT_NEAR(Car->SoftBody->Input.Throttle, 0.4f, 1e-6f);
    EXPECT_TRUE(Drive.Update(0.1f, Car, false, true));
    EXPECT_NEAR(Car->SoftBody->Input.Throttle, 0.8f, 1e-6f);

    FCommandLine::Set("-VQNetTestDrive");
    EXPECT_TRUE(Drive.Update(0.1f, Car, false));
    EXPECT_FLOAT_EQ(Car->SoftBody->Input.Throttle, 0.3f);

    FCommandLine::Set("");
    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
    FInputState::Get().ReleaseAll();
    World->DestroyWorld();
    CollectGarbage();
}
