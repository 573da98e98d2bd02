// The server table's rows and cells, and the table that makes them.

#include "UI/Online/VQServerTable.h"

#include "UI/Online/VQServerRows.h"
#include "UI/VQStyle.h"
#include "VQNetSubsystem.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQOnline"

namespace
{
// The labels stand in the order of FVQServerRows::Columns and are indexed without a range check,
// so a new column there needs a label at the same position here.
const FText& ColumnLabel(int32 Column)
{
    static const FText Labels[] = {LOCTEXT("CName", "Server"), LOCTEXT("CMap", "Karte"),
                                   LOCTEXT("CPlayers", "Spieler"), LOCTEXT("CPing", "Ping"),
                                   LOCTEXT("CType", "Typ")};
    return Labels[Column];
}
} // namespace

// ---- SVQServerRow ----

void SVQServerRow::Construct(const FArguments& InArgs)
{
    Item = InArgs._Item;
    bOdd = InArgs._bOdd;
    // An attribute that was not given becomes a fixed false, so OnPaint can ask it without a test.
    IsSelected = InArgs._IsSelected.IsSet() ? InArgs._IsSelected : TAttribute<bool>(false);
    OnClicked = InArgs._OnClicked;
    OnDoubleClicked = InArgs._OnDoubleClicked;
    // The cells are built once from Item, which must be set by now. Later changes to the entry
    // appear only when the table makes its rows again.
    TSharedRef<SHorizontalBox> Cells = SNew(SHorizontalBox);
    for (const FVQServerRows::FColumn& Column : FVQServerRows::Columns)
    {
        Cells->AddSlot().FillWidth(Column.FillWeight)[GenerateWidgetForColumn(Column.Id)];
    }
    ChildSlot.SlotPadding = FMargin(10.f, 9.f, 10.f, 9.f);
    ChildSlot.Widget = Cells;
}

TSharedRef<SWidget> SVQServerRow::GenerateWidgetForColumn(FStringView ColumnId) const
{
    // A row without an entry gets empty cells instead of dereferencing null.
    const FVQServerCell Cell =
        Item ? FVQServerRows::GetCell(*Item, ColumnId) : FVQServerCell{{}, FVQStyle::TextPrimary};
    TSharedRef<STextBlock> Text =
        SNew(STextBlock)
            .Text(FText::FromString(Cell.Text))
            .Font(ColumnId == "Name" ? FVQStyle::Font(14.f, 2) : FVQStyle::Font(13.5f, 1))
            .ColorAndOpacity(Cell.Color);
    // Each row has the same cell tags, so a single cell is identified only together with the
    // ServerRow_ tag of its row.
    Text->SetTag(FName("Cell_" + FString(ColumnId)));
    return SNew(SBox).Padding(FMargin(10.f, 0.f, 10.f, 0.f)).VAlign(VAlign_Center)[Text];
}

namespace
{
// A left press hands the row's entry to the handler.
FReply HandLeftPress(const FPointerEvent& MouseEvent, const SVQServerRow::FOnRowEvent& Handler,
                     const TSharedPtr<FVQServerInfo>& Item)
{
    // Other buttons are left unhandled so that the event can go on to the widgets around the row.
    if (MouseEvent.EffectingButton != SlateKeys::LeftMouseButton)
    {
        return FReply::Unhandled();
    }
    // Without a handler the left press still counts as handled and goes no further.
    if (Handler)
    {
        Handler(Item);
    }
    return FReply::Handled();
}
} // namespace

// The row does not mark itself as selected. The table's handler stores the entry, and IsSelected
// reads it back at the next paint.
FReply SVQServerRow::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    return HandLeftPress(MouseEvent, OnClicked, Item);
}

FReply SVQServerRow::OnMouseButtonDoubleClick(const FGeometry&, const FPointerEvent& MouseEvent)
{
    return HandLeftPress(MouseEvent, OnDoubleClicked, Item);
}

int32 SVQServerRow::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                            const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                            int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const FTableRowStyle& Style = FVQStyle::GetTableRowStyle();
    const bool bHovered = IsHovered();
    // Selection outranks the odd and even striping, and hovering picks the variant within each.
    // The choice is made at every paint, so a new selection shows without rebuilding any row.
    const FSlateBrush* Brush =
        IsSelected.Get() ? (bHovered ? &Style.ActiveHoveredBrush : &Style.ActiveBrush)
        : bOdd           ? (bHovered ? &Style.OddRowBackgroundHoveredBrush : &Style.OddRowBackgroundBrush)
                         : (bHovered ? &Style.EvenRowBackgroundHoveredBrush : &Style.EvenRowBackgroundBrush);
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(),
                      AllottedGeometry.GetLocalSize(), Brush, InWidgetStyle.Tinted(FLinearColor::White));
    // The cells are painted one layer higher, otherwise the background could cover their text.
    return SCompoundWidget::OnPaint(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                    InWidgetStyle, bParentEnabled);
}

// ---- SVQServerTable ----

void SVQServerTable::Construct(const FArguments& InArgs)
{
    // Only the pointer is kept, so the owner's vector must live as long as the table may be
    // refreshed. All three members are set before the refresh, which reads the items and the
    // header maker.
    Items = InArgs._Items;
    MakeHeader = InArgs._MakeHeader;
    OnDoubleClicked = InArgs._OnDoubleClicked;
    RequestListRefresh();
}

// Builds header, rows and scroll box from scratch, so a change in the owner's vector is not seen
// until this is called. With no items set, only the header and an empty body remain.
void SVQServerTable::RequestListRefresh()
{
    Selected.reset();
    Rows.clear();
    TSharedRef<SHorizontalBox> Header = SNew(SHorizontalBox);
    for (int32 I = 0; I < static_cast<int32>(std::size(FVQServerRows::Columns)); ++I)
    {
        // The padding sits inside the column's share, as the cells' does, so headers and cells line up.
        Header->AddSlot().FillWidth(FVQServerRows::Columns[I].FillWeight)[SNew(SBox).Padding(
            FMargin(10.f, 6.f, 10.f,
                    6.f))[MakeHeader ? MakeHeader(ColumnLabel(I)) : TSharedRef<SWidget>(SNew(STextBlock))]];
    }
    TSharedRef<SScrollBox> Body = SNew(SScrollBox).ScrollBarStyle(&FVQStyle::GetScrollBarStyle());
    Body->SetTag("ServerRows");
    // The rows get the address of the member, not its present value, so they see every later
    // selection. This ties them to the table: they must not be used after it is gone.
    const TSharedPtr<FVQServerInfo>* SelectedRef = &Selected;
    if (Items)
    {
        for (size_t I = 0; I < Items->size(); ++I)
        {
            // Selection compares pointers, not contents: two entries with equal data are still
            // separate rows. The null test keeps a row with an empty entry from looking selected
            // when nothing is.
            TSharedRef<SVQServerRow> Row =
                SNew(SVQServerRow)
                    .Item((*Items)[I])
                    .bOdd(I % 2 == 1)
                    .IsSelected(TAttribute<bool>::Create([SelectedRef, Item = (*Items)[I]]
                                                         { return *SelectedRef && *SelectedRef == Item; }))
                    .OnClicked([this](const TSharedPtr<FVQServerInfo>& Item) { SetSelection(Item); })
                    .OnDoubleClicked(
                        [this](const TSharedPtr<FVQServerInfo>& Item)
                        {
                            if (OnDoubleClicked)
                            {
                                OnDoubleClicked(Item);
                            }
                        });
            // The number is the position in the owner's items, so the same server can have another
            // tag after sorting or filtering.
            Row->SetTag(FName("ServerRow_" + std::to_string(I)));
            Rows.push_back(Row);
            Body->AddSlot()[Row];
        }
    }
    // The header stands outside the scroll box and stays in place while the rows scroll. Its side
    // padding of 10 equals that of the rows' slot, which keeps the columns in line.
    ChildSlot.Widget =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().AutoHeight()[SNew(SBorder)
                                              .BorderImage(&FVQStyle::GetHeaderRowStyle().BackgroundBrush)
                                              .Padding(FMargin(10.f, 0.f, 10.f, 0.f))[Header]] +
        SVerticalBox::Slot().FillHeight(1.f)[Body];
}

std::vector<TSharedPtr<FVQServerInfo>> SVQServerTable::GetSelectedItems() const
{
    if (Selected)
    {
        return {Selected};
    }
    return {};
}

// The item is not looked up in the list: one that is not shown is still returned by
// GetSelectedItems, though no row is highlighted. Null clears the selection.
void SVQServerTable::SetSelection(const TSharedPtr<FVQServerInfo>& Item)
{
    Selected = Item;
}

#undef LOCTEXT_NAMESPACE
