// What the game framework relies on of the updater: its first-call rule. (The updater's own work and
// the multiplayer client have their tests in Tests/Online.)

#include "GameTestUtil.h"
#include "VQUpdater.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"

#include <filesystem>

class OnlineServices : public FGameTest
{
};

TEST_F(OnlineServices, UpdaterChecksOnlyOnItsFirstCallAndOnlyWithAnAddress)
{
    UVQUpdater* Updater = GetUpdater(GameInstance);
    ASSERT_NE(Updater, nullptr);
    Updater->ManifestUrl = "http://127.0.0.1:9/manifest.json";
    Updater->StartCheck();
    EXPECT_EQ(Updater->State, EVQUpdateState::Checking);
    EXPECT_EQ(Updater->StatusText.GetNamespace(), "VQUpdate");
    Updater->State = EVQUpdateState::Idle;
    Updater->StartCheck();
    EXPECT_EQ(Updater->State, EVQUpdateState::Idle) << "later calls return at once";

    UVQUpdater::bCheckStarted = false;
    Updater->ManifestUrl.clear();
    Updater->StartCheck();
    EXPECT_EQ(Updater->State, EVQUpdateState::UpToDate) << "without an address there is nothing to check";
    EXPECT_EQ(GetProjectVersion(), "0.1.0");
}

// The update address is a setting of the game's config file, in the updater's section; without one
// it stays empty and no check is made.
TEST(UpdaterConfig, TheManifestAddressComesFromTheGamesConfig)
{
    const FString Path = FConfigCacheIni::GetUserConfigPath("Game");
    ASSERT_TRUE(FFileHelper::SaveStringToFile(
        "[/Script/Blechballett.VQUpdater]\nManifestUrl=\"http://127.0.0.1:9/update.json\"\n", Path));
    FConfigCacheIni::Get().Reload("Game");
    UVQUpdater* Configured = NewObject<UVQUpdater>();
    EXPECT_EQ(Configured->ManifestUrl, "http://127.0.0.1:9/update.json");
    std::filesystem::remove(Path);
    FConfigCacheIni::Get().Reload("Game");
    UVQUpdater* Plain = NewObject<UVQUpdater>();
    EXPECT_EQ(Plain->ManifestUrl, "");
    Configured->MarkAsGarbage();
    Plain->MarkAsGarbage();
}
