// The multiplayer client against scripted servers on 127.0.0.1: address parsing, the connect and
// handshake time-outs on a fake clock, the password proof, welcome and rejection, the server going
// away, framing errors, chat and notices with their limits, ping cadence and the read cap per tick.

#include "Game/GameTestUtil.h"
#include "Online/Sockets.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQPasswordProof.h"
#include "Support/VQScriptedPeer.h"
#include "VQNetSubsystem.h"

namespace
{
// Puts the game's own net subsystem opposite a scripted peer that answers only what a test sends.
// A test usually calls ConnectToPeer, then Welcome when it needs a session, and then alternates
// sending with StepUntil.
class NetClient : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        Net = GetNetSubsystem(GameInstance);
        ASSERT_NE(Net, nullptr);
        // The subsystem exists only after the base SetUp. The lambda reads FakeNow at each call,
        // so a test moves the client's time just by adding to it.
        Net->Clock.Source = [this] { return FakeNow; };
    }
    // One game frame, then whatever the server has received.
    void Step()
    {
        Tick();
        Peer.Poll();
    }
    // Gives false when PollUntil gives up. FakeNow stands still meanwhile, so waiting here cannot
    // by itself set off one of the client's clock-based time-outs.
    bool StepUntil(const std::function<bool()>& Done)
    {
        return PollUntil([this] { Step(); }, Done);
    }
    // Waits for both ends: the client can be in its handshake before the peer has accepted it, and
    // a frame sent then would have no connection to go to.
    void ConnectToPeer(FStringView Password = "")
    {
        GameInstance->JoinServer(Peer.GetAddressText(), Password);
        ASSERT_TRUE(StepUntil(
            [&] { return Net->ConnectionState == EVQConnectionState::Handshake && Peer.HasClient(); }));
    }
    // The length is left to the caller so that a test can send challenges of the wrong size.
    void SendChallenge(const std::vector<uint8>& Challenge) { Peer.SendFrame(13, Challenge); }
    // The local player is number 2, "Jo", and Anna is number 1; the chat test relies on that
    // number to get her name. Most tests call this without a challenge first, which the client
    // accepts.
    void Welcome(FStringView Map = "CrashTest", FStringView Motd = "")
    {
        FVQWelcomeMessage Message;
        Message.PlayerId = 2;
        Message.UdpToken = 77;
        Message.ServerName = "Testserver";
        Message.MapId = FString(Map);
        Message.Motd = FString(Motd);
        Message.Players = {{1, "Anna", "Vortice", FLinearColor::White},
                           {2, "Jo", "Vortice", FLinearColor::Black}};
        Peer.SendFrame(2, Message.Encode());
        ASSERT_TRUE(StepUntil([&] { return Net->IsInSession(); }));
    }
    void SendText(uint8 Type, FStringView Text) { Peer.SendFrame(Type, EncodeTextPayload(Text)); }
    // Sends and ticks until the chat list has grown by one line.
    void ExpectLine(const std::function<void()>& Send, FStringView Line)
    {
        // The counter is compared rather than the list's size, which stops growing once old lines
        // are pushed out.
        const int64 Before = Net->ChatLinesReceived;
        Send();
        ASSERT_TRUE(StepUntil([&] { return Net->ChatLinesReceived > Before; }));
        EXPECT_EQ(Net->ChatLines.back(), Line);
    }

    FVQScriptedPeer Peer;
    UVQNetSubsystem* Net = nullptr;
    double FakeNow = 1000.0;
};
} // namespace

TEST_F(NetClient, AddressesParseStrictly)
{
    struct FCase
    {
        const char* Text;
        bool bValid;
        const char* Host;
        int32 Port;
    };
    // A missing port becomes 47010, spaces around the text are dropped, and the last colon
    // separates the port, so "a:b:5" is host "a:b" with port 5. A port must be plain digits from 1
    // to 65535: a sign, trailing letters or a number too large for 32 bits make the whole address
    // invalid, as does an empty host.
    const FCase Cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 47010},
        {" host:1 ", true, "host", 1},
        {"host:65535", true, "host", 65535},
        {"a:b:5", true, "a:b", 5},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:47010abc", false, "", 0},
        {"host:99999999999", false, "", 0},
        {"host:+5", false, "", 0},
        {":47010", false, "", 0},
        {"", false, "", 0},
    };
    for (const FCase& Case : Cases)
    {
        FString Host;
        int32 Port = 0;
        ASSERT_EQ(UVQNetSubsystem::ParseHostAndPort(Case.Text, Host, Port), Case.bValid) << Case.Text;
        // After a failed parse the two outputs are not looked at, so callers should not count on
        // their contents.
        if (Case.bValid)
        {
            EXPECT_EQ(Host, Case.Host);
            EXPECT_EQ(Port, Case.Port);
        }
    }
    const auto Parsed = UVQNetSubsystem::ParseAddress("127.0.0.1:47012");
    ASSERT_NE(Parsed, nullptr);
    EXPECT_EQ(Parsed->ToString(true), "127.0.0.1:47012");
    EXPECT_EQ(UVQNetSubsystem::ParseAddress("127.0.0.1:0"), nullptr);

    // A bad address is turned down inside JoinServer itself: no tick is needed for the message,
    // and neither the connection state nor the session mode leaves None.
    GameInstance->JoinServer("host:47010abc", "");
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None);
    EXPECT_EQ(Net->StatusText.ToString(), "Adresse \"host:47010abc\" ist ungültig.");
    EXPECT_EQ(GameInstance->PendingMenuMessage.ToString(), Net->StatusText.ToString());
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
}

TEST_F(NetClient, ARefusedPortTimesOutAtOnce)
{
    // Constructed with false, the peer still has an address to give, but a connect to it is
    // refused.
    FVQScriptedPeer Closed(false);
    GameInstance->JoinServer(Closed.GetAddressText(), "");
    EXPECT_EQ(Net->StatusText.ToString(), "Verbinde mit " + Closed.GetAddressText() + " ...");
    // FakeNow is not moved in this test, so the attempt ends through the refusal and not through
    // the clock, though the player reads the same time-out text.
    ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::None; }));
    EXPECT_EQ(Net->StatusText.ToString(), "Server nicht erreichbar (Zeitüberschreitung).");
    // Namespace and key identify the text for translation, so they are pinned along with the
    // German wording.
    EXPECT_EQ(Net->StatusText.GetNamespace(), "VQNet");
    EXPECT_EQ(Net->StatusText.GetKey(), "Timeout");
    EXPECT_EQ(GameInstance->PendingMenuMessage.ToString(), Net->StatusText.ToString());
    EXPECT_FALSE(Loop.HasPendingTravel()) << "a failure before the welcome changes no level";
}

TEST_F(NetClient, ASilentServerEndsTheAttemptJustAfterTenSeconds)
{
    ConnectToPeer();
    EXPECT_EQ(Net->StatusText.ToString(), "Verbunden, melde an ...");
    // 1000 and 10 are exact in a double, so the elapsed time is exactly 10 s and rounding cannot
    // decide the strict check.
    FakeNow += 10.0;
    Step();
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Handshake) << "the check is strict";
    FakeNow += 0.01;
    Step();
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None);
    EXPECT_EQ(Net->StatusText.ToString(), "Der Server antwortet nicht (alte Server-Version?).");

    // Cancelling (Disconnect) leaves the status as it is and no menu message.
    GameInstance->PendingMenuMessage = FText();
    // The same subsystem and peer serve a second attempt, so the time-out before it must leave
    // nothing behind that blocks a new join.
    ConnectToPeer();
    Net->Disconnect();
    EXPECT_EQ(Net->StatusText.ToString(), "Verbunden, melde an ...");
    EXPECT_TRUE(GameInstance->PendingMenuMessage.IsEmpty());
}

TEST_F(NetClient, TheChallengeIsAnsweredWithTheProofAndTheWelcomeOpensTheMap)
{
    Settings->PlayerName = "Jo";
    ConnectToPeer("geheim");
    // One byte short and one byte long, sent ahead of the valid challenge: the client has to
    // ignore both and still be ready to answer the third.
    SendChallenge(std::vector<uint8>(15, 1));
    SendChallenge(std::vector<uint8>(17, 1));
    const std::vector<uint8> Challenge(16, 0x5A);
    SendChallenge(Challenge);
    ASSERT_TRUE(StepUntil([&] { return !Peer.FramesOfType(1).empty(); }));
    ASSERT_EQ(Peer.FramesOfType(1).size(), 1u) << "challenges of 15 and 17 bytes get no answer";
    FVQJoinMessage Join;
    ASSERT_TRUE(Join.Decode(Peer.FramesOfType(1)[0].Payload));
    EXPECT_EQ(Join.ProtocolVersion, 2);
    EXPECT_EQ(Join.PlayerName, "Jo");
    // This also covers a wrongly answered short challenge: the count above could still be 1 at
    // that moment, but the proof would have been made from other bytes.
    EXPECT_EQ(Join.PasswordProof, MakePasswordProof("geheim", Challenge));
    EXPECT_EQ(Join.Vehicle, UVQGameInstance::GetSelectedVehicleId());

    // The lower-case map id must still find the map, and CurrentMapId then holds the game's own
    // spelling. Of the terminal sequence only the escape byte is a control character, so "[2J"
    // remains as visible text.
    Welcome("crashtest", "Willkommen\x1b[2J!");
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Joined);
    EXPECT_EQ(Net->LocalPlayerId, 2);
    EXPECT_EQ(Net->ServerName, "Testserver");
    ASSERT_EQ(Net->Players.size(), 2u);
    EXPECT_EQ(Net->Players[0].Name, "Anna");
    EXPECT_EQ(Net->ChatLines.back(), "[Server] Willkommen[2J!") << "control characters removed";
    EXPECT_EQ(GameInstance->CurrentMapId, "CrashTest");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Client);
}

TEST_F(NetClient, PingsEveryTwoSecondsOnTheClockAndPongsSetThePing)
{
    ConnectToPeer();
    Welcome();
    // The welcome's level opens on that tick; the first ping leaves in the first tick after it.
    ASSERT_TRUE(StepUntil([&] { return Peer.FramesOfType(9).size() == 1; }));
    // Several frames at an unchanged clock, so a ping sent per frame instead of per time would
    // show in the count below.
    for (int32 Frame = 0; Frame < 5; ++Frame)
    {
        Step();
    }
    FakeNow += 2.0;
    // Two steps, so that a ping sent too early would have time to reach the peer before the count.
    Step();
    Step();
    EXPECT_EQ(Peer.FramesOfType(9).size(), 1u) << "exactly 2 s later is not yet more than 2 s";
    FakeNow += 0.01;
    ASSERT_TRUE(StepUntil([&] { return Peer.FramesOfType(9).size() == 2; }));

    const std::vector<uint8> Ping = Peer.FramesOfType(9)[1].Payload;
    FVQWireReader Reader(Ping);
    const uint32 Sent = Reader.ReadUInt32();
    // The ping carries the clock in milliseconds, cut to 32 bits. The cast goes through int64
    // because converting a double beyond the range of uint32 directly is undefined.
    EXPECT_EQ(Sent, static_cast<uint32>(static_cast<int64>(FakeNow * 1000.0)));
    FakeNow += 0.035;
    // The pong returns the ping's own number. Sent at about 1002010 ms and answered 35 ms later on
    // the fake clock, it gives a ping of 35.
    Peer.SendFrame(10, EncodeUInt32Payload(Sent));
    ASSERT_TRUE(StepUntil([&] { return Net->PingMs != 0; }));
    EXPECT_EQ(Net->PingMs, 35);
    // A send time 100 s ahead of the clock would make an unsigned difference wrap to a huge value;
    // the client has to show 0 instead. The ping was 35 before, so reaching 0 proves this pong was
    // handled.
    Peer.SendFrame(10, EncodeUInt32Payload(Sent + 100000));
    ASSERT_TRUE(StepUntil([&] { return Net->PingMs == 0; })) << "a pong from the future gives 0";
}

TEST_F(NetClient, RejectedEndsTheAttemptAndLaterFramesAreNotHandled)
{
    ConnectToPeer("falsch");
    // Both frames go out in one write, so the second can already be in the client's buffer when
    // the first ends the attempt.
    std::vector<uint8> Both;
    AppendFrame(Both, 3, EncodeTextPayload("Falsches Passwort."));
    AppendFrame(Both, 12, EncodeTextPayload("not handled"));
    Peer.SendRaw(Both);
    ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::None; }));
    EXPECT_EQ(Net->StatusText.ToString(), "Abgelehnt: Falsches Passwort.");
    EXPECT_TRUE(Net->ChatLines.empty());
    EXPECT_EQ(GameInstance->PendingMenuMessage.ToString(), "Abgelehnt: Falsches Passwort.");
}

TEST_F(NetClient, AServerThatGoesAwayReturnsThePlayerToTheMenu)
{
    ConnectToPeer();
    Welcome();
    Peer.CloseClient();
    ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::None; }));
    EXPECT_EQ(Net->StatusText.ToString(), "Verbindung zum Server verloren.");
    // Unlike a failure before the welcome, losing a joined server has a level to leave, so this
    // one travels.
    EXPECT_EQ(World()->GetMapName(), "MainMenu") << "back in the main menu, which shows the status";
    EXPECT_EQ(Net->LocalPlayerId, -1);
    EXPECT_TRUE(Net->Players.empty());
}

TEST_F(NetClient, BadFrameLengthsEndTheSession)
{
    // An empty frame and one a single byte over 4 MiB (4194304), the values on either side of the
    // valid range.
    for (const uint32 Length : {0u, 4194305u})
    {
        ConnectToPeer();
        // The length goes first, lowest byte first, then the type: 4194305 is 01 00 40 00. No
        // payload follows, so the client has to refuse on the header alone instead of waiting for
        // the rest.
        const std::vector<uint8> Header = {static_cast<uint8>(Length), static_cast<uint8>(Length >> 8),
                                           static_cast<uint8>(Length >> 16), static_cast<uint8>(Length >> 24),
                                           12};
        Peer.SendRaw(Header);
        ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::None; })) << Length;
        EXPECT_EQ(Net->StatusText.ToString(), "Ungültige Daten vom Server.");
        // Without this the peer might still hold the old connection, and HasClient would be true
        // in the next round before the new one is accepted.
        Peer.CloseClient();
    }
}

TEST_F(NetClient, ChatLinesAndTheirLimits)
{
    ConnectToPeer();
    Welcome();
    // Sender 0xFFFF is shown as the server; a number not in the player list, such as 9 below, is
    // shown as "?".
    ExpectLine([&] { Peer.SendFrame(6, EncodeServerChat(0xFFFF, "Neustart")); }, "[Server] Neustart");
    ExpectLine([&] { Peer.SendFrame(6, EncodeServerChat(9, "hallo")); }, "?: hallo");
    // The three bytes are U+202E, which reverses the direction of the text after it; it is removed
    // like a control character.
    ExpectLine([&] { Peer.SendFrame(6, EncodeServerChat(1, "\xE2\x80\xAEhi")); }, "Anna: hi");
    FVQWireWriter Joined;
    // The line break is taken out of the name when the player joins. The leave message carries
    // just the number 5, so the line after it shows that the cleaned name was stored.
    FVQWirePlayer{5, "Ben\nX", "Vortice", FLinearColor::White}.Write(Joined);
    ExpectLine([&] { Peer.SendFrame(4, Joined.Bytes); }, "BenX ist beigetreten.");
    ExpectLine([&] { Peer.SendFrame(5, EncodePlayerLeft(5)); }, "BenX hat das Spiel verlassen.");

    // The 51st chat line pushes the oldest out; notices never trim, yet no kind of line grows the
    // list beyond its hard cap.
    std::vector<uint8> Many;
    // Of c0 to c59 the last 50 stay, so c10 becomes the oldest and the lines from the steps before
    // are gone.
    for (int32 Line = 0; Line < 60; ++Line)
    {
        AppendFrame(Many, 6, EncodeServerChat(0xFFFF, "c" + std::to_string(Line)));
    }
    Peer.SendRaw(Many);
    ASSERT_TRUE(
        StepUntil([&] { return !Net->ChatLines.empty() && Net->ChatLines.back() == "[Server] c59"; }));
    EXPECT_EQ(Net->ChatLines.size(), 50u);
    EXPECT_EQ(Net->ChatLines.front(), "[Server] c10");
    ExpectLine([&] { SendText(12, "n"); }, "[Server] n");
    EXPECT_EQ(Net->ChatLines.size(), 51u) << "a notice does not trim";
    Many.clear();
    // Without the cap the list would reach 51 + 300 = 351 lines, so this count has to grow if
    // HardMaxChatLines is ever raised above that.
    for (int32 Line = 0; Line < 300; ++Line)
    {
        AppendFrame(Many, 12, EncodeTextPayload("notice " + std::to_string(Line)));
    }
    Peer.SendRaw(Many);
    ASSERT_TRUE(StepUntil([&] { return Net->ChatLines.back() == "[Server] notice 299"; }));
    EXPECT_EQ(Net->ChatLines.size(), size_t(UVQNetSubsystem::HardMaxChatLines));

    // Sending: the first 200 UTF-16 units; nothing for an empty text.
    Net->SendChat("");
    Net->SendChat(FString(250, 'x'));
    ASSERT_TRUE(StepUntil([&] { return !Peer.FramesOfType(6).empty(); }));
    // Frames arrive in the order sent, so one for the empty text would have come first and failed
    // either this count or the text check below.
    ASSERT_EQ(Peer.FramesOfType(6).size(), 1u);
    const std::vector<uint8> Chat = Peer.FramesOfType(6)[0].Payload;
    FVQWireReader Reader(Chat);
    EXPECT_EQ(Reader.ReadString(), FString(200, 'x'));
}

TEST_F(NetClient, AFloodingServerIsReadInSlicesPerTick)
{
    ConnectToPeer();
    Welcome();
    // Sixteen notices of 64000 bytes: about four ticks' worth of reading.
    std::vector<uint8> Flood;
    for (int32 Notice = 0; Notice < 16; ++Notice)
    {
        AppendFrame(Flood, 12, EncodeTextPayload(FString(64000, 'n')));
    }
    const int64 Before = Net->ChatLinesReceived;
    Peer.SendRaw(Flood);
    Step();
    // Sixteen notices in about four ticks are about four per tick. This is an upper bound because
    // the socket may have delivered less by the first tick.
    EXPECT_LE(Net->ChatLinesReceived - Before, 4) << "one tick reads at most its share";
    // What one tick leaves unread is taken up by later ones: all 16 notices must arrive, none
    // dropped.
    ASSERT_TRUE(StepUntil([&] { return Net->ChatLinesReceived == Before + 16; }));
    // "[Server] " is 9 characters and the text is cut from 64000 to 256; the prefix does not count
    // towards the limit.
    EXPECT_EQ(Net->ChatLines.back().size(), 9u + 256u) << "a notice is cut to the message length";
}

TEST_F(NetClient, AHostNameIsLookedUpWhileTheConnectWaits)
{
    GameInstance->JoinServer("localhost:" + std::to_string(Peer.GetPort()), "");
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Connecting)
        << "Connect itself does not wait for the name";
    ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::Handshake; }));
    // The system can complete a connect before the peer accepts it, so the client may be in its
    // handshake first. Only the peer is polled from here on.
    EXPECT_TRUE(PollUntil([&] { Peer.Poll(); }, [&] { return Peer.HasClient(); }));
}

TEST_F(NetClient, AConnectThatNeverCompletesTimesOutJustAfterSixSeconds)
{
    // A listener that never accepts, its queue filled: the system drops the client's handshake, so
    // the connect stays in progress.
    auto Listener = FSocket::Create(ESocketType::Stream, "full");
    ASSERT_TRUE(Listener->Bind(FInternetAddr(0x7F000001, 0)));
    // A backlog of 0 asks for the shortest queue the system offers, so a few connections are
    // enough to fill it.
    ASSERT_TRUE(Listener->Listen(0));
    const FInternetAddr Address(0x7F000001, Listener->GetPortNo());
    // Held until the test ends, since closing a filler could free its place in the queue for the
    // client.
    std::vector<std::unique_ptr<FSocket>> Fillers;
    for (int32 Index = 0; Index < 4; ++Index)
    {
        Fillers.push_back(FSocket::Create(ESocketType::Stream, "filler"));
        // A blocking connect would hang the test as soon as the queue is full.
        Fillers.back()->SetNonBlocking();
        Fillers.back()->Connect(Address);
    }
    // Real time, not FakeNow: the system needs a moment to queue the fillers before the client
    // tries.
    FPlatformProcess::Sleep(0.05f);
    GameInstance->JoinServer(Address.ToString(true), "");
    for (int32 Frame = 0; Frame < 5; ++Frame)
    {
        Step();
    }
    // How a full queue is treated depends on the system. Where the client got through or was
    // refused, there is no waiting connect to time, so the test is skipped instead of failing.
    if (Net->ConnectionState != EVQConnectionState::Connecting)
    {
        GTEST_SKIP() << "this system completed the connect anyway";
    }
    FakeNow += 6.0;
    Step();
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Connecting) << "the check is strict";
    FakeNow += 0.01;
    Step();
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None);
    EXPECT_EQ(Net->StatusText.ToString(), "Server nicht erreichbar (Zeitüberschreitung).");
}
