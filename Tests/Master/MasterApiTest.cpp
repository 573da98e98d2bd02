// The master server's three exchanges and its server registration, through real HTTP on a loopback
// port, once with the state in memory and once in a real redis-server: both stores pass the same
// table.

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "MasterTestUtil.h"

namespace
{
// This is the value each MasterApiTest runs with. Start reads it through GetParam to decide
// whether the master gets a Redis URL.
enum class EStore
{
    Memory,
    Redis,
};

// Only the code and the secret have no default, so a test spells out just the fields it cares
// about. A plain PresenceBody(code, secret) describes Ann on the server Kiesgrube, and later tests
// look for that name and state.
FString PresenceBody(FStringView Code, FStringView Secret, FStringView Name = "Ann",
                     FStringView State = "server", FStringView Server = "10.0.0.5:47010",
                     FStringView ServerName = "Kiesgrube", FStringView Map = "Crash Test")
{
    auto Object = std::make_shared<FJsonObject>();
    Object->SetStringField("code", FString(Code));
    Object->SetStringField("secret", FString(Secret));
    Object->SetStringField("name", FString(Name));
    Object->SetStringField("state", FString(State));
    Object->SetStringField("server", FString(Server));
    Object->SetStringField("serverName", FString(ServerName));
    Object->SetStringField("map", FString(Map));
    FString Text;
    FJsonSerializer::Serialize(Object, Text, false);
    return Text;
}

// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. Wrong
// JSON is therefore recorded as a failure and the caller goes on.
FJsonValueArray ParseArray(const FRawResponse& Response)
{
    std::shared_ptr<FJsonValue> Value;
    EXPECT_TRUE(FJsonSerializer::Deserialize(Response.Body, Value) && Value && Value->Type == EJson::Array)
        << Response.Body;
    // A null Value gives an empty array, so the callers' loops simply do nothing.
    return Value ? Value->AsArray() : FJsonValueArray();
}

class MasterApiTest : public testing::TestWithParam<EStore>
{
protected:
    // Every test begins with a master on default options. A test that needs other limits calls
    // Start again, which replaces this one.
    void SetUp() override { Start(FVQMasterOptions()); }

    // The skip and the ASSERT below return from this function only. During SetUp gtest then leaves
    // out the test body, but a test that calls Start itself must check Master before using it.
    void Start(FVQMasterOptions Options)
    {
        // The old master goes first, so a Start that returns early leaves Master null instead of a
        // running master with the former options.
        Master.reset();
        if (GetParam() == EStore::Redis)
        {
            if (!FRedisRun::IsInstalled())
            {
                GTEST_SKIP() << "redis-server is not installed: the Redis store is not tested";
            }
            // The redis-server is started on first need and kept for a second Start within the
            // same test.
            if (!Redis)
            {
                Redis = std::make_unique<FRedisRun>();
            }
            ASSERT_TRUE(Redis->bReady) << "redis-server did not start";
            // Each Start takes the next number: 1 from SetUp, 2 for the restart in
            // ListsAndCodesAreCapped. Options was passed by value, so the caller's copy keeps its
            // own URL.
            Options.RedisUrl = Redis->Url(++Database);
        }
        Master = std::make_unique<FMasterRun>(Options);
    }

    FRawResponse Post(FStringView Path, FStringView Body)
    {
        return Exchange(Master->Port(), "POST", Path, Body);
    }
    FRawResponse Get(FStringView Target) { return Exchange(Master->Port(), "GET", Target); }
    // The presence objects the poll returns for the codes, as "code:name:state" texts.
    std::vector<FString> Poll(FStringView Codes)
    {
        // The codes go into the query exactly as given, so a test can pass its own percent
        // escapes, as in VQ%2DAAAAAA.
        const FRawResponse Response = Get("/api/presence?codes=" + FString(Codes));
        EXPECT_EQ(Response.Status, 200);
        std::vector<FString> Found;
        for (const auto& Element : ParseArray(Response))
        {
            const auto Object = Element->AsObject();
            // The texts keep the order of the response, so comparing whole vectors also checks the
            // order of the answer.
            Found.push_back(Object->GetStringField("code") + ":" + Object->GetStringField("name") + ":" +
                            Object->GetStringField("state"));
        }
        return Found;
    }
    // Returns the addresses in the order the master lists them, which the tests compare as well.
    std::vector<FString> ListedServers()
    {
        const FRawResponse Response = Get("/api/servers");
        EXPECT_EQ(Response.Status, 200);
        std::vector<FString> Found;
        for (const auto& Element : ParseArray(Response))
        {
            Found.push_back(Element->AsObject()->GetStringField("address"));
        }
        return Found;
    }

    // Declared before Master because members are destroyed in reverse order: the master goes first
    // and its Redis is still running until then.
    std::unique_ptr<FRedisRun> Redis;
    int32 Database = 0;
    std::unique_ptr<FMasterRun> Master;
};
} // namespace

TEST_P(MasterApiTest, PresencePostedIsPolledWithEveryFieldTheGameReads)
{
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "s3cret-one")).Status, 204);
    // VQ-NOBODY was never posted. It must add nothing to the answer, not an empty object, hence
    // the single element expected below.
    const FRawResponse Response = Get("/api/presence?codes=VQ-ABC234,VQ-NOBODY");
    ASSERT_EQ(Response.Status, 200);
    EXPECT_NE(Response.Head.find("Content-Type: application/json"), FString::npos);
    const FJsonValueArray List = ParseArray(Response);
    // This must be an ASSERT, since List[0] on an empty array would be undefined behaviour.
    ASSERT_EQ(List.size(), 1u);
    const auto Object = List[0]->AsObject();
    EXPECT_EQ(Object->GetStringField("code"), "VQ-ABC234");
    EXPECT_EQ(Object->GetStringField("name"), "Ann");
    EXPECT_EQ(Object->GetStringField("state"), "server");
    EXPECT_EQ(Object->GetStringField("server"), "10.0.0.5:47010");
    EXPECT_EQ(Object->GetStringField("serverName"), "Kiesgrube");
    EXPECT_EQ(Object->GetStringField("map"), "Crash Test");
    EXPECT_FALSE(Object->TryGetField("secret")) << "the secret is never handed out";
}

TEST_P(MasterApiTest, PollFollowsTheAskedOrderMatchesCodesWithoutCaseAndAnswersEachOnce)
{
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-AAAAAA", "secret-a", "Ann", "menu")).Status, 204);
    ASSERT_EQ(Post("/api/presence", PresenceBody("vq-bbbbbb", "secret-b", "Bob", "solo")).Status, 204);
    // Three codes are asked and two objects come back: Bob first as asked, then Ann once although
    // her code appears in two spellings. The code in the answer has the spelling it was posted
    // with, not the one in the query.
    EXPECT_EQ(Poll("VQ-BBBBBB,vq-aaaaaa,VQ-AAAAAA"),
              (std::vector<FString>{"vq-bbbbbb:Bob:solo", "VQ-AAAAAA:Ann:menu"}));
    // Percent-encoded codes, as the game encodes query values.
    EXPECT_EQ(Poll("VQ%2DAAAAAA"), (std::vector<FString>{"VQ-AAAAAA:Ann:menu"}));
    // An empty list of codes is a valid question with an empty answer (Poll expects 200). A
    // cut-off escape or a missing codes parameter is a 400.
    EXPECT_TRUE(Poll("").empty());
    EXPECT_EQ(Get("/api/presence?codes=VQ%2").Status, 400);
    EXPECT_EQ(Get("/api/presence").Status, 400);
}

TEST_P(MasterApiTest, ACodeTakesOnlyTheSecretFirstSeenForIt)
{
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "first-secret", "Ann", "menu")).Status, 204);
    const FRawResponse Stolen =
        Post("/api/presence", PresenceBody("VQ-ABC234", "other-secret", "Mallory", "solo"));
    EXPECT_EQ(Stolen.Status, 403);
    // Nor in another spelling of the code.
    EXPECT_EQ(Post("/api/presence", PresenceBody("vq-abc234", "other-secret", "Mallory", "solo")).Status,
              403);
    // The refused posts carried the state "solo", so "menu" here shows that neither of them was
    // stored.
    EXPECT_EQ(Poll("VQ-ABC234"), (std::vector<FString>{"VQ-ABC234:Ann:menu"}));
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "first-secret", "Ann", "solo")).Status, 204);
    EXPECT_EQ(Poll("VQ-ABC234"), (std::vector<FString>{"VQ-ABC234:Ann:solo"}));
}

TEST_P(MasterApiTest, PresenceLapsesButTheCodeStaysBoundToItsSecret)
{
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "first-secret")).Status, 204);
    // The edge is taken from both sides: 89 s after the post the player is still there, and 89 +
    // 1.5 = 90.5 s is past the 90 s.
    Master->Advance(89.0);
    EXPECT_EQ(Poll("VQ-ABC234").size(), 1u);
    Master->Advance(1.5);
    EXPECT_TRUE(Poll("VQ-ABC234").empty()) << "90 s after the last post a player is offline";
    // The presence is gone but the binding is not, so another secret is still refused. The next
    // post shows that this attempt did not rebind the code either.
    EXPECT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "other-secret")).Status, 403);
    EXPECT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "first-secret")).Status, 204);
    EXPECT_EQ(Poll("VQ-ABC234").size(), 1u);
}

TEST_P(MasterApiTest, MalformedPostsGet400AndChangeNothing)
{
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-ABC234", "first-secret", "Ann", "menu")).Status, 204);
    const FString LongName(300, 'x');
    // Several bodies name the bound code VQ-ABC234 with another name or state, so one accepted by
    // mistake would show in the poll after the loop. Those with the right secret must fail for
    // their shape alone.
    const std::pair<const char*, FString> Cases[] = {
        {"not JSON", R"({"code":"VQ-NEW111","secret":"x",)"},
        {"an array", R"([{"code":"VQ-NEW111","secret":"x"}])"},
        {"no code", R"({"secret":"x","name":"Eve"})"},
        {"no secret", R"({"code":"VQ-ABC234","name":"Eve","state":"solo"})"},
        {"empty secret", R"({"code":"VQ-ABC234","secret":"","state":"solo"})"},
        {"a code that is a number", R"({"code":123456,"secret":"x"})"},
        {"a code with a comma", R"({"code":"VQ-A,B","secret":"x"})"},
        {"a name that is a number", R"({"code":"VQ-ABC234","secret":"first-secret","name":5})"},
        {"an over-long field", PresenceBody("VQ-ABC234", "first-secret", LongName)},
        {"the right secret with a state that is an object",
         R"({"code":"VQ-ABC234","secret":"first-secret","state":{}})"},
    };
    // The checks inside are EXPECTs with the case's name, so one failing body does not hide the
    // others.
    for (const auto& [What, Body] : Cases)
    {
        const FRawResponse Response = Post("/api/presence", Body);
        EXPECT_EQ(Response.Status, 400) << What;
        EXPECT_NE(Response.Body.find("\"error\""), FString::npos) << What;
    }
    // Ann is still in "menu" and VQ-NEW111 has no presence, so no case was stored even in part.
    EXPECT_EQ(Poll("VQ-ABC234,VQ-NEW111"), (std::vector<FString>{"VQ-ABC234:Ann:menu"}));
    // No failed post bound its code.
    EXPECT_EQ(Post("/api/presence", PresenceBody("VQ-NEW111", "y")).Status, 204);
}

TEST_P(MasterApiTest, ServersAreListedUnderTheirSenderAndLapseWithoutHeartbeats)
{
    EXPECT_TRUE(ListedServers().empty());
    const FRawResponse Registered = Post("/api/servers", R"({"port":47010,"address":"203.0.113.9"})");
    ASSERT_EQ(Registered.Status, 200);
    EXPECT_NE(Registered.Body.find("\"heartbeatSeconds\":30"), FString::npos) << Registered.Body;
    EXPECT_EQ(ListedServers(), (std::vector<FString>{"127.0.0.1:47010"})) << "never the address a body names";

    // The first server's heartbeat is at 0 s and the second's at 60 s. At 89 s both are listed; at
    // 90.5 s the first has lapsed while the second is only 30.5 s old.
    Master->Advance(60.0);
    ASSERT_EQ(Post("/api/servers", R"({"port":47011})").Status, 200);
    Master->Advance(29.0);
    // The freshest heartbeat first.
    EXPECT_EQ(ListedServers(), (std::vector<FString>{"127.0.0.1:47011", "127.0.0.1:47010"}));
    Master->Advance(1.5);
    EXPECT_EQ(ListedServers(), (std::vector<FString>{"127.0.0.1:47011"}));
    ASSERT_EQ(Post("/api/servers", R"({"port":47010})").Status, 200);
    EXPECT_EQ(ListedServers(), (std::vector<FString>{"127.0.0.1:47010", "127.0.0.1:47011"}));

    // Both neighbours of the valid range 1 to 65535, a fraction, a number in a string, a missing
    // port and a body that is not JSON.
    for (const char* Body : {R"({"port":0})", R"({"port":65536})", R"({"port":4701.5})",
                             R"({"port":"47012"})", R"({})", R"(port=47012)"})
    {
        EXPECT_EQ(Post("/api/servers", Body).Status, 400) << Body;
    }
    EXPECT_EQ(ListedServers().size(), 2u);
}

TEST_P(MasterApiTest, ListsAndCodesAreCapped)
{
    FVQMasterOptions Options;
    Options.Store.MaxServers = 3;
    Options.Store.MaxListedServers = 2;
    Options.Store.MaxCodes = 2;
    Options.Limits.MaxCodesPerPoll = 2;
    // Replaces the master from SetUp, because the limits are handed over when a master is created.
    Start(Options);
    ASSERT_TRUE(Master);
    // One second between the posts gives each server its own heartbeat time (0, 1 and 2 s), which
    // the order of the list below depends on.
    for (int32 Port : {47010, 47011, 47012})
    {
        ASSERT_EQ(Post("/api/servers", "{\"port\":" + std::to_string(Port) + "}").Status, 200);
        Master->Advance(1.0);
    }
    EXPECT_EQ(Post("/api/servers", R"({"port":47013})").Status, 503);
    EXPECT_EQ(Post("/api/servers", R"({"port":47010})").Status, 200) << "a listed server keeps its heartbeat";
    // Three servers are known but only two are listed. 47010 has just renewed its heartbeat at 3 s
    // and leads, 47012 follows from 2 s, and 47011 from 1 s drops out.
    EXPECT_EQ(ListedServers(), (std::vector<FString>{"127.0.0.1:47010", "127.0.0.1:47012"}));
    Master->Advance(100.0);
    EXPECT_EQ(Post("/api/servers", R"({"port":47013})").Status, 200) << "lapsed servers make room";

    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-AAAAAA", "a", "Ann")).Status, 204);
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-BBBBBB", "b", "Bob")).Status, 204);
    EXPECT_EQ(Post("/api/presence", PresenceBody("VQ-CCCCCC", "c", "Cid")).Status, 503);
    // The cap of two codes refuses new codes only; one already bound can still post.
    ASSERT_EQ(Post("/api/presence", PresenceBody("VQ-AAAAAA", "a", "Ann")).Status, 204);
    EXPECT_EQ(Poll("VQ-BBBBBB,VQ-AAAAAA,VQ-CCCCCC"),
              (std::vector<FString>{"VQ-BBBBBB:Bob:server", "VQ-AAAAAA:Ann:server"}));
    // The two unknown codes use up the two lookups allowed per poll, so VQ-AAAAAA is not reached
    // although its presence is stored.
    EXPECT_EQ(Poll("VQ-XXXXXX,VQ-YYYYYY,VQ-AAAAAA").size(), 0u) << "codes past the cap are not looked up";
}

// The last argument names the runs Memory and Redis instead of 0 and 1. Test names must be unique,
// so another store would need its own name here.
INSTANTIATE_TEST_SUITE_P(Stores, MasterApiTest, testing::Values(EStore::Memory, EStore::Redis),
                         [](const auto& Info) { return Info.param == EStore::Memory ? "Memory" : "Redis"; });

TEST(MasterRedisTest, TwoMastersOnOneRedisShareServersPresenceAndSecrets)
{
    if (!FRedisRun::IsInstalled())
    {
        GTEST_SKIP() << "redis-server is not installed: the Redis store is not tested";
    }
    // Declared before both masters so that it outlives them.
    FRedisRun Redis;
    ASSERT_TRUE(Redis.bReady) << "redis-server did not start";
    FVQMasterOptions Options;
    Options.RedisUrl = Redis.Url();
    FMasterRun First(Options);
    FMasterRun Second(Options);
    ASSERT_EQ(Exchange(First.Port(), "POST", "/api/presence", PresenceBody("VQ-ABC234", "first")).Status,
              204);
    // The secret was bound through the first master, so this 403 can only come from what the two
    // share. The server registration below is checked in the other direction.
    EXPECT_EQ(Exchange(Second.Port(), "POST", "/api/presence", PresenceBody("VQ-ABC234", "second")).Status,
              403);
    EXPECT_NE(Exchange(Second.Port(), "GET", "/api/presence?codes=VQ-ABC234").Body.find("\"Ann\""),
              FString::npos);
    ASSERT_EQ(Exchange(Second.Port(), "POST", "/api/servers", R"({"port":47010})").Status, 200);
    // The whole body is compared, so a listed server must have the address field and no other.
    EXPECT_EQ(Exchange(First.Port(), "GET", "/api/servers").Body, R"([{"address":"127.0.0.1:47010"}])");
}

TEST(MasterRedisTest, ALostRedisAnswers503AndIsFoundAgain)
{
    if (!FRedisRun::IsInstalled())
    {
        GTEST_SKIP() << "redis-server is not installed: the Redis store is not tested";
    }
    // Held by pointer so that the test can end this redis-server while the master keeps running.
    auto Redis = std::make_unique<FRedisRun>();
    ASSERT_TRUE(Redis->bReady) << "redis-server did not start";
    // Kept now because the object is gone by the time the new server needs the same port.
    const int32 Port = Redis->Port;
    FVQMasterOptions Options;
    Options.RedisUrl = Redis->Url();
    Options.RedisTimeoutMs = 300;
    FMasterRun Master(Options);
    ASSERT_EQ(Exchange(Master.Port(), "POST", "/api/presence", PresenceBody("VQ-ABC234", "first")).Status,
              204);
    Redis.reset();
    // A lost store must give an error, not an empty list that would look like nobody being online.
    EXPECT_EQ(Exchange(Master.Port(), "GET", "/api/presence?codes=VQ-ABC234").Status, 503);
    EXPECT_EQ(Exchange(Master.Port(), "GET", "/api/servers").Status, 503);

    // A new redis-server on the same port (empty: nothing was saved).
    FProcHandle Again = FPlatformProcess::CreateProc(
        VQ_REDIS_SERVER_EXE,
        {"--bind", "127.0.0.1", "--port", std::to_string(Port), "--save", "", "--appendonly", "no"}, {}, "");
    int32 Status = 0;
    // The new server needs time to start and the master to reconnect. The loop ends at the first
    // 204, or after 50 tries with 5 s of sleep between them.
    for (int32 Attempt = 0; Attempt < 50 && Status != 204; ++Attempt)
    {
        FPlatformProcess::Sleep(0.1f);
        Status = Exchange(Master.Port(), "POST", "/api/presence", PresenceBody("VQ-ABC234", "first")).Status;
    }
    EXPECT_EQ(Status, 204);
    // No object owns this process, so it is ended by hand. The check above is an EXPECT so that
    // this line is reached even when it fails.
    FPlatformProcess::TerminateProc(Again);
}
