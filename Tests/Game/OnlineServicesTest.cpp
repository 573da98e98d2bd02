// What the game framework relies on of the updater: its first-call rule. (The multiplayer client has
// its own tests in Tests/Online.)

#include "GameTestUtil.h"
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

    UVQUpdater::bCheckStartedThisProcess = false;
    Updater->ManifestUrl.clear();
    Updater->StartCheck();
    EXPECT_EQ(Updater->State, EVQUpdateState::Idle);
    EXPECT_EQ(GetProjectVersion(), "0.1.0");
}
