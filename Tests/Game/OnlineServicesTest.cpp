// What the game framework relies on of the updater: its first-call rule. (The updater's own work and
// the multiplayer client have their tests in Tests/Online.)

#include "GameTestUtil.h"
#include "Misc/ConfigCacheIni.h"
#include "VQUpdater.h"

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

TEST_F(OnlineServices, TheManifestAddressIsReadFromTheGameConfig)
{
    EXPECT_TRUE(NewObject<UVQUpdater>()->ManifestUrl.empty()) << "the project sets none";
    FConfigCacheIni::Get().SetString("/Script/Blechballett.VQUpdater", "ManifestUrl",
                                     "https://up.example/api/update", "Game");
    EXPECT_EQ(NewObject<UVQUpdater>()->ManifestUrl, "https://up.example/api/update");
    FConfigCacheIni::Get().RemoveKey("/Script/Blechballett.VQUpdater", "ManifestUrl", "Game");
}
