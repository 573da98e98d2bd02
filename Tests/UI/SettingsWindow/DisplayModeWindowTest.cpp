// The display settings on a real SDL window (under xvfb-run): a new window mode and vertical sync
// reach the window through SDL when applied, are kept, and a later change is reverted; the GPU
// part of the hardware benchmark runs on the window's context. The same through the settings panel's
// rows and dialog.

#include "Rendering/GPUBenchmark.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SDLVideoSettings.h"
#include "Settings/SettingsTestUtil.h"
#include "Support/VQSlateDriver.h"
#include "UI/Settings/VQDisplayConfirmation.h"
#include "UI/Settings/VQSettingsPanel.h"

#include <SDL2/SDL.h>

#include <memory>

namespace
{
// Gives each test its own 640 x 480 window without vertical sync and makes it the target of the
// video settings, so that what SDL reports can be compared with what was set.
class FDisplayModeWindowTest : public FSettingsTest
{
protected:
    void SetUp() override
    {
        FSettingsTest::SetUp();
        FRenderWindowDesc Desc;
        Desc.Width = 640;
        Desc.Height = 480;
        Desc.bVSync = false;
        FString Error;
        Window = FRenderWindow::Open(Desc, Error);
        // Without a display the test is skipped, not failed. The skip leaves SetUp at once, with
        // Video still null; the test body does not run but TearDown does, so it has to cope with
        // both pointers empty.
        if (!Window)
        {
            GTEST_SKIP() << "no display: " << Error;
        }
        Video = std::make_unique<FSDLVideoSettings>(*Window);
        UGameUserSettings::SetVideoSettingsTarget(Video.get());
    }
    void TearDown() override
    {
        // Taken down in reverse: the settings hold a raw pointer to Video and must let go of it
        // first, and Video was built on a reference to the window.
        UGameUserSettings::SetVideoSettingsTarget(nullptr);
        Video.reset();
        Window.reset();
        FSettingsTest::TearDown();
    }

    // Asks SDL and not the settings, so a size that was stored but did not reach the window is
    // noticed.
    FIntPoint WindowSize() const
    {
        int W = 0;
        int H = 0;
        SDL_GetWindowSize(Window->GetSDLWindow(), &W, &H);
        return FIntPoint(W, H);
    }

    std::unique_ptr<FRenderWindow> Window;
    std::unique_ptr<FSDLVideoSettings> Video;
};
} // namespace

TEST_F(FDisplayModeWindowTest, WindowModeAndVSyncAreAppliedKeptAndReverted)
{
    const FIntPoint Desktop = Settings->GetDesktopResolution();
    EXPECT_GT(Desktop.X, 0);
    std::vector<FIntPoint> Modes;
    EXPECT_TRUE(UGameUserSettings::GetSupportedFullscreenResolutions(Modes));
    EXPECT_NE(std::find(Modes.begin(), Modes.end(), Desktop), Modes.end()) << "the desktop is a display mode";

    // The confirmed start: an 800 x 600 window without vertical sync.
    Settings->SetScreenResolution({800, 600});
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->SetVSyncEnabled(false);
    Settings->ApplySettings(false);
    // Makes this state the one to return to. Its size is still the confirmed one at the end of the
    // test, where the revert brings back 800 x 600.
    Settings->ConfirmVideoMode();
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::Windowed);
    EXPECT_EQ(WindowSize(), FIntPoint(800, 600));
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);

    FVQDisplayConfirmation Confirmation;
    Settings->SetFullscreenMode(EWindowMode::WindowedFullscreen);
    Settings->SetVSyncEnabled(true);
    ASSERT_TRUE(Confirmation.ApplyAndSave());
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::WindowedFullscreen);
    // A virtual X display has no swap control; where the driver has one, the interval is 1.
    const bool bSwapControl = Video->WasSwapIntervalSet();
    EXPECT_EQ(SDL_GL_GetSwapInterval(), bSwapControl ? 1 : 0);
    Confirmation.KeepDisplaySettings();
    EXPECT_EQ(Settings->GetLastConfirmedFullscreenMode(), EWindowMode::WindowedFullscreen);
    // Keeping has to reach the disk as well as the settings object, hence the search in the user
    // file.
    EXPECT_NE(ReadUserFile().find("FullscreenMode=1"), FString::npos);

    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->SetScreenResolution({1024, 768});
    ASSERT_TRUE(Confirmation.ApplyAndSave());
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::Windowed);
    EXPECT_EQ(WindowSize(), FIntPoint(1024, 768));
    // Only the second change is undone: the mode goes back to the borderless one kept above, not
    // to the windowed start. The size is compared in the settings, because a borderless window
    // covers the desktop and SDL would not report 800 x 600 for it.
    Confirmation.RevertDisplaySettings();
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::WindowedFullscreen);
    EXPECT_EQ(Settings->GetScreenResolution(), FIntPoint(800, 600));
    EXPECT_EQ(SDL_GL_GetSwapInterval(), bSwapControl ? 1 : 0) << "vertical sync is no display mode: it stays";
}

TEST_F(FDisplayModeWindowTest, ThePanelsRowsReachTheWindowAndItsDialogKeepsOrReverts)
{
    Settings->SetScreenResolution({800, 600});
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->SetVSyncEnabled(false);
    Settings->ApplySettings(false);
    Settings->ConfirmVideoMode();

    FVQSlateDriver Driver;
    TSharedRef<SVQSettingsPanel> Panel = SNew(SVQSettingsPanel);
    Driver.Add(Panel);
    // Clicks are aimed at the centre of a widget, so the panel needs a layout before the first of
    // them.
    Driver.Tick(2);
    // A tag such as Chip1 does not say which row it is in, so the row is found first and the
    // control is searched inside it. The ASSERTs leave only the lambda: a control that is not
    // found fails the test, but the lines after the call still run.
    const auto ClickIn = [&](FStringView Row, FName Control)
    {
        SWidget* RowWidget = Driver.Find(FName("Row." + FString(Row)));
        ASSERT_NE(RowWidget, nullptr);
        SWidget* Widget = Driver.Find(Control, RowWidget);
        ASSERT_NE(Widget, nullptr);
        Driver.ClickAt(FVQSlateDriver::CentreOf(*Widget));
    };

    ClickIn("Win", "Chip1");
    ClickIn("VSync", "Toggle");
    Driver.Click("SettingsApply");
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::WindowedFullscreen);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), Video->WasSwapIntervalSet() ? 1 : 0);
    // Enter answers the dialog with keep. The end of the test relies on it: the revert there
    // returns to the borderless mode, not to the windowed start.
    EXPECT_TRUE(Driver.Key(SlateKeys::Enter)) << "the panel holds the focus for the dialog";
    EXPECT_NE(ReadUserFile().find("FullscreenMode=1"), FString::npos);
    Driver.Tick();

    ClickIn("Win", "Chip2");
    Driver.Click("SettingsApply");
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::Windowed);
    // The dialog needs a frame for its layout before its button has a position to click; the Enter
    // key above needed none.
    Driver.Tick();
    Driver.Click("KeepRevert");
    EXPECT_EQ(Video->GetWindowModeFromFlags(), EWindowMode::WindowedFullscreen);
    // After the revert the file must hold the borderless mode, not the windowed one that was
    // tried.
    EXPECT_NE(ReadUserFile().find("FullscreenMode=1"), FString::npos);
    Driver.Viewport->RemoveAllViewportWidgets();
}

TEST_F(FDisplayModeWindowTest, TheGPUBenchmarkScoresTheWindowsGPU)
{
    // The score depends on the machine, so the test demands no more than a positive one and
    // reports the number.
    const float Score = Video->RunGPUBenchmark(1.f);
    EXPECT_GT(Score, 0.f);
    RecordProperty("GPUScore", std::to_string(Score));
    std::printf("GPU score of this machine: %.2f\n", Score);
    // The settings page's detection: work scale 10, both parts through this window.
    Settings->RunHardwareBenchmark(10.f);
    EXPECT_GT(Settings->GetLastCPUBenchmarkResult(), 0.f);
    EXPECT_GT(Settings->GetLastGPUBenchmarkResult(), 0.f);
    std::printf("Hardware benchmark at work scale 10: CPU %.1f, GPU %.1f\n",
                Settings->GetLastCPUBenchmarkResult(), Settings->GetLastGPUBenchmarkResult());
    // The formula with fixed numbers: no pixels in one second gives -1, which cannot be taken for
    // a slow GPU, and the reference amount in one second gives 100.
    EXPECT_EQ(FGPUBenchmark::Score(0.0, 1.0), -1.f);
    EXPECT_FLOAT_EQ(FGPUBenchmark::Score(FGPUBenchmark::ReferencePixelsPerSecond, 1.0), 100.f);
}
