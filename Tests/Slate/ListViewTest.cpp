// The list view over shared items: cells under their column headers by id, single selection by
// click and by keys, the double-click delegate, the deferred refresh (new rows, selections of items
// that left the source dropped), and scrolling rows that do not fit.

#include "Support/VQSlateDriver.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"
#include "Widgets/Views/SListView.h"

#include <gtest/gtest.h>

namespace
{
// Tests tell entries apart by the address of the shared object, not by Name: two entries with the
// same name are different items to the selection checks below.
struct FEntry
{
    FString Name;
};
using FEntryPtr = TSharedPtr<FEntry>;

// One instance for the whole run, so the addresses of its brushes stay fixed. SEntryRow hands this
// object to its rows and RowBrushOf recognises a row's background by comparing addresses with it.
const FTableRowStyle& RowStyle()
{
    static const FTableRowStyle Style;
    return Style;
}

// The row style's brush drawn behind the row that shows the item's name (null: none drawn).
const FSlateBrush* RowBrushOf(const FVQSlateDriver& Driver, const char* Name)
{
    // The cell's text starts 5 below the top of its row because SEntryRow pads by 5, so text at 25
    // means a row at 20. The name must have a "Map" cell in the tree, since the result of Find is
    // dereferenced at once.
    const float Top =
        Driver.Find(FName(FString("Map:") + Name))->GetCachedGeometry().GetAbsolutePosition().Y - 5.f;
    for (const FSlateDrawElement& E : Driver.Elements().GetElements())
    {
        // A row background starts at the row's top and at the list's left edge, 0. The two address
        // comparisons accept brushes that lie inside the shared style object from the first named
        // member to the second, so they depend on the order in which FTableRowStyle declares its
        // brushes.
        if (E.GetPosition().Y == Top && E.GetPosition().X == 0.f && E.GetBrush() &&
            E.GetBrush() >= &RowStyle().EvenRowBackgroundBrush &&
            E.GetBrush() <= &RowStyle().InactiveHoveredBrush)
        {
            return E.GetBrush();
        }
    }
    return nullptr;
}

// One cell per column, tagged "<column>:<name>"; an id it does not know gives an empty box.
class SEntryRow : public SMultiColumnTableRow<FEntryPtr>
{
public:
    SLATE_BEGIN_ARGS(SEntryRow) {}
    SLATE_ARGUMENT(FEntryPtr, Item)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& Owner)
    {
        // Stored before the base class is constructed, because that step may already ask for the
        // cells and GenerateWidgetForColumn reads Item->Name.
        Item = InArgs._Item;
        FSuperRowType::Construct(FSuperRowType::FArguments().Style(&RowStyle()).Padding(FMargin(0.f, 5.f)),
                                 Owner);
    }
    TSharedRef<SWidget> GenerateWidgetForColumn(const FName& ColumnId) override
    {
        if (ColumnId == FName("Unknown"))
        {
            return SNew(SBox);
        }
        // The tag joins column and name, such as "Map:alpha", and is how the tests find a single
        // cell. The text is the bare name in every known column, so HasText cannot tell the
        // columns apart, while Find can.
        return SNew(STextBlock)
            .Tag(FName(ColumnId.ToString() + ":" + Item->Name))
            .Text(FText::FromString(Item->Name))
            .Font(FSlateFontInfo(FStringView(), 20.f));
    }

private:
    FEntryPtr Item;
};

// The list holds a pointer to Items and its delegates capture this, so a fixture must stay where
// it was built and must not be copied or moved.
struct FListFixture
{
    FVQSlateDriver Driver;
    // The list reads this vector through a pointer. Tests change it in place and then call
    // RequestListRefresh, so the rows on screen lag behind it until a tick.
    std::vector<FEntryPtr> Items;
    TSharedPtr<SListView<FEntryPtr>> List;
    // One entry per call of the selection delegate, in order. The item is null when the selection
    // was cleared.
    std::vector<std::pair<FEntryPtr, ESelectInfo::Type>> Changes;
    std::vector<FEntryPtr> DoubleClicked;

    // A list 600 wide and Height high at the top left: rows of 30 (20 of text, 5 above and below)
    // under a header of 20.
    explicit FListFixture(std::initializer_list<const char*> Names, float Height = 400.f)
    {
        for (const char* Name : Names)
        {
            Items.push_back(MakeShared<FEntry>(FEntry{Name}));
        }
        // The last column added to the built header, as headers made in a loop are.
        TSharedRef<SHeaderRow> Header =
            SNew(SHeaderRow) +
            SHeaderRow::Column("Name").FixedWidth(100.f)[SNew(SBox).Tag("Header:Name").HeightOverride(20.f)] +
            SHeaderRow::Column("Map").FillWidth(1.f)[SNew(SBox).Tag("Header:Map").HeightOverride(20.f)] +
            SHeaderRow::Column("Ping").FillWidth(3.f).DefaultLabel(FText::FromString("PING"));
        // The 50 of this column leave the fill columns less to share, 600 - 100 - 50 = 450,
        // although its cells are empty.
        Header->AddColumn(SHeaderRow::Column("Unknown").FixedWidth(50.f));
        // Left and top alignment keep the box at its own size in the corner, so the absolute
        // positions checked below count from 0, 0.
        Driver.Add(
            SNew(SOverlay) +
            SOverlay::Slot()
                .HAlign(HAlign_Left)
                .VAlign(VAlign_Top)[SNew(SBox).WidthOverride(600.f).HeightOverride(
                    Height)[SAssignNew(List, SListView<FEntryPtr>)
                                .ListItemsSource(&Items)
                                .SelectionMode(ESelectionMode::Single)
                                .OnGenerateRow([](FEntryPtr Item, const TSharedRef<STableViewBase>& Owner)
                                               { return SNew(SEntryRow, Owner).Item(Item); })
                                .OnSelectionChanged([this](FEntryPtr Item, ESelectInfo::Type How)
                                                    { Changes.emplace_back(Item, How); })
                                .OnMouseButtonDoubleClick([this](FEntryPtr Item)
                                                          { DoubleClicked.push_back(Item); })
                                .HeaderRow(Header)]]);
        // Rows are generated during a tick, so Find and RowCentre have cells to work with only
        // after this.
        Driver.Tick(2);
    }
    // Aims at the middle of the row's "Map" cell, which is enough to hit the row. In a list of
    // full height, "alpha" has its cell from 100 to 212.5 across and from 25 to 45 down, giving
    // 156.25, 35.
    FVector2f RowCentre(const char* Name)
    {
        return Driver.CentreOf(*Driver.Find(FName(FString("Map:") + Name)));
    }
};

TEST(SlateListView, CellsLieUnderTheirColumnsByIdWithFixedWidthsFirstAndFillWeightsSharingTheRest)
{
    FListFixture F({"alpha", "beta"});
    // 600 wide: 100 and 50 fixed, 450 shared 1 : 3.
    struct FCase
    {
        const char* Column;
        float Left;
        float Width;
    } Cases[] = {{"Name", 0.f, 100.f}, {"Map", 100.f, 112.5f}, {"Ping", 212.5f, 337.5f}};
    // "Map" gets 450 / 4 = 112.5 and "Ping" 450 * 3 / 4 = 337.5. "Ping" therefore starts at 100 +
    // 112.5 = 212.5 and ends at 550, where the last fixed column begins.
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Column);
        for (const char* Name : {"alpha", "beta"})
        {
            const FGeometry& Cell = F.Driver.Find(FName(FString(C.Column) + ":" + Name))->GetCachedGeometry();
            EXPECT_FLOAT_EQ(Cell.GetAbsolutePosition().X, C.Left);
            EXPECT_FLOAT_EQ(Cell.GetLocalSize().X, C.Width);
        }
    }
    const FGeometry& MapHeader = F.Driver.Find("Header:Map")->GetCachedGeometry();
    EXPECT_FLOAT_EQ(MapHeader.GetAbsolutePosition().X, 100.f);
    EXPECT_FLOAT_EQ(MapHeader.GetLocalSize().X, 112.5f);
    EXPECT_TRUE(F.Driver.HasText("PING")) << "a column without header content shows its label";
    // The header takes 20 and the row's padding 5, so the first text is at 25; the next row is 30
    // further down, at 55.
    EXPECT_FLOAT_EQ(F.Driver.Find("Name:alpha")->GetCachedGeometry().GetAbsolutePosition().Y, 25.f);
    EXPECT_FLOAT_EQ(F.Driver.Find("Name:beta")->GetCachedGeometry().GetAbsolutePosition().Y, 55.f);
}

TEST(SlateListView, AClickSelectsOneRowAndKeysMoveTheSelection)
{
    FListFixture F({"alpha", "beta", "gamma"});
    F.Driver.ClickAt(F.RowCentre("beta"));
    ASSERT_EQ(F.List->GetSelectedItems(), std::vector<FEntryPtr>{F.Items[1]});
    EXPECT_EQ(F.Driver.Focused(), F.List) << "the list takes the focus";
    F.Driver.ClickAt(F.RowCentre("gamma"));
    // The second click on the same row must leave the selection as it is and report no change,
    // which is why the count below is 2 and not 3.
    F.Driver.ClickAt(F.RowCentre("gamma"));
    EXPECT_EQ(F.List->GetSelectedItems(), std::vector<FEntryPtr>{F.Items[2]}) << "single: the new row alone";
    ASSERT_EQ(F.Changes.size(), 2u) << "once per change";
    EXPECT_EQ(F.Changes[1].first, F.Items[2]);
    EXPECT_EQ(F.Changes[1].second, ESelectInfo::OnMouseClick);

    // The selected row is drawn active while the list has the focus, inactive once it has left.
    FSlateApplication::Get().ProcessMouseMove({1500.f, 900.f});
    F.Driver.Tick();
    // The pointer was moved off the list first, so the plain active brush is expected here and not
    // a hovered one.
    EXPECT_EQ(RowBrushOf(F.Driver, "gamma"), &RowStyle().ActiveBrush);
    EXPECT_EQ(RowBrushOf(F.Driver, "beta"), nullptr) << "an unselected row's background draws nothing";
    FSlateApplication::Get().ClearKeyboardFocus();
    F.Driver.Tick();
    EXPECT_EQ(RowBrushOf(F.Driver, "gamma"), &RowStyle().InactiveBrush);
    // The focus was cleared for the inactive brush, and the keys below go to the focused widget.
    F.Driver.Focus(F.List);

    F.Driver.Key(SlateKeys::Up);
    EXPECT_TRUE(F.List->IsItemSelected(F.Items[1]));
    EXPECT_EQ(F.Changes.back().second, ESelectInfo::OnNavigation);
    F.Driver.Key(SlateKeys::Gamepad_DPad_Up);
    // The two moves before went from index 2 to 1 and from 1 to 0. Key returns whether the press
    // was handled, so false shows that the list passes it on at its first row while the selection
    // stays.
    EXPECT_FALSE(F.Driver.Key(SlateKeys::Up)) << "past the top the key is left to focus navigation";
    EXPECT_TRUE(F.List->IsItemSelected(F.Items[0]));

    F.List->ClearSelection();
    EXPECT_EQ(F.List->GetNumItemsSelected(), 0);
    EXPECT_EQ(F.Changes.back().first, nullptr);
    F.List->SetSelection(F.Items[2]);
    // A selection made by code is reported too, and the kind lets a listener tell it from a click
    // or a key.
    EXPECT_EQ(F.Changes.back().second, ESelectInfo::Direct);
    EXPECT_EQ(F.List->GetSelectedItems(), std::vector<FEntryPtr>{F.Items[2]});
}

TEST(SlateListView, ADoubleClickRunsTheDelegateWithTheRowsItem)
{
    FListFixture F({"alpha", "beta"});
    FSlateApplication& App = FSlateApplication::Get();
    const FVector2f Beta = F.RowCentre("beta");
    App.ProcessMouseMove(Beta);
    // The last argument marks this press as a double-click, so the test does not depend on the
    // time between two presses.
    App.ProcessMouseButtonDown(Beta, SlateKeys::LeftMouseButton, true);
    App.ProcessMouseButtonUp(Beta, SlateKeys::LeftMouseButton);
    EXPECT_EQ(F.DoubleClicked, std::vector<FEntryPtr>{F.Items[1]}) << "also without a click before it";
    F.Driver.ClickAt(F.RowCentre("alpha"));
    EXPECT_EQ(F.DoubleClicked.size(), 1u) << "a single click is no double-click";
}

TEST(SlateListView, ARefreshShowsTheNewItemsAtTheNextTickAndDropsSelectionsOfRemovedOnes)
{
    FListFixture F({"alpha", "beta"});
    F.List->SetSelection(F.Items[1]);
    // SetSelection above has already been recorded; clearing makes the count below cover the
    // refresh alone.
    F.Changes.clear();
    // New objects for the same names, as a list rebuilt from the network is.
    F.Items = {MakeShared<FEntry>(FEntry{"alpha"}), MakeShared<FEntry>(FEntry{"delta"})};
    F.List->RequestListRefresh();
    EXPECT_NE(F.Driver.Find("Map:beta"), nullptr) << "nothing changes before the tick";
    F.Driver.Tick();
    EXPECT_EQ(F.Driver.Find("Map:beta"), nullptr);
    ASSERT_NE(F.Driver.Find("Map:delta"), nullptr);
    EXPECT_TRUE(F.Driver.HasText("delta"));
    EXPECT_EQ(F.List->GetNumItemsSelected(), 0);
    ASSERT_EQ(F.Changes.size(), 1u) << "the owner hears that the selection is gone";
    // The delegate gets null, not the removed entry, just as it does after ClearSelection.
    EXPECT_EQ(F.Changes[0].first, nullptr);

    // A selected item that stays keeps its selection.
    F.List->SetSelection(F.Items[0]);
    // Growing the vector may move its elements in memory, but the list points to the vector
    // itself, so its source stays valid.
    F.Items.push_back(MakeShared<FEntry>(FEntry{"omega"}));
    F.List->RequestListRefresh();
    // One tick brings in the new row, as shown above; the second gives a whole frame with it in
    // place before the paint check.
    F.Driver.Tick(2);
    EXPECT_TRUE(F.List->IsItemSelected(F.Items[0]));
    EXPECT_TRUE(F.Driver.Find("Map:omega")->WasPaintedLastFrame());
    F.Driver.ClickAt(F.RowCentre("omega"));
    EXPECT_TRUE(F.List->IsItemSelected(F.Items[2])) << "the new rows are clickable";
}

TEST(SlateListView, RowsThatDoNotFitScrollAndTheHeaderStaysAboveTheirCells)
{
    // Ten rows of 30 under the header of 20, in 170: five fit.
    FListFixture F({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}, 170.f);
    F.Driver.Tick();
    const FGeometry& Header = F.Driver.Find("Header:Map")->GetCachedGeometry();
    const FGeometry& Cell = F.Driver.Find("Map:r0")->GetCachedGeometry();
    // The scroll bar takes its width from the space the fill columns share. Were it taken from the
    // rows alone, the header cell would stay at 112.5 and no longer match the cells below it.
    EXPECT_FLOAT_EQ(Header.GetLocalSize().X, Cell.GetLocalSize().X)
        << "the bar narrows header and rows alike";
    EXPECT_LT(Cell.GetLocalSize().X, 112.5f);

    // The point lies on the third row, which spans 80 to 110, so the wheel event reaches the list.
    // A negative delta scrolls towards the end.
    FSlateApplication::Get().ProcessMouseWheel({300.f, 100.f}, -1.f);
    F.Driver.Tick();
    EXPECT_GT(F.List->GetScrollOffset(), 0.f);
    EXPECT_FLOAT_EQ(F.Driver.Find("Map:r0")->GetCachedGeometry().GetAbsolutePosition().Y,
                    25.f - F.List->GetScrollOffset());
    EXPECT_FLOAT_EQ(F.Driver.Find("Header:Map")->GetCachedGeometry().GetAbsolutePosition().Y, 0.f)
        << "the header does not scroll";

    // Keys bring the selected row into view.
    F.List->SetSelection(F.Items[0]);
    F.Driver.Focus(F.List);
    // Nine steps lead from r0 to r9, the last item, which lies outside the view at first.
    for (int32 I = 0; I < 9; ++I)
    {
        F.Driver.Key(SlateKeys::Down);
    }
    F.Driver.Tick();
    const FGeometry& Last = F.Driver.Find("Map:r9")->GetCachedGeometry();
    // The cell must end above the lower edge of the list, with a little room for rounding, and
    // start below the header, or the header would cover it.
    EXPECT_LE(Last.GetAbsolutePosition().Y + Last.GetAbsoluteSize().Y, 170.f + 0.01f);
    EXPECT_GE(Last.GetAbsolutePosition().Y, 20.f);
}
} // namespace
