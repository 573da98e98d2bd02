#pragma once

// The engine's widget styles that the game restyles: buttons, editable text boxes and scroll bars
// (with their widgets), and the styles of combo boxes, list views, table rows and headers. Every brush
// defaults to what the application style gives a widget that was not restyled.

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
    FSlateBrush EvenRowBackgroundBrush = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush OddRowBackgroundBrush = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush EvenRowBackgroundHoveredBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.08f));
    FSlateBrush OddRowBackgroundHoveredBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.08f));
    // Selected rows: active while the list has the keyboard focus, inactive otherwise.
    FSlateBrush ActiveBrush = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.22f));
    FSlateBrush ActiveHoveredBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.28f));
    FSlateBrush InactiveBrush = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.14f));
    FSlateBrush InactiveHoveredBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.18f));
    FLinearColor TextColor = FLinearColor::White;
    FLinearColor SelectedTextColor = FLinearColor::White;
};

// A list view's own look: what is drawn behind its rows (the "ListView" style is the default).
struct FTableViewStyle
{
    FSlateBrush BackgroundBrush =
        FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(0.02f, 0.02f, 0.02f, 1.f));
};

struct FTableColumnHeaderStyle
{
    FSlateBrush NormalBrush = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush HoveredBrush = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.05f));
};

struct FHeaderRowStyle
{
    FSlateBrush BackgroundBrush = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FTableColumnHeaderStyle ColumnStyle;
    FTableColumnHeaderStyle LastColumnStyle;
};
