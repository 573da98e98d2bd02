#pragma once

// A list of rows over shared items: one row per item of the items source, made by the row
// generator, under an optional header row (columns by id, see SHeaderRow and
// SMultiColumnTableRow). At most one item is selected (ESelectionMode::Single); a click selects
// the clicked row, a double-click runs the double-click delegate with the row's item. The list
// does not watch its source: after the items changed, RequestListRefresh rebuilds the rows at the
// next tick, and selected items that are no longer in the source are deselected then.
//
//   SNew(SListView<TSharedPtr<FMyItem>>)
//       .ListItemsSource(&Items)
//       .OnGenerateRow([](TSharedPtr<FMyItem> Item, const TSharedRef<STableViewBase>& Owner)
//                      { return SNew(SMyRow, Owner).Item(Item); })
//       .SelectionMode(ESelectionMode::Single)
//       .HeaderRow(SNew(SHeaderRow) + SHeaderRow::Column("Name").FillWidth(0.6f).DefaultLabel(...))
//
// Every row is made when the list is rebuilt (the lists this game shows are short). Items are
// compared with ==, so shared pointers are the same item only when they point to the same object.

#include "Widgets/Views/STableRow.h"

#include <algorithm>
#include <functional>
#include <vector>

template <typename ItemType> class SListView : public STableViewBase
{
public:
    using FOnGenerateRow = std::function<TSharedRef<ITableRow>(ItemType, const TSharedRef<STableViewBase>&)>;
    using FOnSelectionChanged = std::function<void(ItemType, ESelectInfo::Type)>;
    using FOnMouseButtonDoubleClick = std::function<void(ItemType)>;

    SLATE_BEGIN_ARGS(SListView)
        : _ListItemsSource(nullptr), _SelectionMode(ESelectionMode::Single), _ListViewStyle(nullptr),
          _ScrollBarStyle(nullptr)
    {
    }
    SLATE_ARGUMENT(const std::vector<ItemType>*, ListItemsSource)
    SLATE_EVENT(FOnGenerateRow, OnGenerateRow)
    SLATE_EVENT(FOnSelectionChanged, OnSelectionChanged)
    SLATE_EVENT(FOnMouseButtonDoubleClick, OnMouseButtonDoubleClick)
    SLATE_ARGUMENT(ESelectionMode::Type, SelectionMode)
    SLATE_ARGUMENT(TSharedPtr<SHeaderRow>, HeaderRow)
    SLATE_ARGUMENT(const FTableViewStyle*, ListViewStyle)
    SLATE_ARGUMENT(const FScrollBarStyle*, ScrollBarStyle)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        ItemsSource = InArgs._ListItemsSource;
        OnGenerateRow = InArgs._OnGenerateRow;
        OnSelectionChanged = InArgs._OnSelectionChanged;
        OnDoubleClick = InArgs._OnMouseButtonDoubleClick;
        SelectionMode = InArgs._SelectionMode;
        ConstructBase(InArgs._ListViewStyle, InArgs._ScrollBarStyle, InArgs._HeaderRow);
        RebuildList();
    }

    void SetItemsSource(const std::vector<ItemType>* InSource)
    {
        ItemsSource = InSource;
        RequestListRefresh();
    }

    // ---- Selection ----
    std::vector<ItemType> GetSelectedItems() const { return Selected; }
    int32 GetNumItemsSelected() const { return static_cast<int32>(Selected.size()); }
    bool IsItemSelected(const ItemType& Item) const
    {
        return std::find(Selected.begin(), Selected.end(), Item) != Selected.end();
    }
    // Selects the item alone (nothing in ESelectionMode::None); the delegate runs when the
    // selection changed.
    void SetSelection(ItemType Item, ESelectInfo::Type How = ESelectInfo::Direct)
    {
        if (SelectionMode == ESelectionMode::None || (Selected.size() == 1 && Selected[0] == Item))
        {
            return;
        }
        Selected.assign(1, Item);
        if (OnSelectionChanged)
        {
            OnSelectionChanged(Item, How);
        }
    }
    void ClearSelection()
    {
        if (Selected.empty())
        {
            return;
        }
        Selected.clear();
        if (OnSelectionChanged)
        {
            OnSelectionChanged(ItemType(), ESelectInfo::Direct);
        }
    }

    // The row shown for the item, or null.
    TSharedPtr<ITableRow> WidgetFromItem(const ItemType& Item) const
    {
        const auto It = std::find(ShownItems.begin(), ShownItems.end(), Item);
        return It == ShownItems.end() ? nullptr : RowsByIndex[It - ShownItems.begin()];
    }

    void RebuildList() override
    {
        ShownItems = ItemsSource ? *ItemsSource : std::vector<ItemType>();
        const size_t Before = Selected.size();
        std::erase_if(Selected, [&](const ItemType& Item)
                      { return std::find(ShownItems.begin(), ShownItems.end(), Item) == ShownItems.end(); });
        RowsByIndex.clear();
        const TSharedRef<STableViewBase> Self = StaticCastSharedRef<STableViewBase>(shared_from_this());
        for (const ItemType& Item : ShownItems)
        {
            RowsByIndex.push_back(OnGenerateRow ? OnGenerateRow(Item, Self) : nullptr);
        }
        SetRows(RowsByIndex);
        if (Selected.size() != Before && OnSelectionChanged)
        {
            OnSelectionChanged(Selected.empty() ? ItemType() : Selected[0], ESelectInfo::Direct);
        }
    }

    void OnRowClicked(int32 RowIndex) override { SelectRow(RowIndex, ESelectInfo::OnMouseClick); }
    void OnRowDoubleClicked(int32 RowIndex) override
    {
        if (RowIndex >= 0 && RowIndex < static_cast<int32>(ShownItems.size()) && OnDoubleClick)
        {
            OnDoubleClick(ShownItems[RowIndex]);
        }
    }
    bool IsRowSelected(int32 RowIndex) const override
    {
        return RowIndex >= 0 && RowIndex < static_cast<int32>(ShownItems.size()) &&
               IsItemSelected(ShownItems[RowIndex]);
    }

protected:
    int32 GetSelectedRowIndex() const override
    {
        if (Selected.empty())
        {
            return -1;
        }
        const auto It = std::find(ShownItems.begin(), ShownItems.end(), Selected[0]);
        return It == ShownItems.end() ? -1 : static_cast<int32>(It - ShownItems.begin());
    }
    void SelectRow(int32 RowIndex, ESelectInfo::Type How) override
    {
        if (RowIndex >= 0 && RowIndex < static_cast<int32>(ShownItems.size()))
        {
            SetSelection(ShownItems[RowIndex], How);
        }
    }

private:
    const std::vector<ItemType>* ItemsSource = nullptr;
    // The items the rows show (the source as it was at the last rebuild).
    std::vector<ItemType> ShownItems;
    std::vector<TSharedPtr<ITableRow>> RowsByIndex;
    std::vector<ItemType> Selected;
    FOnGenerateRow OnGenerateRow;
    FOnSelectionChanged OnSelectionChanged;
    FOnMouseButtonDoubleClick OnDoubleClick;
    ESelectionMode::Type SelectionMode = ESelectionMode::Single;
};
