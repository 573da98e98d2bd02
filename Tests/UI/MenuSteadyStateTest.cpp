// Once running, a frame of the main menu on its play page and a frame of the loading screen allocate
// nothing: texts, fonts, brushes, arrangements and element storage are all made before.

#include "Framework/Application/SlateApplication.h"
#include "Game/GameTestUtil.h"
#include "Support/VQAllocationCounter.h"
#include "UI/VQMainMenu.h"
#include "VQLoadingScreen.h"
#include "VQMenuPlayerController.h"

using namespace VQTestAllocations;

namespace
{
class MenuSteadyState : public FGameTest
{
};

TEST_F(MenuSteadyState, MenuFramesAllocateNothing)
{
    FString Error;
    ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    auto* Controller = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    UGameViewportClient* Viewport = Loop.GetGameViewport();
    FSlateApplication& App = FSlateApplication::Get();
    Controller->MainMenu->GoToPage(SVQMainMenu::Play);
    for (const FVector2f Hover : {FVector2f(700.f, 400.f), FVector2f(1200.f, 900.f)})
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
    EXPECT_EQ(StopCountingAllocations(), 0);
    EXPECT_GT(App.GetHitTestGrid().GetEntries().size(), 150u) << "a few hundred widgets, most of them shown";
}

TEST(LoadingSteadyState, LoadingScreenFramesAllocateNothing)
{
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    FSlateWindowElementList List;
    const FGeometry Root({1920.f, 1080.f}, {0.f, 0.f});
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
        List.Reset();
        Screen->Tick(Root, 0.0, 1.f / 60.f);
        Screen->Paint(FPaintArgs(), Root, FSlateRect(0.f, 0.f, 1920.f, 1080.f), List, 0, FWidgetStyle(),
                      true);
    }
    EXPECT_EQ(StopCountingAllocations(), 0);
}
} // namespace
