#pragma once

// The engine's widget styles that the game restyles: buttons, editable text boxes and scroll bars
// (with their widgets), and the styles of combo boxes and table rows and headers, which the panels'
// list widgets read. Every brush defaults to what the application style gives a widget that was
// not restyled.

#include "Styling/SlateBrush.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SScrollBox.h"

struct FComboButtonStyle
{
    FButtonStyle ButtonStyle;
    FSlateBrush MenuBorderBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(0.05f, 0.05f, 0.05f, 1.f));
    FMargin MenuBorderPadding;
    FMargin DownArrowPadding;
    EVerticalAlignment DownArrowAlign = VAlign_Top;
};

struct FComboBoxStyle
{
    FComboButtonStyle ComboButtonStyle;
    FMargin ContentPadding;
    FMargin MenuRowPadding;
};

struct FTableRowStyle
{
    FSlateBrush EvenRowBackgroundBrush;
    FSlateBrush OddRowBackgroundBrush;
    FSlateBrush EvenRowBackgroundHoveredBrush;
    FSlateBrush OddRowBackgroundHoveredBrush;
    FSlateBrush ActiveBrush;
    FSlateBrush ActiveHoveredBrush;
    FSlateBrush InactiveBrush;
    FSlateBrush InactiveHoveredBrush;
    FLinearColor TextColor = FLinearColor::White;
    FLinearColor SelectedTextColor = FLinearColor::White;
};

struct FTableColumnHeaderStyle
{
    FSlateBrush NormalBrush;
    FSlateBrush HoveredBrush;
};

struct FHeaderRowStyle
{
    FSlateBrush BackgroundBrush;
    FTableColumnHeaderStyle ColumnStyle;
    FTableColumnHeaderStyle LastColumnStyle;
};
