// Once running, a frame of the main menu on its play page or on a settings page, and a frame of the
// loading screen allocate nothing: texts, fonts, brushes, arrangements and element storage are all made
// before.

#include "Framework/Application/SlateApplication.h"
#include "Game/GameTestUtil.h"
#include "Support/VQAllocationCounter.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQMainMenu.h"
#include "VQLoadingScreen.h"
#include "VQMenuPlayerController.h"

using namespace VQTestAllocations;

namespace
{
// Warms a screen up, then counts the allocations of 30 further frames and expects none. For the
// menu, ExpectSteadyFrames opens the level, picks the page and tab and rests the pointer at each
// place before counting; the loading screen is ticked and painted directly into one reused list.
// Only the Slate frame is driven while counting, so allocations of the game world's own tick play
// no part.
class MenuSteadyState : public FGameTest
{
};

// Frames of the menu on one page, after a second with the pointer at each place, allocate nothing.
void ExpectSteadyFrames(FEngineLoop& Loop, int32 Page, std::initializer_list<FVector2f> Hovers,
                        size_t MinShownWidgets, int32 SettingsPage = 0)
{
    FString Error;
    ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    auto* Controller = Cast<AVQMenuPlayerController>(Loop.GetGameWorld()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    UGameViewportClient* Viewport = Loop.GetGameViewport();
    FSlateApplication& App = FSlateApplication::Get();
    Controller->MainMenu->GoToPage(Page);
    Controller->MainMenu->GetSettingsPanel()->SetActiveTab(SettingsPage);
    // Visiting every place first means that hover changes, both entering and leaving, have run
    // before the count; two places make 120 frames.
    for (const FVector2f Hover : Hovers)
    {
        App.ProcessMouseMove(Hover);
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            App.TickAndPaintViewport(Viewport, 1.f / 60.f);
        }
    }
    StartCountingAllocations();
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        App.TickAndPaintViewport(Viewport, 1.f / 60.f);
    }
    // The count is stopped before it is compared, so the test framework's own allocations stay out
    // of it.
    EXPECT_EQ(StopCountingAllocations(), 0);
    // An empty or hidden page would allocate nothing too, so enough widgets must really have been
    // shown.
    EXPECT_GT(App.GetHitTestGrid().GetEntries().size(), MinShownWidgets)
        << "a few hundred widgets, most shown";
}

TEST_F(MenuSteadyState, MenuFramesAllocateNothing)
{
    ExpectSteadyFrames(Loop, SVQMainMenu::Play, {FVector2f(700.f, 400.f), FVector2f(1200.f, 900.f)}, 150u);
}

TEST_F(MenuSteadyState, SettingsPagesFramesAllocateNothing)
{
    for (int32 Page = 0; Page < SVQSettingsPanel::NumPages; ++Page)
    {
        // Adds the page number to a failure, which would otherwise not tell which tab allocated.
        SCOPED_TRACE(Page);
        // Each pass loads the menu level again, so no page profits from the warm-up of the one
        // before.
        ExpectSteadyFrames(Loop, SVQMainMenu::Settings, {FVector2f(900.f, 500.f), FVector2f(1300.f, 700.f)},
                           40u, Page);
    }
}

TEST(LoadingSteadyState, LoadingScreenFramesAllocateNothing)
{
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    FSlateWindowElementList List;
    const FGeometry Root({1920.f, 1080.f}, {0.f, 0.f});
    // Three frames let the list and the screen build the storage that the counted frames reuse.
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        List.Reset();
        Screen->Tick(Root, 0.0, 1.f / 60.f);
        Screen->Paint(FPaintArgs(), Root, FSlateRect(0.f, 0.f, 1920.f, 1080.f), List, 0, FWidgetStyle(),
                      true);
    }
    StartCountingAllocations();
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        // The same list is emptied and refilled each frame; a new one would have to allocate its
        // elements again.
        List.Reset();
        Screen->Tick(Root, 0.0, 1.f / 60.f);
        Screen->Paint(FPaintArgs(), Root, FSlateRect(0.f, 0.f, 1920.f, 1080.f), List, 0, FWidgetStyle(),
                      true);
    }
    EXPECT_EQ(StopCountingAllocations(), 0);
}
} // namespace
