// The command-line automation: the keys read at start ("VQMaster=" for the run only), the automatic
// join 2 s after the start, the test's dent just after 4 s and its end just after its length, and the
// screenshot's file name.

#include "Engine/EngineLoop.h"
#include "Game/GameTestUtil.h"
#include "Physics/VQSoftBody.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQPasswordProof.h"
#include "Support/VQScriptedPeer.h"
#include "VQNetSubsystem.h"
#include "VQVehicle.h"

namespace
{
class NetTestDriver : public FGameTest
{
protected:
    FString InitialCommandLine() const override
    {
        return "VQJoin=" + Peer.GetAddressText() +
               ",ignored VQJoinPassword=pw VQNetTest=5 VQNetTestDamage VQName=Zoe "
               "VQMaster=http://127.0.0.1:9";
    }
    void Step()
    {
        Tick();
        Peer.Poll();
    }

    FVQScriptedPeer Peer;
};
} // namespace

TEST_F(NetTestDriver, JoinsAfterTwoSecondsDentsAfterFourAndQuitsAtTheEnd)
{
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    EXPECT_EQ(Net->AutoJoinAddress, Peer.GetAddressText()) << "the value stops at the first separator";
    EXPECT_FLOAT_EQ(Net->NetTestSeconds, 5.f);
    EXPECT_EQ(Settings->PlayerName, "Zoe");
    EXPECT_EQ(Net->GetMasterServerUrl(), "http://127.0.0.1:9");
    EXPECT_TRUE(Settings->MasterServerUrl.empty()) << "a launch key never moves the saved master server";

    // 20 ms frames: 100 frames are exactly 2 s, which is not yet more than 2 s.
    for (int32 Frame = 0; Frame < 100; ++Frame)
    {
        Step();
    }
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None);
    Step();
    EXPECT_TRUE(Net->bAutoJoinStarted);
    ASSERT_TRUE(
        PollUntil([&] { Step(); },
                  [&] { return Peer.HasClient() && Net->ConnectionState == EVQConnectionState::Handshake; }));
    const std::vector<uint8> Challenge(16, 3);
    Peer.SendFrame(uint8(EVQMessageType::Challenge), Challenge);
    ASSERT_TRUE(PollUntil([&] { Step(); }, [&] { return !Peer.FramesOfType(1).empty(); }));
    FVQJoinMessage Join;
    Join.Decode(Peer.FramesOfType(1)[0].Payload);
    EXPECT_EQ(Join.PasswordProof, MakePasswordProof("pw", Challenge)) << "VQJoinPassword=";
    EXPECT_EQ(Join.PlayerName, "Zoe");
    FVQWelcomeMessage Welcome;
    Welcome.PlayerId = 1;
    Welcome.MapId = "CrashTest";
    Welcome.Players = {{1, "Zoe", "Vortice", FLinearColor::White}};
    Peer.SendFrame(uint8(EVQMessageType::Welcome), Welcome.Encode());
    ASSERT_TRUE(
        PollUntil([&] { Step(); }, [&] { return Net->ConnectionState == EVQConnectionState::InGame; }));
    FVQSoftBody* Body = Net->GetLocalVehicle()->SoftBody.get();
    ASSERT_NE(Body, nullptr);
    const float Beam7 = Body->RestLength[7];

    // Test time counts in game only: just over 4 s dents every seventh beam by 3 %.
    while (Net->NetTestTimer <= 4.f)
    {
        EXPECT_FALSE(Net->bNetTestDamageDone);
        Step();
    }
    EXPECT_TRUE(Net->bNetTestDamageDone);
    EXPECT_FLOAT_EQ(Body->RestLength[7], Beam7 * 0.97f);
    while (Net->NetTestTimer <= 5.f)
    {
        EXPECT_FALSE(Loop.IsExitRequested());
        Step();
    }
    EXPECT_TRUE(Net->bNetTestShotDone);
    EXPECT_TRUE(Loop.IsExitRequested()) << "quits after the test's length";
    EXPECT_FLOAT_EQ(Net->NetTestSeconds, 0.f);
    // The dent went to the server in a damage report.
    ASSERT_TRUE(PollUntil([&] { Peer.Poll(); }, [&] { return !Peer.FramesOfType(7).empty(); }, 2.0));
}

TEST(NetTestShot, ThePlayersNameStaysInsideTheTestFolder)
{
    EXPECT_EQ(UVQNetSubsystem::GetNetTestShotName("Zoe-1_a"), "net_Zoe-1_a.png");
    EXPECT_EQ(UVQNetSubsystem::GetNetTestShotName(""), "net_.png");
    EXPECT_EQ(UVQNetSubsystem::GetNetTestShotName("../../x/y"), "net_______x_y.png");
}
