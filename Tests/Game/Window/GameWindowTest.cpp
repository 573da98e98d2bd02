// The game as make run starts it, in a real window: the single-player keys bring the Vortice onto
// CrashTest, and the frame read back shows a drawn scene with the drive HUD over it.

#include "Game/GameTestUtil.h"
#include "Game/VQViewportSync.h"
#include "Engine/GameViewportClient.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"
#include "Tests/VQTestMode.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{
class GameWindow : public FGameTest
{
protected:
    void SetUp() override
    {
        FRenderModule::Startup();
        FVQViewportSync::Startup();
        FGameTest::SetUp();
    }
    FString InitialCommandLine() const override { return "VQMap=CrashTest VQCar=Vortice"; }
    FString EngineSwitches() const override { return "-fixedframetime=0.02"; }
};
} // namespace

TEST_F(GameWindow, TheSessionIsDrawnWithItsHud)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    FString Error;
    ASSERT_TRUE(GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath,
                                                UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    Tick(40);
    ASSERT_EQ(World()->GetMapName(), "CrashTest");
    auto* Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    ASSERT_NE(Controller->GetVehicle(), nullptr);

    const FString Shot =
        (std::filesystem::temp_directory_path() / ("vq_game_" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(RequestScreenshot(GameInstance, Shot, true));
    Tick();
    int32 Width = 0;
    int32 Height = 0;
    std::vector<FColor> Pixels;
    ASSERT_TRUE(FImageWriter::ReadPng(Shot, Width, Height, Pixels, Error)) << Error;
    std::filesystem::remove(Shot);
    int32 WindowWidth = 0;
    int32 WindowHeight = 0;
    FRenderModule::GetViewportSize(WindowWidth, WindowHeight);
    EXPECT_EQ(Width, WindowWidth);
    EXPECT_EQ(Height, WindowHeight);
    EXPECT_EQ(Loop.GetGameViewport()->GetViewportSizeX(), WindowWidth)
        << "the widgets are laid out for the window";
    EXPECT_EQ(Loop.GetGameViewport()->GetViewportSizeY(), WindowHeight);

    // A drawn frame: the ground, the sky, the car and the HUD make many colours, a blank or
    // cleared frame a handful.
    std::set<uint32> Colours;
    for (const FColor& Pixel : Pixels)
    {
        Colours.insert(uint32(Pixel.R) << 16 | uint32(Pixel.G) << 8 | Pixel.B);
    }
    EXPECT_GT(Colours.size(), 200u);
}
