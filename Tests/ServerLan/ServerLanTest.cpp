// What needs the fixed LAN ports 47010..47013 (ctest holds a lock on them for this program): the
// server's LAN discovery socket answering queries, and the game hosting the real server exactly as
// its host page does (argument vector, password in the environment, working folder) and joining it,
// once through the game instance and once from the host page itself.

#include "Game/GameTestUtil.h"
#include "Game/LocalServerTestUtil.h"
#include "Game/VQLocalServer.h"
#include "Misc/Paths.h"
#include "Server/ServerTestUtil.h"
#include "Support/VQSlateDriver.h"
#include "UI/VQOnlinePanel.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "VQNetSubsystem.h"

#include <filesystem>
#include <optional>
#include <unistd.h>

TEST(ServerLan, AnswersQueriesOnALanPortBesideItsOwn)
{
    FVQServerOptions Options;
    Options.Port = 0;
    Options.Name = "LAN";
    FVQGameServer Server(Options);
    FString Error;
    ASSERT_TRUE(Server.Start(Error)) << Error;
    auto Client = FSocket::Create(ESocketType::Datagram, "lan query");
    Client->SetNonBlocking();
    Client->Bind(FInternetAddr(0x7F000001, 0));
    const auto Query = FVQServerQuery::Encode(99);
    std::optional<FVQServerReply> Reply;
    // The first free one of the four ports: whichever answers.
    for (int32 Port = 47010; Port <= 47013 && !Reply; ++Port)
    {
        int32 Sent = 0;
        Client->SendTo(Query.data(), static_cast<int32>(Query.size()), Sent, FInternetAddr(0x7F000001, Port));
        PollUntil([&] { Server.RunOnce(5); },
                  [&]
                  {
                      uint8 Buffer[4096];
                      int32 Read = 0;
                      FInternetAddr Source;
                      if (Client->RecvFrom(Buffer, sizeof(Buffer), Read, Source))
                      {
                          Reply = FVQServerReply::Decode(std::span<const uint8>(Buffer, size_t(Read)));
                      }
                      return Reply.has_value();
                  },
                  0.5);
    }
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->Nonce, 99u);
    EXPECT_EQ(Reply->Server.Port, Server.GetPort()) << "the reply names the game port";
    EXPECT_EQ(Reply->Server.Name, "LAN");
}

namespace
{
class HostRealServer : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        Server.emplace("vq_host");
        Server->Install(VQ_SERVER_EXE);
    }
    void TearDown() override
    {
        GameInstance->StopLocalServer();
        Server.reset();
        FGameTest::TearDown();
    }
    std::optional<FVQScopedServerRoot> Server;
};
} // namespace

TEST_F(HostRealServer, TheHostedServerTakesTheGamesArgumentsAndPasswordAndWelcomesIt)
{
    // A port that was free a moment ago (the game's host page asks for a fixed one).
    int32 Port = 0;
    {
        auto Probe = FSocket::Create(ESocketType::Stream, "probe");
        Probe->Bind(FInternetAddr(0x7F000001, 0));
        Port = Probe->GetPortNo();
    }
    GameInstance->LocalServerStartupSeconds = 0.6f;
    const FVQMapInfo* Map = UVQGameInstance::FindMap("CrashTest");
    ASSERT_NE(Map, nullptr);
    FString Error;
    ASSERT_TRUE(GameInstance->HostLocalServer("Mein \"Server\"", Port, 4, "pa ss", *Map, false, Error))
        << Error;
    // Found and started: the game's own content is back for the level the server names.
    Server->RestoreProjectDir();
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_TRUE(
        PollUntil([&] { Tick(); }, [&] { return Net->ConnectionState == EVQConnectionState::InGame; }, 20.0))
        << Net->StatusText.ToString();
    EXPECT_EQ(Net->ServerName, "Mein 'Server'");
    EXPECT_EQ(Net->ServerMap, "CrashTest");
    ASSERT_EQ(Net->Players.size(), 1u);
    EXPECT_EQ(Net->Players[0].Id, Net->LocalPlayerId);
    EXPECT_TRUE(std::filesystem::is_directory(FVQLocalServer::GetWorkingFolder()));
}

TEST_F(HostRealServer, TheHostPageStartsTheServerAndTheGameJoinsIt)
{
    int32 Port = 0;
    {
        auto Probe = FSocket::Create(ESocketType::Stream, "probe");
        Probe->Bind(FInternetAddr(0x7F000001, 0));
        Port = Probe->GetPortNo();
    }
    ASSERT_GE(Port, 1024) << "an ephemeral port passes the host page's range unchanged";
    GameInstance->LocalServerStartupSeconds = 0.6f;
    FVQSlateDriver Driver;
    TSharedPtr<SVQOnlinePanel> Panel = SNew(SVQOnlinePanel).GameInstance(GameInstance);
    Driver.Add(Panel);
    Panel->SetPage(1);
    Driver.Tick();
    Driver.FindAs<SEditableTextBox>("HostName")->SetText(FText::FromString("Panel-Server"));
    Driver.FindAs<SEditableTextBox>("HostPort")->SetText(FText::FromString(std::to_string(Port)));
    Driver.FindAs<SEditableTextBox>("HostPassword")->SetText(FText::FromString("geheim"));
    ASSERT_TRUE(Driver.Click("HostMap_Harbor"));
    Panel->TriggerStartHost();
    Driver.Tick(2);
    ASSERT_FALSE(Panel->IsHostStartPending());
    ASSERT_TRUE(Panel->GetHostError().IsEmpty()) << Panel->GetHostError().ToString();
    Server->RestoreProjectDir();
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_TRUE(
        PollUntil([&] { Tick(); }, [&] { return Net->ConnectionState == EVQConnectionState::InGame; }, 20.0))
        << Net->StatusText.ToString();
    EXPECT_EQ(Net->Address, "127.0.0.1:" + std::to_string(Port));
    EXPECT_EQ(Net->ServerName, "Panel-Server");
    EXPECT_EQ(Net->ServerMap, "Harbor");
    EXPECT_EQ(Settings->HostPort, Port);
    Driver.Viewport->RemoveAllViewportWidgets();
}
