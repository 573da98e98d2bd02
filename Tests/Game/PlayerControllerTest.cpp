// The in-game player controller's actions on a car in CrashTest: slow motion, the pause menu offline
// and online, the chat box and the pause key, the car's key actions and looking around.

#include "Engine/GameViewportClient.h"
#include "Framework/Application/SlateApplication.h"
#include "GameTestUtil.h"
#include "SDLVirtualJoystick.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/VQChatBox.h"
#include "Support/VQScriptedPeer.h"
#include "VQNetSubsystem.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

namespace
{
// Each test starts on a newly loaded CrashTest. Controller, Car and Physics belong to that level,
// while Net comes from the game instance and outlasts a level change. A test that browses again
// therefore has to fetch the first three anew before using them.
class PlayerController : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        FString Error;
        // A fatal assertion in SetUp keeps the test body from running, so the tests use
        // Controller, Car and Physics without checking them for null.
        ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", UVQGameInstance::GameModeOptions, Error)) << Error;
        Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Controller, nullptr);
        Car = Controller->GetVehicle();
        ASSERT_NE(Car, nullptr);
        Physics = GetPhysicsSubsystem(World());
        ASSERT_NE(Physics, nullptr);
        Net = GetNetSubsystem(GameInstance);
    }
    // A session with a scripted server: connected for real, then taken as in-game, so what the
    // controller sends reaches the server's socket.
    void JoinSession()
    {
        Net->Connect(Peer.GetAddressText(), "");
        // Game and scripted server share this thread, so each round must tick the one and poll the
        // other; with either left out the connection would never reach Handshake.
        ASSERT_TRUE(PollUntil(
            [&]
            {
                Tick();
                Peer.Poll();
            },
            [&] { return Net->ConnectionState == EVQConnectionState::Handshake; }));
        // The state is set by hand, without the server's side of the handshake being played. The
        // socket beneath is really connected, which is why later resets can be counted at the
        // peer.
        Net->ConnectionState = EVQConnectionState::InGame;
    }
    // Reset messages the server has received, after letting them arrive.
    size_t ResetsSent(size_t Expected)
    {
        // The result of the wait is not checked on purpose: after two seconds without enough
        // frames the actual count is returned, and the caller's comparison reports it. The count
        // runs from the start of the test, so a second reset is awaited with 2, not 1.
        PollUntil([&] { Peer.Poll(); }, [&] { return Peer.FramesOfType(8).size() >= Expected; }, 2.0);
        return Peer.FramesOfType(8).size();
    }

    FVQScriptedPeer Peer;

    AVQPlayerController* Controller = nullptr;
    AVQVehicle* Car = nullptr;
    UVQPhysicsSubsystem* Physics = nullptr;
    UVQNetSubsystem* Net = nullptr;
};
} // namespace

TEST_F(PlayerController, SlowMotionCyclesOfflineOnly)
{
    EXPECT_FLOAT_EQ(Physics->SubstepRate, float(Settings->PhysicsRate));
    std::vector<float> Scales;
    for (int32 Press5 = 0; Press5 < 5; ++Press5)
    {
        Press(EKeys::T);
        Scales.push_back(Controller->GetTimeScale());
    }
    // From 1.0 the presses step through 0.5, 0.25, 0.1 and 0.04, and the fifth wraps round to 1.0.
    // The online check below thus starts at normal speed, where a press that took effect would
    // show 0.5.
    EXPECT_EQ(Scales, (std::vector<float>{0.5f, 0.25f, 0.1f, 0.04f, 1.0f}));
    JoinSession();
    Press(EKeys::T);
    EXPECT_FLOAT_EQ(Controller->GetTimeScale(), 1.f);
    EXPECT_EQ(Controller->SlowMotionIndex, 0);
}

TEST_F(PlayerController, PauseStopsTheSoftBodiesOfflineOnly)
{
    Press(EKeys::Escape);
    EXPECT_TRUE(Physics->bPaused);
    Controller->ClosePauseMenu();
    EXPECT_FALSE(Physics->bPaused);
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    EXPECT_TRUE(Loop.GetGameViewport()->GetWidgetLayers().size() == 1u) << "only the drive HUD is left";

    JoinSession();
    Press(EKeys::Escape);
    ASSERT_NE(Controller->PauseMenu, nullptr);
    EXPECT_FALSE(Physics->bPaused) << "online the world keeps running";
    // Actions wait while the menu is open.
    Press(EKeys::K);
    // K would have moved the view from 0 to 1. Escape is exempt from this hold, since the next
    // press has to close the menu.
    EXPECT_EQ(Car->DebugView, 0);
    Press(EKeys::Escape);
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    EXPECT_FALSE(Physics->bPaused);
}

TEST_F(PlayerController, ChatOpensOnlyInASessionAndThePauseKeyClosesJustTheChat)
{
    Press(EKeys::Enter);
    Press(EKeys::Y);
    EXPECT_EQ(Controller->ChatBox, nullptr) << "no server session";

    JoinSession();
    Press(EKeys::Enter);
    // This shared pointer keeps the box alive after the controller lets go of it. It shows that
    // the second press did not swap in another box, and it lets the viewport be asked about the
    // removed one.
    const std::shared_ptr<SVQChatBox> Chat = Controller->ChatBox;
    ASSERT_NE(Chat, nullptr);
    EXPECT_EQ(Loop.GetGameViewport()->GetInputMode(), EInputModeKind::UIOnly);
    EXPECT_EQ(Loop.GetGameViewport()->GetFocusWidget(), Chat->GetTextBox());
    EXPECT_FALSE(Loop.GetGameViewport()->ShouldShowMouseCursor());
    Press(EKeys::Y);
    EXPECT_EQ(Controller->ChatBox, Chat) << "a second press while it is open changes nothing";

    Press(EKeys::Escape);
    EXPECT_EQ(Controller->ChatBox, nullptr);
    EXPECT_EQ(Controller->PauseMenu, nullptr) << "the pause menu does not open in the same frame";
    EXPECT_FALSE(Loop.GetGameViewport()->HasWidget(Chat));
    EXPECT_EQ(Loop.GetGameViewport()->GetInputMode(), EInputModeKind::GameOnly);

    // The chat box's own close (sent or cancelled).
    Press(EKeys::Enter);
    ASSERT_NE(Controller->ChatBox, nullptr);
    // Committing merely queues the close, so the controller still holds the box while the box's
    // own handler is running. RunDeferredActions then empties the queue, and the box and the UI
    // input mode go together.
    Controller->ChatBox->HandleCommitted(FText(), ETextCommit::OnCleared);
    EXPECT_NE(Controller->ChatBox, nullptr) << "the box goes once the event that closed it is over";
    FSlateApplication::Get().RunDeferredActions();
    EXPECT_EQ(Controller->ChatBox, nullptr);
    EXPECT_EQ(Loop.GetGameViewport()->GetInputMode(), EInputModeKind::GameOnly);
}

TEST_F(PlayerController, KeyActionsActOnTheCar)
{
    for (int32 Press4 = 0; Press4 < 4; ++Press4)
    {
        Press(EKeys::K);
    }
    EXPECT_EQ(Car->DebugView, 0) << "four presses come back to 0";
    // The view cycles through four values. A zero after four presses would also result if K did
    // nothing, so a fifth press shows that it really steps.
    Press(EKeys::K);
    EXPECT_EQ(Car->DebugView, 1);

    const bool bLights = Car->bLightsOn;
    Press(EKeys::L);
    EXPECT_NE(Car->bLightsOn, bLights);
    Press(EKeys::C);
    EXPECT_EQ(Car->CameraMode, EVQCameraMode::Cockpit);
    Press(EKeys::F1);
    Press(EKeys::F2);
    EXPECT_TRUE(Controller->bShowHelp);
    EXPECT_FALSE(Controller->bShowHud);

    JoinSession();
    // The session has to exist before R is pressed, because the reset is looked for among the
    // frames that reached the peer.
    Press(EKeys::R);
    ASSERT_EQ(ResetsSent(1), 1u) << "a reset is told to the server";
    EXPECT_EQ(Peer.FramesOfType(8)[0].Payload, std::vector<uint8>{1});
}

TEST_F(PlayerController, LookingAroundWithTheMouse)
{
    // This only prepares the input; the caller's Tick makes the controller read it. The button
    // keeps its state until the next call, so the orbit case must release it explicitly.
    auto MouseMove = [](bool bRightButton)
    {
        FInputState::Get().SetKeyDown(EKeys::RightMouseButton, bRightButton);
        FInputState::Get().AddMouseDelta(10.f, 0.f);
    };
    // Cockpit without cockpit mouse look: the held button does not look around.
    Settings->bCockpitMouseLook = false;
    Car->SetCameraMode(EVQCameraMode::Cockpit);
    MouseMove(true);
    Tick();
    EXPECT_FLOAT_EQ(Car->CockpitYaw, 0.f);
    EXPECT_FALSE(Car->bLookActive);
    Settings->bCockpitMouseLook = true;
    MouseMove(true);
    Tick();
    // A delta of 10 gives a yaw of 20. The 10 from the frame before, when looking was off, must
    // not be saved up, or the yaw would be 40 here.
    EXPECT_FLOAT_EQ(Car->CockpitYaw, 20.f);
    EXPECT_TRUE(Car->bLookActive);

    // Orbit: the mouse looks without a button, which does not count as looking.
    Car->SetCameraMode(EVQCameraMode::Orbit);
    const float Yaw = Car->LookYaw;
    MouseMove(false);
    Tick();
    EXPECT_FLOAT_EQ(Car->LookYaw, Yaw + 20.f);
    EXPECT_FALSE(Car->bLookActive);
}

TEST_F(PlayerController, AWheelButtonBoundToResetFiresOncePerPress)
{
    // The wheel is plugged in before the level starts; the controller scans for it as it begins play.
    FSDLVirtualJoystick Wheel;
    FString Error;
    ASSERT_TRUE(Wheel.Attach("VQ Reset Wheel", 6, 8, 0, 0x2345, 0x6789, Error)) << Error;
    // SetUp has already loaded the level once, before the wheel existed, so it is loaded again to
    // trigger the scan. The fixture's level pointers are left alone from here on.
    ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", UVQGameInstance::GameModeOptions, Error)) << Error;
    FString Guid;
    // Bindings name a device by its Guid, which the test does not choose, so it is looked up
    // through the product name given to Attach.
    for (const FVQInputDevice& Device : FVQDirectInputManager::Get().GetLiveDevices())
    {
        if (Device.ProductName == "VQ Reset Wheel")
        {
            Guid = Device.Guid;
        }
    }
    ASSERT_FALSE(Guid.empty());
    FVQButtonBinding Binding;
    Binding.Action = "reset";
    Binding.DeviceGuid = Guid;
    Binding.Button = 2;
    // The binding is in place before JoinSession ticks the game, so the controller sees the button
    // up first and the later press counts as a rising edge.
    Settings->ButtonBindings = {Binding};
    JoinSession();

    ASSERT_TRUE(Wheel.SetButton(2, true));
    Tick(5);
    EXPECT_EQ(ResetsSent(1), 1u) << "held for five frames, fired on the rising edge only";
    ASSERT_TRUE(Wheel.SetButton(2, false));
    // The release needs a frame of its own. Without this tick the controller would see the button
    // down before and after, and take the second press for the same hold.
    Tick();
    ASSERT_TRUE(Wheel.SetButton(2, true));
    Tick();
    EXPECT_EQ(ResetsSent(2), 2u);
    Wheel.Detach();
}
