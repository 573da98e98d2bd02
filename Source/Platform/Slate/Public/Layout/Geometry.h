#pragma once

// Where a widget sits on screen: its size in its own (local) units and the transform from local
// units to absolute screen pixels (a uniform scale, then a translation). Slate units are pixels at
// scale 1; the viewport's DPI scale or a parent's layout scale make them larger.

#include "Layout/SlateRect.h"
#include "Math/Vector2D.h"

// Local point -> absolute pixels: Translation + Scale * point.
struct FSlateRenderTransform
{
    float Scale = 1.f;
    FVector2f Translation;

    constexpr FVector2f TransformPoint(const FVector2f& Local) const { return Translation + Local * Scale; }
    constexpr FVector2f TransformVector(const FVector2f& Local) const { return Local * Scale; }
};

// What a draw element is placed with: the absolute top-left and size of its rectangle and the
// scale of its local units (thicknesses, corner radii, font sizes and line points are local).
struct FPaintGeometry
{
    FVector2f DrawPosition;
    FVector2f DrawSize;
    float DrawScale = 1.f;

    FSlateRenderTransform GetRenderTransform() const { return {DrawScale, DrawPosition}; }
};

class FGeometry
{
public:
    FGeometry() = default;
    FGeometry(const FVector2f& InLocalSize, const FVector2f& InAbsolutePosition, float InScale = 1.f)
        : LocalSize(InLocalSize), AbsolutePosition(InAbsolutePosition), Scale(InScale)
    {
    }
    // A viewport-filling root geometry of that many pixels at that scale.
    static FGeometry MakeRoot(const FVector2f& PixelSize, float InScale = 1.f)
    {
        return FGeometry(PixelSize / InScale, FVector2f(), InScale);
    }

    const FVector2f& GetLocalSize() const { return LocalSize; }
    FVector2f GetAbsolutePosition() const { return AbsolutePosition; }
    FVector2f GetAbsoluteSize() const { return LocalSize * Scale; }
    float GetScale() const { return Scale; }
    FSlateRenderTransform GetAccumulatedRenderTransform() const { return {Scale, AbsolutePosition}; }
    FVector2f LocalToAbsolute(const FVector2f& Local) const { return AbsolutePosition + Local * Scale; }
    FVector2f AbsoluteToLocal(const FVector2f& Absolute) const
    {
        return (Absolute - AbsolutePosition) / Scale;
    }
    bool IsUnderLocation(const FVector2f& Absolute) const
    {
        const FVector2f Size = GetAbsoluteSize();
        return FSlateRect(AbsolutePosition.X, AbsolutePosition.Y, AbsolutePosition.X + Size.X,
                          AbsolutePosition.Y + Size.Y)
            .ContainsPoint(Absolute);
    }

    // The whole widget.
    FPaintGeometry ToPaintGeometry() const { return {AbsolutePosition, GetAbsoluteSize(), Scale}; }
    // A rectangle at a local offset with a local size.
    FPaintGeometry ToPaintGeometry(const FVector2f& LocalOffset, const FVector2f& LocalRectSize) const
    {
        return {LocalToAbsolute(LocalOffset), LocalRectSize * Scale, Scale};
    }
    // A child's geometry at a local offset with a local size (same scale).
    FGeometry MakeChild(const FVector2f& LocalOffset, const FVector2f& ChildSize) const
    {
        return FGeometry(ChildSize, LocalToAbsolute(LocalOffset), Scale);
    }

private:
    FVector2f LocalSize;
    FVector2f AbsolutePosition;
    float Scale = 1.f;
};
