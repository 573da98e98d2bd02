#pragma once

// How a box element fills its rectangle: a plain box, a rounded box (one radius for all corners, or
// one per corner) with an optional outline, or an image from a PNG file drawn with rounded corners,
// tinted by the brush colour and the element's tint. Radii and outline widths are in the element's
// local units.

#include "CoreMinimal.h"
#include "Math/Vector2D.h"
#include "Math/Vector4.h"

enum class ESlateBrushDrawType : uint8
{
    NoDrawType,
    Box,
    RoundedBox,
    Image,
};

// Texture coordinates of the part of an image that is drawn, 0..1.
struct FSlateUVRegion
{
    FVector2f Min = FVector2f(0.f, 0.f);
    FVector2f Max = FVector2f(1.f, 1.f);
};

struct FSlateBrush
{
    ESlateBrushDrawType DrawAs = ESlateBrushDrawType::Box;
    FLinearColor TintColor = FLinearColor::White;
    // Local units; for rounded boxes and images. Painting clamps it to half the box's smaller side.
    float CornerRadius = 0.f;
    // Top-left, top-right, bottom-right, bottom-left; used instead of CornerRadius when set.
    FVector4f CornerRadii = FVector4f(0.f, 0.f, 0.f, 0.f);
    bool bUseCornerRadii = false;
    // An outline inside the edge; none when the width is 0 or the colour transparent.
    FLinearColor OutlineColor = FLinearColor(0.f, 0.f, 0.f, 0.f);
    float OutlineWidth = 0.f;
    // The PNG file an image brush draws (the painter loads and caches it by this path).
    FString ResourceName;
    FVector2f ImageSize = FVector2f(0.f, 0.f);
    FSlateUVRegion UVRegion;

    FSlateBrush() = default;
    FSlateBrush(ESlateBrushDrawType InDrawAs, const FLinearColor& InTint, float InCornerRadius = 0.f)
        : DrawAs(InDrawAs), TintColor(InTint), CornerRadius(InCornerRadius)
    {
    }
    void SetUVRegion(const FSlateUVRegion& InRegion) { UVRegion = InRegion; }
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
    FSlateRoundedBoxBrush(const FLinearColor& Fill, float Radius, const FLinearColor& Outline, float Width)
        : FSlateBrush(ESlateBrushDrawType::RoundedBox, Fill, Radius)
    {
        OutlineColor = Outline;
        OutlineWidth = Width;
    }
};

// A brush that draws an image file, whose pixels are loaded by the painter on first use.
struct FSlateDynamicImageBrush : FSlateBrush
{
    FSlateDynamicImageBrush(FString InResourceName, const FVector2f& InImageSize,
                            const FLinearColor& InTint = FLinearColor::White)
        : FSlateBrush(ESlateBrushDrawType::Image, InTint)
    {
        ResourceName = std::move(InResourceName);
        ImageSize = InImageSize;
    }
};

// The brushes every program has. "GenericWhiteBox" is a plain white box; an unknown name gives it as
// well (with a warning once per name), so a typo draws a visible box rather than nothing.
struct FCoreStyle
{
    static const FSlateBrush* GetBrush(FName Name);
};
