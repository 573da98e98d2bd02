// The settings panel driven through the Slate application as a player would, on a fake window and
// a test clock, in the German culture: tabs and pages, rows bound to the settings object (changed in
// memory, stored only by the footer), slider texts, text boxes, the keep-or-revert dialog, the
// quality detection.

#include "GameFramework/FakeVideoSettingsTarget.h"
#include "Settings/SettingsTestUtil.h"
#include "Support/VQScopedTestCulture.h"
#include "Support/VQSlateDriver.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQStyle.h"
#include "Widgets/Input/SComboBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <filesystem>

namespace
{
// Fixture for the tests below. A test changes Settings directly or works the widgets through
// Driver by their tags, lets Frame run the application, then checks one of three places: Settings
// for what is in memory, Window for what was applied, Saved or UserFile for what was stored. The
// callbacks given to the panel capture this fixture by pointer, so the panel must not outlive it.
class SettingsPanel : public FSettingsTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because Settings is used right after it. The fake window must
        // be set before the apply below, so that the apply lands in Window.Applied as its first
        // entry; several tests expect that count to still be 1.
        FSettingsTest::SetUp();
        UGameUserSettings::SetVideoSettingsTarget(&Window);
        // The game's first apply at the menu: the window shows the saved (confirmed) mode.
        Settings->ApplySettings(false);
        // With the file gone, a later check that UserFile exists tells whether the test itself
        // stored something. The error_code overload reports a failure without throwing.
        std::error_code Error;
        std::filesystem::remove(UserFile(), Error);
    }
    void TearDown() override
    {
        // The order matters: destroying a panel whose mode is still unconfirmed reverts that mode
        // on the window. So the panel goes while the fake window is still set, and the base class
        // is torn down last.
        Driver.Viewport->RemoveAllViewportWidgets();
        Panel.reset();
        UGameUserSettings::SetVideoSettingsTarget(nullptr);
        FSettingsTest::TearDown();
    }

    // Builds the panel from the settings as they are now, so values a test wants present from the
    // start must be set before this call. The frames at the end lay the panel out and paint it;
    // clicks and Row depend on that cached geometry. To open a second panel, take the first out of
    // the viewport and reset Panel, or tag lookups may find the old widgets.
    void Open(bool bWithBack = false)
    {
        Panel = bWithBack ? SNew(SVQSettingsPanel).OnBack([this] { ++BackCount; }) : SNew(SVQSettingsPanel);
        // Set before the first frame, so a countdown is measured on Clock and not on real time.
        Panel->SetConfirmationClockForTesting([this] { return Clock; });
        Driver.Add(Panel);
        Frame(2);
    }
    // Frames of the application; the confirmation ticks itself in the game, here by hand.
    void Frame(int32 Frames = 1, float Seconds = 1.f / 60.f)
    {
        // The clock moves first, then the confirmation reads it, then the application paints, so
        // each painted frame shows the countdown of its own time. Frame(16, 1.f) is sixteen steps
        // of one second, while Frame(1, 7.5f) is one long step.
        for (int32 I = 0; I < Frames; ++I)
        {
            Clock += Seconds;
            Panel->GetConfirmation().Tick(Seconds);
            Driver.Tick(1, Seconds);
        }
    }

    // The row of the label key on the page shown, scrolled into view.
    SWidget* Row(FStringView LabelKey)
    {
        // The tag is searched for only below the active page, so the right tab must be shown
        // first.
        const FName Tag("Row." + FString(LabelKey));
        SWidget* Page = Panel->PageSwitcher->GetActiveWidget();
        auto* Scroll = static_cast<SScrollBox*>(Driver.Find("PageScroll", Page));
        SWidget* Found = Driver.Find(Tag, Page);
        EXPECT_NE(Found, nullptr) << Tag.ToString();
        // EXPECT_NE does not stop the function, so a missing row has to return here before its
        // geometry is read.
        if (!Found)
        {
            return nullptr;
        }
        // Tries the offsets 0, 200, up to 3800 and stops at the first where the row fits. Geometry
        // is cached at layout, so every new offset needs a frame before it is read. Each try
        // therefore also moves Clock by 1/60 s, at most a third of a second for a whole search.
        for (float Offset = 0.f; Offset < 4000.f; Offset += 200.f)
        {
            Scroll->SetScrollOffset(Offset);
            Frame();
            const FGeometry& Row = Found->GetCachedGeometry();
            const FGeometry& Box = Scroll->GetCachedGeometry();
            // The row must lie in the box with its full height, so that a click at its middle hits
            // it. The painted check comes first because a widget scrolled out of view may keep
            // geometry from an earlier frame.
            if (Found->WasPaintedLastFrame() && Row.GetAbsolutePosition().Y >= Box.GetAbsolutePosition().Y &&
                Row.GetAbsolutePosition().Y + Row.GetAbsoluteSize().Y <=
                    Box.GetAbsolutePosition().Y + Box.GetAbsoluteSize().Y)
            {
                return Found;
            }
        }
        ADD_FAILURE() << Tag.ToString() << " never came into view";
        return nullptr;
    }
    // Finds a control by its tag inside one row, since tags such as "Slider" or "Toggle" repeat
    // from row to row. Returns null after recording a failure, so callers either check the result
    // or pass it to Click, which does.
    SWidget* In(FStringView LabelKey, FName Tag)
    {
        SWidget* RowWidget = Row(LabelKey);
        SWidget* Found = RowWidget ? Driver.Find(Tag, RowWidget) : nullptr;
        EXPECT_NE(Found, nullptr) << LabelKey << " " << Tag.ToString();
        return Found;
    }
    // Clicks at the middle height and at FractionX of the width, 0 being the left edge and 1 the
    // right. The ASSERT leaves only this helper; the calling test goes on with the failure
    // recorded. The frame afterwards lets the panel react and repaint.
    void Click(SWidget* Widget, float FractionX = 0.5f)
    {
        ASSERT_NE(Widget, nullptr);
        const FGeometry& G = Widget->GetCachedGeometry();
        Driver.ClickAt(G.GetAbsolutePosition() + G.GetAbsoluteSize() * FVector2f(FractionX, 0.5f));
        Frame();
    }
    // Chip is the position in the row, from 0, not the value stored: chip 2 of "AAM" stores 1 and
    // chip 0 of "Rate" stores 1000.
    void ClickChip(FStringView LabelKey, int32 Chip)
    {
        Click(In(LabelKey, FName("Chip" + std::to_string(Chip))));
    }
    // Presses the row's slider where its value is Value.
    void SlideTo(FStringView LabelKey, float Min, float Max, float Value)
    {
        // Turns the value into a share of the width: 71 on a slider from 50 to 100 is 21 / 50 =
        // 0.42. Pixels and the slider's own steps keep the result from being exact, so tests
        // compare with a tolerance.
        Click(In(LabelKey, "Slider"), (Value - Min) / (Max - Min));
    }
    FString SliderText(FStringView LabelKey)
    {
        auto* Text = static_cast<STextBlock*>(In(LabelKey, "SliderValue"));
        return Text ? Text->GetText().ToString() : FString();
    }
    // The selection is a number and not a flag, so forty frames, about 0.67 s, pass before it is
    // compared with 0.5. Clock moves on by the same time.
    bool ChipSelected(FStringView LabelKey, int32 Chip)
    {
        auto* Widget = static_cast<SVQChip*>(In(LabelKey, FName("Chip" + std::to_string(Chip))));
        Frame(40);
        return Widget && Widget->GetSelected() > 0.5f;
    }
    // Page is the page number in the tab's tag, which is not the tab's place from left to right.
    void ShowTab(int32 Page)
    {
        Driver.Click(FName("SettingsTab" + std::to_string(Page)));
        Frame();
    }
    // Replaces the text as a user would: click for the focus, End to put the caret behind the
    // text, Backspace until it is empty, then type and press Enter. Eighty presses clear up to
    // eighty characters, so longer contents would leave a rest in front of Typed. An empty Typed
    // commits an empty box.
    void Commit(FName BoxTag, FStringView Typed)
    {
        auto* Box = static_cast<SEditableTextBox*>(Driver.Find(BoxTag));
        ASSERT_NE(Box, nullptr);
        Click(Box);
        Driver.Key(SlateKeys::End);
        for (size_t I = 0; I < 80; ++I)
        {
            Driver.Key(SlateKeys::BackSpace);
        }
        Driver.Type(Typed);
        Driver.Key(SlateKeys::Enter);
        Frame();
    }
    // The result of Find is used unchecked, so the page with this box must be shown.
    FString BoxText(FName BoxTag) { return static_cast<SEditableTextBox*>(Driver.Find(BoxTag))->GetString(); }
    // True only for a widget that exists, is not collapsed and was painted in the last frame, so
    // something that has just opened needs a frame before this can see it.
    bool Shows(FName Tag)
    {
        SWidget* Widget = Driver.Find(Tag);
        return Widget && Widget->GetVisibility() != EVisibility::Collapsed && Widget->WasPaintedLastFrame();
    }
    // What the next run would start with.
    template <typename F> auto Saved(F&& Read)
    {
        // Reads from a second settings object, so values changed only in memory do not show. The
        // value is copied out before that object is marked as garbage; Read may therefore return a
        // reference.
        UVQUserSettings* Loaded = LoadFresh();
        const auto Value = Read(*Loaded);
        Loaded->MarkAsGarbage();
        return Value;
    }

    // Declared before the driver and the panel, so the German culture is in force before they are
    // built and until after they are destroyed.
    FScopedTestCulture German{"de"};
    FVQSlateDriver Driver;
    FFakeVideoSettingsTarget Window;
    std::shared_ptr<SVQSettingsPanel> Panel;
    // In seconds, moved only by Frame, so countdowns do not depend on how fast the test runs.
    double Clock = 1000.0;
    int32 BackCount = 0;
};

TEST_F(SettingsPanel, TabsShowTheirPagesAndEndACapture)
{
    Open();
    EXPECT_EQ(Panel->GetActivePage(), SVQSettingsPanel::DisplayPage);
    struct FCase
    {
        int32 Page;
        const char* RowOnPage;
    };
    // Left to right as the tabs stand; the camera page is the second tab but page 5.
    const FCase Cases[] = {{0, "Res"}, {5, "Fov"},     {1, "Master"},  {2, ""},
                           {3, ""},    {4, "Traffic"}, {6, "HostPort"}};
    // Starts left of any tab on the window, so the first comparison passes; after that each tab
    // must lie strictly to the right of the one before.
    float LastX = -1.f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Page);
        SWidget* Tab = Driver.Find(FName("SettingsTab" + std::to_string(Case.Page)));
        ASSERT_NE(Tab, nullptr);
        EXPECT_GT(Tab->GetCachedGeometry().GetAbsolutePosition().X, LastX) << "tab order";
        LastX = Tab->GetCachedGeometry().GetAbsolutePosition().X;
        // A new capture is started for every case, so each click has one to end. The first case
        // clicks the tab that is already shown, and that must end the capture as well.
        Panel->StartAxisCapture(EVQAxisAction::Steering);
        ShowTab(Case.Page);
        EXPECT_EQ(Panel->GetActivePage(), Case.Page);
        EXPECT_EQ(Panel->PageSwitcher->GetActiveWidgetIndex(), Case.Page);
        EXPECT_EQ(Panel->GetCapture().GetState(), EVQCaptureState::Idle) << "a tab switch ends the capture";
        // Pages 2 and 3 have no row name here, so only their switch is checked.
        if (*Case.RowOnPage)
        {
            EXPECT_NE(Row(Case.RowOnPage), nullptr);
        }
    }
}

TEST_F(SettingsPanel, TheResolutionComboListsTheDisplaysSizesAndOnlyChoosesOne)
{
    // Set before the panel opens, so the list is built with a choice that it would otherwise leave
    // out for being too small.
    Settings->SetScreenResolution({720, 480});
    Open();
    auto* Combo = static_cast<SComboBox<TSharedPtr<FIntPoint>>*>(In("Res", "ResolutionCombo"));
    ASSERT_NE(Combo, nullptr);
    EXPECT_TRUE(Driver.HasText("720 × 480")) << "the button shows the choice";
    Click(Combo);
    ASSERT_TRUE(Combo->IsOpen());
    // A 2560 x 1440 desktop: the display's sizes from 800 x 600 up, the standard sizes that fit, and
    // the chosen one even below 800 x 600.
    const std::vector<FIntPoint> Expected{{2560, 1440}, {1920, 1080}, {1600, 900},
                                          {1280, 720},  {800, 600},   {720, 480}};
    ASSERT_EQ(Panel->Resolutions, Expected);
    EXPECT_TRUE(Driver.HasText("16:9  ·  Desktop"));
    EXPECT_TRUE(Driver.HasText("1600 × 900"));
    EXPECT_EQ(Combo->GetSelectedItem(), Panel->ResolutionOptions[5]) << "the chosen size starts selected";
    // The list runs from the largest size down, so row 1 is 1920 × 1080 and the 720 × 480 checked
    // above is entry 5.
    Click(Combo->GetMenuRow(1));
    EXPECT_FALSE(Combo->IsOpen());
    EXPECT_EQ(Settings->GetScreenResolution(), FIntPoint(1920, 1080));
    EXPECT_TRUE(Driver.HasText("1920 × 1080"));
    EXPECT_TRUE(Driver.HasText("16:9")) << "the aspect of the new choice";
    EXPECT_EQ(Window.Applied.size(), 1u) << "chosen, not applied";
}

TEST_F(SettingsPanel, RowsChangeTheSettingsInMemoryAndApplyStoresThem)
{
    Open();
    ClickChip("Win", 2);
    ClickChip("Fps", 1);
    Click(In("VSync", "Toggle"));
    ClickChip("AAM", 2);
    ClickChip("Shadows", 0);
    // 71 is no multiple of 5, so the result also shows the rounding: the nearest step is 70, and
    // the tolerance below allows one step to either side.
    SlideTo("Scale", 50.f, 100.f, 71.f);
    ShowTab(SVQSettingsPanel::CameraPage);
    // The slider works in metres, 7.3 being 4.3 / 6 = 0.72 of its width; the setting holds
    // centimetres, so about 730 is expected.
    SlideTo("ChaseDist", 3.f, 9.f, 7.3f);
    SlideTo("Fov", 55.f, 110.f, 75.4f);
    Click(In("ShowFps", "Toggle"));
    ShowTab(SVQSettingsPanel::AudioPage);
    SlideTo("Music", 0.f, 100.f, 0.f);
    ShowTab(SVQSettingsPanel::GameplayPage);
    ClickChip("Traffic", 3);
    ClickChip("Rate", 0);
    ClickChip("Susp", 0);
    ClickChip("Gearbox", 1);
    ClickChip("Units", 1);

    EXPECT_EQ(Settings->GetFullscreenMode(), EWindowMode::Windowed);
    EXPECT_EQ(Settings->GetFrameRateLimit(), 60.f);
    EXPECT_TRUE(Settings->IsVSyncEnabled());
    EXPECT_EQ(Settings->AntiAliasingMethod, 1) << "FXAA";
    EXPECT_EQ(Settings->GetQualityLevel(Scalability::EQualityGroup::Shadow), 0);
    EXPECT_EQ(Settings->RenderScalePercent % 5, 0) << "steps of 5 %";
    EXPECT_NEAR(Settings->RenderScalePercent, 70, 5);
    EXPECT_NEAR(Settings->ChaseDistance, 730.f, 10.f + 1e-3f) << "metres on the slider, centimetres stored";
    EXPECT_EQ(Settings->FieldOfView, std::floor(Settings->FieldOfView)) << "whole degrees";
    EXPECT_FALSE(Settings->bShowFPS);
    EXPECT_EQ(Settings->MenuMusicVolume, 0.f);
    EXPECT_EQ(Settings->TrafficDensity, 3);
    EXPECT_EQ(Settings->PhysicsRate, 1000);
    EXPECT_EQ(Settings->SuspensionStyle, 0);
    EXPECT_FALSE(Settings->bAutomaticGearbox);
    EXPECT_TRUE(Settings->bUseMph);
    EXPECT_EQ(Window.Current.WindowMode, EWindowMode::WindowedFullscreen) << "nothing applied yet";
    EXPECT_FALSE(std::filesystem::exists(UserFile())) << "nothing stored yet";

    Driver.Click("SettingsApply");
    Frame();
    EXPECT_TRUE(Shows("KeepDialog")) << "the window mode changed";
    // Enter answers the dialog with keep. Without that answer the new window mode would be
    // reverted, and the stored mode checked below would be the old one.
    Driver.Key(SlateKeys::Enter);
    Frame();
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.TrafficDensity; }), 3);
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return int32(S.GetFullscreenMode()); }),
              int32(EWindowMode::Windowed));
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.AntiAliasingMethod; }), 1);
}

TEST_F(SettingsPanel, StoredValuesOutsideTheChipsShowTheirBand)
{
    // None of these values is one a chip would store. Setting them directly, before the panel
    // opens, stands for a file that holds them.
    Settings->TrafficDensity = 7;
    Settings->PhysicsRate = 1500;
    Settings->SuspensionStyle = 2;
    Settings->SetFrameRateLimit(75.f);
    Settings->AntiAliasingMethod = 3;
    Open();
    EXPECT_TRUE(ChipSelected("Fps", 2)) << "75 falls in the 120 band";
    EXPECT_TRUE(ChipSelected("AAM", 0)) << "an unknown method shows TSR";
    EXPECT_EQ(Settings->AntiAliasingMethod, 3) << "and stays stored";
    ShowTab(SVQSettingsPanel::GameplayPage);
    // Traffic 7 lies above the 3 of the last chip and shows that chip; a rate of 1500 lies above
    // the 1000 of chip 0 and shows the next one; suspension 2 shows chip 1.
    EXPECT_TRUE(ChipSelected("Traffic", 3));
    EXPECT_TRUE(ChipSelected("Rate", 1));
    EXPECT_TRUE(ChipSelected("Susp", 1));
    // The chip already looks selected, yet the click must still write its own value and turn the
    // stored 2 into 1.
    ClickChip("Susp", 1);
    EXPECT_EQ(Settings->SuspensionStyle, 1);
}

TEST_F(SettingsPanel, SliderTextsFollowTheSettingsInTheCulture)
{
    Open();
    struct FCase
    {
        int32 Page;
        const char* Row;
        std::function<void()> Set;
        const char* Shown;
    };
    // Each Set changes the settings object while the panel is open, so the text must be read from
    // the settings anew. The cases cover the conversions: 0.8 becomes 80 %, 560 cm becomes 5,6 m,
    // and 175 cm is 1.75 m, shown with one decimal as 1,8 m. The decimal comma comes from the
    // German culture.
    const FCase Cases[] = {
        {0, "Bright", [this] { Settings->Brightness = 1.f; }, "1,00"},
        {0, "Scale", [this] { Settings->RenderScalePercent = 85; }, "85 %"},
        {1, "Master", [this] { Settings->MasterVolume = 0.8f; }, "80 %"},
        {5, "ChaseDist", [this] { Settings->ChaseDistance = 560.f; }, "5,6 m"},
        {5, "ChaseHeight", [this] { Settings->ChaseHeight = 175.f; }, "1,8 m"},
        {5, "Fov", [this] { Settings->FieldOfView = 75.f; }, "75°"},
        {5, "HudScale", [this] { Settings->HudScale = 1.4f; }, "140 %"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Row);
        Panel->SetActiveTab(Case.Page);
        Case.Set();
        Row(Case.Row);
        EXPECT_EQ(SliderText(Case.Row), Case.Shown);
    }
}

TEST_F(SettingsPanel, TheHeadStrengthRowIsDisabledWithoutHeadMovement)
{
    Settings->bHeadMovement = false;
    Settings->HeadMovementStrength = 1.f;
    Open();
    ShowTab(SVQSettingsPanel::CameraPage);
    // The same press is made twice, before and after the toggle, so only the row's enabled state
    // can explain the difference. 50 on a scale of 0 to 200 is a quarter of the width and is
    // stored as 0.5.
    SlideTo("HeadStr", 0.f, 200.f, 50.f);
    EXPECT_EQ(Settings->HeadMovementStrength, 1.f) << "a disabled slider cannot be moved";
    Click(In("Head", "Toggle"));
    EXPECT_TRUE(Settings->bHeadMovement);
    SlideTo("HeadStr", 0.f, 200.f, 50.f);
    EXPECT_NEAR(Settings->HeadMovementStrength, 0.5f, 0.05f + 1e-4f) << "usable at once, without a rebuild";
}

TEST_F(SettingsPanel, TextBoxesStoreWhatTheirRulesLetThrough)
{
    Open();
    ShowTab(SVQSettingsPanel::NetworkPage);
    struct FCase
    {
        const char* Typed;
        int32 Port;
    };
    // The port is kept within 1024 to 65535. Text without a leading number gives the lower limit,
    // a number too long for an integer still gives the upper one, and "47011xyz" counts up to its
    // first letter.
    for (const FCase& Case : {FCase{"0", 1024}, FCase{"abc", 1024}, FCase{"", 1024}, FCase{"70000", 65535},
                              FCase{"99999999999999999999", 65535}, FCase{"47011xyz", 47011}})
    {
        SCOPED_TRACE(Case.Typed);
        Commit("HostPortBox", Case.Typed);
        EXPECT_EQ(Settings->HostPort, Case.Port);
        EXPECT_EQ(BoxText("HostPortBox"), std::to_string(Case.Port)) << "the box shows what was stored";
    }
    // The box gives up the focus first, so the next check is about a box nobody is editing.
    Driver.Focus(nullptr);
    Settings->HostPort = 50000;
    Frame();
    EXPECT_EQ(BoxText("HostPortBox"), "50000") << "a port changed elsewhere shows at once";
    // The address loses the spaces around it, unlike the player name further down.
    Commit("MasterServerBox", "  http://127.0.0.1:47080 ");
    EXPECT_EQ(Settings->MasterServerUrl, "http://127.0.0.1:47080");

    ShowTab(SVQSettingsPanel::GameplayPage);
    // The limit counts code points: 6 + 1 + 9 + 1 + 1 + 1 + 5 = 24 up to "Großm". The car counts
    // as one although it takes four bytes in UTF-8, so a cut by bytes would end elsewhere.
    Commit("PlayerNameBox", "Jürgen Übermütig 🚗 Großmaul-Raser");
    EXPECT_EQ(Settings->PlayerName, "Jürgen Übermütig 🚗 Großm") << "24 code points, never half a character";
    Commit("PlayerNameBox", "   ");
    EXPECT_EQ(Settings->PlayerName, "   ") << "not trimmed";
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(SettingsPanel, ApplyWithoutANewModeSavesAndShowsTheStatusThatFades)
{
    Open();
    ClickChip("Shadows", 1);
    Driver.Click("SettingsApply");
    Frame();
    EXPECT_FALSE(Shows("KeepDialog"));
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.GetQualityLevel(Scalability::EQualityGroup::Shadow); }),
              1);
    // Looks for the status text among the elements drawn last and returns the alpha it was drawn
    // with. When the text is not drawn the result is -1, which fails the first three checks but
    // passes the last one, so the finished status may be drawn fully transparent or not at all.
    const auto StatusAlpha = [this]
    {
        const FSlateWindowElementList& List = Driver.Elements();
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Text && List.GetText(E) == "Einstellungen gespeichert")
            {
                return E.GetTint().A;
            }
        }
        return -1.f;
    };
    EXPECT_FLOAT_EQ(StatusAlpha(), 1.f);
    Frame(1, 1.5f);
    EXPECT_FLOAT_EQ(StatusAlpha(), 1.f) << "opaque until the last second";
    Frame(1, 1.f);
    // The tolerance of 0.02 leaves room for the normal frame of 1/60 s, about 0.017, that ran
    // after the click on top of the two long steps.
    EXPECT_NEAR(StatusAlpha(), 0.5f, 0.02f) << "then fading";
    Frame(1, 1.f);
    EXPECT_LE(StatusAlpha(), 0.f);
}

TEST_F(SettingsPanel, TheKeepDialogKeepsOrRevertsAndCoversThePanel)
{
    struct FCase
    {
        const char* Name;
        std::function<void()> Answer;
        bool bKept;
    };
    const FCase Cases[] = {
        {"Enter", [this] { Driver.Key(SlateKeys::Enter); }, true},
        {"Escape", [this] { Driver.Key(SlateKeys::Escape); }, false},
        {"Beibehalten", [this] { Driver.Click("KeepKeep"); }, true},
        {"Zurücksetzen", [this] { Driver.Click("KeepRevert"); }, false},
        {"15 s", [this] { Frame(16, 1.f); }, false},
    };
    const FIntPoint Original = Settings->GetScreenResolution();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Open();
        // The mode is set on the settings object and not through the rows; the apply button sees
        // it all the same, because the rows hold no copy of their own to store.
        Settings->SetScreenResolution({1280, 720});
        Settings->SetFullscreenMode(EWindowMode::Windowed);
        Driver.Click("SettingsApply");
        Frame();
        ASSERT_TRUE(Shows("KeepDialog"));
        EXPECT_EQ(Window.Current.Resolution, FIntPoint(1280, 720)) << "shown at once";
        EXPECT_EQ(static_cast<STextBlock*>(Driver.Find("KeepBody"))->GetText().ToString(),
                  "Fenster · 1280 × 720. Ohne Bestätigung wird die vorherige Einstellung in 15 Sekunden "
                  "wiederhergestellt.");
        // With the frame after the click, about 7.52 of 15 s are gone. The bar stands at 0.499,
        // and the 7.48 s left are shown rounded up as 8.
        Frame(1, 7.5f);
        EXPECT_NEAR(*static_cast<SProgressBar*>(Driver.Find("KeepBar"))->GetPercent(), 0.5f, 0.01f)
            << "half empty";
        EXPECT_NE(
            static_cast<STextBlock*>(Driver.Find("KeepBody"))->GetText().ToString().find("in 8 Sekunden"),
            FString::npos);
        const int32 Page = Panel->GetActivePage();
        // The click goes to the tab's place on the screen, so whatever lies on top there receives
        // it.
        Driver.ClickAt(FVQSlateDriver::CentreOf(*Driver.Find("SettingsTab6")));
        EXPECT_EQ(Panel->GetActivePage(), Page) << "the dialog takes the pointer";
        EXPECT_FALSE(Driver.Key(SlateKeys::A)) << "other keys do nothing";

        Case.Answer();
        Frame();
        EXPECT_FALSE(Shows("KeepDialog"));
        const FIntPoint Expected = Case.bKept ? FIntPoint(1280, 720) : Original;
        EXPECT_EQ(Window.Current.Resolution, Expected);
        EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.GetScreenResolution(); }), Expected);
        EXPECT_EQ(Panel->GetStatusMessage().GetKey(), Case.bKept ? "Saved" : "Reverted");
        EXPECT_EQ(BackCount, 0) << "\"Übernehmen\" does not leave";

        // Back to the original for the next case.
        Settings->SetScreenResolution(Original);
        Settings->SetFullscreenMode(EWindowMode::WindowedFullscreen);
        Settings->ApplySettings(false);
        Settings->ConfirmVideoMode();
        Driver.Viewport->RemoveAllViewportWidgets();
        Panel.reset();
    }
}

TEST_F(SettingsPanel, ClosingThePanelRevertsAModeNobodyConfirmed)
{
    const FIntPoint Original = Settings->GetScreenResolution();
    Open();
    Settings->SetScreenResolution({1280, 720});
    Driver.Click("SettingsApply");
    ASSERT_GT(Panel->GetKeepSecondsLeft(), 0.f);
    // Both references have to go, the viewport's and the fixture's, because the revert happens
    // only when the panel is really destroyed.
    Driver.Viewport->RemoveAllViewportWidgets();
    Panel.reset();
    EXPECT_EQ(Window.Current.Resolution, Original);
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.GetScreenResolution(); }), Original);
}

TEST_F(SettingsPanel, BackLeavesAtOnceOrAfterTheNewModeIsKept)
{
    Open(true);
    ASSERT_TRUE(Shows("SettingsBack"));
    Driver.Click("SettingsBack");
    EXPECT_EQ(BackCount, 1) << "nothing to confirm";

    // A new mode makes the same button apply first and open the dialog, so leaving has to wait for
    // the answer.
    Settings->SetScreenResolution({1280, 720});
    Driver.Click("SettingsBack");
    Frame();
    EXPECT_EQ(BackCount, 1) << "the panel stays for the dialog";
    Driver.Click("KeepRevert");
    EXPECT_EQ(BackCount, 1) << "reverting stays in the panel";

    // The revert has put the old size back into the settings, so the new one must be chosen again
    // before the dialog can open a second time.
    Settings->SetScreenResolution({1280, 720});
    Driver.Click("SettingsBack");
    Driver.Key(SlateKeys::Enter);
    EXPECT_EQ(BackCount, 2) << "keeping then leaves";

    // The first panel has a back button; left in the viewport, it would be found by the tag and
    // spoil the check below.
    Driver.Viewport->RemoveAllViewportWidgets();
    Panel.reset();
    Open(false);
    EXPECT_FALSE(Shows("SettingsBack")) << "without a way back there is no \"Zurück\"";
    EXPECT_TRUE(Shows("SettingsApply"));
    EXPECT_TRUE(Shows("SettingsDefaults"));
}

TEST_F(SettingsPanel, DefaultsComeBackInMemoryAndInTheFile)
{
    // Three values away from their defaults, each checked in another place: the rate in memory,
    // the scale in the row's text and the volume in the stored file.
    Settings->PhysicsRate = 3000;
    Settings->MasterVolume = 0.1f;
    Settings->RenderScalePercent = 50;
    Open();
    Driver.Click("SettingsDefaults");
    Frame();
    EXPECT_FALSE(Shows("KeepDialog")) << "the defaults keep this window's mode";
    EXPECT_EQ(Settings->PhysicsRate, 2000);
    EXPECT_EQ(SliderText("Scale"), "100 %") << "the rows show the defaults at once";
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.MasterVolume; }), 0.8f);
}

TEST_F(SettingsPanel, ASimulatedCountdownChangesNothing)
{
    Open();
    // Only chosen, never applied. The simulated dialog names this size, but none of the three ways
    // to end it, the button, the time running out or the explicit end, may apply or store it.
    Settings->SetScreenResolution({1280, 720});
    Panel->StartSimulatedKeepCountdown();
    Frame();
    EXPECT_TRUE(Shows("KeepDialog"));
    EXPECT_TRUE(Panel->IsKeepSimulated());
    EXPECT_NE(static_cast<STextBlock*>(Driver.Find("KeepBody"))->GetText().ToString().find("1280 × 720"),
              FString::npos)
        << "the body names the current choice";
    Driver.Click("KeepKeep");
    EXPECT_FALSE(Shows("KeepDialog"));
    Panel->StartSimulatedKeepCountdown();
    // Sixteen steps of one second go past the 15 s, so this countdown ends by itself. A real one
    // would now revert the mode and say so in the status; here the status must stay empty.
    Frame(16, 1.f);
    EXPECT_EQ(Panel->GetKeepSecondsLeft(), 0.f);
    Panel->StartSimulatedKeepCountdown();
    Panel->EndSimulatedKeepCountdown();
    Frame();
    EXPECT_FALSE(Shows("KeepDialog"));
    EXPECT_TRUE(Panel->GetStatusMessage().IsEmpty());
    EXPECT_EQ(Window.Applied.size(), 1u) << "only the fixture's own apply";
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(SettingsPanel, DetectionSaysSoFirstThenSetsTheLevels)
{
    // Starts from the highest level, so the 0 expected after the detection can only come from the
    // low GPU score set next. The 1280 × 720 below is a choice left unapplied, which the detection
    // must carry neither to the window nor into the file.
    Settings->SetOverallScalabilityLevel(Scalability::CinematicLevel);
    Window.GPUScore = 1.f;
    Settings->SetScreenResolution({1280, 720});
    Open();
    EXPECT_TRUE(ChipSelected("Preset", 4));
    // One frame: the click, then the status line is painted before anything is measured.
    Driver.Click("DetectQuality");
    EXPECT_TRUE(Driver.HasText("Messe CPU und Grafikkarte …"));
    // A result below zero means that nothing has been measured; the next frame runs the
    // measurement.
    EXPECT_LT(Settings->GetLastCPUBenchmarkResult(), 0.f) << "not measured yet";
    Frame();
    EXPECT_GE(Settings->GetLastCPUBenchmarkResult(), 0.f);
    EXPECT_EQ(Settings->GetQualityLevel(Scalability::EQualityGroup::Shadow), 0) << "a slow GPU";
    // The CPU figure depends on the machine running the test, so the expected text is built from
    // the measured result, rounded to the nearest whole number: 87.6 would read 88.
    EXPECT_EQ(Panel->GetStatusMessage().ToString(),
              "Empfohlene Stufen gesetzt (CPU " +
                  std::to_string(int32(std::floor(Settings->GetLastCPUBenchmarkResult() + 0.5f))) +
                  ", GPU 1)");
    EXPECT_FLOAT_EQ(Panel->GetStatusSecondsLeft(), 5.f);
    EXPECT_EQ(Window.Current.Resolution, Window.Desktop) << "only the levels change";
    EXPECT_EQ(Saved([](UVQUserSettings& S) { return S.GetScreenResolution(); }), Window.Desktop);

    // A preset sets all groups to one level. Moving a single group away afterwards leaves no
    // common level, so the preset chip must lose its selection.
    ClickChip("Preset", 2);
    EXPECT_EQ(Settings->GetOverallScalabilityLevel(), 2);
    ClickChip("Shadows", 0);
    EXPECT_FALSE(ChipSelected("Preset", 2)) << "one group off the preset: custom";
    EXPECT_TRUE(Driver.HasText("Benutzerdefiniert"));
}
} // namespace
