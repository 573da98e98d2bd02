#pragma once

// One row of the online panel's server table: a cell per column of the table's header row, each a
// padded, vertically centred text of the row's entry.

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"
#include "Widgets/Views/STableRow.h"

struct FVQServerInfo;

class SVQServerRow : public SMultiColumnTableRow<TSharedPtr<FVQServerInfo>>
{
public:
    SLATE_BEGIN_ARGS(SVQServerRow) {}
    SLATE_ARGUMENT(TSharedPtr<FVQServerInfo>, Item)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& InOwnerTable);
    TSharedRef<SWidget> GenerateWidgetForColumn(const FName& ColumnId) override;

    TSharedPtr<FVQServerInfo> Item;
};
