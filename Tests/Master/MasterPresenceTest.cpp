// Presence end to end: the game's own presence client against the BlechballettMaster program on a
// loopback port, once with the state in memory and once in a real redis-server. Anna and Ben have
// each other as friends; Anna posts from the menu and then from a solo drive, Ben's friends poll
// shows her as she is, and a third player who copied Anna's code (but not her secret) cannot
// overwrite her.
//
// The three players share this test process, whose profile ("VQProfile=") and player name are one
// each: a player's turn sets them before its presence ticks. Only Anna's game runs an engine loop
// (she drives); Ben and the third sit in the menu, ticked by hand.

#include "Game/GameTestUtil.h"
#include "MasterTestUtil.h"
#include "Misc/Paths.h"
#include "Online/Http.h"
#include "Support/VQTestHttpServer.h"
#include "VQNetSubsystem.h"
#include "VQProfile.h"

#include <csignal>

namespace
{
constexpr FStringView AnnaCode = "VQ-ANNA22";
constexpr FStringView BenCode = "VQ-BEN333";
const FString AnnaSecret(64, 'a');
const FString CopierSecret(64, 'c');

struct FPlayer
{
    FString Name;
    FString ProfilePath;
    UGameInstance* Game = nullptr;
    UVQNetSubsystem* Net = nullptr;
};

class MasterPresence : public FGameTest, public testing::WithParamInterface<EStore>
{
protected:
    void SetUp() override
    {
        if (GetParam() == EStore::Redis)
        {
            if (!FRedisRun::IsInstalled())
            {
                GTEST_SKIP() << "redis-server is not installed: presence through Redis is not tested";
            }
            Redis = std::make_unique<FRedisRun>();
            ASSERT_TRUE(Redis->bReady) << "redis-server did not start";
        }
        const FString Folder = ScratchFolder("master-presence");
        std::remove((Folder + "master.port").c_str());
        Master = StartMaster(Folder,
                             Redis ? std::vector<FString>{"--redis", Redis->Url()} : std::vector<FString>{});
        Port = WaitForPort(Folder + "master.port");
        ASSERT_GT(Port, 0) << "the master server did not come up";

        Anna = MakeProfile("Anna", AnnaCode, AnnaSecret, BenCode);
        Ben = MakeProfile("Ben", BenCode, "", AnnaCode);
        Copier = MakeProfile("Mallory", AnnaCode, CopierSecret, "");
        ResetProfileCaches();
        FGameTest::SetUp();
        Anna.Game = GameInstance;
        Anna.Net = GetNetSubsystem(GameInstance);
        ASSERT_NE(Anna.Net, nullptr);
        StartMenuGame(Ben);
    }
    // A game of the player's own that stays in the menu (no engine loop, no world).
    void StartMenuGame(FPlayer& Player)
    {
        Player.Game = NewObject<UGameInstance>();
        Player.Game->Init();
        Player.Net = Player.Game->GetSubsystem<UVQNetSubsystem>();
        ASSERT_NE(Player.Net, nullptr);
    }
    void TearDown() override
    {
        for (FPlayer* Player : {&Ben, &Copier})
        {
            if (Player->Game)
            {
                Player->Game->Shutdown();
                Player->Game->MarkAsGarbage();
            }
        }
        if (GameInstance)
        {
            FGameTest::TearDown();
        }
        ResetProfileCaches();
        if (Master.IsValid())
        {
            ::kill(Master.Pid, SIGTERM);
            EXPECT_TRUE(FPlatformProcess::WaitForProc(Master, 5.0));
            FPlatformProcess::TerminateProc(Master);
        }
    }

    // A profile file with the code, the secret (a new one is made when empty) and one friend
    // without a name, so the name shown is the one the master server reports.
    static FPlayer MakeProfile(FStringView Name, FStringView Code, FStringView Secret, FStringView Friend)
    {
        FPlayer Player;
        Player.Name = FString(Name);
        Player.ProfilePath = FPaths::Combine(
            {FPlatformProcess::GetEnvironmentVariable("TMPDIR"), "presence-" + FString(Name) + ".json"});
        FString Text = "{\"code\":\"" + FString(Code) + "\"";
        Text += Secret.empty() ? FString() : ",\"secret\":\"" + FString(Secret) + "\"";
        Text +=
            ",\"friends\":[" + (Friend.empty() ? FString() : "{\"code\":\"" + FString(Friend) + "\"}") + "]}";
        EXPECT_TRUE(FFileHelper::SaveStringToFile(Text, Player.ProfilePath));
        return Player;
    }

    // The player's turn: its profile, name and master server ("VQMaster=" as the game takes it), Ticks
    // presence ticks (a second each), every exchange with the master answered in between. Out of
    // turn a player has no master server, so a frame of Anna's loop never posts for another.
    void Turn(FPlayer& Player, int32 Ticks = 1)
    {
        FCommandLine::Set("VQProfile=" + Player.ProfilePath);
        ResetProfileCaches();
        Settings->PlayerName = Player.Name;
        Player.Net->MasterServerOverride = "http://127.0.0.1:" + std::to_string(Port) + "/";
        for (int32 Tick = 0; Tick < Ticks; ++Tick)
        {
            Player.Net->Tick(1.f);
            Sent += FHttpModule::Get().GetPendingCount();
            ASSERT_TRUE(PumpHttpUntil([] { return FHttpModule::Get().GetPendingCount() == 0; }, 5.0))
                << "the master server answers within 5 s";
        }
        Player.Net->MasterServerOverride.clear();
    }
    // "code name state server map" of the player's first friend, as its last poll left it.
    static FString FirstFriend(const FPlayer& Player)
    {
        if (Player.Net->Friends.empty())
        {
            return "no friends";
        }
        const FVQFriendPresence& Friend = Player.Net->Friends[0];
        return Friend.Code + " " + Friend.Name + " " + Friend.State + " '" + Friend.Server + "' " +
               Friend.Map;
    }

    std::unique_ptr<FRedisRun> Redis;
    FProcHandle Master;
    int32 Port = 0;
    FPlayer Anna;
    FPlayer Ben;
    FPlayer Copier;
    // Requests the players started.
    int32 Sent = 0;
};
} // namespace

TEST_P(MasterPresence, FriendsSeeEachOtherAndACopiedCodeCannotOverwrite)
{
    // Anna's first tick posts "menu"; Ben is not online yet.
    Turn(Anna);
    EXPECT_EQ(Sent, 2) << "a post and a poll";
    EXPECT_EQ(FirstFriend(Anna), "VQ-BEN333   '' ");
    EXPECT_EQ(Anna.Net->Friends[0].GetStatusText().ToString(), "offline");

    // Ben's first tick posts and polls: Anna is in the menu.
    Turn(Ben);
    EXPECT_EQ(FirstFriend(Ben), "VQ-ANNA22 Anna menu '' ");
    EXPECT_EQ(Ben.Net->Friends[0].GetStatusText().ToString(), "im Hauptmenü");

    // Anna drives alone: her next tick posts the change, Ben's next poll (20 ticks later) shows it.
    GameInstance->StartSingleplayer("CrashTest", "");
    Tick();
    ASSERT_NE(World(), nullptr);
    ASSERT_EQ(World()->GetMapName(), "CrashTest");
    Sent = 0;
    Turn(Anna);
    EXPECT_EQ(Sent, 1) << "the changed state is posted at once";
    Turn(Ben, 19);
    EXPECT_EQ(FirstFriend(Ben), "VQ-ANNA22 Anna menu '' ");
    Turn(Ben);
    EXPECT_EQ(FirstFriend(Ben), "VQ-ANNA22 Anna solo '' Testplatz");
    EXPECT_EQ(Ben.Net->Friends[0].GetStatusText().ToString(), "fährt allein (Testplatz)");

    // Anna's poll, 20 ticks after her first, finds Ben in the menu.
    Turn(Anna, 19);
    EXPECT_EQ(FirstFriend(Anna), "VQ-BEN333 Ben menu '' ");

    // Her code with another secret: the post goes out and is refused, Ben still sees Anna. The copier
    // starts only now: a frame of Anna's loop would have ticked it, and a state settled while there
    // is no master server waits for the 30-tick re-post.
    StartMenuGame(Copier);
    Sent = 0;
    Turn(Copier);
    EXPECT_EQ(Sent, 1) << "the copier's post (it has no friends to poll)";
    Turn(Ben, 20);
    EXPECT_EQ(FirstFriend(Ben), "VQ-ANNA22 Anna solo '' Testplatz");
    const FRawResponse Refused =
        Exchange(Port, "POST", "/api/presence",
                 "{\"code\":\"vq-anna22\",\"secret\":\"" + CopierSecret + "\",\"state\":\"menu\"}");
    EXPECT_EQ(Refused.Status, 403) << "the master refuses the copied code in any letter case";
}

INSTANTIATE_TEST_SUITE_P(Stores, MasterPresence, testing::Values(EStore::Memory, EStore::Redis), StoreName);
