#pragma once

// A brush behind one child, with padding. Its colour and opacity tint the brush and the content.
// The brush may be bound to a getter (a frame that follows a state); none is the white box.

#include "Widgets/SCompoundWidget.h"

class SBorder : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SBorder)
        : _HAlign(HAlign_Fill), _VAlign(VAlign_Fill), _Padding(FMargin(2.f)),
          _BorderBackgroundColor(FLinearColor::White), _ColorAndOpacity(FLinearColor::White)
    {
    }
    SLATE_ATTRIBUTE(const FSlateBrush*, BorderImage)
    SLATE_ARGUMENT(EHorizontalAlignment, HAlign)
    SLATE_ARGUMENT(EVerticalAlignment, VAlign)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_ATTRIBUTE(FLinearColor, BorderBackgroundColor)
    SLATE_ATTRIBUTE(FLinearColor, ColorAndOpacity)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void SetBorderImage(TAttribute<const FSlateBrush*> InBrush) { BorderImage = std::move(InBrush); }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<const FSlateBrush*> BorderImage;
    TAttribute<FLinearColor> BorderBackgroundColor;
};
