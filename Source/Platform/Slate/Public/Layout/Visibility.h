#pragma once

// Whether a widget is drawn and whether it takes part in hit-testing (mouse input).

#include "CoreTypes.h"

enum class EVisibility : uint8
{
    // Drawn and hit-testable.
    Visible,
    // Not drawn and takes no space.
    Collapsed,
    // Not drawn, still takes its space.
    Hidden,
    // Drawn; neither it nor its children are hit-testable.
    HitTestInvisible,
    // Drawn; it is not hit-testable, its children may be.
    SelfHitTestInvisible,
};

inline constexpr bool IsVisibilityDrawn(EVisibility V)
{
    return V != EVisibility::Collapsed && V != EVisibility::Hidden;
}

inline constexpr bool IsVisibilityHitTestable(EVisibility V)
{
    return V == EVisibility::Visible;
}

inline constexpr bool AreChildrenHitTestable(EVisibility V)
{
    return V == EVisibility::Visible || V == EVisibility::SelfHitTestInvisible;
}
