#pragma once

// The online panel's server table: a header row of the five columns over one row per shown entry
// (alternating, hovered and selected backgrounds from a table-row style), scrolling when the rows
// are taller than the table. One row at a time is selected by a click; a double-click hands the row's
// entry to the owner. Rows are made again for the owner's items on every refresh, so a selection
// never outlives the items it was made for.

#include "CoreMinimal.h"
#include "Styling/SlateTypes.h"
#include "Templates/SharedPointer.h"
#include "Widgets/SCompoundWidget.h"

#include <functional>
#include <vector>

struct FVQServerInfo;

class SVQServerRow : public SCompoundWidget
{
public:
    using FOnRowEvent = std::function<void(const TSharedPtr<FVQServerInfo>&)>;
    SLATE_BEGIN_ARGS(SVQServerRow) : _bOdd(false) {}
    SLATE_ARGUMENT(TSharedPtr<FVQServerInfo>, Item)
    SLATE_ARGUMENT(bool, bOdd)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_EVENT(FOnRowEvent, OnClicked)
    SLATE_EVENT(FOnRowEvent, OnDoubleClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonDoubleClick(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    // The cell widget of a column id (an empty cell for an unknown id).
    TSharedRef<SWidget> GenerateWidgetForColumn(FStringView ColumnId) const;

    TSharedPtr<FVQServerInfo> Item;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    bool bOdd = false;
    TAttribute<bool> IsSelected;
    FOnRowEvent OnClicked;
    FOnRowEvent OnDoubleClicked;
};

class SVQServerTable : public SCompoundWidget
{
public:
    using FOnRowEvent = SVQServerRow::FOnRowEvent;
    using FMakeHeader = std::function<TSharedRef<SWidget>(const FText&)>;
    SLATE_BEGIN_ARGS(SVQServerTable) : _Items(nullptr) {}
    SLATE_ARGUMENT(const std::vector<TSharedPtr<FVQServerInfo>>*, Items)
    SLATE_ARGUMENT(FMakeHeader, MakeHeader)
    SLATE_EVENT(FOnRowEvent, OnDoubleClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    // Makes the rows again for the items as they stand now; the selection is dropped.
    void RequestListRefresh();
    // The selected entries (at most one).
    std::vector<TSharedPtr<FVQServerInfo>> GetSelectedItems() const;
    void SetSelection(const TSharedPtr<FVQServerInfo>& Item);
    // The row widgets as they are laid out, top to bottom.
    const std::vector<TSharedPtr<SVQServerRow>>& GetRows() const { return Rows; }

private:
    const std::vector<TSharedPtr<FVQServerInfo>>* Items = nullptr;
    FMakeHeader MakeHeader;
    FOnRowEvent OnDoubleClicked;
    TSharedPtr<FVQServerInfo> Selected;
    std::vector<TSharedPtr<SVQServerRow>> Rows;
};
