// The server browser against scripted query peers and a master server list on 127.0.0.1: the local
// network query (aimed at the loopback address and the peers' ports, never broadcast in tests),
// favourites, the master list, merging by id, the ping of two replies, and the replies it refuses.

#include "Game/GameTestUtil.h"
#include "Online/Http.h"
#include "Online/Sockets.h"
#include "Protocol/VQDatagrams.h"
#include "Support/VQTestHttpServer.h"
#include "VQNetSubsystem.h"

#include <chrono>
#include <thread>

namespace
{
// Answers every query on its UDP port with a description of itself.
class FQueryPeer
{
public:
    // Port 0 makes the system pick a free port, so several peers can run side by side. The number
    // is known after Bind and is therefore read back from the socket. The description announces
    // the same port until a test changes it to name another.
    FQueryPeer()
    {
        Socket = FSocket::Create(ESocketType::Datagram, "test peer");
        // Poll reads until nothing is left and must then return. Peers and browser share one
        // thread, so a blocking read would hang the test.
        Socket->SetNonBlocking();
        Socket->Bind(FInternetAddr(0x7F000001u, 0));
        Port = Socket->GetPortNo();
        Description.Port = Port;
        Description.Name = "Peer " + std::to_string(Port);
    }
    FString Address() const { return "127.0.0.1:" + std::to_string(Port); }
    // Answers what arrived; returns how many queries that was.
    int32 Poll()
    {
        int32 Answered = 0;
        uint8 Buffer[256];
        int32 Read = 0;
        FInternetAddr From;
        while (Socket->RecvFrom(Buffer, sizeof(Buffer), Read, From) && Read > 0)
        {
            // A datagram that does not decode as a query is passed over, neither counted nor
            // answered.
            if (const std::optional<uint32> Nonce = FVQServerQuery::Decode(std::span(Buffer, size_t(Read))))
            {
                // Counted even when bAnswer is false, so a silent peer can still show whether it
                // was asked.
                ++Queries;
                ++Answered;
                // Kept so that a test can later send datagrams of its own making to the browser.
                LastClient = From;
                if (bAnswer)
                {
                    // The browser matches a reply to its query by the nonce; an offset other than
                    // 0 turns this into an answer to a question it did not ask.
                    Send(FVQServerReply{*Nonce + NonceOffset, Description}.Encode(), From);
                }
            }
        }
        return Answered;
    }
    void Send(const std::vector<uint8>& Bytes, const FInternetAddr& To)
    {
        int32 Sent = 0;
        Socket->SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, To);
    }

    std::unique_ptr<FSocket> Socket;
    int32 Port = 0;
    FVQServerDescription Description;
    int32 Queries = 0;
    bool bAnswer = true;
    uint32 NonceOffset = 0;
    FInternetAddr LastClient;
};

class ServerBrowser : public FGameTest
{
protected:
    // Long enough for anything more to arrive on the loopback interface.
    static constexpr double QuietSeconds = 0.2;

    void SetUp() override
    {
        FGameTest::SetUp();
        Net = GetNetSubsystem(GameInstance);
        ASSERT_NE(Net, nullptr);
        Net->LanQueryIp = 0x7F000001u;
        // With no ports the local network query has no target until a test enters those of its
        // peers.
        Net->LanQueryPorts.clear();
        Net->OnServerListUpdated.AddLambda([this] { ++Updates; });
    }
    // Lets the peers answer and the browser read, until Done or the time passes.
    bool Settle(std::vector<FQueryPeer*> Peers, const std::function<bool()>& Done, double Seconds = 3.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        // Everything happens on this thread and in this order: the peers answer, HTTP replies are
        // handled, then the browser reads its socket, so an answer can be taken in within the same
        // round. The game itself is not ticked.
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            for (FQueryPeer* Peer : Peers)
            {
                Peer->Poll();
            }
            FHttpModule::Get().Tick();
            Net->PollBrowserSocket();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more, so a condition met in the last round counts although the time is up. A
        // Done that always returns false turns the call into a fixed wait during which the peers
        // keep answering; the tests use that to show that nothing more comes.
        return Done();
    }
    const FVQServerInfo* Find(FStringView Address) { return Net->FindServer(Address); }

    UVQNetSubsystem* Net = nullptr;
    int32 Updates = 0;
};
} // namespace

TEST(ServerBrowserRules, PrivateAndLoopbackAddresses)
{
    struct FCase
    {
        const char* Address;
        bool bPrivate;
        bool bLoopback;
    };
    const FCase Cases[] = {
        {"127.0.0.1", true, true},    {"10.1.2.3", true, false},     {"192.168.0.9", true, false},
        {"172.16.0.1", true, false},  {"172.31.255.1", true, false}, {"172.15.0.1", false, false},
        {"172.32.0.1", false, false}, {"192.169.0.1", false, false}, {"8.8.8.8", false, false},
        {"100.64.0.1", false, false}, {"1.127.0.1", false, false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(UVQNetSubsystem::IsPrivateAddress(Case.Address), Case.bPrivate) << Case.Address;
        EXPECT_EQ(UVQNetSubsystem::IsLoopbackAddress(Case.Address), Case.bLoopback) << Case.Address;
    }
}

TEST(ServerBrowserRules, MasterBaseLosesOneSlashAtEachEnd)
{
    // One slash is taken off the end and the appended path brings its own. Of two slashes one
    // therefore stays, as the next case shows.
    EXPECT_EQ(UVQNetSubsystem::GetMasterBase("http://m.example/", false) + "/api/servers",
              "http://m.example/api/servers");
    EXPECT_EQ(UVQNetSubsystem::GetMasterBase("http://m.example//", false) + "/api/servers",
              "http://m.example//api/servers");
    EXPECT_EQ(UVQNetSubsystem::GetMasterBase("  http://m.example/ ", true), "http://m.example");
    // Spaces are trimmed before the slash is looked for. Without trimming the last character is a
    // space, so the slash before it is not at the end and stays.
    EXPECT_EQ(UVQNetSubsystem::GetMasterBase("  http://m.example/ ", false), "  http://m.example/ ");
}

TEST_F(ServerBrowser, AFavouriteIsListedAtOnceAndFilledByItsReplies)
{
    FQueryPeer Peer;
    Peer.Description.Id = "srv-1";
    Peer.Description.Map = "Hafen";
    Peer.Description.Players = 3;
    Peer.Description.MaxPlayers = 16;
    Peer.Description.bPassword = true;
    // 99999 is above the highest port, 65535, and the text before it is no host name either.
    Settings->FavoriteServers = {Peer.Address(), "not an address:99999"};
    Net->RefreshServers(false, true, false);
    // Checked before any peer has been polled, so this is the entry as RefreshServers made it: the
    // address stands in for the name.
    ASSERT_EQ(Net->Servers.size(), 1u) << "an address that does not parse is not listed";
    EXPECT_EQ(Net->Servers[0].Name, Peer.Address());
    // -1 stands for a ping not measured yet.
    EXPECT_EQ(Net->Servers[0].PingMs, -1);
    EXPECT_TRUE(Net->Servers[0].bFavorite);
    EXPECT_GE(Updates, 1);

    ASSERT_TRUE(Settle({&Peer}, [&] { return Peer.Queries >= 2 && Net->Servers[0].bResponded; }));
    // Waits on after the second query, so that a third one would have time to show up in the
    // count.
    Settle(
        {&Peer}, [] { return false; }, QuietSeconds);
    // The reference is taken after the waiting, because entries added or removed while the browser
    // reads could leave an earlier one dangling.
    const FVQServerInfo& Entry = Net->Servers[0];
    EXPECT_EQ(Peer.Queries, 2) << "a second query for the ping, then no more";
    EXPECT_EQ(Entry.Name, Peer.Description.Name);
    EXPECT_EQ(Entry.Id, "srv-1");
    EXPECT_EQ(Entry.Map, "Hafen");
    EXPECT_EQ(Entry.Players, 3);
    EXPECT_EQ(Entry.MaxPlayers, 16);
    EXPECT_TRUE(Entry.bPassword);
    EXPECT_GE(Entry.PingMs, 0);
    EXPECT_TRUE(Entry.bFavorite);
    EXPECT_FALSE(Entry.bLan) << "a favourite on a private address reached only by its own query";
}

TEST_F(ServerBrowser, LocalServersAreListedUnderTheirPortsAndOneIdIsOneEntry)
{
    FQueryPeer First;
    FQueryPeer Second;
    FQueryPeer NoId;
    First.Description.Id = "first";
    Second.Description.Id = "second";
    // First is reached in two ways, by the local network query and as a favourite, while Second is
    // reached by the local network query alone.
    Net->LanQueryPorts = {First.Port, Second.Port};
    Settings->FavoriteServers = {First.Address()};
    Net->RefreshServers(true, true, false);
    ASSERT_TRUE(Settle(
        {&First, &Second}, [&]
        { return Find(Second.Address()) && Find(First.Address()) && Find(First.Address())->bResponded; }));
    Settle(
        {&First, &Second}, [] { return false; }, QuietSeconds);
    EXPECT_EQ(Net->Servers.size(), 2u) << "the favourite and the local-network answer of one id merged";
    const FVQServerInfo* Merged = Find(First.Address());
    ASSERT_NE(Merged, nullptr);
    EXPECT_TRUE(Merged->bLan);
    EXPECT_TRUE(Merged->bFavorite);
    EXPECT_TRUE(Find(Second.Address())->bLan);

    // Without an id, two addresses of one server stay two entries.
    Settings->FavoriteServers = {NoId.Address(), "localhost:" + std::to_string(NoId.Port)};
    // NoId keeps a description without an id, so its two addresses give the browser nothing to
    // merge them by.
    Net->RefreshServers(false, true, false);
    ASSERT_TRUE(Settle({&NoId},
                       [&]
                       {
                           // The entry stays under the host name as typed, although the query goes
                           // to the address that was looked up. It is searched for anew in each
                           // round and checked for null before use.
                           const FVQServerInfo* ByName = Find("localhost:" + std::to_string(NoId.Port));
                           return Net->Servers.size() == 2 && ByName && ByName->bResponded &&
                                  Net->Servers[0].bResponded;
                       }))
        << "a host name is looked up on a worker and then queried";
}

TEST_F(ServerBrowser, RepliesToNothingAskedOrNamingAnotherHostAreRefused)
{
    FQueryPeer Peer;
    FQueryPeer Bystander;
    Bystander.bAnswer = false;
    Net->LanQueryPorts = {Peer.Port};
    Net->RefreshServers(true, false, false);

    // A reply with a nonce nobody sent.
    Peer.NonceOffset = 1;
    Peer.Poll();
    // No peers are passed, so the single reply sent above by hand is what the browser has to
    // judge.
    Settle(
        {}, [] { return false; }, QuietSeconds);
    EXPECT_TRUE(Net->Servers.empty());

    // A local-network answer that names another host's port: listed, but the second query goes
    // only to the sender, so the bystander hears nothing.
    Peer.NonceOffset = 0;
    Peer.Description.Port = Bystander.Port;
    // A new refresh sends new queries, which the peer now answers with the right nonce but the
    // bystander's port.
    Net->RefreshServers(true, false, false);
    ASSERT_TRUE(Settle({&Peer, &Bystander}, [&] { return !Net->Servers.empty(); }));
    Settle(
        {&Peer, &Bystander}, [] { return false; }, QuietSeconds);
    // The entry is made of the sender's IP and the announced port, which together give the
    // bystander's address.
    EXPECT_EQ(Net->Servers[0].Address, Bystander.Address());
    EXPECT_EQ(Bystander.Queries, 0);

    // Ports outside 1..65535 in a local-network answer.
    for (const int32 Port : {0, -5, 70000})
    {
        Peer.Description.Port = Port;
        Net->RefreshServers(true, false, false);
        Settle(
            {&Peer}, [] { return false; }, QuietSeconds);
        EXPECT_TRUE(Net->Servers.empty()) << Port;
    }
}

TEST_F(ServerBrowser, AShortDatagramEndsTheFramesReading)
{
    FQueryPeer Peer;
    Settings->FavoriteServers = {Peer.Address()};
    // The peer records the query but stays silent, so the test can send the replies itself and
    // choose their order.
    Peer.bAnswer = false;
    Net->RefreshServers(false, true, false);
    ASSERT_TRUE(Settle({&Peer}, [&] { return Peer.Queries == 1; }));
    // A copy, so that it can still be checked after the reply has been handled, whatever becomes
    // of the map's entry.
    const FVQPendingQuery Pending = Net->PendingQueries.begin()->second;
    const uint32 Nonce = Net->PendingQueries.begin()->first;
    // Sent first, so that it lies in front of the valid reply in the browser's socket.
    Peer.Send({0x56, 17, 0, 0, 0}, Peer.LastClient);
    Peer.Send(FVQServerReply{Nonce, Peer.Description}.Encode(), Peer.LastClient);
    // Both datagrams must have arrived before the first read; otherwise a reply that is merely
    // late would look like one held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Called directly and not through Settle, because the number of reads matters: the first stops
    // at the short datagram, the second gets the reply.
    Net->PollBrowserSocket();
    EXPECT_FALSE(Net->Servers[0].bResponded) << "the reply behind the short datagram waits";
    Net->PollBrowserSocket();
    EXPECT_TRUE(Net->Servers[0].bResponded);
    EXPECT_EQ(Pending.Address, Peer.Address());
}

TEST_F(ServerBrowser, TheMasterListIsQueriedAndMergedWithFavourites)
{
    FQueryPeer Peer;
    FVQTestHttpServer Master;
    // The body is used despite the status 500. The number 7 and the object without an address are
    // passed over, which leaves one server.
    Master.SetRoute("/api/servers", {500, "[{\"address\":\"" + Peer.Address() + "\"},7,{\"name\":\"x\"}]"});
    Settings->MasterServerUrl = Master.Url("/");
    Settings->FavoriteServers = {Peer.Address()};
    Net->RefreshServers(false, true, true);
    // Servers[0] can be read from the first round on, since RefreshServers has already listed the
    // favourite. Settle also moves the HTTP request along.
    ASSERT_TRUE(
        Settle({&Peer}, [&] { return Master.GetRequests().size() >= 1 && Net->Servers[0].bFromMaster; }));
    // The master's address equals the favourite's, so one entry carries both flags.
    ASSERT_EQ(Net->Servers.size(), 1u);
    EXPECT_TRUE(Net->Servers[0].bFavorite);
    EXPECT_EQ(Master.GetRequests()[0].Path, "/api/servers");

    // An object body is not a list; a huge list is capped.
    FString Many = "[";
    for (int32 Index = 0; Index < 3000; ++Index)
    {
        // Loopback addresses where nothing listens at the peer's port.
        Many += FString(Index ? "," : "") + "{\"address\":\"127.0." + std::to_string(1 + Index / 250) + "." +
                std::to_string(1 + Index % 250) + ":" + std::to_string(Peer.Port) + "\"}";
    }
    Master.SetRoute("/api/servers", {200, Many + "]"});
    Net->RefreshServers(false, false, true);
    // The count is taken as soon as the list is not empty, which relies on the whole reply being
    // entered in one go.
    ASSERT_TRUE(PumpHttpUntil([&] { return !Net->Servers.empty(); }));
    EXPECT_EQ(static_cast<int32>(Net->Servers.size()), UVQNetSubsystem::MaxMasterAddresses);
    Master.SetRoute("/api/servers", {200, "{\"address\":\"127.0.0.1:5\"}"});
    Net->RefreshServers(false, false, true);
    // No entry is expected, so there is no change in the list to wait for; the wait ends when no
    // request is pending.
    PumpHttpUntil([] { return FHttpModule::Get().GetPendingCount() == 0; });
    EXPECT_TRUE(Net->Servers.empty());
}
