#pragma once

// The rows of a list view. A row draws the row style's brush for its state (even or odd, hovered,
// selected: the active brushes while the list has the keyboard focus, the inactive ones otherwise)
// behind its padded content, and tints the content with the style's text colour (the selected one
// while selected). A press on a row selects it and gives the list the focus; a double-click also
// runs the list's double-click delegate.
//
// A multi-column row makes one cell per column of the list's header row, in the header's order,
// by asking GenerateWidgetForColumn for the column's id, and lays the cells out under their
// headers:
//
//   class SMyRow : public SMultiColumnTableRow<TSharedPtr<FMyItem>>
//   {
//       SLATE_BEGIN_ARGS(SMyRow) {}
//       SLATE_ARGUMENT(TSharedPtr<FMyItem>, Item)
//       SLATE_END_ARGS()
//       void Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& Owner)
//       {
//           Item = InArgs._Item;
//           FSuperRowType::Construct(FSuperRowType::FArguments().Padding(FMargin(4.f)), Owner);
//       }
//       TSharedRef<SWidget> GenerateWidgetForColumn(const FName& ColumnId) override;
//   };

#include "Widgets/Views/SHeaderRow.h"
#include "Widgets/Views/STableViewBase.h"

// The row style's brush for a row's state; bActive: its list has the keyboard focus.
const FSlateBrush* GetTableRowBrush(const FTableRowStyle& Style, bool bSelected, bool bActive, bool bHovered,
                                    bool bOdd);

class STableRowBase : public SCompoundWidget, public ITableRow
{
public:
    TSharedRef<SWidget> AsWidget() override { return shared_from_this(); }
    void SetIndexInList(int32 Index) override { IndexInList = Index; }
    int32 GetIndexInList() const override { return IndexInList; }
    bool IsItemSelected() const;
    TSharedPtr<STableViewBase> GetOwnerTable() const { return OwnerTable.lock(); }

    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonDoubleClick(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;

protected:
    void ConstructRow(const FTableRowStyle* InStyle, const FMargin& InPadding, bool bInShowSelection,
                      const TSharedRef<STableViewBase>& InOwnerTable);
    void SetRowContent(TSharedPtr<SWidget> InContent);

    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    const FTableRowStyle* Style = nullptr;
    FTableRowStyle DefaultStyle;
    TWeakPtr<STableViewBase> OwnerTable;
    int32 IndexInList = -1;
    bool bShowSelection = true;
};

template <typename ItemType> class STableRow : public STableRowBase
{
public:
    SLATE_BEGIN_ARGS(STableRow) : _Style(nullptr), _ShowSelection(true) {}
    SLATE_ARGUMENT(const FTableRowStyle*, Style)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_ARGUMENT(bool, ShowSelection)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& InOwnerTable)
    {
        ConstructRow(InArgs._Style, InArgs._Padding, InArgs._ShowSelection, InOwnerTable);
        SetRowContent(InArgs._Content);
    }
};

// The cells of a multi-column row, laid out by the header row's columns.
class STableRowCells : public SWidget
{
public:
    STableRowCells(TSharedPtr<SHeaderRow> InHeader, std::vector<TSharedPtr<SWidget>> InCells)
        : Header(std::move(InHeader)), Cells(std::move(InCells))
    {
    }
    FVector2f ComputeDesiredSize(float) const override;
    int32 GetNumChildren() const override { return static_cast<int32>(Cells.size()); }
    SWidget* GetChildAt(int32 Index) const override { return Cells[Index].get(); }
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TSharedPtr<SHeaderRow> Header;
    std::vector<TSharedPtr<SWidget>> Cells;
    mutable std::vector<float> OffsetScratch;
    mutable std::vector<float> WidthScratch;
};

template <typename ItemType> class SMultiColumnTableRow : public STableRow<ItemType>
{
public:
    using FSuperRowType = SMultiColumnTableRow<ItemType>;
    using FTableRowArgs = typename STableRow<ItemType>::FArguments;

    void Construct(const FTableRowArgs& InArgs, const TSharedRef<STableViewBase>& InOwnerTable)
    {
        this->ConstructRow(InArgs._Style, InArgs._Padding, InArgs._ShowSelection, InOwnerTable);
        TSharedPtr<SHeaderRow> Header = InOwnerTable->GetHeaderRow();
        std::vector<TSharedPtr<SWidget>> Cells;
        if (Header)
        {
            for (const SHeaderRow::FColumn& Column : Header->GetColumns())
            {
                Cells.push_back(GenerateWidgetForColumn(Column.ColumnId));
            }
        }
        this->SetRowContent(MakeShared<STableRowCells>(Header, std::move(Cells)));
    }

    // The cell of one column for this row's item.
    virtual TSharedRef<SWidget> GenerateWidgetForColumn(const FName& ColumnId) = 0;
};
