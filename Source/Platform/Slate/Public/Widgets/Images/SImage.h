/*
 * Keeps a brush pointer and a tint, which the arguments supply and painting combines.
 */
#pragma once

// A brush filling the widget, tinted; its desired size is the brush's image size.

#include "Widgets/SLeafWidget.h"

class SImage : public SLeafWidget
{
public:
    // White leaves the brush's own colours unchanged; Image is null when not given.
    SLATE_BEGIN_ARGS(SImage) : _ColorAndOpacity(FLinearColor::White) {}
    SLATE_ARGUMENT(const FSlateBrush*, Image)
    SLATE_ATTRIBUTE(FLinearColor, ColorAndOpacity)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    // Stores the pointer without copying the brush, so the brush must stay alive while this widget
    // can use it.
    void SetImage(const FSlateBrush* InImage) { Image = InImage; }
    FVector2f ComputeDesiredSize(float) const override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    const FSlateBrush* Image = nullptr;
    TAttribute<FLinearColor> ColorAndOpacity;
};
