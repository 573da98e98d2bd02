// The server table's row: its cells.

#include "UI/Online/VQServerRow.h"

#include "UI/Online/VQServerRows.h"
#include "UI/VQStyle.h"
#include "VQNetSubsystem.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Text/STextBlock.h"

void SVQServerRow::Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& InOwnerTable)
{
    // Set before the base class is constructed, because that step makes the cells through
    // GenerateWidgetForColumn, which reads Item.
    Item = InArgs._Item;
    FSuperRowType::Construct(
        FTableRowArgs().Style(&FVQStyle::GetTableRowStyle()).Padding(FMargin(10.f, 9.f, 10.f, 9.f)),
        InOwnerTable);
}

TSharedRef<SWidget> SVQServerRow::GenerateWidgetForColumn(const FName& ColumnId)
{
    const FString Column = ColumnId.ToString();
    // A row without an entry still gets its cells, each with an empty text.
    const FVQServerCell Cell =
        Item ? FVQServerRows::GetCell(*Item, Column) : FVQServerCell{FString(), FVQStyle::TextPrimary};
    TSharedRef<STextBlock> Text =
        SNew(STextBlock)
            .Text(FText::FromString(Cell.Text))
            .Font(Column == "Name" ? FVQStyle::Font(14.f, 2) : FVQStyle::Font(13.5f, 1))
            .ColorAndOpacity(Cell.Color);
    // The tag names the column, such as Cell_Ping, so it repeats in every row.
    Text->SetTag(FName("Cell_" + Column));
    return SNew(SBox).Padding(FMargin(10.f, 0.f, 10.f, 0.f)).VAlign(VAlign_Center)[Text];
}
