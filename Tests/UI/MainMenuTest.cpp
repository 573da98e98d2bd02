// The main menu in its level, driven through the Slate application as a player would: pages, the
// toast, the play page's choices and the start, the car card's figures, the badge, the connecting
// overlay.

#include "Game/GameTestUtil.h"
#include "Physics/VQVehicleDef.h"
#include "Support/VQSlateDriver.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQMainMenu.h"
#include "UI/VQStyle.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

namespace
{
// Opens the menu level and drives the menu by pointer and keys through the Slate application, then
// reads the result from the menu, the settings, the game instance or the draw list. OpenMenu must
// come first, since it fills Menu, which the other helpers search. Click finds a widget by tag,
// presses its centre and ticks once, so its effect can be checked at once. Values the menu takes
// over when it opens, such as the last map or a car on the command line, are set before OpenMenu.
class MainMenu : public FGameTest
{
protected:
    void OpenMenu()
    {
        FString Error;
        ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
            << Error;
        auto* Controller = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Controller, nullptr);
        Menu = Controller->MainMenu;
        ASSERT_NE(Menu, nullptr);
        // Widgets must have been painted before Click can press them.
        Tick(2);
    }
    // The search starts at the menu, so equal tags elsewhere are not found.
    SWidget* Find(FName Tag) const { return Driver.Find(Tag, Menu.get()); }
    void Click(FName Tag)
    {
        SWidget* Widget = Find(Tag);
        ASSERT_NE(Widget, nullptr) << Tag.ToString();
        // A widget on a hidden page can still be found, but has no current place on the screen to
        // press.
        ASSERT_TRUE(Widget->WasPaintedLastFrame()) << Tag.ToString();
        FVQSlateDriver::PressAt(FVQSlateDriver::CentreOf(*Widget));
        Tick();
    }
    // Returns whether a widget took the key, which tells an Escape the menu used from one it left
    // alone.
    bool Key(FName Name)
    {
        FKeyEvent Event;
        Event.Key = Name;
        return FSlateApplication::Get().ProcessKeyDown(Event);
    }
    // The cast is unchecked: the tag must exist and belong to a text block.
    FString TextOf(FName Tag) const { return static_cast<STextBlock*>(Find(Tag))->GetText().ToString(); }

    FVQSlateDriver Driver{false};
    std::shared_ptr<SVQMainMenu> Menu;
};

TEST_F(MainMenu, NavigationTogglesPagesAndEscapeReturnsToTheCar)
{
    OpenMenu();
    Click("NavPlay");
    EXPECT_EQ(Menu->GetPage(), SVQMainMenu::Play);
    // One 20 ms frame after the click the fade stands at 5 * 0.02 = 0.1.
    EXPECT_NEAR(Menu->GetPageFade(), 5.f * FrameSeconds, 1e-5f) << "the new page fades in from the click on";
    Click("NavPlay");
    EXPECT_EQ(Menu->GetPage(), SVQMainMenu::Home) << "the open page's button goes back to the car";
    Menu->GoToPage(SVQMainMenu::Settings);
    // Unlike the navigation button, a second GoToPage to the same page does not toggle back to the
    // car.
    Menu->GoToPage(SVQMainMenu::Settings);
    EXPECT_EQ(Menu->GetPage(), SVQMainMenu::Settings);
    Tick();
    EXPECT_TRUE(Key(SlateKeys::Escape));
    EXPECT_EQ(Menu->GetPage(), SVQMainMenu::Home);
    Tick();
    EXPECT_FALSE(Key(SlateKeys::Escape)) << "on the car card Escape is not the menu's";
    Tick(120);
    EXPECT_FLOAT_EQ(Menu->GetDimAlpha(), 0.f) << "the dimming eases out and snaps";
}

TEST_F(MainMenu, TheSettingsPageIsTheSettingsPanelWithoutAWayBack)
{
    OpenMenu();
    Click("NavSettings");
    ASSERT_EQ(Menu->GetPage(), SVQMainMenu::Settings);
    Tick(2);
    ASSERT_NE(Menu->GetSettingsPanel(), nullptr);
    EXPECT_TRUE(Find("SettingsApply")->WasPaintedLastFrame());
    // A collapsed widget stays in the tree, so it is found and its visibility can be read.
    EXPECT_EQ(Find("SettingsBack")->GetVisibility(), EVisibility::Collapsed)
        << "the home column is the way out";
}

TEST_F(MainMenu, AMessageIsToastedForEightSecondsAndFadesAtTheEnd)
{
    OpenMenu();
    EXPECT_FLOAT_EQ(Menu->GetMessageTimeLeft(), 0.f);
    // The message waits in the game instance; the menu's next tick takes it over and empties it,
    // so it is shown once.
    GameInstance->PendingMenuMessage = FText::FromString("Verbindung verloren");
    Tick();
    EXPECT_NEAR(Menu->GetMessageTimeLeft(), 8.f, 1e-4f);
    EXPECT_TRUE(GameInstance->PendingMenuMessage.IsEmpty());
    auto* Toast = static_cast<SBorder*>(Find("Toast"));
    ASSERT_NE(Toast, nullptr);
    // 387 * 0.02 = 7.74 s, which leaves 0.26 s, inside the last half second.
    Tick(387);
    const float Left = Menu->GetMessageTimeLeft();
    EXPECT_NEAR(Left, 8.f - 387.f * FrameSeconds, 1e-3f);
    bool bFaded = false;
    const FSlateWindowElementList& List = FSlateApplication::Get().GetDrawElements();
    for (const FSlateDrawElement& E : List.GetElements())
    {
        // Opacity is twice the time left, here about 0.52. One matching text in the last frame's
        // draw list is enough.
        bFaded |= E.GetElementType() == EElementType::Text && List.GetText(E) == "Verbindung verloren" &&
                  std::abs(E.GetTint().A - 2.f * Left) < 0.03f;
    }
    EXPECT_TRUE(bFaded) << "the last half second fades the toast";
    // Another 0.4 s is more than the 0.26 s left.
    Tick(20);
    EXPECT_EQ(Toast->GetVisibility(), EVisibility::Collapsed);
}

TEST_F(MainMenu, ThePlayPageStartsTheChosenMapAtTheChosenSpawn)
{
    // Written in other letters than the map's id, which must still be found.
    GameInstance->CurrentMapId = "crashtest";
    OpenMenu();
    EXPECT_EQ(UVQGameInstance::GetMaps()[Menu->GetSelectedMap()].Id, "CrashTest") << "the last session's map";
    Click("NavPlay");
    // 0.3 s lets the page finish fading in before its cards are pressed.
    Tick(15);
    Click("Spawn_CrashTest_Skidpad");
    // Spawns are counted from 0, so Skidpad is the map's third.
    EXPECT_EQ(Menu->GetSelectedSpawn(), 2);
    Click("Map_CrashTest");
    EXPECT_EQ(Menu->GetSelectedSpawn(), 2) << "the same map again keeps the spawn";
    EXPECT_EQ(TextOf("SelectionLine"), "Testplatz · Skidpad · Ventura Vortice");
    Click("Map_Harbor");
    EXPECT_EQ(Menu->GetSelectedSpawn(), 0) << "another map starts at its first spawn";
    Tick();
    EXPECT_TRUE(Find("Spawn_Harbor_Hafen")->WasPaintedLastFrame()) << "the chips follow the map";
    // The other map's chips stay in the tree and are merely not painted, so finding one proves
    // nothing.
    EXPECT_FALSE(Find("Spawn_CrashTest_Skidpad")->WasPaintedLastFrame());
    Click("Map_CrashTest");
    Click("Spawn_CrashTest_Crashzone");
    Click("Drive");
    // The start hands over the spawn's tag, not its index in the list.
    EXPECT_EQ(GameInstance->PendingSpawnTag, "Crashzone");
    EXPECT_EQ(World()->GetMapName(), "CrashTest");
}

TEST_F(MainMenu, CarAndPaintClicksAreSavedAndMatchedWithinAHundredth)
{
    OpenMenu();
    Click("NavPlay");
    Tick(15);
    Click("Car_Falco");
    EXPECT_EQ(Settings->Vehicle, "Falco");
    Click("Paint_11");
    EXPECT_TRUE(Settings->PaintColor.Equals(GetPaints()[11].Color));
    // Only red differs between the two colours: 0.425 still counts as the listed paint, 0.44 no
    // longer does.
    Settings->PaintColor = FLinearColor(0.425f, 0.02f, 0.015f, 1.f);
    EXPECT_EQ(Menu->GetPaintName().ToString(), "Feuerrot");
    Settings->PaintColor = FLinearColor(0.44f, 0.02f, 0.015f, 1.f);
    EXPECT_EQ(Menu->GetPaintName().ToString(), "Eigene Farbe");
    // -1 stands for no listed paint, the case the menu names "Eigene Farbe".
    EXPECT_EQ(FindPaint(Settings->PaintColor), -1);
}

TEST_F(MainMenu, ACommandLineCarStaysTheHighlightedOne)
{
    // The command line outranks the saved car on display, and its spelling need not match the
    // id's.
    FCommandLine::Set("VQCar=FALCO");
    OpenMenu();
    Click("NavPlay");
    Tick(15);
    Click("Car_Vortice");
    EXPECT_EQ(Settings->Vehicle, "Vortice") << "the click is still saved";
    // Lets the cards' highlight finish moving, so that exactly 1 and 0 can be expected.
    Tick(30);
    EXPECT_FLOAT_EQ(static_cast<SVQCard*>(Find("Car_Falco"))->GetSelected(), 1.f);
    EXPECT_FLOAT_EQ(static_cast<SVQCard*>(Find("Car_Vortice"))->GetSelected(), 0.f);
    EXPECT_EQ(TextOf("CarName"), "VENTURA FALCO");
}

TEST(CarStats, PowerIsThePeakOfTheSampledCurve)
{
    struct FCase
    {
        std::vector<FVQTorquePoint> Curve;
        int32 Kw;
    };
    // Power is torque times angular speed: 300 * 5000 * 2 * pi / 60 = 157 080 W, or 157 kW. 250 at
    // 6000 gives the same, so one point is enough, and an empty curve gives 0.
    const FCase Cases[] = {
        {{{1000.f, 200.f}, {5000.f, 300.f}}, 157},
        {{{6000.f, 250.f}}, 157},
        {{}, 0},
    };
    for (const FCase& C : Cases)
    {
        EXPECT_EQ(ComputePeakPowerKw(C.Curve), C.Kw);
    }
}

TEST(CarStats, IdsInOtherLettersFindTheDefinitionAndReferencesStay)
{
    const FVQCarStats& Upper = GetCarStats("FALCO");
    EXPECT_GT(Upper.NodeCount, 0) << "the table's own spelling names the file";
    EXPECT_GT(Upper.MassKg, 0);
    EXPECT_FALSE(Upper.Credits.IsEmpty());
    // Comparing addresses shows that both spellings share one entry and are not loaded twice.
    EXPECT_EQ(&GetCarStats("falco"), &Upper);
    // Many more entries later, the first reference still points at its stats.
    for (int32 I = 0; I < 50; ++I)
    {
        // Each unknown name adds an entry, so storage that moves its entries as it grows would
        // break the first reference.
        GetCarStats("NoSuchCar" + std::to_string(I));
    }
    EXPECT_EQ(&GetCarStats("Falco"), &Upper);
    EXPECT_EQ(GetCarStats("NoSuchCar3").NodeCount, 0) << "a failed definition shows zeros";
}

TEST_F(MainMenu, TheBadgeShowsTheFirstCodePointInUpperCase)
{
    OpenMenu();
    struct FCase
    {
        const char* Name;
        const char* Initial;
    };
    // "ü" takes two bytes in UTF-8, so cutting after the first byte would leave a broken
    // character. An empty name gives "?".
    for (const FCase& C : {FCase{"ada", "A"}, FCase{"über", "Ü"}, FCase{"", "?"}})
    {
        // No tick is needed, as the initial is worked out from the settings on each call.
        Settings->PlayerName = C.Name;
        EXPECT_EQ(Menu->GetPlayerInitial().ToString(), C.Initial) << C.Name;
    }
}

TEST_F(MainMenu, TheConnectingOverlayTakesKeysAndCancels)
{
    OpenMenu();
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_NE(Net, nullptr);
    SWidget* Overlay = Find("ConnectingOverlay");
    ASSERT_NE(Overlay, nullptr);
    for (EVQConnectionState State :
         {EVQConnectionState::None, EVQConnectionState::Connecting, EVQConnectionState::Handshake,
          EVQConnectionState::Joined, EVQConnectionState::InGame})
    {
        // The state is set by hand and the visibility read without a tick, so the net code cannot
        // change it in between.
        Net->ConnectionState = State;
        const bool bShown = State == EVQConnectionState::Connecting || State == EVQConnectionState::Handshake;
        EXPECT_EQ(Overlay->GetVisibility() == EVisibility::Visible, bShown) << int32(State);
    }
    // Focus on a navigation button, then the overlay comes up: Enter presses Cancel, not the button.
    FSlateApplication::Get().SetKeyboardFocus(static_cast<SVQNavButton*>(Find("NavPlay"))->Button,
                                              EFocusCause::Navigation);
    // One Slate frame without the client's tick (its state machine would end a connection that has
    // no server behind it).
    Net->ConnectionState = EVQConnectionState::Connecting;
    FSlateApplication::Get().TickAndPaintViewport(Loop.GetGameViewport(), FrameSeconds);
    Key(SlateKeys::Enter);
    EXPECT_EQ(Menu->GetPage(), SVQMainMenu::Home) << "the play page did not open under the overlay";
    // This shows that Enter went to Cancel and was not merely swallowed.
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None) << "Cancel disconnected";
}
} // namespace
