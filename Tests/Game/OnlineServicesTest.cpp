// What the game framework relies on of the multiplayer client and the updater: the chat-line limit,
// address parsing, the welcome and failure hand-overs to the game instance, the session check, and
// the updater's first-call rule.

#include "GameTestUtil.h"
#include "VQNetSubsystem.h"
#include "VQUpdater.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"

#include <filesystem>

class OnlineServices : public FGameTest
{
protected:
    UVQNetSubsystem* Net() const { return GetNetSubsystem(GameInstance); }
};

TEST_F(OnlineServices, ChatKeepsTheLastFiftyLines)
{
    for (int32 Line = 1; Line <= 52; ++Line)
    {
        Net()->AddChatLine("line " + std::to_string(Line));
    }
    ASSERT_EQ(Net()->ChatLines.size(), 50u);
    EXPECT_EQ(Net()->ChatLines.front(), "line 3");
    EXPECT_EQ(Net()->ChatLines.back(), "line 52");
    EXPECT_EQ(Net()->ChatLinesReceived, 52);
}

TEST_F(OnlineServices, AddressesParse)
{
    struct FCase
    {
        const char* Address;
        bool bValid;
        const char* Host;
        int32 Port;
    };
    const FCase Cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 47010},
        {"localhost:47012", true, "localhost", 47012},
        {" host:1 ", true, "host", 1},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12ab", false, "", 0},
        {":47010", false, "", 0},
        {"", false, "", 0},
        {"two words:5", false, "", 0},
    };
    for (const FCase& Case : Cases)
    {
        FString Host;
        int32 Port = 0;
        ASSERT_EQ(UVQNetSubsystem::ParseAddress(Case.Address, Host, Port), Case.bValid) << Case.Address;
        if (Case.bValid)
        {
            EXPECT_EQ(Host, Case.Host);
            EXPECT_EQ(Port, Case.Port);
        }
    }
}

TEST_F(OnlineServices, WelcomeOpensTheServersMapAndFailuresReachTheMenu)
{
    GameInstance->JoinServer("127.0.0.1", "");
    Net()->HandleWelcome(3, "Server", "islands");
    EXPECT_TRUE(Net()->IsInSession());
    EXPECT_EQ(Net()->LocalPlayerId, 3);
    EXPECT_EQ(GameInstance->CurrentMapId, "Islands");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Client);
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/Islands");
    EXPECT_EQ(Loop.GetPendingTravelOptions(), "game=/Script/Blechballett.VQGameMode");

    // Failing in an established session: back to the menu with the text.
    Net()->HandleConnectionFailure(FText::FromString("weg"));
    EXPECT_EQ(Net()->ConnectionState, EVQConnectionState::None);
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/MainMenu");
    EXPECT_EQ(GameInstance->PendingMenuMessage.ToString(), "weg");

    // Failing before: the text waits for the menu, nothing is opened.
    GameInstance->PendingMenuMessage = FText();
    Loop.RequestTravel("unchanged", "");
    GameInstance->JoinServer("bad address:x", "");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "unchanged");
    EXPECT_NE(GameInstance->PendingMenuMessage.ToString().find("bad address:x"), FString::npos);

    // A welcome for a map the table lacks opens the first map; resets go out only in a session.
    GameInstance->JoinServer("127.0.0.1", "");
    Net()->SendReset(1);
    EXPECT_TRUE(Net()->SentResets.empty());
    Net()->HandleWelcome(0, "Server", "Unknown");
    EXPECT_EQ(GameInstance->CurrentMapId, "Harbor");
    Net()->SendReset(1);
    EXPECT_EQ(Net()->SentResets, std::vector<uint8>{1});
}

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
