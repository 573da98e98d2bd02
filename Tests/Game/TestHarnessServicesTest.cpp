// The test harness's services the game uses: the test-mode switch, the flow log and the screenshot
// guard.

#include "GameTestUtil.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Tests/VQTestMode.h"

#include <filesystem>
#include <unistd.h>

class TestHarnessServices : public FGameTest
{
};

TEST_F(TestHarnessServices, TestModeFlowLogAndScreenshotGuard)
{
    struct FCase
    {
        const char* CommandLine;
        bool bTestMode;
    };
    for (const FCase& Case :
         {FCase{"VQTest=drive,crash", true}, FCase{"-VQTest=", true}, FCase{"VQTestExit", false},
          FCase{"VQTestDebug VQMap=CrashTest", false}, FCase{"", false}})
    {
        FCommandLine::Set(Case.CommandLine);
        EXPECT_EQ(IsTestMode(), Case.bTestMode) << Case.CommandLine;
    }

    const FString SavedDir = FPaths::ProjectSavedDir();
    const FString Dir =
        (std::filesystem::temp_directory_path() / ("vq_saved_" + std::to_string(getpid()))).string();
    FPaths::SetProjectSavedDir(Dir);
    AppendFlowLog("menu: home");
    AppendFlowLog("Straße");
    FString Text;
    EXPECT_TRUE(FFileHelper::LoadFileToString(Text, Dir + "/VQTests/flow.txt"));
    EXPECT_EQ(Text, "menu: home\nStraße\n");

    // Headless there is no window to take a picture of.
    EXPECT_FALSE(TakeMenuShot(GameInstance, "home"));
    EXPECT_FALSE(RequestScreenshot(nullptr, Dir + "/x.png", true));
    FPaths::SetProjectSavedDir(SavedDir);
    std::filesystem::remove_all(Dir);
}
