#pragma once

// Blurs what is drawn beneath it (a separable Gaussian in the painter), with rounded corners, and
// shows its content over it. Where the painter cannot blur it draws the low-quality fallback brush.

#include "Widgets/SCompoundWidget.h"

class SBackgroundBlur : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SBackgroundBlur) : _BlurStrength(0.f) {}
    SLATE_ARGUMENT(float, BlurStrength)
    SLATE_ARGUMENT(FVector4f, CornerRadius)
    SLATE_ARGUMENT(const FSlateBrush*, LowQualityFallbackBrush)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    float GetBlurStrength() const { return BlurStrength; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    float BlurStrength = 0.f;
    FVector4f CornerRadius;
    const FSlateBrush* FallbackBrush = nullptr;
};
