#pragma once

// How a box element fills its rectangle: a plain box or a rounded box with a uniform corner radius
// (in the element's local units), tinted by the brush colour and the element's tint.

#include "CoreMinimal.h"

enum class ESlateBrushDrawType : uint8
{
    NoDrawType,
    Box,
    RoundedBox,
};

struct FSlateBrush
{
    ESlateBrushDrawType DrawAs = ESlateBrushDrawType::Box;
    FLinearColor TintColor = FLinearColor::White;
    // Local units; only for RoundedBox. Painting clamps it to half the box's smaller side.
    float CornerRadius = 0.f;

    FSlateBrush() = default;
    FSlateBrush(ESlateBrushDrawType InDrawAs, const FLinearColor& InTint, float InCornerRadius = 0.f)
        : DrawAs(InDrawAs), TintColor(InTint), CornerRadius(InCornerRadius)
    {
    }
};

struct FSlateColorBrush : FSlateBrush
{
    explicit FSlateColorBrush(const FLinearColor& Color) : FSlateBrush(ESlateBrushDrawType::Box, Color) {}
};

struct FSlateRoundedBoxBrush : FSlateBrush
{
    FSlateRoundedBoxBrush(const FLinearColor& Fill, float Radius)
        : FSlateBrush(ESlateBrushDrawType::RoundedBox, Fill, Radius)
    {
    }
};

// The brushes every program has. "GenericWhiteBox" is a plain white box; an unknown name gives it as
// well (with a warning once per name), so a typo draws a visible box rather than nothing.
struct FCoreStyle
{
    static const FSlateBrush* GetBrush(FName Name);
};
