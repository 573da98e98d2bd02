#pragma once

// What every list view does, whatever its item type: the header row (when it has one) above the
// rows, the rows in a box that scrolls when they do not fit, keyboard selection (Up and Down, and
// the D-pad, move the selection while the list has the focus; past either end the focus moves on as
// the menus' focus system moves it), and the deferred refresh: RequestListRefresh rebuilds the rows
// from the items source at the next tick.

#include "Styling/SlateTypes.h"
#include "Types/SlateEnums.h"
#include "Widgets/SCompoundWidget.h"

#include <vector>

class SHeaderRow;
class SScrollBox;

// A row of a list view: a widget that knows its index in the list.
class ITableRow
{
public:
    virtual ~ITableRow() = default;
    virtual TSharedRef<SWidget> AsWidget() = 0;
    virtual void SetIndexInList(int32 Index) = 0;
    virtual int32 GetIndexInList() const = 0;
};

class STableViewBase : public SCompoundWidget
{
public:
    // The rows are rebuilt from the items source at the next tick.
    void RequestListRefresh() { bRefreshPending = true; }
    // Rebuilds the rows now: selected items that left the source are deselected.
    virtual void RebuildList() = 0;

    const TSharedPtr<SHeaderRow>& GetHeaderRow() const { return HeaderRow; }
    const FTableViewStyle& GetStyle() const { return *Style; }
    float GetScrollOffset() const;
    void SetScrollOffset(float Offset);
    // Scrolls as little as needed for the row to be seen.
    void RequestScrollIntoView(int32 RowIndex);
    int32 GetNumRows() const { return static_cast<int32>(Rows.size()); }
    SWidget* GetRowWidget(int32 RowIndex) const;

    FVector2f ComputeDesiredSize(float) const override;
    int32 GetNumChildren() const override;
    SWidget* GetChildAt(int32 Index) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;
    bool SupportsKeyboardFocus() const override { return true; }
    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;

    // ---- Called by the rows ----
    virtual void OnRowClicked(int32 RowIndex) = 0;
    virtual void OnRowDoubleClicked(int32 RowIndex) = 0;
    virtual bool IsRowSelected(int32 RowIndex) const = 0;

protected:
    void ConstructBase(const FTableViewStyle* InStyle, const FScrollBarStyle* InScrollBarStyle,
                       TSharedPtr<SHeaderRow> InHeaderRow);
    // Replaces the shown rows.
    void SetRows(std::vector<TSharedPtr<ITableRow>> InRows);
    // The index of the selected row, or -1 (keyboard navigation starts there).
    virtual int32 GetSelectedRowIndex() const = 0;
    virtual void SelectRow(int32 RowIndex, ESelectInfo::Type How) = 0;

    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    const FTableViewStyle* Style = nullptr;
    FTableViewStyle DefaultStyle;
    TSharedPtr<SHeaderRow> HeaderRow;
    TSharedPtr<SScrollBox> RowBox;
    std::vector<TSharedPtr<ITableRow>> Rows;
    bool bRefreshPending = false;
};
