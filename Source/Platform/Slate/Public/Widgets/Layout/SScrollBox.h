#pragma once

// A vertical list of slots that scrolls when it is taller than its box: the mouse wheel moves it,
// the bar's thumb can be dragged, and what lies outside the box is clipped. The bar is drawn with a
// scroll-bar style (thumb brushes for normal, hovered and dragged) and only while there is more to
// see than fits.

#include "Widgets/SPanel.h"

struct FScrollBarStyle
{
    FSlateBrush NormalThumbImage =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.2f), 3.f);
    FSlateBrush HoveredThumbImage =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.3f), 3.f);
    FSlateBrush DraggedThumbImage =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.4f), 3.f);
    FSlateBrush HorizontalBackgroundImage = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush VerticalBackgroundImage = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    float Thickness = 6.f;
};

struct FScrollBoxSlot : TSlotBase<FScrollBoxSlot>
{
};

class SScrollBox : public TPanel<FScrollBoxSlot>
{
public:
    using FSlot = FScrollBoxSlot;
    static FSlot Slot() { return FSlot(); }
    // Units one wheel step scrolls.
    static constexpr float WheelStep = 48.f;

    SLATE_BEGIN_ARGS(SScrollBox) : _ScrollBarThickness(FVector2f(6.f, 6.f)) {}
    SLATE_ARGUMENT(const FScrollBarStyle*, ScrollBarStyle)
    SLATE_ARGUMENT(FVector2f, ScrollBarThickness)
    SLATE_SLOTS(FScrollBoxSlot)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    float GetScrollOffset() const { return ScrollOffset; }
    void SetScrollOffset(float Offset);
    float GetContentHeight() const { return ContentHeight; }
    // The width the bar takes from the slots while it is shown.
    float GetScrollBarGutter() const { return Thickness + 4.f; }
    // Scrolls as little as needed for the slot to lie inside the box (at the next layout).
    void ScrollSlotIntoView(int32 SlotIndex);

    FVector2f ComputeDesiredSize(float) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;
    FReply OnMouseWheel(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    void OnMouseCaptureLost() override { bDragging = false; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    // The thumb's top and height in local units; false when everything fits.
    bool GetThumb(const FVector2f& Size, float& OutTop, float& OutHeight) const;
    float MaxOffset() const;
    void ApplyPendingScroll() const;

    const FScrollBarStyle* Style = nullptr;
    FScrollBarStyle DefaultStyle;
    float Thickness = 6.f;
    // Mutable: a scroll asked for before the box was laid out is applied while it is arranged.
    mutable float ScrollOffset = 0.f;
    mutable int32 PendingScrollSlot = -1;
    mutable float ContentHeight = 0.f;
    mutable float ViewHeight = 0.f;
    bool bDragging = false;
    float DragStartY = 0.f;
    float DragStartOffset = 0.f;
};
