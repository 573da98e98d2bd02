/*
 * Drives the keep-or-revert question that follows a display mode change, from the settings object
 * through the confirmation to a fake window. Each test edits the shared settings, lets the
 * confirmation apply them, then compares three places: the mode the window shows, the value in
 * memory and the value a fresh load reads from disk. Time comes from a clock the fixture moves by
 * hand, apart from one test on the real clock. The fake window must be registered before the first
 * apply and stay registered until the confirmation is destroyed, because destruction can still
 * revert a mode.
 */
#include "GameFramework/FakeVideoSettingsTarget.h"
#include "Settings/SettingsTestUtil.h"
#include "Settings/VQDirectInputManager.h"
#include "FakeJoystickBackend.h"
#include "Support/VQScopedTestCulture.h"
#include "UI/Settings/VQDisplayConfirmation.h"
#include "UI/Settings/VQRebindCapture.h"

#include <memory>
#include <thread>

namespace
{
// Fixture that stands in for the game around the panel: it owns the window, the clock and the
// counter of completed "back" requests.
class FDisplayConfirmationTest : public FSettingsTest
{
protected:
    void SetUp() override
    {
        FSettingsTest::SetUp();
        UGameUserSettings::SetVideoSettingsTarget(&Window);
        // The game's first apply at the menu: the window shows the saved (confirmed) mode.
        Settings->ApplySettings(false);
        // The injected clock reads the fixture's Clock at each call, so no time passes for the
        // countdown unless a test adds it.
        Confirmation = std::make_unique<FVQDisplayConfirmation>([this] { return Clock; });
        Confirmation->OnBack = [this] { ++BackCount; };
    }
    void TearDown() override
    {
        // Goes first because destroying a confirmation with a pending mode reverts it through the
        // window target, which must still be registered then.
        Confirmation.reset();
        // The target is a static pointer to a member of this fixture and would dangle once the
        // fixture is gone.
        UGameUserSettings::SetVideoSettingsTarget(nullptr);
        FSettingsTest::TearDown();
    }

    // What the next run would start with.
    FIntPoint SavedResolution()
    {
        // A second settings object is loaded, so edits that live only in Settings do not show up
        // in the result.
        UVQUserSettings* Loaded = LoadFresh();
        const FIntPoint Resolution = Loaded->GetScreenResolution();
        Loaded->MarkAsGarbage();
        return Resolution;
    }

    // Advances the clock before the tick, so the tick already sees the new time.
    void Frame(double Seconds)
    {
        Clock += Seconds;
        Confirmation->Tick(float(Seconds));
    }

    // Declared before Original, which is initialised from its Desktop; members are initialised in
    // declaration order.
    FFakeVideoSettingsTarget Window;
    std::unique_ptr<FVQDisplayConfirmation> Confirmation;
    double Clock = 1000.0;
    int32 BackCount = 0;
    // Without a settings file the resolution is the first window's desktop.
    const FIntPoint Original{Window.Desktop};
    const FIntPoint Changed{1280, 720};
};
} // namespace

TEST_F(FDisplayConfirmationTest, AChangeWithoutANewModeIsAppliedAndSavedAtOnce)
{
    // Neither value is part of the display mode (resolution and window mode), so no question opens
    // and ApplyAndSave returns false.
    Settings->RenderScalePercent = 75;
    Settings->SetVSyncEnabled(true);
    EXPECT_FALSE(Confirmation->ApplyAndSave());
    EXPECT_FALSE(Confirmation->IsKeepPending());
    EXPECT_TRUE(Window.Current.bVSync);
    EXPECT_EQ(Confirmation->GetStatusMessage().GetKey(), "Saved");
    EXPECT_EQ(Confirmation->GetStatusAlpha(), 1.f);
    // The message lasts 3 s: after 2.5 s, 0.5 s is left, and within the last second the alpha
    // equals the time left.
    Frame(2.5);
    EXPECT_FLOAT_EQ(Confirmation->GetStatusAlpha(), 0.5f) << "fades during its last second";
    Frame(1.0);
    EXPECT_EQ(Confirmation->GetStatusAlpha(), 0.f);
    EXPECT_NE(ReadUserFile().find("RenderScalePercent=75"), FString::npos);
}

TEST_F(FDisplayConfirmationTest, ANewResolutionIsShownButTheFileKeepsTheConfirmedOneUntilKept)
{
    Settings->SetScreenResolution(Changed);
    // True means that the keep question is now open and the new mode is not yet confirmed.
    ASSERT_TRUE(Confirmation->ApplyAndSave());
    EXPECT_EQ(Window.Current.Resolution, Changed) << "applied at once";
    EXPECT_EQ(SavedResolution(), Original) << "not stored before it is confirmed";
    {
        // The dialog text is localised, so the culture is fixed for this scope. The clock has not
        // moved since the apply, hence the full 15 seconds.
        FScopedTestCulture Culture("de");
        EXPECT_EQ(
            Confirmation->GetKeepDialogText().ToString(),
            "Randloses Fenster · 1280 × 720. Ohne Bestätigung wird die vorherige Einstellung in 15 Sekunden "
            "wiederhergestellt.");
    }
    // Any other save meanwhile (favourites, hosting, the engine at exit) writes the confirmed mode.
    Settings->FavoriteServers.push_back("192.0.2.7:47010");
    Settings->SaveSettings();
    EXPECT_EQ(SavedResolution(), Original);

    // Enter keeps it, even with a key capture running, which goes on.
    FVQDirectInputManager Devices(std::make_unique<FFakeJoystickBackend>());
    FVQRebindCapture Capture(Devices);
    Capture.StartKeyCapture(EVQAction::Horn, false);
    // Handing the confirmation to the capture gives a pending question first claim on the key, so
    // A is not bound to the horn here.
    EXPECT_FALSE(Capture.OnKeyDown(EKeys::A, Confirmation.get())) << "other keys do nothing meanwhile";
    EXPECT_TRUE(Capture.OnKeyDown(EKeys::Enter, Confirmation.get()));
    EXPECT_EQ(Capture.GetState(), EVQCaptureState::KeyPrimary);
    EXPECT_FALSE(Confirmation->IsKeepPending());
    EXPECT_EQ(Confirmation->GetStatusMessage().GetKey(), "Saved");
    EXPECT_EQ(SavedResolution(), Changed);
    EXPECT_EQ(BackCount, 0);
}

TEST_F(FDisplayConfirmationTest, WithoutConfirmationThePreviousModeComesBackOnTheClock)
{
    // The window mode alone is enough to open the question; the resolution stays as it was.
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    ASSERT_TRUE(Confirmation->ApplyAndSave());
    EXPECT_EQ(Window.Current.WindowMode, EWindowMode::Windowed);
    // The countdown follows the clock, not the frames it is ticked in: a panel that was hidden
    // (not ticked) for 14 s is one second from the end at its next frame.
    Clock += 14.0;
    // 15 - 14 - 0.016 leaves the 0.984 s expected below.
    Frame(0.016);
    EXPECT_TRUE(Confirmation->IsKeepPending());
    EXPECT_NEAR(Confirmation->GetKeepSecondsLeft(), 0.984f, 1e-3f);
    // The engine ticks it, also while the game is paused behind the pause menu's settings page.
    Clock += 1.0;
    // The passed step of 0.016 s alone could not end the countdown; the clock now stands 15.016 s
    // after the apply, and that does.
    FTickableGameObject::TickObjects(0.016f, true);
    EXPECT_FALSE(Confirmation->IsKeepPending());
    EXPECT_EQ(Window.Current.WindowMode, EWindowMode::WindowedFullscreen);
    EXPECT_EQ(Settings->GetFullscreenMode(), EWindowMode::WindowedFullscreen);
    EXPECT_EQ(Confirmation->GetStatusMessage().GetKey(), "Reverted");
    EXPECT_EQ(Confirmation->GetStatusSecondsLeft(), 4.f);
}

TEST_F(FDisplayConfirmationTest, TheRealClockRunsTheCountdownWithoutFrames)
{
    // Built without a clock argument, so it uses its own real time source and the fixture's Clock
    // plays no part.
    FVQDisplayConfirmation RealTime;
    Settings->SetScreenResolution(Changed);
    ASSERT_TRUE(RealTime.ApplyAndSave());
    const float Start = RealTime.GetKeepSecondsLeft();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // No tick ran in between, so the time left is computed when it is asked for.
    EXPECT_LT(RealTime.GetKeepSecondsLeft(), Start);
    RealTime.RevertDisplaySettings();
}

TEST_F(FDisplayConfirmationTest, BackWaitsForTheKeepAndRevertingStaysInThePanel)
{
    Settings->SetScreenResolution(Changed);
    // Back applies the edited resolution first. As this opens the question, the request to leave
    // is held until the player answers.
    Confirmation->Back();
    EXPECT_TRUE(Confirmation->IsKeepPending());
    EXPECT_EQ(BackCount, 0);
    // Reverting drops the held request as well, so OnBack is not called.
    Confirmation->RevertDisplaySettings();
    EXPECT_EQ(BackCount, 0) << "after a revert the player stays";
    EXPECT_EQ(Window.Current.Resolution, Original);

    // The same path answered with keep: the held request is now carried out, which takes the count
    // from 0 to 1.
    Settings->SetScreenResolution(Changed);
    Confirmation->Back();
    Confirmation->KeepDisplaySettings();
    EXPECT_EQ(BackCount, 1);

    Confirmation->Back();
    EXPECT_EQ(BackCount, 2) << "nothing to confirm: back at once";
}

TEST_F(FDisplayConfirmationTest, APendingModeRevertsWhenThePanelGoes)
{
    Settings->SetScreenResolution(Changed);
    ASSERT_TRUE(Confirmation->ApplyAndSave());
    // Destroys the confirmation while its question is open, as removing the panel would; memory
    // and window both return to the old mode.
    Confirmation.reset();
    EXPECT_EQ(Window.Current.Resolution, Original);
    EXPECT_EQ(Settings->GetScreenResolution(), Original);
    EXPECT_EQ(SavedResolution(), Original);
}

TEST_F(FDisplayConfirmationTest, DefaultsGoThroughTheConfirmationToo)
{
    Settings->SetScreenResolution(Changed);
    // Makes 1280 x 720 the confirmed and saved mode, so that the default resolution counts as a
    // change further down.
    Confirmation->ApplyAndSave();
    Confirmation->KeepDisplaySettings();
    Settings->MasterVolume = 0.1f;
    Confirmation->RestoreDefaults();
    EXPECT_EQ(Settings->MasterVolume, 0.8f);
    EXPECT_TRUE(Confirmation->IsKeepPending()) << "the default resolution is a new mode again";
    // The defaults are in memory and on the window, but until they are kept the file holds the
    // last confirmed size.
    EXPECT_EQ(SavedResolution(), Changed);
}

TEST_F(FDisplayConfirmationTest, TheSimulatedCountdownChangesNothing)
{
    // SetUp has already applied once, so the count is compared with this value and not with zero.
    const size_t Applies = Window.Applied.size();
    Settings->SetScreenResolution(Changed); // chosen, not applied
    // The dialog names the resolution chosen in the settings, although the window never received
    // it.
    Confirmation->StartSimulatedKeepCountdown();
    EXPECT_TRUE(Confirmation->IsKeepPending());
    EXPECT_NE(Confirmation->GetKeepDialogText().ToString().find("1280 × 720"), FString::npos);
    Confirmation->KeepDisplaySettings();
    // The first simulated countdown ended by a keep, this one runs out (16 s is past 15 s).
    // Neither leaves a status message or touches the confirmed mode.
    Confirmation->StartSimulatedKeepCountdown();
    Frame(16.0);
    EXPECT_FALSE(Confirmation->IsKeepPending());
    EXPECT_TRUE(Confirmation->GetStatusMessage().IsEmpty());
    EXPECT_EQ(Window.Applied.size(), Applies);
    EXPECT_EQ(Settings->GetScreenResolution(), Changed);
    EXPECT_EQ(Settings->GetLastConfirmedScreenResolution(), Original);
}

TEST_F(FDisplayConfirmationTest, QualityDetectionAppliesOnlyScalability)
{
    const size_t Applies = Window.Applied.size();
    Settings->SetScreenResolution(Changed); // chosen on the page, not applied yet
    // This score gives the lowest shadow level and appears rounded in the message: 9.6 becomes
    // "GPU 10".
    Window.GPUScore = 9.6f;
    Confirmation->AutoDetectQuality();
    EXPECT_EQ(Settings->GetQualityLevel(Scalability::EQualityGroup::Shadow), 0);
    const FString Status = Confirmation->GetStatusMessage().ToString();
    // Only the start and the end of the message are compared, which leaves the CPU figure open.
    EXPECT_TRUE(Status.starts_with("Empfohlene Stufen gesetzt (CPU ")) << Status;
    EXPECT_TRUE(Status.ends_with(", GPU 10)")) << Status;
    EXPECT_EQ(Confirmation->GetStatusSecondsLeft(), 5.f);
    EXPECT_EQ(Window.Applied.size(), Applies) << "no mode reached the window";
    EXPECT_EQ(SavedResolution(), Original);
    // The quality levels reach the file in the same save that leaves the unapplied resolution out.
    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_EQ(Loaded->GetQualityLevel(Scalability::EQualityGroup::Shadow), 0) << "the levels are stored";
    Loaded->MarkAsGarbage();
}
