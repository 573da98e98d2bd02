#pragma once

// A widget with one child slot (its content, with padding and alignment); it paints the child over
// itself unless it paints something of its own.

#include "Widgets/SWidget.h"

class SNullWidget
{
public:
    // A collapsed widget that stands for "no content".
    static TSharedRef<SWidget> NullWidget();
};

struct FSimpleSlot
{
    TSharedPtr<SWidget> Widget;
    FMargin SlotPadding;
    EHorizontalAlignment HAlignment = HAlign_Fill;
    EVerticalAlignment VAlignment = VAlign_Fill;

    FSimpleSlot& Padding(const FMargin& In)
    {
        SlotPadding = In;
        return *this;
    }
    FSimpleSlot& HAlign(EHorizontalAlignment In)
    {
        HAlignment = In;
        return *this;
    }
    FSimpleSlot& VAlign(EVerticalAlignment In)
    {
        VAlignment = In;
        return *this;
    }
    FSimpleSlot& operator[](TSharedPtr<SWidget> InWidget)
    {
        Widget = std::move(InWidget);
        return *this;
    }
    void AttachWidget(TSharedPtr<SWidget> InWidget) { Widget = std::move(InWidget); }
    const TSharedPtr<SWidget>& GetWidget() const { return Widget; }
};

class SCompoundWidget : public SWidget
{
public:
    FVector2f ComputeDesiredSize(float) const override;
    int32 GetNumChildren() const override { return ChildSlot.Widget ? 1 : 0; }
    SWidget* GetChildAt(int32 Index) const override { return Index == 0 ? ChildSlot.Widget.get() : nullptr; }
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

    // The colour and opacity the content is painted with (multiplied into the inherited style).
    void SetColorAndOpacity(TAttribute<FLinearColor> InColor) { ColorAndOpacity = std::move(InColor); }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

    FSimpleSlot ChildSlot;
    TAttribute<FLinearColor> ColorAndOpacity = FLinearColor::White;
};
