// The server browser against the real dedicated server in-process on 127.0.0.1: one server reached as
// a favourite, through the master list and through the local-network query (aimed at the loopback
// address and the server's port) is one entry, described as the server describes itself.

#include "Game/GameTestUtil.h"
#include "Online/Http.h"
#include "Server/ServerTestUtil.h"
#include "Support/VQTestHttpServer.h"
#include "VQNetSubsystem.h"

#include <chrono>

namespace
{
class BrowserRealServer : public FGameTest
{
};
} // namespace

TEST_F(BrowserRealServer, OneServerFoundThreeWaysIsOneEntry)
{
    FVQServerOptions Options;
    Options.Name = "Am Hafen";
    Options.MaxPlayers = 12;
    Options.Password = "geheim";
    FServerRun Server(Options);
    ASSERT_TRUE(Server.bStarted);
    const FString Address = Server.Address().ToString(true);

    FVQTestHttpServer Master;
    Master.SetRoute("/api/servers", {200, "[{\"address\":\"" + Address + "\"}]"});
    Settings->MasterServerUrl = Master.Url("");
    Settings->FavoriteServers = {Address};
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    Net->LanQueryIp = 0x7F000001u;
    Net->LanQueryPorts = {Server.Address().GetPort()};
    Net->RefreshServers(true, true, true);

    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto Done = [&]
    { return Net->Servers.size() == 1 && Net->Servers[0].bResponded && Net->Servers[0].bFromMaster; };
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        FHttpModule::Get().Tick();
        Net->PollBrowserSocket();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(Done()) << Net->Servers.size() << " entries";
    const FVQServerInfo& Entry = Net->Servers[0];
    EXPECT_EQ(Entry.Address, Address);
    EXPECT_EQ(Entry.Name, "Am Hafen");
    EXPECT_EQ(Entry.Map, "CrashTest");
    EXPECT_EQ(Entry.MaxPlayers, 12);
    EXPECT_EQ(Entry.Players, 0);
    EXPECT_TRUE(Entry.bPassword);
    EXPECT_FALSE(Entry.Id.empty());
    EXPECT_TRUE(Entry.bFavorite);
    EXPECT_TRUE(Entry.bLan) << "it answered the local-network query";
    EXPECT_GE(Entry.PingMs, 0);
}
