/*
 * Holds the shared parts of a table: a scrolling box of rows under an optional header, the rows
 * themselves, and rows made of cells that follow the header's columns. SetRows gives each row its
 * index, and from then on a row knows itself only by that index: it reports clicks to its table
 * with it and asks the table with it whether it is selected. Selection therefore stays with the
 * table, and a row paints whatever the table answers at that moment. Rebuilding is deferred to
 * Tick, while key presses move the selection at once and scroll the new row into view.
 */
#include "Widgets/Views/STableViewBase.h"

#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/Views/SHeaderRow.h"
#include "Widgets/Views/STableRow.h"

#include <algorithm>

// ---- STableViewBase ----

void STableViewBase::ConstructBase(const FTableViewStyle* InStyle, const FScrollBarStyle* InScrollBarStyle,
                                   TSharedPtr<SHeaderRow> InHeaderRow)
{
    Style = InStyle ? InStyle : &DefaultStyle;
    HeaderRow = std::move(InHeaderRow);
    RowBox = SNew(SScrollBox).ScrollBarStyle(InScrollBarStyle);
}

// Replaces the whole list. One slot is added for each entry, in order, so a row index can be used
// directly as a slot index, which RequestScrollIntoView relies on.
void STableViewBase::SetRows(std::vector<TSharedPtr<ITableRow>> InRows)
{
    Rows = std::move(InRows);
    RowBox->ClearChildren();
    for (int32 I = 0; I < static_cast<int32>(Rows.size()); ++I)
    {
        // A missing row keeps its place, so slot and item indices stay the same.
        if (Rows[I])
        {
            Rows[I]->SetIndexInList(I);
        }
        RowBox->AddSlot().Widget = Rows[I] ? Rows[I]->AsWidget() : SNullWidget::NullWidget();
    }
}

// Gives null both for an index out of range and for a row that is missing. The pointer is not
// owning, so it should not be kept across a SetRows.
SWidget* STableViewBase::GetRowWidget(int32 RowIndex) const
{
    return RowIndex >= 0 && RowIndex < static_cast<int32>(Rows.size()) && Rows[RowIndex]
               ? Rows[RowIndex]->AsWidget().get()
               : nullptr;
}

float STableViewBase::GetScrollOffset() const
{
    return RowBox->GetScrollOffset();
}

void STableViewBase::SetScrollOffset(float Offset)
{
    RowBox->SetScrollOffset(Offset);
}

void STableViewBase::RequestScrollIntoView(int32 RowIndex)
{
    RowBox->ScrollSlotIntoView(RowIndex);
}

void STableViewBase::Tick(const FGeometry&, const double, const float)
{
    if (bRefreshPending)
    {
        // Cleared before the rebuild, so that a refresh asked for while the list is being rebuilt
        // is kept for the next tick instead of being lost.
        bRefreshPending = false;
        RebuildList();
    }
}

FReply STableViewBase::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    const int32 Step = SlateKeys::VerticalStep(InKeyEvent.GetKey());
    if (Step == 0)
    {
        return FReply::Unhandled();
    }
    const int32 Current = GetSelectedRowIndex();
    // With nothing selected, a step forward picks row 0 and a step back gives -1, which is left
    // unhandled below. With row 4 of 5 selected, a step forward gives 5 and is left unhandled too.
    const int32 Target = Current < 0 ? (Step > 0 ? 0 : -1) : Current + Step;
    if (Target < 0 || Target >= GetNumRows())
    {
        // Past either end the focus moves on to the widgets around the list.
        return FReply::Unhandled();
    }
    SelectRow(Target, ESelectInfo::OnNavigation);
    RequestScrollIntoView(Target);
    return FReply::Handled();
}

int32 STableViewBase::GetNumChildren() const
{
    return HeaderRow ? 2 : 1;
}

SWidget* STableViewBase::GetChildAt(int32 Index) const
{
    // The header, when there is one, comes first, in the same order as OnArrangeChildren. Without
    // it index 0 is the row box.
    return HeaderRow && Index == 0 ? static_cast<SWidget*>(HeaderRow.get()) : RowBox.get();
}

FVector2f STableViewBase::ComputeDesiredSize(float) const
{
    const FVector2f Header = HeaderRow ? HeaderRow->GetDesiredSize() : FVector2f();
    const FVector2f Body = RowBox->GetDesiredSize();
    // Header and rows are stacked, so the wider one sets the width and the heights add up.
    return FVector2f(std::max(Header.X, Body.X), Header.Y + Body.Y);
}

void STableViewBase::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                       FArrangedChildren& ArrangedChildren) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // The header is cut to the height available so that the body height cannot fall below zero: a
    // header of 24 in a table of 20 gets 20 and leaves 0 for the rows.
    const float HeaderHeight = HeaderRow ? std::min(HeaderRow->GetDesiredSize().Y, Size.Y) : 0.f;
    const float BodyHeight = Size.Y - HeaderHeight;
    if (HeaderRow)
    {
        // Over the rows' width: while the bar is shown the rows are narrower, and the columns must
        // stay above their cells.
        const float RowWidth = RowBox->GetContentHeight() > BodyHeight
                                   ? std::max(Size.X - RowBox->GetScrollBarGutter(), 0.f)
                                   : Size.X;
        ArrangedChildren.push_back(
            {HeaderRow.get(), AllottedGeometry.MakeChild({0.f, 0.f}, {RowWidth, HeaderHeight})});
    }
    ArrangedChildren.push_back(
        {RowBox.get(), AllottedGeometry.MakeChild({0.f, HeaderHeight}, {Size.X, BodyHeight})});
}

int32 STableViewBase::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                              const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                              int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                               &Style->BackgroundBrush, ESlateDrawEffect::None,
                               InWidgetStyle.GetColorAndOpacityTint());
    // The children start one layer up so that they are drawn over the background.
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                 InWidgetStyle, bParentEnabled);
}

// ---- STableRowBase ----

const FSlateBrush* GetTableRowBrush(const FTableRowStyle& Style, bool bSelected, bool bActive, bool bHovered,
                                    bool bOdd)
{
    // Selection outranks hover, and hover outranks the plain background. Odd and even matter only
    // for rows that are not selected.
    if (bSelected)
    {
        return bActive ? (bHovered ? &Style.ActiveHoveredBrush : &Style.ActiveBrush)
                       : (bHovered ? &Style.InactiveHoveredBrush : &Style.InactiveBrush);
    }
    if (bHovered)
    {
        return bOdd ? &Style.OddRowBackgroundHoveredBrush : &Style.EvenRowBackgroundHoveredBrush;
    }
    return bOdd ? &Style.OddRowBackgroundBrush : &Style.EvenRowBackgroundBrush;
}

// The table owns its rows, so a row keeps only a weak reference back; an owning one would form a
// cycle and neither would be freed. The code below locks it each time and copes with a table that
// is gone.
void STableRowBase::ConstructRow(const FTableRowStyle* InStyle, const FMargin& InPadding,
                                 bool bInShowSelection, const TSharedRef<STableViewBase>& InOwnerTable)
{
    Style = InStyle ? InStyle : &DefaultStyle;
    ChildSlot.SlotPadding = InPadding;
    bShowSelection = bInShowSelection;
    OwnerTable = InOwnerTable;
    // A placeholder, so the slot is not null before SetRowContent is called. SetRowContent puts it
    // back when it is given null.
    ChildSlot.Widget = SNullWidget::NullWidget();
}

void STableRowBase::SetRowContent(TSharedPtr<SWidget> InContent)
{
    ChildSlot.Widget = InContent ? InContent : SNullWidget::NullWidget();
}

bool STableRowBase::IsItemSelected() const
{
    const TSharedPtr<STableViewBase> Owner = OwnerTable.lock();
    // The answer depends on IndexInList, so it is meaningful only after SetRows has numbered the
    // row. A row whose table is gone counts as not selected.
    return Owner && Owner->IsRowSelected(IndexInList);
}

FReply STableRowBase::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    const TSharedPtr<STableViewBase> Owner = OwnerTable.lock();
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !Owner)
    {
        return FReply::Unhandled();
    }
    Owner->OnRowClicked(IndexInList);
    // Focus goes to the table and not to the row, so that the arrow keys reach the table's
    // OnKeyDown. The locked pointer also keeps the table alive while it handles the click.
    return FReply::Handled().SetUserFocus(Owner, EFocusCause::Mouse);
}

FReply STableRowBase::OnMouseButtonDoubleClick(const FGeometry&, const FPointerEvent& MouseEvent)
{
    const TSharedPtr<STableViewBase> Owner = OwnerTable.lock();
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !Owner)
    {
        return FReply::Unhandled();
    }
    Owner->OnRowDoubleClicked(IndexInList);
    return FReply::Handled().SetUserFocus(Owner, EFocusCause::Mouse);
}

int32 STableRowBase::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                             const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                             int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const TSharedPtr<STableViewBase> Owner = OwnerTable.lock();
    // A row built without selection display keeps its striped or hovered look and its normal text
    // colour even when the table has it selected.
    const bool bSelected = bShowSelection && IsItemSelected();
    // Active means that the keyboard focus is on the table or on something inside it, so a
    // selected row changes its brush when focus leaves the table.
    const bool bActive = Owner && Owner->HasFocusedDescendants();
    const bool bHovered = IsHovered();
    // Indices start at 0, so the first row on screen is an even one.
    const bool bOdd = IndexInList % 2 == 1;
    const FSlateBrush* Brush = GetTableRowBrush(*Style, bSelected, bActive, bHovered, bOdd);
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Brush,
                               ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    FWidgetStyle Content = InWidgetStyle;
    // The text colour is blended into a copy, after the background was drawn, so it reaches the
    // row's content but not the background brush.
    Content.BlendColorAndOpacityTint(bSelected ? Style->SelectedTextColor : Style->TextColor);
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1, Content,
                                 bParentEnabled);
}

// ---- STableRowCells ----

FVector2f STableRowCells::ComputeDesiredSize(float) const
{
    FVector2f Size;
    // Widths add up and the tallest cell sets the height. With a fixed column of 80 and a free
    // cell that wants 50, the row asks for 130 whatever the first cell wants. A missing cell adds
    // no width unless its column is fixed.
    for (size_t I = 0; I < Cells.size(); ++I)
    {
        const FVector2f Cell = Cells[I] ? Cells[I]->GetDesiredSize() : FVector2f();
        const bool bFixed = Header && I < Header->GetColumns().size() && Header->GetColumns()[I].bFixedWidth;
        Size.X += bFixed ? Header->GetColumns()[I].Width : Cell.X;
        Size.Y = std::max(Size.Y, Cell.Y);
    }
    return Size;
}

void STableRowCells::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                       FArrangedChildren& ArrangedChildren) const
{
    if (!Header)
    {
        // Column positions come from the header alone, so without one no cell is arranged, and
        // none is painted.
        return;
    }
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // Each row asks the header for the layout at its own width, which is why the table gives the
    // header the width of the rows. The scratch arrays are then read by column index.
    Header->ComputeColumnLayout(Size.X, OffsetScratch, WidthScratch);
    const auto& Columns = Header->GetColumns();
    for (size_t I = 0; I < Cells.size() && I < Columns.size(); ++I)
    {
        SWidget* Cell = Cells[I].get();
        // A skipped cell leaves its column empty; the cells after it do not move, as each takes
        // its offset from its own column.
        if (!Cell || Cell->GetVisibility() == EVisibility::Collapsed)
        {
            continue;
        }
        const FVector2f Desired = Cell->GetDesiredSize();
        const FAlignmentResult X = AlignChild(WidthScratch[I], 0.f, 0.f, Desired.X, Columns[I].CellHAlign);
        const FAlignmentResult Y = AlignChild(Size.Y, 0.f, 0.f, Desired.Y, Columns[I].CellVAlign);
        ArrangedChildren.push_back(
            {Cell, AllottedGeometry.MakeChild({OffsetScratch[I] + X.Offset, Y.Offset}, {X.Size, Y.Size})});
    }
}

int32 STableRowCells::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                              const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                              int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // The cells have no background of their own, so the layer is passed on unchanged.
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                 InWidgetStyle, bParentEnabled);
}
