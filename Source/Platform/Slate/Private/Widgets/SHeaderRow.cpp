/*
 * Lays out and paints the header of a table: a background with one cell per column on top. Columns
 * and Headers are parallel lists that AddColumn grows together, so one index names both a column
 * and its cell. ComputeColumnLayout turns the column widths into offsets and sizes, and
 * arrangement hands these to the cells through scratch vectors kept on the row. The last cell
 * carries a style of its own and gives it up as soon as another column follows.
 */
#include "Widgets/Views/SHeaderRow.h"

#include "Widgets/Text/STextBlock.h"

#include <algorithm>

namespace
{
// One column's header: the column style's brush (hovered or not) behind the padded content.
class SHeaderCell : public SCompoundWidget
{
public:
    void Construct(const SHeaderRow::FColumn& Column, const FTableColumnHeaderStyle& InStyle)
    {
        // Only the address is kept, so the style must outlive the cell.
        Style = &InStyle;
        // A column without a header widget of its own gets a text block showing its label.
        ChildSlot.Widget = Column.HeaderContent
                               ? Column.HeaderContent
                               : TSharedPtr<SWidget>(SNew(STextBlock).Text(Column.DefaultLabelText));
        ChildSlot.SlotPadding = Column.HeaderPadding;
        ChildSlot.HAlignment = Column.HeaderHAlign;
        ChildSlot.VAlignment = Column.HeaderVAlign;
    }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override
    {
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                                   IsHovered() ? &Style->HoveredBrush : &Style->NormalBrush,
                                   ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
        return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                     InWidgetStyle, bParentEnabled);
    }

public:
    void SetStyle(const FTableColumnHeaderStyle& InStyle) { Style = &InStyle; }

private:
    // Null until Construct has run; OnPaint dereferences it unchecked, so a cell must be
    // constructed before it is painted.
    const FTableColumnHeaderStyle* Style = nullptr;
};
} // namespace

void SHeaderRow::Construct(const FArguments& InArgs)
{
    // Set before the loop because AddColumn reads both cell styles from it.
    Style = InArgs._Style ? InArgs._Style : &DefaultStyle;
    for (const FColumn& Column : InArgs.Slots)
    {
        AddColumn(Column);
    }
}

void SHeaderRow::AddColumn(const FColumn& Column)
{
    // The header that was last so far takes the style of the others.
    if (!Headers.empty())
    {
        // The downcast relies on Headers holding SHeaderCell objects, which is what the push below
        // puts there.
        static_cast<SHeaderCell&>(*Headers.back()).SetStyle(Style->ColumnStyle);
    }
    Columns.push_back(Column);
    TSharedRef<SHeaderCell> Cell = MakeShared<SHeaderCell>();
    Cell->Construct(Column, Style->LastColumnStyle);
    Headers.push_back(Cell);
}

// Linear search; with duplicate ids the first column wins, and -1 means no match.
int32 SHeaderRow::FindColumn(FName ColumnId) const
{
    for (int32 I = 0; I < static_cast<int32>(Columns.size()); ++I)
    {
        if (Columns[I].ColumnId == ColumnId)
        {
            return I;
        }
    }
    return -1;
}

// Fixed columns take their width as it is; the others treat Width as a weight and share what
// remains. With a width of 500, one fixed column of 100 and weights 1 and 3, Free is 400, the
// widths are 100, 100 and 300 and the offsets 0, 100 and 200. Negative widths count as 0. If the
// fixed columns use up the whole width, the weighted ones shrink to 0.
void SHeaderRow::ComputeColumnLayout(float Width, std::vector<float>& OutOffsets,
                                     std::vector<float>& OutWidths) const
{
    OutOffsets.clear();
    OutWidths.clear();
    float Fixed = 0.f;
    float Weights = 0.f;
    for (const FColumn& Column : Columns)
    {
        (Column.bFixedWidth ? Fixed : Weights) += std::max(Column.Width, 0.f);
    }
    const float Free = std::max(Width - Fixed, 0.f);
    float X = 0.f;
    for (const FColumn& Column : Columns)
    {
        const float W = std::max(Column.Width, 0.f);
        const float ColumnWidth = Column.bFixedWidth ? W : (Weights > 0.f ? Free * W / Weights : 0.f);
        OutOffsets.push_back(X);
        OutWidths.push_back(ColumnWidth);
        X += ColumnWidth;
    }
}

FVector2f SHeaderRow::ComputeDesiredSize(float) const
{
    FVector2f Size;
    for (size_t I = 0; I < Columns.size(); ++I)
    {
        const FVector2f Header = Headers[I]->GetDesiredSize();
        // For a column that is not fixed, Width is a weight and not a length, so its header's
        // desired width is used instead.
        Size.X += Columns[I].bFixedWidth ? Columns[I].Width : Header.X;
        Size.Y = std::max(Size.Y, Header.Y);
    }
    return Size;
}

void SHeaderRow::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                   FArrangedChildren& ArrangedChildren) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // Refills both scratch vectors with one entry per column; the loop below depends on that when
    // it indexes them by header.
    ComputeColumnLayout(Size.X, OffsetScratch, WidthScratch);
    for (size_t I = 0; I < Headers.size(); ++I)
    {
        ArrangedChildren.push_back({Headers[I].get(), AllottedGeometry.MakeChild({OffsetScratch[I], 0.f},
                                                                                 {WidthScratch[I], Size.Y})});
    }
}

int32 SHeaderRow::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                          const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                          int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                               &Style->BackgroundBrush, ESlateDrawEffect::None,
                               InWidgetStyle.GetColorAndOpacityTint());
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                 InWidgetStyle, bParentEnabled);
}
