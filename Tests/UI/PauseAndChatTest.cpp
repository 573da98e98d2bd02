// The pause menu and the chat box over a car on CrashTest, driven through the Slate application.

#include "Game/GameTestUtil.h"
#include "Physics/VQSoftBody.h"
#include "Support/VQSlateDriver.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQChatBox.h"
#include "UI/VQPauseMenu.h"
#include "VQNetSubsystem.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"
#include "Widgets/Input/SEditableTextBox.h"

namespace
{
// Browses to a real map and checks how the pause menu and chat box open, act and close. Input
// takes two routes: Press goes through the player's keys and opens the widgets, while Key and
// Click go through the Slate application to what is already on screen. The controller owns the
// open menu or chat box, and its pointer becoming null is how the tests see a close. Tests that
// look at a widget after it closed hold a shared pointer of their own.
class PauseAndChat : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        FString Error;
        ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", UVQGameInstance::GameModeOptions, Error)) << Error;
        Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Controller, nullptr);
        Net = GetNetSubsystem(GameInstance);
        Tick(2);
    }
    // Returns whether a widget handled the key. It does not reach the player's own bindings, for
    // which the tests use Press.
    bool Key(FName Name)
    {
        FKeyEvent Event;
        Event.Key = Name;
        return FSlateApplication::Get().ProcessKeyDown(Event);
    }
    // The search starts at Root, so a widget with the same tag elsewhere is not hit. The pointer
    // is moved there before the press, as a real mouse would be.
    void Click(SWidget* Root, FName Tag)
    {
        SWidget* Widget = Driver.Find(Tag, Root);
        ASSERT_NE(Widget, nullptr) << Tag.ToString();
        const FVector2f At = FVQSlateDriver::CentreOf(*Widget);
        FSlateApplication::Get().ProcessMouseMove(At);
        FSlateApplication::Get().ProcessMouseButtonDown(At, SlateKeys::LeftMouseButton);
        FSlateApplication::Get().ProcessMouseButtonUp(At, SlateKeys::LeftMouseButton);
        Tick();
    }
    void OpenPause()
    {
        Press(EKeys::Escape);
        ASSERT_NE(Controller->PauseMenu, nullptr);
        // The new menu needs to be laid out before Click can aim at the centre of one of its
        // items.
        Tick(2);
    }

    FVQSlateDriver Driver{false};
    AVQPlayerController* Controller = nullptr;
    UVQNetSubsystem* Net = nullptr;
};

TEST_F(PauseAndChat, EscapeLeavesTheSettingsPageThenCloses)
{
    OpenPause();
    // This copy keeps the menu alive after the controller lets go of it, so its page can still be
    // read.
    const std::shared_ptr<SVQPauseMenu> Pause = Controller->PauseMenu;
    Click(Pause.get(), "PauseSettings");
    EXPECT_EQ(Pause->GetPage(), 1);
    EXPECT_TRUE(Key(SlateKeys::Escape));
    EXPECT_EQ(Pause->GetPage(), 0);
    EXPECT_NE(Controller->PauseMenu, nullptr);
    // The second Escape goes through the player's key as well: it closes once, it does not reopen.
    FSlateApplication::Get().QueueEvent({FSlateApplication::FQueuedEvent::EKind::Key, {}, SlateKeys::Escape});
    Press(EKeys::Escape);
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    EXPECT_FALSE(GetPhysicsSubsystem(World())->bPaused);
    // Further ticks give a wrongly repeated Escape the chance to open the menu again.
    Tick(3);
    EXPECT_EQ(Controller->PauseMenu, nullptr);
}

TEST_F(PauseAndChat, TheSettingsPanelsBackButtonSavesAndReturnsToTheItems)
{
    OpenPause();
    const std::shared_ptr<SVQPauseMenu> Pause = Controller->PauseMenu;
    Click(Pause.get(), "PauseSettings");
    ASSERT_NE(Pause->GetSettingsPanel(), nullptr);
    // Flips a setting so that there is a change to save when the back button is used.
    UVQUserSettings::Get()->bShowFPS = !UVQUserSettings::Get()->bShowFPS;
    // One click does two things: the status message proves the save, and page 0 proves the return
    // to the items.
    Click(Pause.get(), "SettingsBack");
    EXPECT_EQ(Pause->GetPage(), 0);
    EXPECT_EQ(Pause->GetSettingsPanel()->GetStatusMessage().GetKey(), "Saved");
    EXPECT_NE(Controller->PauseMenu, nullptr) << "back to the items, the menu stays";
}

// Being online decides first and hides the map name. Offline the hint names the map, and if the
// current id belongs to no known map only the key hint is left.
TEST_F(PauseAndChat, TheHintTellsTheMapOrThatTheGameRunsOn)
{
    OpenPause();
    EXPECT_EQ(Controller->PauseMenu->GetPauseHint().ToString(), "Testplatz · Esc: zurück");
    Net->ConnectionState = EVQConnectionState::Joined;
    EXPECT_EQ(Controller->PauseMenu->GetPauseHint().ToString(), "Online läuft das Spiel weiter. Esc: zurück");
    // Has to be reset, or the online text would also cover the case of the unknown map.
    Net->ConnectionState = EVQConnectionState::None;
    GameInstance->CurrentMapId = "Nowhere";
    EXPECT_EQ(Controller->PauseMenu->GetPauseHint().ToString(), "Esc: zurück");
}

TEST_F(PauseAndChat, RepairAndUprightActOnTheCarAndClose)
{
    AVQVehicle* Car = Controller->GetVehicle();
    ASSERT_NE(Car, nullptr);
    const FVector Start = Car->GetActorLocation();
    OpenPause();
    // 3000 units away is ten times the allowed 300, so the check below cannot pass unless the
    // repair moved the car back.
    Car->SetActorLocation(Start + FVector(3000.0, 0.0, 0.0));
    Click(Controller->PauseMenu.get(), "Repair");
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    EXPECT_LT(FVector::Dist(Car->GetActorLocation(), Start), 300.0) << "repaired back where it began play";
    OpenPause();
    Click(Controller->PauseMenu.get(), "Resume");
    EXPECT_EQ(Controller->PauseMenu, nullptr);
    OpenPause();
    Click(Controller->PauseMenu.get(), "ToMenu");
    // One more tick lets the change of map happen before the map name is read.
    Tick();
    EXPECT_EQ(World()->GetMapName(), "MainMenu");
}

// Follows the three ways out of the box: a sent line, an empty line and lost focus. Only the first
// raises the count of sent lines, and each one clears the controller's pointer.
TEST_F(PauseAndChat, EnterSendsOnceAndEveryEndOfEditingCloses)
{
    Net->ConnectionState = EVQConnectionState::InGame;
    Press(EKeys::Enter);
    // Held here because the controller drops its box on closing, and the sent count is read after
    // that.
    std::shared_ptr<SVQChatBox> Chat = Controller->ChatBox;
    ASSERT_NE(Chat, nullptr);
    // The keyboard focus is only expected after a tick, and typing before it would not reach the
    // box.
    Tick();
    EXPECT_EQ(FSlateApplication::Get().GetKeyboardFocusedWidget(), Chat->GetTextBox());
    Driver.Type("Hallo\x07 zusammen");
    EXPECT_EQ(Chat->GetTextBox()->GetString(), "Hallo zusammen") << "control characters are stripped";
    Key(SlateKeys::Enter);
    EXPECT_EQ(Chat->GetSentCount(), 1);
    EXPECT_EQ(Controller->ChatBox, nullptr) << "closed right after the send";
    Tick(2);
    EXPECT_EQ(Chat->GetSentCount(), 1) << "the focus change of the close does not send again";

    Press(EKeys::Enter);
    Chat = Controller->ChatBox;
    ASSERT_NE(Chat, nullptr);
    Tick();
    Key(SlateKeys::Enter);
    EXPECT_EQ(Chat->GetSentCount(), 0) << "an empty line closes without sending";
    EXPECT_EQ(Controller->ChatBox, nullptr);

    Press(EKeys::Enter);
    Chat = Controller->ChatBox;
    ASSERT_NE(Chat, nullptr);
    Tick();
    Driver.Type("nicht senden");
    FSlateApplication::Get().ClearKeyboardFocus(EFocusCause::Mouse);
    // The close is carried out as a deferred action, so it has to be run before the pointer is
    // checked.
    FSlateApplication::Get().RunDeferredActions();
    EXPECT_EQ(Chat->GetSentCount(), 0);
    EXPECT_EQ(Controller->ChatBox, nullptr) << "losing the focus closes it";
}

TEST_F(PauseAndChat, ChatTextIsCappedAtACodePointBoundary)
{
    Net->ConnectionState = EVQConnectionState::InGame;
    Press(EKeys::Enter);
    ASSERT_NE(Controller->ChatBox, nullptr);
    Tick();
    FString Long;
    // Goes 20 characters over the limit, using a letter that takes two bytes in UTF-8, so a cap
    // counted in bytes would keep only half as many.
    for (int32 I = 0; I < SVQChatBox::MaxChatCodePoints + 20; ++I)
    {
        Long += "ä";
    }
    // The text goes in as one piece, as a paste would, so the cap has to cut it and cannot just
    // refuse single keys.
    Controller->ChatBox->GetTextBox()->InsertText(Long);
    const FString& Kept = Controller->ChatBox->GetTextBox()->GetString();
    EXPECT_EQ(Kept.size(), 2u * SVQChatBox::MaxChatCodePoints);
    // The last two bytes still form a whole letter, so the cut did not split one.
    EXPECT_EQ(Kept.substr(Kept.size() - 2), "ä");
}
} // namespace
