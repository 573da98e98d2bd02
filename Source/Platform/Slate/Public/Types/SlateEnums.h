#pragma once

// How a selection came about (handed to the selection-changed delegates of lists and combo boxes),
// and how many items a list lets the player select.

#include "CoreTypes.h"

namespace ESelectInfo
{
enum Type : uint8
{
    OnKeyPress,
    OnNavigation,
    OnMouseClick,
    Direct,
};
} // namespace ESelectInfo

namespace ESelectionMode
{
enum Type : uint8
{
    // Rows are shown, nothing can be selected.
    None,
    // At most one item is selected; a click selects the row clicked.
    Single,
};
} // namespace ESelectionMode
