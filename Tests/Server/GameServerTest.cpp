// The dedicated server against scripted clients on 127.0.0.1: its options, the handshake with the
// password proof and the version check, the relays (players, chat, damage, reset, ping, car states),
// the server query, the limits a hostile client meets, and the clean stop.

#include "Server/ServerTestUtil.h"
#include "Protocol/VQNetText.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// Defaults give an open server with eight places. Later tests compare the welcome and the query
// reply with this name and map, so changing either string means changing those expectations too.
// The umlaut also checks that non-ASCII text survives the wire.
FVQServerOptions Options(FStringView Password = "", int32 MaxPlayers = 8)
{
    FVQServerOptions Result;
    Result.Name = "Prüfstand";
    Result.Map = "CrashTest";
    Result.MaxPlayers = MaxPlayers;
    Result.Password = FString(Password);
    return Result;
}
} // namespace

// Each case checks the verdict and the error text together: Error must be empty exactly when Parse
// succeeds. The second half parses one valid list again to check the values it stores.
TEST(GameServer, OptionsParse)
{
    struct FCase
    {
        std::vector<FString> Arguments;
        bool bValid;
    };
    // The refused values sit just past an edge or are malformed: 65536 is one above the largest
    // port, 0 and 65 players are both refused, and "47010abc" starts with a valid number, so
    // reading just the leading digits is not enough. A missing value, a value given to the plain
    // switch --local, and --password fail as well.
    const FCase Cases[] = {
        {{"--name", "A \"b\"", "--port", "47011", "--max-players", "6", "--map", "Harbor", "--local"}, true},
        {{"--port=0", "--public", "--master", "http://127.0.0.1:1"}, true},
        {{"--port", "47010abc"}, false},
        {{"--port", "65536"}, false},
        {{"--max-players", "0"}, false},
        {{"--max-players", "65"}, false},
        {{"--name"}, false},
        {{"--local=1"}, false},
        {{"--password", "x"}, false},
    };
    for (const FCase& Case : Cases)
    {
        // A fresh object for each case, so values from an earlier list cannot influence the next
        // one.
        FVQServerOptions Parsed;
        FString Error;
        EXPECT_EQ(Parsed.Parse(Case.Arguments, Error), Case.bValid) << Case.Arguments[0] << " " << Error;
        EXPECT_EQ(Error.empty(), Case.bValid);
    }
    FVQServerOptions Parsed;
    FString Error;
    ASSERT_TRUE(Parsed.Parse(
        {"--name", "A", "--port", "47011", "--max-players", "6", "--map", "Harbor", "--local"}, Error));
    EXPECT_EQ(Parsed.Port, 47011);
    EXPECT_EQ(Parsed.MaxPlayers, 6);
    EXPECT_EQ(Parsed.Map, "Harbor");
    EXPECT_TRUE(Parsed.bLocal);
}

// The local addresses (hex "IP:PORT" as the kernel lists them) of this process's sockets on the port.
static std::vector<FString> LocalAddressesOnPort(const char* Table, int32 Port)
{
    std::ifstream File(Table);
    std::vector<FString> Result;
    char PortHex[8];
    // The kernel prints the port as four uppercase hex digits, so 47011 becomes ":B7A3". That is
    // five characters and the terminator, which fits the buffer.
    std::snprintf(PortHex, sizeof(PortHex), ":%04X", Port);
    for (FString Line; std::getline(File, Line);)
    {
        std::istringstream Fields(Line);
        FString Slot, Local;
        // The slot comes first, then the local address. The remote address after it is not read,
        // so a socket that is merely connected to this port does not match. The table's heading
        // line drops out too, because its second word does not end in the port.
        Fields >> Slot >> Local;
        if (Local.size() > 5 && Local.ends_with(PortHex))
        {
            Result.push_back(Local);
        }
    }
    return Result;
}

// Uses the server directly instead of FServerRun and never calls Run, since the sockets have to
// exist as soon as Start returns. Port 0 lets the system choose, and GetPort then tells which port
// to look for.
TEST(GameServer, ListensOnTheBindAddressOnly)
{
    FVQServerOptions Options;
    Options.Port = 0;
    Options.bLanDiscovery = false;
    Options.Bind = "127.0.0.1";
    FVQGameServer Server(Options, FVQServerLimits(), FMonotonicClock());
    FString Error;
    ASSERT_TRUE(Server.Start(Error)) << Error;
    for (const char* Table : {"/proc/net/tcp", "/proc/net/udp"})
    {
        const std::vector<FString> Addresses = LocalAddressesOnPort(Table, Server.GetPort());
        // Without this check an empty list would skip the loop below and the test would pass
        // without having looked at a socket.
        ASSERT_FALSE(Addresses.empty()) << Table;
        for (const FString& Address : Addresses)
        {
            // The table shows the address as a 32-bit word in the machine's byte order: the bytes
            // 7F 00 00 01 read as 0100007F on a little-endian machine. A socket bound to all
            // interfaces would show 00000000 here.
            EXPECT_TRUE(Address.starts_with("0100007F:")) << Table << " " << Address;
        }
    }

    // A host name and an octet above 255 are not IPv4 addresses. Start has to refuse them, with an
    // error that names the option so the user knows what to correct.
    for (const char* Bad : {"localhost", "127.0.0.256", ""})
    {
        Options.Bind = Bad;
        FVQGameServer Refused(Options, FVQServerLimits(), FMonotonicClock());
        FString Why;
        EXPECT_FALSE(Refused.Start(Why)) << Bad;
        EXPECT_NE(Why.find("--bind"), FString::npos) << Why;
    }
}

// The server has a single place, which makes the order matter: the two rejected clients come
// first, and Jo can join after them only if neither kept the place.
TEST(GameServer, HandshakeChecksProofVersionAndPlayerLimit)
{
    FServerRun Run(Options("geheim", 1));
    ASSERT_TRUE(Run.bStarted);
    {
        FTestClient Wrong(Run.Address());
        EXPECT_FALSE(Wrong.Join("Mallory", "falsch"));
        // Join returns nothing on a time-out as well as on a rejection, so the recorded frame is
        // what proves that the server answered.
        ASSERT_EQ(Wrong.Count(EVQMessageType::Rejected), 1u);
        EXPECT_EQ(ReadText(*Wrong.WaitFor(EVQMessageType::Rejected)), "Falsches Passwort.");
        EXPECT_TRUE(PollUntil([&] { Wrong.Poll(); }, [&] { return Wrong.bClosed; })) << "and closed";
    }
    {
        FTestClient Old(Run.Address());
        // The password is right and only the version differs from the helper's default of 2, so
        // the version must be the reason for the rejection.
        EXPECT_FALSE(Old.Join("Old", "geheim", 1));
        EXPECT_NE(ReadText(*Old.WaitFor(EVQMessageType::Rejected)).find("Protokollversion"), FString::npos);
    }
    FTestClient Jo(Run.Address());
    const auto Welcome = Jo.Join("Jo\x1b[0m", "geheim");
    ASSERT_TRUE(Welcome);
    EXPECT_EQ(Welcome->ServerName, "Prüfstand");
    EXPECT_EQ(Welcome->MapId, "CrashTest");
    ASSERT_EQ(Welcome->Players.size(), 1u);
    EXPECT_EQ(Welcome->Players[0].Id, Welcome->PlayerId);
    // Just the escape byte is removed; the printable rest of the terminal sequence, "[0m", stays
    // in the name.
    EXPECT_EQ(Welcome->Players[0].Name, "Jo[0m") << "names are cleaned";
    // Name, password and version are acceptable, so the player limit is all that can stop this
    // client. Jo has to stay connected until then.
    FTestClient Full(Run.Address());
    EXPECT_FALSE(Full.Join("Late", "geheim"));
    EXPECT_EQ(ReadText(*Full.WaitFor(EVQMessageType::Rejected)), "Der Server ist voll.");
    // The count as the server itself tells it (its state belongs to its own thread).
    const auto Query = FVQServerQuery::Encode(7);
    int32 Sent = 0;
    Jo.Udp->SendTo(Query.data(), static_cast<int32>(Query.size()), Sent, Run.Address());
    ASSERT_TRUE(PollUntil([&] { Jo.Poll(); }, [&] { return !Jo.Datagrams.empty(); }));
    const auto Reply = FVQServerReply::Decode(Jo.Datagrams.back());
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->Server.Players, 1);
}

// Anna joins first, so she is told of Ben by PlayerJoined, while Ben finds both players in his
// Welcome.
TEST(GameServer, RelaysPlayersChatDamageResetAndPing)
{
    FServerRun Run(Options());
    FTestClient Anna(Run.Address());
    ASSERT_TRUE(Anna.Join("Anna"));
    FTestClient Ben(Run.Address());
    const auto BenWelcome = Ben.Join("Ben");
    ASSERT_TRUE(BenWelcome);
    EXPECT_EQ(BenWelcome->Players.size(), 2u);
    const auto Joined = Anna.WaitFor(EVQMessageType::PlayerJoined);
    ASSERT_TRUE(Joined);
    FVQWireReader JoinedReader(*Joined);
    FVQWirePlayer Player;
    Player.Read(JoinedReader);
    EXPECT_EQ(Player.Id, Ben.Id);
    EXPECT_EQ(Player.Name, "Ben");

    // Chat goes to everyone, the sender too, with the sender's id.
    Ben.Send(EVQMessageType::Chat, EncodeTextPayload("hallo"));
    for (FTestClient* Client : {&Anna, &Ben})
    {
        const auto Chat = Client->WaitFor(EVQMessageType::Chat);
        ASSERT_TRUE(Chat);
        FVQWireReader Reader(*Chat);
        EXPECT_EQ(Reader.ReadUInt16(), Ben.Id);
        EXPECT_EQ(Reader.ReadString(), "hallo");
    }

    FVQDamageLists Damage;
    Damage.RestLengths = {{3, 0.5f}};
    Damage.BrokenBeams = {9};
    FVQWireWriter Writer;
    Damage.Write(Writer);
    Ben.Send(EVQMessageType::Damage, Writer.Bytes);
    // Damage and reset travel on the same TCP stream, so the server receives them in this order.
    Ben.Send(EVQMessageType::Reset, EncodeUInt8Payload(1));
    const auto Relayed = Anna.WaitFor(EVQMessageType::Damage);
    ASSERT_TRUE(Relayed);
    // Ben's message holds no player id; the server puts the sender's id in front, and the relayed
    // bytes must equal that encoding exactly.
    EXPECT_EQ(*Relayed, EncodePlayerDamage(Ben.Id, Damage));
    const auto Reset = Anna.WaitFor(EVQMessageType::Reset);
    ASSERT_TRUE(Reset);
    EXPECT_EQ(*Reset, EncodePlayerReset(Ben.Id, 1));

    Anna.Send(EVQMessageType::Ping, EncodeUInt32Payload(123456));
    const auto Pong = Anna.WaitFor(EVQMessageType::Pong);
    ASSERT_TRUE(Pong);
    EXPECT_EQ(*Pong, EncodeUInt32Payload(123456));
    // Anna already has the relayed messages and a later Pong, so a copy echoed to Ben would have
    // had time to arrive before this poll.
    Ben.Poll();
    EXPECT_EQ(Ben.Count(EVQMessageType::Damage), 0u) << "damage and resets go to the others only";
    EXPECT_EQ(Ben.Count(EVQMessageType::Reset), 0u);

    // Drops the connection without any goodbye message; the server has to notice by itself. Ben
    // must not be polled after this, because Poll dereferences Tcp.
    Ben.Tcp.reset();
    const auto Left = Anna.WaitFor(EVQMessageType::PlayerLeft);
    ASSERT_TRUE(Left);
    EXPECT_EQ(*Left, EncodePlayerLeft(BenWelcome->PlayerId));
}

TEST(GameServer, RelaysCarStatesFromItsOwnPortWithoutTheToken)
{
    FServerRun Run(Options());
    FTestClient Anna(Run.Address());
    ASSERT_TRUE(Anna.Join("Anna"));
    FTestClient Ben(Run.Address());
    ASSERT_TRUE(Ben.Join("Ben"));
    // The server learns Anna's datagram address from her first state.
    Anna.SendCarState(1);
    // Flipping the lowest bit gives a token that surely differs from the right one. The sequence
    // numbers 5 and 6 later tell which of the two states was relayed.
    Ben.SendCarState(5, 0.f, Ben.Token ^ 1);
    Ben.SendCarState(6);
    ASSERT_TRUE(PollUntil([&] { Anna.Poll(); }, [&] { return !Anna.Datagrams.empty(); }));
    // The wait above ends at the first datagram. This pause lets a second one arrive, so that the
    // count of exactly one means something.
    FPlatformProcess::Sleep(0.05f);
    Anna.Poll();
    ASSERT_EQ(Anna.Datagrams.size(), 1u) << "a wrong token is dropped";
    EXPECT_EQ(Anna.DatagramSources[0], Run.Address());
    const auto State = FVQCarStateDatagram::Decode(Anna.Datagrams[0]);
    ASSERT_TRUE(State);
    EXPECT_EQ(State->PlayerId, Ben.Id);
    EXPECT_EQ(State->Sequence, 6u);
    EXPECT_EQ(State->UdpToken, 0u) << "no player learns another's token";
}

TEST(GameServer, AnswersServerQueries)
{
    FServerRun Run(Options("x", 4));
    FTestClient Anna(Run.Address());
    ASSERT_TRUE(Anna.Join("Anna", "x"));
    // The query carries a number chosen by the asker, and the reply must return it, so an answer
    // can be matched to its question.
    const auto Query = FVQServerQuery::Encode(4242);
    int32 Sent = 0;
    Anna.Udp->SendTo(Query.data(), static_cast<int32>(Query.size()), Sent, Run.Address());
    ASSERT_TRUE(PollUntil([&] { Anna.Poll(); }, [&] { return !Anna.Datagrams.empty(); }));
    const auto Reply = FVQServerReply::Decode(Anna.Datagrams[0]);
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->Nonce, 4242u);
    // The server was configured with port 0, so the reply has to report the port it really got.
    EXPECT_EQ(Reply->Server.Port, Run.Server->GetPort());
    EXPECT_EQ(Reply->Server.Name, "Prüfstand");
    EXPECT_EQ(Reply->Server.Players, 1);
    EXPECT_EQ(Reply->Server.MaxPlayers, 4);
    EXPECT_TRUE(Reply->Server.bPassword);
    EXPECT_EQ(Reply->Server.Version, "0.1.0");
    EXPECT_FALSE(Reply->Server.Id.empty());
}

TEST(GameServer, HostileClientsAreKickedWithAReason)
{
    FVQServerLimits Limits;
    Limits.ChatDropsBeforeKick = 3;
    FServerRun Run(Options(), Limits);
    FTestClient Watcher(Run.Address());
    ASSERT_TRUE(Watcher.Join("Watcher"));

    FTestClient Big(Run.Address());
    ASSERT_TRUE(Big.Join("Big"));
    // No payload follows the header, so the server has to refuse on the announced length alone,
    // without waiting for the data.
    const std::vector<uint8> Header = {0x01, 0x00, 0x10, 0x00, 0x06}; // L = 1 MiB + 1
    Big.SendRaw(Header);
    const auto Kicked = Big.WaitFor(EVQMessageType::Kicked);
    ASSERT_TRUE(Kicked);
    EXPECT_EQ(ReadText(*Kicked), "Ungültige oder zu große Nachricht.");
    ASSERT_TRUE(Watcher.WaitFor(EVQMessageType::PlayerLeft));
    const auto Notice = Watcher.WaitFor(EVQMessageType::Notice);
    ASSERT_TRUE(Notice);
    EXPECT_EQ(ReadText(*Notice), "Big wurde entfernt: Ungültige oder zu große Nachricht.");

    // Chat: a burst of five goes through, then notices, then the kick. Lines are cut to 200 units.
    FTestClient Chatty(Run.Address());
    ASSERT_TRUE(Chatty.Join("Chatty"));
    for (int32 Line = 0; Line < 9; ++Line)
    {
        Chatty.Send(EVQMessageType::Chat, EncodeTextPayload(FString(300, 'a' + Line)));
    }
    const auto ChattyKicked = Chatty.WaitFor(EVQMessageType::Kicked);
    ASSERT_TRUE(ChattyKicked);
    EXPECT_EQ(ReadText(*ChattyKicked), "Zu viele Chat-Nachrichten.");
    EXPECT_EQ(Chatty.Count(EVQMessageType::Chat), 5u);
    EXPECT_EQ(Chatty.Count(EVQMessageType::Notice), 2u);
    // Skips the two bytes of the sender's id in front of the text.
    EXPECT_EQ(ReadText(*Chatty.WaitFor(EVQMessageType::Chat), 2), FString(200, 'a'));
}

// Time moves only when the test moves it, so the limits are reached without waiting for them.
TEST(GameServer, SilentClientsTimeOutOnTheServersClock)
{
    FServerRun Run(Options(), FVQServerLimits(), true);
    FTestClient Idle(Run.Address());
    ASSERT_TRUE(Idle.Join("Idle"));
    FTestClient Mute(Run.Address());
    // The challenge proves that the server accepted this connection while the clock still stood at
    // 100, before the jump below.
    ASSERT_TRUE(Mute.WaitFor(EVQMessageType::Challenge));
    // The clock goes to 110.5, past the ten seconds allowed for joining. Only this thread writes
    // FakeNow, so reading and then storing it loses no update.
    Run.FakeNow = Run.FakeNow + 10.5;
    EXPECT_TRUE(PollUntil([&] { Mute.Poll(); }, [&] { return Mute.bClosed; })) << "no join within 10 s";
    EXPECT_FALSE(Idle.bClosed);
    // Now 130.5: Idle has been silent for 30.5 s since joining, which is too long for a joined
    // player too.
    Run.FakeNow = Run.FakeNow + 20.0;
    const auto Kicked = Idle.WaitFor(EVQMessageType::Kicked);
    ASSERT_TRUE(Kicked);
    EXPECT_NE(ReadText(*Kicked).find("Zeitüberschreitung"), FString::npos);
    EXPECT_TRUE(PollUntil([&] { Idle.Poll(); }, [&] { return Idle.bClosed; }));
}

TEST(GameServer, AStopTellsEveryoneAndClosesEverySocket)
{
    FServerRun Run(Options());
    FTestClient Anna(Run.Address());
    ASSERT_TRUE(Anna.Join("Anna"));
    FTestClient Ben(Run.Address());
    ASSERT_TRUE(Ben.Join("Ben"));
    ASSERT_TRUE(Anna.WaitFor(EVQMessageType::PlayerJoined));
    // Returns once the server's loop has ended, so what follows examines the finished shutdown.
    Run.Stop();
    for (FTestClient* Client : {&Anna, &Ben})
    {
        ASSERT_TRUE(PollUntil([&] { Client->Poll(); }, [&] { return Client->bClosed; }));
        EXPECT_EQ(Client->Count(EVQMessageType::PlayerLeft), 1u);
        // The connection is closed and nothing more can arrive, so a wait of zero seconds just
        // searches the recorded frames.
        const auto Kicked = Client->WaitFor(EVQMessageType::Kicked, 0, 0);
        ASSERT_TRUE(Kicked);
        EXPECT_EQ(ReadText(*Kicked), "Server wird beendet.");
    }
    // Run still holds the server object, so the refused connection shows that the stop itself
    // closed the listening socket, not the destructor.
    FTestClient Late(Run.Address());
    EXPECT_TRUE(
        PollUntil([&] { Late.Poll(); },
                  [&] { return Late.Tcp->GetConnectionState() == ESocketConnectionState::ConnectionError; }))
        << "nobody listens any more";
}
