// Presence against a scripted master server on 127.0.0.1: the first tick posts and polls, an unchanged
// state is posted again every 30 ticks, friends are polled every 20 ticks outside a session and mapped
// into the friends list and the server list, the own state follows the session, and nothing is sent
// without an address.

#include "Game/GameTestUtil.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Online/Http.h"
#include "Support/VQTestHttpServer.h"
#include "VQNetSubsystem.h"
#include "VQProfile.h"

namespace
{
// Each test runs the net subsystem against an HTTP server in the same process and a profile file
// that the fixture names on the command line. SetUp removes that file before the base set-up and
// writes three friend entries after it, so the friends reach the subsystem through its own reads
// of the file. A test sets MasterServerUrl itself when it wants traffic, then moves time on with
// PresenceTick, which lets the started HTTP exchanges finish before it returns. What went out is
// judged from the request log of Master, by method and by path prefix.
class Presence : public FGameTest
{
protected:
    FString InitialCommandLine() const override { return "VQProfile=" + ProfilePath(); }
    static FString ProfilePath()
    {
        return FPaths::Combine({FPlatformProcess::GetEnvironmentVariable("TMPDIR"), "presence-profile.json"});
    }
    void SetUp() override
    {
        // The tests of this fixture share one path, so a file left by an earlier one would bring
        // its friends and code along. Both the file and the cached values must go before the base
        // set-up starts a game that may read them.
        std::remove(ProfilePath().c_str());
        ResetProfileCaches();
        FGameTest::SetUp();
        Net = GetNetSubsystem(GameInstance);
        ASSERT_NE(Net, nullptr);
        Settings->PlayerName = "Anna";
        // The tests index Friends by these positions: entry 1 has a lower-case code and no name,
        // entry 2 repeats the code of entry 0.
        FFileHelper::SaveStringToFile(
            R"({"friends":[{"code":"VQ-BBBBBB","name":"Ben"},{"code":"vq-cccccc"},{"code":"VQ-BBBBBB","name":"Ben2"}]})",
            ProfilePath());
    }
    void TearDown() override
    {
        FGameTest::TearDown();
        // Dropped after the game is down, so that the ending game cannot fill the caches again for
        // the next test.
        ResetProfileCaches();
    }
    // One presence tick of the client (a second of game time), then the HTTP exchanges it started.
    void PresenceTick()
    {
        Net->Tick(1.f);
        // Without this wait a request of one tick could still be open in the next, and the counts
        // taken between ticks would depend on timing.
        PumpHttpUntil([] { return FHttpModule::Get().GetPendingCount() == 0; });
    }
    std::vector<FVQTestHttpRequest> RequestsTo(FStringView Prefix) const
    {
        std::vector<FVQTestHttpRequest> Found;
        for (const FVQTestHttpRequest& Request : Master.GetRequests())
        {
            // rfind from position 0 can match at the start alone, which makes this a starts-with
            // test. The prefix /api/presence finds posts and polls alike; /api/presence?codes=
            // singles out the polls.
            if (Request.Path.rfind(FString(Prefix), 0) == 0)
            {
                Found.push_back(Request);
            }
        }
        return Found;
    }
    int32 Posts() const
    {
        int32 Count = 0;
        for (const FVQTestHttpRequest& Request : Master.GetRequests())
        {
            Count += Request.Method == "POST" ? 1 : 0;
        }
        return Count;
    }

    FVQTestHttpServer Master;
    UVQNetSubsystem* Net = nullptr;
};
} // namespace

TEST_F(Presence, WithoutAMasterServerNothingIsSentAndFriendsReadOffline)
{
    PresenceTick();
    EXPECT_TRUE(Master.GetRequests().empty());
    ASSERT_EQ(Net->Friends.size(), 3u);
    EXPECT_EQ(Net->Friends[1].Code, "VQ-CCCCCC");
    EXPECT_EQ(Net->Friends[1].GetStatusText().ToString(), "offline");

    // Friends added by the launcher appear with the next poll, 20 ticks later.
    FFileHelper::SaveStringToFile(R"({"friends":[{"code":"VQ-DDDDDD"}]})", ProfilePath());
    // The first PresenceTick above read the old file. These 19 are ticks 2 to 20 and still show
    // three friends; tick 21, the single one after the check, reads the new file.
    for (int32 Tick = 0; Tick < 19; ++Tick)
    {
        PresenceTick();
    }
    EXPECT_EQ(Net->Friends.size(), 3u);
    PresenceTick();
    ASSERT_EQ(Net->Friends.size(), 1u);
    EXPECT_EQ(Net->Friends[0].Code, "VQ-DDDDDD");
}

TEST_F(Presence, PostsAtOnceAndEvery30TicksAndPollsEvery20)
{
    Settings->MasterServerUrl = "  " + Master.Url("/") + " ";
    Master.SetRoute("/api/presence?codes=VQ-BBBBBB,VQ-CCCCCC,VQ-BBBBBB", {200, "[]"});
    PresenceTick();
    ASSERT_EQ(Posts(), 1);
    const std::vector<FVQTestHttpRequest> Sent = RequestsTo("/api/presence");
    // The first tick starts the post and the poll together and they may arrive in either order, so
    // the post is picked by its method.
    const FVQTestHttpRequest Post = Sent[0].Method == "POST" ? Sent[0] : Sent[1];
    EXPECT_EQ(Post.Path, "/api/presence") << "surrounding spaces and the trailing slash are dropped";
    EXPECT_EQ(Post.Headers.at("Content-Type"), "application/json");
    std::shared_ptr<FJsonObject> Body;
    ASSERT_TRUE(FJsonSerializer::Deserialize(Post.Body, Body));
    EXPECT_EQ(Body->GetStringField("code"), GetFriendCode());
    EXPECT_EQ(Body->GetStringField("secret"), GetPresenceSecret());
    EXPECT_EQ(Body->GetStringField("name"), "Anna");
    EXPECT_EQ(Body->GetStringField("state"), "menu");
    // Outside a session these three fields are still sent; their content is left unchecked.
    EXPECT_TRUE(Body->HasField("server") && Body->HasField("serverName") && Body->HasField("map"));
    EXPECT_EQ(RequestsTo("/api/presence?codes=").size(), 1u);

    // Together with the tick above this makes 30. The re-post is due 30 ticks after the first
    // post, so on tick 31, the one after the two checks; the polls fall on ticks 1 and 21.
    for (int32 Tick = 1; Tick < 30; ++Tick)
    {
        PresenceTick();
    }
    EXPECT_EQ(Posts(), 1) << "an unchanged state waits for the re-post";
    EXPECT_EQ(RequestsTo("/api/presence?codes=").size(), 2u) << "polled at the first tick and 20 ticks later";
    PresenceTick();
    EXPECT_EQ(Posts(), 2);
}

TEST_F(Presence, TheStateFollowsTheSession)
{
    // No connection is made: GetPresenceState reads these fields, so the test writes them
    // directly.
    Net->ConnectionState = EVQConnectionState::Joined;
    Net->Address = "Bergrennen.example";
    Net->ServerName = "Bergrennen";
    Net->ServerMap = "CrashTest";
    FString Server, Name, Map;
    EXPECT_EQ(Net->GetPresenceState(Server, Name, Map), "server");
    EXPECT_EQ(Server, "Bergrennen.example") << "the address as typed";
    EXPECT_EQ(Name, "Bergrennen");
    EXPECT_EQ(Map, UVQGameInstance::FindMap("CrashTest")->DisplayName.ToString());
    // An id that belongs to no known map has no display name, so the id itself is reported.
    Net->ServerMap = "NoSuchMap";
    Net->GetPresenceState(Server, Name, Map);
    EXPECT_EQ(Map, "NoSuchMap");
    // The joined state was forced with no connection behind it, so it is put back before TearDown
    // ends the game.
    Net->ConnectionState = EVQConnectionState::None;
}

TEST_F(Presence, FriendsAreMappedAndTheirServersFlagged)
{
    Settings->MasterServerUrl = Master.Url("");
    Master.SetHandler(
        [](const FVQTestHttpRequest& Request) -> FVQTestHttpRoute
        {
            if (Request.Method == "POST")
            {
                return {204, ""};
            }
            // Ben's code comes in lower case and with another name, Cleo's entry lacks the server
            // name, the third code is no friend's, and 5 is not an object. The last two must not
            // disturb the first two.
            return {
                200,
                R"([{"code":"vq-bbbbbb","state":"server","server":"127.0.0.1:9","serverName":"S","map":"M","name":"X"},
                             {"code":"VQ-CCCCCC","state":"server","server":"127.0.0.1:9","name":"Cleo"},
                             {"code":"VQ-ZZZZZZ","state":"solo"}, 5])"};
        });
    // No PresenceTick runs here; the friends poll is started by RefreshServers itself.
    Net->RefreshServers(false, true, false);
    PumpHttpUntil([&] { return !Net->FriendServers.IsEmpty(); });
    ASSERT_EQ(Net->Friends.size(), 3u);
    EXPECT_EQ(Net->Friends[0].Name, "Ben") << "the file's name wins";
    EXPECT_EQ(Net->Friends[0].GetStatusText().ToString(), "spielt auf S (M)");
    EXPECT_EQ(Net->Friends[1].Name, "Cleo") << "the reported name fills an empty one";
    EXPECT_EQ(Net->Friends[2].State, "") << "a code listed twice: only the first gets presence";
    ASSERT_EQ(Net->FriendServers.Num(), 1);
    ASSERT_NE(Net->FindServer("127.0.0.1:9"), nullptr);
    EXPECT_TRUE(Net->FindServer("127.0.0.1:9")->bFriends);
    EXPECT_EQ(Net->FindServer("127.0.0.1:9")->FriendNames, "Ben, Cleo");

    // A failed poll leaves everybody offline.
    Master.SetHandler([](const FVQTestHttpRequest&) -> FVQTestHttpRoute { return {200, "not json"}; });
    // The status is 200 this time; a body that does not parse is enough to clear what the earlier
    // poll had set.
    Net->PollFriendsPresence();
    PumpHttpUntil([] { return FHttpModule::Get().GetPendingCount() == 0; });
    EXPECT_TRUE(Net->FriendServers.IsEmpty());
    EXPECT_EQ(Net->Friends[0].GetStatusText().ToString(), "offline");
}

TEST_F(Presence, FriendsAreNotPolledWhileConnecting)
{
    Settings->MasterServerUrl = Master.Url("");
    Master.SetHandler([](const FVQTestHttpRequest&) -> FVQTestHttpRoute { return {200, "[]"}; });
    // A connect that neither completes nor times out: the clock stands still.
    Net->Clock.Source = [] { return 0.0; };
    Net->ConnectionState = EVQConnectionState::Connecting;
    // Outside a connect, 45 ticks would hold polls on ticks 1, 21 and 41. The posts fall on ticks
    // 1 and 31, and the next would be tick 61.
    for (int32 Tick = 0; Tick < 45; ++Tick)
    {
        PresenceTick();
    }
    EXPECT_TRUE(RequestsTo("/api/presence?codes=").empty());
    EXPECT_EQ(Posts(), 2) << "posts go on: the first tick and the 30-tick re-post";

    Net->ConnectionState = EVQConnectionState::None;
    // The test need not know where the poll counter stands: with a poll every 20 ticks, 20 ticks
    // in a row hold exactly one.
    for (int32 Tick = 0; Tick < 20; ++Tick)
    {
        PresenceTick();
    }
    EXPECT_EQ(RequestsTo("/api/presence?codes=").size(), 1u)
        << "the first poll after leaving comes within 20 s";
}
