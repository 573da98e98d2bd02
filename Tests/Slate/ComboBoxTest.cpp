// The combo box and the menu layer it opens its list in: the list lies above everything, a press
// outside closes it without selecting (and reaches nothing beneath), picking selects and tells the
// owner once, and keys and the pad work in the open list.

#include "Support/VQSlateDriver.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SComboBox.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <gtest/gtest.h>

namespace
{
using FOption = TSharedPtr<FString>;

// Holds the widget tree together with the data it points to. The combo box gets the address of
// Options, and the callbacks capture this, so a fixture has to stay where it was built; a copied
// or moved one would leave them aimed at the old object.
struct FComboFixture
{
    FVQSlateDriver Driver;
    std::vector<FOption> Options;
    TSharedPtr<SComboBox<FOption>> Combo;
    // One entry for each OnSelectionChanged call, in order, so the size is the number of times the
    // owner was told.
    std::vector<std::pair<FOption, ESelectInfo::Type>> Changes;
    int32 ButtonClicks = 0;

    // A combo box at the top left over a button that its open list covers.
    explicit FComboFixture(int32 NumOptions, int32 Initial = -1, float MaxListHeight = 450.f)
    {
        // The options have to exist before the tree is built, because the declaration below reads
        // Options[Initial] at once. An Initial of -1 means no selection; otherwise it must be less
        // than NumOptions.
        for (int32 I = 0; I < NumOptions; ++I)
        {
            Options.push_back(MakeShared<FString>("Option " + std::to_string(I)));
        }
        // The combo box covers 200 by 40 units at the top left, and the button starts 60 units
        // down in the later slot. A list that drops from the combo box therefore lies over part of
        // the button, which lets the tests see which of the two takes a press.
        Driver.Add(SNew(SOverlay) +
                   SOverlay::Slot()
                       .HAlign(HAlign_Left)
                       .VAlign(VAlign_Top)[SNew(SBox).WidthOverride(200.f).HeightOverride(
                           40.f)[SAssignNew(Combo, SComboBox<FOption>)
                                     .Tag("Combo")
                                     .OptionsSource(&Options)
                                     .MaxListHeight(MaxListHeight)
                                     .InitiallySelectedItem(Initial >= 0 ? Options[Initial] : nullptr)
                                     .OnGenerateWidget(
                                         [](FOption Item)
                                         {
                                             // Each row carries its option's text as its tag, so a
                                             // test can find or click it as "Option 2".
                                             return SNew(STextBlock)
                                                 .Tag(FName(*Item))
                                                 .Text(FText::FromString(*Item))
                                                 .Font(FSlateFontInfo(FStringView(), 20.f));
                                         })
                                     .OnSelectionChanged(
                                         [this](FOption Item, ESelectInfo::Type How) {
                                             Changes.emplace_back(Item, How);
                                         })[SNew(STextBlock).Text(FText::FromString("chosen"))]]] +
                   SOverlay::Slot()
                       .HAlign(HAlign_Left)
                       .VAlign(VAlign_Top)
                       .Padding(FMargin(0.f, 60.f, 0.f, 0.f))[SNew(SButton).Tag("Below").OnClicked(
                           [this]
                           {
                               ++ButtonClicks;
                               return FReply::Handled();
                           })[SNew(SBox).WidthOverride(400.f).HeightOverride(200.f)
                                  [SNew(STextBlock).Text(FText::FromString("Beneath"))]]]);
        Driver.Tick();
    }

    void Open()
    {
        Driver.Click("Combo");
        // ASSERT_TRUE needs a function that returns void. On failure it leaves only Open, and the
        // calling test carries on with its next line.
        ASSERT_TRUE(Combo->IsOpen());
    }
    FSlateApplication& App() { return FSlateApplication::Get(); }
};

TEST(SlateComboBox, TheOpenListLiesAboveEverythingAndAnOutsidePressClosesItWithoutSelecting)
{
    FComboFixture F(3);
    F.Open();
    SWidget* First = F.Driver.Find("Option 0");
    ASSERT_NE(First, nullptr) << "the open list's rows are found in the menu layer";
    const FGeometry& Combo = F.Combo->GetCachedGeometry();
    // 40 is the height the fixture gives the combo box, so the right side is its bottom edge.
    EXPECT_GE(First->GetCachedGeometry().GetAbsolutePosition().Y, Combo.GetAbsolutePosition().Y + 40.f)
        << "the list opens below the combo box";
    // The list (its border first) is painted above everything painted before it.
    const FSlateWindowElementList& List = F.Driver.Elements();
    // The border is recognised by the address of its brush in this combo box's own style, so
    // another brush that looks the same does not match.
    const FSlateBrush* Border = &F.Combo->GetComboStyle().ComboButtonStyle.MenuBorderBrush;
    int32 Below = -1;
    int32 BorderLayer = -1;
    // Walks the elements in the order they were submitted and stops at the border, so Below ends
    // as the highest layer submitted before it. If the border is never found, BorderLayer stays -1
    // and the comparison after the loop fails, since Below is at least -1.
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetBrush() == Border)
        {
            BorderLayer = E.GetLayer();
            break;
        }
        Below = std::max(Below, E.GetLayer());
    }
    EXPECT_GT(BorderLayer, Below);
    EXPECT_TRUE(F.Driver.HasText("Beneath"));

    // A press beside the list, on the button: the list closes, nothing is selected, the button is
    // not clicked.
    F.Driver.ClickAt({350.f, 240.f});
    EXPECT_FALSE(F.Combo->IsOpen());
    // The fixture was built without an initial option, so null here means the press left the
    // selection as it was.
    EXPECT_EQ(F.Combo->GetSelectedItem(), nullptr);
    EXPECT_TRUE(F.Changes.empty());
    EXPECT_EQ(F.ButtonClicks, 0);
    EXPECT_EQ(F.Driver.Find("Option 0"), nullptr);
    // Once closed, the button beneath works again.
    F.Driver.ClickAt({350.f, 240.f});
    // The same point is pressed as before, so the zero above came from the open list and not from
    // a miss: x 350 is within the 400 wide content, and y 240 lies between 60 and 260.
    EXPECT_EQ(F.ButtonClicks, 1);
}

TEST(SlateComboBox, PickingAnOptionSelectsItClosesTheListAndTellsTheOwnerOnce)
{
    FComboFixture F(3, 0);
    F.Open();
    ASSERT_TRUE(F.Driver.Click("Option 2"));
    EXPECT_FALSE(F.Combo->IsOpen());
    // Compares shared pointers, so the selection must be the very object from Options and not just
    // one with equal text.
    EXPECT_EQ(F.Combo->GetSelectedItem(), F.Options[2]);
    ASSERT_EQ(F.Changes.size(), 1u);
    EXPECT_EQ(F.Changes[0].first, F.Options[2]);
    EXPECT_EQ(F.Changes[0].second, ESelectInfo::OnMouseClick);
    EXPECT_EQ(F.ButtonClicks, 0) << "the row over the button took the click";

    // Picking the option already chosen closes the list and changes nothing.
    F.Open();
    ASSERT_TRUE(F.Driver.Click("Option 2"));
    EXPECT_FALSE(F.Combo->IsOpen());
    EXPECT_EQ(F.Changes.size(), 1u);

    // Set by the program: told as Direct; the same item again is no change.
    F.Combo->SetSelectedItem(F.Options[1]);
    F.Combo->SetSelectedItem(F.Options[1]);
    // Two calls with the same item raise the count only from 1 to 2.
    ASSERT_EQ(F.Changes.size(), 2u);
    EXPECT_EQ(F.Changes[1].second, ESelectInfo::Direct);
}

TEST(SlateComboBox, KeysAndThePadOpenNavigateAndCloseTheList)
{
    // Four options with the second one chosen: rows 0 to 3, with the focus expected to start on
    // row 1.
    FComboFixture F(4, 1);
    F.Driver.Focus(F.Combo->GetButton());
    EXPECT_TRUE(F.Driver.Key(SlateKeys::Enter));
    ASSERT_TRUE(F.Combo->IsOpen());
    F.Driver.Tick();
    EXPECT_EQ(F.Driver.Focused().get(), F.Combo->GetMenuRow(1)) << "the focus starts on the chosen option";
    F.Driver.Key(SlateKeys::Down);
    F.Driver.Key(SlateKeys::Gamepad_DPad_Down);
    F.Driver.Key(SlateKeys::Down);
    // Three presses from row 1 go to 2, then 3, then stay at 3 without wrapping to row 0. The Up
    // that follows returns to row 2, which is why Options[2] is the one picked below.
    EXPECT_EQ(F.Driver.Focused().get(), F.Combo->GetMenuRow(3)) << "the last row holds the focus";
    F.Driver.Key(SlateKeys::Up);
    F.Driver.Key(SlateKeys::Gamepad_FaceButton_Bottom);
    EXPECT_FALSE(F.Combo->IsOpen());
    ASSERT_EQ(F.Changes.size(), 1u);
    EXPECT_EQ(F.Changes[0].first, F.Options[2]);
    EXPECT_EQ(F.Changes[0].second, ESelectInfo::OnKeyPress);
    EXPECT_EQ(F.Driver.Focused(), F.Combo->GetButton()) << "the focus comes back to the combo box";

    // Escape and the pad's back button close without selecting; keys do not reach what lies beneath.
    for (FName Back : {SlateKeys::Escape, SlateKeys::Gamepad_FaceButton_Right})
    {
        // Each round needs the focus on the combo box's button, because the space bar is sent to
        // whatever holds it. The pick above leaves it there for the first round, and the last
        // check of this loop confirms it for the next.
        F.Driver.Tick();
        F.Driver.Key(SlateKeys::SpaceBar);
        ASSERT_TRUE(F.Combo->IsOpen());
        F.Driver.Tick();
        F.Driver.Key(SlateKeys::Tab);
        EXPECT_NE(F.Driver.Focused().get(), F.Driver.Find("Below")) << "Tab stays inside the open list";
        EXPECT_TRUE(F.Driver.Key(Back));
        EXPECT_FALSE(F.Combo->IsOpen());
        // Still the single entry from the pick above.
        EXPECT_EQ(F.Changes.size(), 1u);
        EXPECT_EQ(F.Driver.Focused(), F.Combo->GetButton());
    }
}

TEST(SlateComboBox, ALongListScrollsToTheFocusedRowWithinItsMaximumHeight)
{
    // 20 rows of 20 units in a list at most 100 high.
    FComboFixture F(20, 15, 100.f);
    F.Driver.Focus(F.Combo->GetButton());
    F.Driver.Key(SlateKeys::Enter);
    F.Driver.Tick();
    std::vector<TSharedPtr<SWidget>> Menus;
    F.App().GetOpenMenus(Menus);
    ASSERT_EQ(Menus.size(), 1u);
    // A copy, so the frame of the list stays as measured here while the rows scroll inside it.
    const FGeometry Menu = Menus[0]->GetCachedGeometry();
    EXPECT_FLOAT_EQ(Menu.GetLocalSize().Y, 100.f);
    // True only if the whole row, top and bottom edge, lies within the list's frame. The row's
    // geometry is read anew on each call because scrolling moves it; 0.01 absorbs float rounding.
    auto Inside = [&](int32 Row)
    {
        const FGeometry& G = F.Combo->GetMenuRow(Row)->GetCachedGeometry();
        return G.GetAbsolutePosition().Y >= Menu.GetAbsolutePosition().Y - 0.01f &&
               G.GetAbsolutePosition().Y + G.GetAbsoluteSize().Y <=
                   Menu.GetAbsolutePosition().Y + Menu.GetAbsoluteSize().Y + 0.01f;
    };
    // Row 15 spans 300 to 320 in the content, so a 100 high list has to scroll by at least 220 to
    // show it.
    EXPECT_TRUE(Inside(15)) << "the chosen option is scrolled into view on opening";
    // Four presses lead from row 15 to the last row, 19. The tick after each lets the layout
    // follow before cached geometry is read.
    for (int32 I = 0; I < 4; ++I)
    {
        F.Driver.Key(SlateKeys::Down);
        F.Driver.Tick();
    }
    EXPECT_TRUE(Inside(19));
    // Row 19 ends at 400, so the list is scrolled by 300 and row 0 is far above the frame. This
    // also rules out a list that simply shows all its rows.
    EXPECT_FALSE(Inside(0));
}

TEST(SlateComboBox, TheListLiesBesideItsComboBoxAtAnyScaleAndOpensUpwardsWithoutRoomBelow)
{
    // A 720-line window: two thirds of the layout units' size. One combo box at the top, one at
    // the bottom of the screen.
    FVQSlateDriver Driver;
    Driver.Viewport->SetViewportSize(1280, 720);
    std::vector<FOption> Options;
    for (int32 I = 0; I < 8; ++I)
    {
        Options.push_back(MakeShared<FString>("Option " + std::to_string(I)));
    }
    // The rows are plain boxes of a fixed height, so the list's expected height does not depend on
    // a font.
    auto MakeCombo = [&](FName Tag)
    {
        return SNew(SBox).WidthOverride(300.f).HeightOverride(
            40.f)[SNew(SComboBox<FOption>)
                      .Tag(Tag)
                      .OptionsSource(&Options)
                      .OnGenerateWidget([](FOption Item) { return SNew(SBox).HeightOverride(30.f); })];
    };
    Driver.Add(SNew(SOverlay) + SOverlay::Slot().HAlign(HAlign_Center).VAlign(VAlign_Top)[MakeCombo("Top")] +
               SOverlay::Slot().HAlign(HAlign_Center).VAlign(VAlign_Bottom)[MakeCombo("Bottom")]);
    Driver.Tick();
    std::vector<TSharedPtr<SWidget>> Menus;
    for (FName Tag : {FName("Top"), FName("Bottom")})
    {
        SCOPED_TRACE(Tag.ToString());
        ASSERT_TRUE(Driver.Click(Tag));
        FSlateApplication::Get().GetOpenMenus(Menus);
        // Menus is used again in the second round, so a size of 1 there also means that Escape
        // closed the first list and that the earlier entry was replaced.
        ASSERT_EQ(Menus.size(), 1u);
        const FGeometry Combo = Driver.Find(Tag)->GetCachedGeometry();
        const FGeometry Menu = Menus[0]->GetCachedGeometry();
        EXPECT_FLOAT_EQ(Menu.GetScale(), 720.f / 1080.f);
        EXPECT_FLOAT_EQ(Menu.GetAbsolutePosition().X, Combo.GetAbsolutePosition().X);
        EXPECT_GE(Menu.GetAbsoluteSize().X, Combo.GetAbsoluteSize().X - 0.01f) << "at least as wide";
        EXPECT_FLOAT_EQ(Menu.GetLocalSize().Y, 8 * 30.f) << "eight rows of 30 units";
        // At two thirds scale the list is 160 pixels high and a combo box about 26.7. The top list
        // fits from 26.7 to 186.7. The bottom combo box ends at 720 with nothing below it, so its
        // list goes up from 693.3 to 533.3.
        if (Tag == FName("Top"))
        {
            EXPECT_FLOAT_EQ(Menu.GetAbsolutePosition().Y,
                            Combo.GetAbsolutePosition().Y + Combo.GetAbsoluteSize().Y);
        }
        else
        {
            EXPECT_FLOAT_EQ(Menu.GetAbsolutePosition().Y + Menu.GetAbsoluteSize().Y,
                            Combo.GetAbsolutePosition().Y);
        }
        Driver.Key(SlateKeys::Escape);
        Driver.Tick();
    }
}

TEST(SlateComboBox, TheListClosesWhenItsComboBoxIsNoLongerShown)
{
    FComboFixture F(2);
    F.Open();
    // No key or press closes the list here; hiding the combo box has to be enough, and the test
    // allows two frames for it.
    F.Combo->SetVisibility(EVisibility::Collapsed);
    F.Driver.Tick(2);
    EXPECT_FALSE(F.Combo->IsOpen());
    // The menu layer must be empty as well, not only the combo box's own state.
    EXPECT_FALSE(F.App().HasOpenMenus());
}
} // namespace
