// Car sharing in a joined session with a scripted server: the own car's datagrams at their cadence,
// the rules that accept or drop other players' datagrams, the remote car they spawn and drive, damage
// with its filters and limits (ids outside the session are ignored), resets and departures, and the
// own car's damage reports.

#include "Game/GameTestUtil.h"
#include "Online/Sockets.h"
#include "Physics/VQSoftBody.h"
#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "Support/VQScriptedPeer.h"
#include "VQNetSubsystem.h"
#include "VQVehicle.h"

#include <cmath>

namespace
{
// The tests play the server's side of a joined session by hand and watch what the subsystem makes
// of it. SetUp leads the client through connect, handshake and welcome until it is in game and has
// sent its first datagram; the tests rely on all of that. From then on Step moves the game and the
// scripted peer together, while SendState and SendDamage push one message and run a frame on it.
// Incoming traffic is judged by the RemoteCars records and the cars they point to, outgoing
// traffic by the datagrams and frames the peer has collected.
constexpr uint16 RemoteId = 1;
constexpr uint16 LocalId = 2;

class RemoteCars : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        Net = GetNetSubsystem(GameInstance);
        GameInstance->JoinServer(Peer.GetAddressText(), "");
        // Handshake is the client's view of the connection and HasClient the peer's; the welcome
        // can be sent once both agree.
        ASSERT_TRUE(StepUntil(
            [&] { return Net->ConnectionState == EVQConnectionState::Handshake && Peer.HasClient(); }));
        FVQWelcomeMessage Welcome;
        Welcome.PlayerId = LocalId;
        Welcome.UdpToken = 77;
        Welcome.MapId = "CrashTest";
        // These two ids make up the session. Any other id, such as the 9 used below, counts as
        // outside it.
        Welcome.Players = {{RemoteId, "Anna", "Vortice", FLinearColor(0.f, 0.f, 1.f, 1.f)},
                           {LocalId, "Jo", "Vortice", FLinearColor::White}};
        Peer.SendFrame(2, Welcome.Encode());
        ASSERT_TRUE(StepUntil([&] { return Net->ConnectionState == EVQConnectionState::InGame; }));
        // The own car's first state tells the server where the client's datagrams come from.
        ASSERT_TRUE(StepUntil([&] { return !Peer.Datagrams.empty(); }));
    }
    // The peer polls after the frame, so it can already collect what the client sent during that
    // frame.
    void Step()
    {
        Tick();
        Peer.Poll();
    }
    bool StepUntil(const std::function<bool()>& Done)
    {
        return PollUntil([this] { Step(); }, Done);
    }
    // A datagram from the server for a player, then one frame.
    void SendState(uint16 Id, uint32 Sequence, std::array<float, 3> Position = {0.f, 0.f, 1.f},
                   std::array<float, 3> Velocity = {0.f, 0.f, 0.f})
    {
        FVQCarStateDatagram State;
        State.PlayerId = Id;
        State.Sequence = Sequence;
        State.Position = Position;
        State.Velocity = Velocity;
        // 255 is full throttle in the datagram; the driven car must show it as 1.0.
        State.Throttle = 255;
        State.Gear = 2;
        const auto Bytes = State.Encode();
        Peer.SendDatagram(Bytes);
        // Gives the datagram time to reach the client's socket before the frame that is to read
        // it.
        FPlatformProcess::Sleep(0.002f);
        Step();
    }
    uint32 LastSequence(uint16 Id) const
    {
        const auto Found = Net->RemoteCars.find(Id);
        // 0 stands for no record. find is used because operator[] would create the record that the
        // tests expect to be missing.
        return Found == Net->RemoteCars.end() ? 0 : Found->second.LastSequence;
    }
    void SendDamage(uint16 Id, const FVQDamageLists& Lists)
    {
        Peer.SendFrame(7, EncodePlayerDamage(Id, Lists));
        FPlatformProcess::Sleep(0.002f);
        Step();
    }

    FVQScriptedPeer Peer;
    UVQNetSubsystem* Net = nullptr;
};
} // namespace

TEST_F(RemoteCars, TheOwnCarsStateGoesOutEverySecondFrameAtFiftyFrames)
{
    // Datagrams collected during SetUp would spoil the count.
    Peer.Datagrams.clear();
    for (int32 Frame = 0; Frame < 20; ++Frame)
    {
        Step();
    }
    // The last datagram may still be under way. Only the peer is polled afterwards, as another
    // frame could send an eleventh.
    FPlatformProcess::Sleep(0.01f);
    Peer.Poll();
    ASSERT_EQ(Peer.Datagrams.size(), 10u) << "20 ms frames: one datagram each 40 ms";
    const auto First = FVQCarStateDatagram::Decode(Peer.Datagrams[0]);
    const auto Second = FVQCarStateDatagram::Decode(Peer.Datagrams[1]);
    ASSERT_TRUE(First && Second);
    EXPECT_EQ(First->PlayerId, LocalId);
    EXPECT_EQ(First->UdpToken, 77u);
    EXPECT_EQ(Second->Sequence, First->Sequence + 1);
    // The body's transform is in centimetres and the datagram in metres. The tolerance of half a
    // metre leaves room for movement since the second datagram was sent.
    const FVector Location = Net->GetLocalVehicle()->SoftBody->GetBodyTransform().GetLocation() * 0.01;
    EXPECT_NEAR(Second->Position[0], Location.X, 0.5);
    EXPECT_NEAR(Second->Position[1], Location.Y, 0.5);
}

TEST_F(RemoteCars, DatagramsAreAcceptedByTheirRules)
{
    SendState(LocalId, 50);
    SendState(9, 50);
    EXPECT_TRUE(Net->RemoteCars.empty()) << "the own id and ids outside the session make no record";

    // Another sender than the server's address and port.
    auto Stranger = FSocket::Create(ESocketType::Datagram, "stranger");
    // Port 0 lets the system choose a free port. The stranger thus differs from the server by its
    // port alone, not by its IP address.
    Stranger->Bind(FInternetAddr(0x7F000001, 0));
    FVQCarStateDatagram Foreign;
    Foreign.PlayerId = RemoteId;
    Foreign.Sequence = 1;
    const auto ForeignBytes = Foreign.Encode();
    int32 Sent = 0;
    Stranger->SendTo(ForeignBytes.data(), 55, Sent, Peer.ClientUdpAddress);
    FPlatformProcess::Sleep(0.002f);
    Step();
    EXPECT_TRUE(Net->RemoteCars.empty()) << "a foreign sender is dropped";

    struct FCase
    {
        uint32 Sequence;
        uint32 Expected;
    };
    // The rows build on each other. 4 after 5 is old, and the repeated 6 changes nothing. 10 after
    // 1005 lies 995 back and is still dropped as old, while 3 after 2000 lies 1997 back and is
    // taken as a new start.
    for (const FCase& Case : {FCase{5, 5}, FCase{4, 5}, FCase{6, 6}, FCase{6, 6}, FCase{1005, 1005},
                              FCase{10, 1005}, FCase{2000, 2000}, FCase{3, 3}})
    {
        SendState(RemoteId, Case.Sequence);
        EXPECT_EQ(LastSequence(RemoteId), Case.Expected) << Case.Sequence;
    }
    struct FBound
    {
        std::array<float, 3> Position;
        std::array<float, 3> Velocity;
        bool bAccepted;
    };
    // Starts above the 3 left by the loop before and rises with each row, so a row is refused for
    // its bounds and not for its number. The gaps left by refused rows do no harm.
    uint32 Sequence = 100;
    // The limits themselves pass: 100000 m and 400 m/s are accepted, a hundredth more is not.
    // 100000.01f is still a distinct value, as floats of that size are 1/128 apart. NaN needs a
    // row because it compares false with any limit, so a plain too-large test would let it
    // through.
    for (const FBound& Bound : {FBound{{100000.f, 0.f, 1.f}, {0.f, 0.f, 0.f}, true},
                                FBound{{100000.01f, 0.f, 1.f}, {0.f, 0.f, 0.f}, false},
                                FBound{{0.f, -100000.01f, 1.f}, {0.f, 0.f, 0.f}, false},
                                FBound{{0.f, 0.f, 20000.01f}, {0.f, 0.f, 0.f}, false},
                                FBound{{0.f, 0.f, 1.f}, {400.f, 0.f, 0.f}, true},
                                FBound{{0.f, 0.f, 1.f}, {400.01f, 0.f, 0.f}, false},
                                FBound{{NAN, 0.f, 1.f}, {0.f, 0.f, 0.f}, false}})
    {
        SendState(RemoteId, ++Sequence, Bound.Position, Bound.Velocity);
        EXPECT_EQ(LastSequence(RemoteId) == Sequence, Bound.bAccepted)
            << Bound.Position[0] << " " << Bound.Velocity[0];
    }
}

TEST_F(RemoteCars, ARemoteCarSpawnsIsDrivenDamagedResetAndRemoved)
{
    SendState(RemoteId, 1, {-140.f, 8.f, 1.f});
    ASSERT_TRUE(StepUntil([&] { return Net->RemoteCars[RemoteId].Actor.IsValid(); }));
    AVQVehicle* Car = Net->RemoteCars[RemoteId].Actor.Get();
    EXPECT_TRUE(Car->bRemoteControlled);
    EXPECT_TRUE(Car->PaintColor.Equals(FLinearColor(0.f, 0.f, 1.f, 1.f), 0.01f));
    // -140 m in the datagram are -14000 cm in the world.
    EXPECT_NEAR(Car->SpawnTransform.GetLocation().X, -14000.0, 1.0) << "spawned at the received pose";
    ASSERT_TRUE(StepUntil([&] { return Car->SoftBody != nullptr; }));
    // One more frame with the soft body in place, so that the received input can reach it.
    Step();
    EXPECT_FLOAT_EQ(Car->SoftBody->Input.Throttle, 1.f);
    EXPECT_FALSE(Car->SoftBody->Input.bAutomatic);

    // Damage for an id outside the session is not kept at all.
    FVQDamageLists Lists;
    Lists.RestLengths = {{3, 1.25f}, {4, 0.f}, {5, 50.f}, {6, NAN}};
    Lists.BrokenBeams = {7, 65000};
    SendDamage(9, Lists);
    // count looks without adding a record, which operator[] would do.
    EXPECT_EQ(Net->RemoteCars.count(9), 0u);
    // Read before the damage is sent, since a refused length has to leave its beam exactly as it
    // was.
    const float Beam4 = Car->SoftBody->RestLength[4];
    const float Beam5 = Car->SoftBody->RestLength[5];
    SendDamage(RemoteId, Lists);
    EXPECT_FLOAT_EQ(Car->SoftBody->RestLength[3], 1.25f);
    EXPECT_FLOAT_EQ(Car->SoftBody->RestLength[4], Beam4) << "0 m is no rest length";
    EXPECT_FLOAT_EQ(Car->SoftBody->RestLength[5], Beam5) << "50 m is out of range";
    EXPECT_TRUE(Car->SoftBody->bBeamBroken[7]);
    EXPECT_TRUE(Net->RemoteCars[RemoteId].PendingRestLengths.empty()) << "applied and emptied";

    // A queue never holds more than its limit.
    FVQDamageLists Huge;
    // Beam 1 is named 65535 times in each frame, 131070 times in both. Repeats are not merged, so
    // the queue grows until MaxPendingDamage stops it.
    Huge.BrokenBeams.assign(65535, 1);
    // Without its car (and state) the record is skipped, so nothing applies the queue now.
    Net->RemoteCars[RemoteId].Actor = nullptr;
    Net->RemoteCars[RemoteId].bHasState = false;
    Peer.SendFrame(7, EncodePlayerDamage(RemoteId, Huge));
    Peer.SendFrame(7, EncodePlayerDamage(RemoteId, Huge));
    // The chat line serves as a marker: it follows the damage on the same ordered connection, so
    // once it shows, both damage frames have been handled.
    Peer.SendFrame(12, EncodeTextPayload("after"));
    ASSERT_TRUE(
        StepUntil([&] { return !Net->ChatLines.empty() && Net->ChatLines.back() == "[Server] after"; }));
    EXPECT_EQ(Net->RemoteCars[RemoteId].PendingBrokenBeams.size(), size_t(UVQNetSubsystem::MaxPendingDamage));
    // With the car back and a fresh state the record takes part again. Sequence 2 is accepted
    // because the last one was 1.
    Net->RemoteCars[RemoteId].Actor = Car;
    SendState(RemoteId, 2, {-140.f, 8.f, 1.f});
    ASSERT_TRUE(Net->RemoteCars[RemoteId].bHasState);

    Peer.SendFrame(8, EncodePlayerReset(RemoteId, 1));
    // The reset clears the received state as well as the damage, so the wait can watch bHasState.
    ASSERT_TRUE(StepUntil([&] { return !Net->RemoteCars[RemoteId].bHasState; }));
    EXPECT_FALSE(Car->SoftBody->bBeamBroken[7]) << "repaired";

    // Car is a raw pointer and cannot tell whether its actor still exists; the weak pointer can be
    // asked after the removal.
    const TWeakObjectPtr<AVQVehicle> WeakCar(Car);
    Peer.SendFrame(5, EncodePlayerLeft(RemoteId));
    ASSERT_TRUE(StepUntil([&] { return Net->RemoteCars.empty(); }));
    Step();
    EXPECT_FALSE(WeakCar.IsValid()) << "the car is gone";
}

TEST_F(RemoteCars, TheLeadIsTheAgePlusHalfThePing)
{
    // 0.05 s of age plus half of 200 ms gives 0.15 s. The other two rows show the ends of the
    // range: an age of 1 s is cut to 0.5 s, a negative one is raised to 0.
    EXPECT_FLOAT_EQ(UVQNetSubsystem::GetRemoteLead(0.05, 200), 0.15f);
    EXPECT_FLOAT_EQ(UVQNetSubsystem::GetRemoteLead(1.0, 0), 0.5f);
    EXPECT_FLOAT_EQ(UVQNetSubsystem::GetRemoteLead(-0.2, 0), 0.f);
}

TEST_F(RemoteCars, TheOwnDamageIsReportedInBatchesAndBreaksOnce)
{
    FVQSoftBody* Body = Net->GetLocalVehicle()->SoftBody.get();
    ASSERT_NE(Body, nullptr);
    // Beams already bent since the spawn would join the report, so the flags are cleared and beam
    // 2 is left as the one deformed beam.
    std::fill(Body->bBeamDeformed.begin(), Body->bBeamDeformed.end(), 0);
    Body->bBeamDeformed[2] = 1;
    Body->RestLength[2] = 0.75f;
    Body->bBeamBroken[11] = 1;
    const size_t Before = Peer.FramesOfType(7).size();
    ASSERT_TRUE(StepUntil([&] { return Peer.FramesOfType(7).size() > Before; }));
    const std::vector<uint8> Payload = Peer.FramesOfType(7).back().Payload;
    // The client's own report has no player id in front, unlike EncodePlayerDamage, so the lists
    // are read from the first byte.
    FVQWireReader Reader(Payload);
    FVQDamageLists Lists;
    Lists.Read(Reader);
    ASSERT_EQ(Lists.RestLengths.size(), 1u);
    EXPECT_EQ(Lists.RestLengths[0], (std::pair<uint16, float>{2, 0.75f}));
    EXPECT_EQ(Lists.BrokenBeams, std::vector<uint16>{11});
    // Sending clears the deformed flag, so the same length is not reported again.
    EXPECT_FALSE(Body->bBeamDeformed[2]);
    // The test leaves the broken flag of beam 11 set, so these 30 frames show that a break already
    // reported is not repeated.
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Step();
    }
    EXPECT_EQ(Peer.FramesOfType(7).size(), Before + 1) << "nothing new, nothing sent; a break goes out once";
}
