// One headless run as a player makes it: the game starts with the single-player keys, opens
// CrashTest, puts the Vortice at the first "Startbahn" start, drives it with the throttle key through
// the player controller, pauses, resumes and returns to the main menu.

#include "Engine/GameViewportClient.h"
#include "GameTestUtil.h"
#include "Physics/VQSoftBody.h"
#include "UI/VQMainMenu.h"
#include "UI/VQPauseMenu.h"
#include "Vehicle/VQDriveHUD.h"
#include "VQGameMode.h"
#include "Camera/CameraActor.h"
#include "VQHUD.h"
#include "VQMenuGameMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

namespace
{
// Starts the game on the main menu with command-line keys that send it on to CrashTest, then
// follows one session to its end. Input goes in through the process-wide FInputState and through
// Press, and the effects are read from the controller, the car's soft body, the physics subsystem
// and the viewport's layers. The steps build on each other, so their order matters. Each Tick that
// travels replaces the world, after which World() and the controller have to be fetched again.
class EndToEnd : public FGameTest
{
protected:
    FString InitialCommandLine() const override { return "VQMap=CrashTest VQCar=Vortice"; }

    // Looks up the layer by widget and compares its ZOrder, so false means either that the widget
    // is not shown or that it sits at another depth.
    bool ViewportShows(const std::shared_ptr<SWidget>& Widget, int32 ZOrder) const
    {
        for (const UGameViewportClient::FLayer& Layer : Loop.GetGameViewport()->GetWidgetLayers())
        {
            if (Layer.Widget == Widget)
            {
                return Layer.ZOrder == ZOrder;
            }
        }
        return false;
    }
};
} // namespace

TEST_F(EndToEnd, StartDrivePauseResumeAndBackToTheMenu)
{
    FString Error;
    ASSERT_TRUE(GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath,
                                                UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    ASSERT_EQ(World()->GetMapName(), "MainMenu");
    // The keys do not skip the menu: MainMenu is loaded first and this tick carries out the
    // travel, so the map name is checked on both sides of it.
    Tick();
    ASSERT_NE(World(), nullptr);
    ASSERT_EQ(World()->GetMapName(), "CrashTest");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Singleplayer);

    auto* Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    AVQVehicle* Car = Controller->GetVehicle();
    ASSERT_NE(Car, nullptr);
    ASSERT_NE(Car->SoftBody, nullptr) << "the car's definition builds";
    EXPECT_EQ(Car->VehicleName, "Vortice");
    EXPECT_EQ(Controller->GetViewTarget(), Car);
    // PlayerStart_A (the first "Startbahn" start by name), dropped to 3 cm above the ground.
    const FVector Spawned = Car->SpawnTransform.GetLocation();
    EXPECT_NEAR(Spawned.X, -15000.0, 1e-3);
    EXPECT_NEAR(Spawned.Y, 0.0, 1e-3);
    EXPECT_NEAR(Spawned.Z, 3.0, 1e-3);
    auto* Hud = Controller->GetHUD<AVQHUD>();
    ASSERT_NE(Hud, nullptr);
    EXPECT_TRUE(ViewportShows(Hud->DriveHud, AVQHUD::DriveHudZOrder));
    EXPECT_EQ(Loop.GetGameViewport()->GetInputMode(), EInputModeKind::GameOnly);

    // Settle, then full throttle for three seconds.
    Tick(25);
    // The key stays down until it is released further below, so the throttle is still held during
    // the pause.
    FInputState::Get().SetKeyDown(EKeys::W, true);
    Tick(150);
    // The body's centre, m.
    auto BodyCentre = [Car] { return Car->SoftBody->Origin + FVector(Car->SoftBody->GetCenterOfMass()); };
    // The start at X = -15000 cm is -150 m, so adding 150 gives the metres driven.
    EXPECT_GT(BodyCentre().X + 150.0, 10.0) << "forward along +X";
    EXPECT_NEAR(BodyCentre().Y, 0.0, 0.5);
    EXPECT_GT(Car->GetSpeedKmh(), 20.f);

    UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(World());
    ASSERT_NE(Physics, nullptr);
    Press(EKeys::Escape);
    ASSERT_NE(Controller->PauseMenu, nullptr);
    EXPECT_TRUE(Physics->bPaused);
    EXPECT_TRUE(ViewportShows(Controller->PauseMenu, AVQPlayerController::PauseMenuZOrder));
    EXPECT_EQ(Loop.GetGameViewport()->GetInputMode(), EInputModeKind::UIOnly);
    EXPECT_EQ(Loop.GetGameViewport()->GetFocusWidget(), Controller->PauseMenu);
    EXPECT_TRUE(Loop.GetGameViewport()->ShouldShowMouseCursor());
    const FVector PausedAt = BodyCentre();
    Tick(20);
    const FVector StillAt = BodyCentre();
    // With W still down, only the pause can hold the car still; 1e-6 m leaves room for rounding
    // but not for a physics step.
    EXPECT_LT((StillAt - PausedAt).Size(), 1e-6);

    Press(EKeys::Escape);
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    EXPECT_FALSE(Physics->bPaused);
    EXPECT_FALSE(Loop.GetGameViewport()->ShouldShowMouseCursor());
    Tick(10);
    const FVector MovedOn = BodyCentre();
    // 150 ticks make three seconds, so ten ticks are 0.2 s; at 20 km/h (5.6 m/s) that is about 1.1
    // m, far above the limit.
    EXPECT_GT((MovedOn - StillAt).Size(), 0.05) << "metres, the car rolls on";
    FInputState::Get().SetKeyDown(EKeys::W, false);

    GameInstance->ReturnToMainMenu(FText());
    Tick();
    ASSERT_EQ(World()->GetMapName(), "MainMenu");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
    auto* Menu = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Menu, nullptr);
    ASSERT_NE(Menu->GetShowCar(), nullptr);
    EXPECT_EQ(Menu->GetViewTarget(), static_cast<AActor*>(Menu->GetCamera()));
    // Only the main menu is left on the screen.
    ASSERT_EQ(Loop.GetGameViewport()->GetWidgetLayers().size(), 1u);
    EXPECT_TRUE(ViewportShows(Menu->MainMenu, AVQMenuPlayerController::MainMenuZOrder));
}
