// The main-menu host: the showroom car at the level's "MenuCar" spot, kept in step with the chosen car
// and paint; the orbit camera; the update overlay's life; settings applied once per process.

#include "Camera/CameraActor.h"
#include "Engine/GameViewportClient.h"
#include "GameTestUtil.h"
#include "Misc/ConfigCacheIni.h"
#include "Fonts/FontMeasure.h"
#include "Misc/Paths.h"
#include "Support/VQTestHttpServer.h"
#include "UI/VQStyle.h"
#include "UI/VQMainMenu.h"
#include "UI/VQUpdateOverlay.h"
#include "VQMenuPlayerController.h"
#include "VQUpdater.h"
#include "VQVehicle.h"

#include <cmath>
#include <filesystem>

namespace
{
// Opens the real menu level in the headless engine. Tests prepare the settings, the updater or a
// pending message first, because the menu reads them while it opens.
class MenuHost : public FGameTest
{
protected:
    // Loads the level at once, without waiting for a tick, and can be called again for a second
    // visit; Menu then points to the new controller. A failed ASSERT leaves only this helper, not
    // the calling test.
    void OpenMenu()
    {
        FString Error;
        ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
            << Error;
        Menu = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Menu, nullptr);
    }
    // Checks both sides: the controller still holds the overlay and the viewport really shows it.
    bool OverlayShown() const
    {
        return Menu->UpdateOverlay && Loop.GetGameViewport()->HasWidget(Menu->UpdateOverlay);
    }
    AVQMenuPlayerController* Menu = nullptr;
};
} // namespace

TEST_F(MenuHost, ShowroomCarFollowsTheChosenCarAndPaint)
{
    Settings->Vehicle = "Vortice";
    GameInstance->PendingMenuMessage = FText::FromString("Verbindung verloren");
    OpenMenu();
    AVQVehicle* First = Menu->GetShowCar();
    ASSERT_NE(First, nullptr);
    // Once the car is replaced, First may no longer be dereferenced; the weak pointer can still be
    // asked whether the actor lives.
    const TWeakObjectPtr<AVQVehicle> WeakFirst(First);
    EXPECT_EQ(First->VehicleName, "Vortice");
    EXPECT_TRUE(First->bLightsOn);
    // The level's marker: on the plinth, turned by -30 degrees.
    EXPECT_NEAR(Menu->ShowCarTransform.GetLocation().Z, 10.0, 1e-6);
    EXPECT_NEAR(Menu->ShowCarTransform.Rotator().Yaw, -30.0, 1e-6);
    EXPECT_EQ(Menu->MainMenu->GetMessage().ToString(), "Verbindung verloren");
    EXPECT_TRUE(GameInstance->PendingMenuMessage.IsEmpty()) << "the menu takes the message once";

    // Vehicle ids are compared without regard to case, so this change must not respawn the car.
    Settings->Vehicle = "VORTICE";
    Tick();
    EXPECT_EQ(Menu->GetShowCar(), First) << "the same id in other letters keeps the car";

    Settings->PaintColor = FLinearColor(0.1f, 0.2f, 0.3f, 1.f);
    Tick();
    // A new paint is applied to the standing car; only a new vehicle id replaces the actor.
    EXPECT_EQ(Menu->GetShowCar(), First);
    EXPECT_EQ(First->PaintColor, Settings->PaintColor);

    Settings->Vehicle = "Falco";
    Tick();
    AVQVehicle* Second = Menu->GetShowCar();
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->VehicleName, "Falco");
    EXPECT_FALSE(WeakFirst.IsValid()) << "the old car is gone";
    // The replacement takes the saved transform of the marker, so it stands where the first car
    // stood.
    EXPECT_TRUE(Second->SpawnTransform.GetLocation().Equals(Menu->ShowCarTransform.GetLocation(), 1e-3));
}

TEST_F(MenuHost, OrbitCameraComesBackToItsBearingAfterEightySeconds)
{
    OpenMenu();
    ACameraActor* Camera = Menu->GetCamera();
    ASSERT_NE(Camera, nullptr);
    EXPECT_EQ(Menu->GetViewTarget(), static_cast<AActor*>(Camera));
    // One frame first, so that the start position is one the orbit itself has set.
    Tick();
    const FVector Start = Camera->GetActorLocation() - Menu->CamTarget;
    // At 4.5 degrees a second, 80 s make one full turn of 360 degrees. With the frame before, the
    // orbit has run 80.02 s, or 360.09 degrees, from 200 to 560.09: the angle keeps growing and is
    // not wrapped.
    Tick(4000); // 80 s
    // Frames of 0.02 s in single precision add up to a little less than 80 s.
    EXPECT_NEAR(Menu->OrbitAngle, 560.0 + 4.5 * 0.02, 1e-3);
    const FVector Later = Camera->GetActorLocation() - Menu->CamTarget;
    // Compares bearings, in which the full turn drops out: 560.09 and 200.09 degrees are the same
    // direction.
    EXPECT_NEAR(std::atan2(Later.Y, Later.X), std::atan2(Start.Y, Start.X), 1e-4);
    EXPECT_NEAR(std::hypot(Later.X, Later.Y), 1000.0, 1e-6);
    // Looking at the target, less 6 degrees of yaw.
    const FVector ToTarget = -Later;
    EXPECT_NEAR(Camera->GetActorRotation().Yaw, ToTarget.Rotation().Yaw - 6.0, 1e-3);
}

TEST_F(MenuHost, UpdateOverlayWhileTheUpdaterIsBusy)
{
    // An update service that takes the connection and never answers keeps the check running.
    const FSilentListener Service;
    UVQUpdater* Updater = GetUpdater(GameInstance);
    // Has to be set before the menu opens, because the first visit starts the check right away.
    Updater->ManifestUrl = Service.Url();
    OpenMenu();
    ASSERT_TRUE(OverlayShown()) << "the check is under way";
    const auto Overlay = std::static_pointer_cast<SVQUpdateOverlay>(Menu->UpdateOverlay);
    EXPECT_EQ(SVQUpdateOverlay::GetVersionText().ToString(), "Installiert: Version 0.1.0");
    EXPECT_EQ(Overlay->GetStatusText().ToString(), Updater->StatusText.ToString());
    // No value, rather than zero, is what tells the bar that the progress is unknown.
    EXPECT_FALSE(Overlay->GetPercent().has_value()) << "a busy bar while checking";

    // A second visit starts no check (first call of the process only): no overlay.
    Updater->State = EVQUpdateState::Idle;
    OpenMenu();
    EXPECT_FALSE(OverlayShown());
}

TEST_F(MenuHost, UpdateOverlayStaysWhileBusyAndLeavesFourSecondsAfterAFailure)
{
    // The states are set by hand: a real check ends at its wall-clock time-out, which a slow build
    // (a sanitizer's) can pass within these frames.
    UVQUpdater::bCheckStarted = true;
    UVQUpdater* Updater = GetUpdater(GameInstance);
    Updater->State = EVQUpdateState::Checking;
    // The visit starts no check, since the flag says one has been started; the overlay appears
    // because of the updater's state alone.
    OpenMenu();
    ASSERT_TRUE(OverlayShown());
    const auto Overlay = std::static_pointer_cast<SVQUpdateOverlay>(Menu->UpdateOverlay);
    Tick(100);
    EXPECT_TRUE(OverlayShown()) << "it stays while checking";
    Updater->State = EVQUpdateState::Downloading;
    Updater->Progress = 0.4f;
    Tick();
    EXPECT_TRUE(OverlayShown());
    // The -1 makes a missing value fail the comparison instead of throwing.
    EXPECT_FLOAT_EQ(Overlay->GetPercent().value_or(-1.f), 0.4f);

    Updater->State = EVQUpdateState::Failed;
    // 200 frames of 0.02 s are 4 s, at which the overlay must still be there. Two more frames take
    // it past the limit, with room for the rounding of the summed frame times.
    Tick(200); // 4 s
    EXPECT_TRUE(OverlayShown());
    Tick(2);
    EXPECT_FALSE(OverlayShown());
}

TEST_F(MenuHost, UpToDateRemovesTheOverlayAtOnce)
{
    const FSilentListener Service;
    GetUpdater(GameInstance)->ManifestUrl = Service.Url();
    OpenMenu();
    ASSERT_TRUE(OverlayShown());
    // The real check is still hanging on the silent service, so the result is set by hand. One
    // frame is enough: the four seconds of a failure do not apply.
    GetUpdater(GameInstance)->State = EVQUpdateState::UpToDate;
    Tick();
    EXPECT_FALSE(OverlayShown());
}

TEST_F(MenuHost, SettingsAreAppliedOnTheFirstVisitOnly)
{
    const FString File = FConfigCacheIni::GetUserConfigPath("GameUserSettings");
    // With the file gone, its existence after the visit proves a save. The same is done before the
    // second visit to prove that none took place.
    std::filesystem::remove(File);
    OpenMenu();
    EXPECT_TRUE(AVQMenuPlayerController::ApplyOnceDone);
    EXPECT_TRUE(FPaths::FileExists(File)) << "applying saves";
    std::filesystem::remove(File);
    OpenMenu();
    EXPECT_FALSE(FPaths::FileExists(File)) << "not applied (nor saved) again";
}

TEST(UpdateOverlay, LongStatusTextsWrapBetweenWords)
{
    const FSlateFontInfo Font = FVQStyle::FontScaled(16, true);
    const FString Text = "Das Update wird heruntergeladen und danach geprüft, bevor es installiert wird; "
                         "das Spiel startet anschließend von selbst neu.";
    const std::vector<FString> Lines = SVQUpdateOverlay::WrapText(Text, Font, SVQUpdateOverlay::BoxWidth);
    // With a single line the wrapping would not have been tested at all.
    ASSERT_GE(Lines.size(), 2u);
    FString Joined;
    for (const FString& Line : Lines)
    {
        EXPECT_LE(FSlateFontMeasure::Measure(Line, Font).X, SVQUpdateOverlay::BoxWidth) << Line;
        Joined += (Joined.empty() ? "" : " ") + Line;
    }
    // Joining with single spaces gives back the exact text, so no word is lost or cut, and the
    // letters of more than one byte survive.
    EXPECT_EQ(Joined, Text);
    // An empty text gives no line at all, not one empty line.
    EXPECT_TRUE(SVQUpdateOverlay::WrapText("", Font, 100.f).empty());
}
