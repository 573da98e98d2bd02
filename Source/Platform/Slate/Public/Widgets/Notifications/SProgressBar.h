#pragma once

// A bar filled from the left by a fraction (Percent, 0 to 1; values outside are clamped, a value
// that is not a number counts as 0). Without a fraction it is busy: a marquee piece runs across it
// from left to right, once every MarqueePeriod seconds from when it was first painted busy.

#include "Misc/Optional.h"
#include "Widgets/SLeafWidget.h"

struct FProgressBarStyle
{
    FSlateBrush BackgroundImage = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor(1.f, 1.f, 1.f, 0.08f));
    FSlateBrush FillImage = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor::White);
    FSlateBrush MarqueeImage = FSlateBrush(ESlateBrushDrawType::Box, FLinearColor::White);
};

class SProgressBar : public SLeafWidget
{
public:
    static constexpr float MarqueePeriod = 1.5f;
    // The marquee piece's width as a share of the bar.
    static constexpr float MarqueeWidth = 0.25f;

    SLATE_BEGIN_ARGS(SProgressBar)
        : _Style(nullptr), _BackgroundImage(nullptr), _FillImage(nullptr), _MarqueeImage(nullptr),
          _FillColorAndOpacity(FLinearColor::White)
    {
    }
    SLATE_ARGUMENT(const FProgressBarStyle*, Style)
    SLATE_ATTRIBUTE(TOptional<float>, Percent)
    // A fixed fraction (the attribute above takes getters and the unset value).
    WidgetArgsType& Percent(float InPercent)
    {
        _Percent = TOptional<float>(InPercent);
        return *this;
    }
    // Brushes that stand in for the style's.
    SLATE_ARGUMENT(const FSlateBrush*, BackgroundImage)
    SLATE_ARGUMENT(const FSlateBrush*, FillImage)
    SLATE_ARGUMENT(const FSlateBrush*, MarqueeImage)
    SLATE_ATTRIBUTE(FLinearColor, FillColorAndOpacity)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void SetPercent(TAttribute<TOptional<float>> InPercent) { Percent = std::move(InPercent); }
    TOptional<float> GetPercent() const { return Percent.Get(); }
    void SetFillColorAndOpacity(TAttribute<FLinearColor> InColor)
    {
        FillColorAndOpacity = std::move(InColor);
    }

    FVector2f ComputeDesiredSize(float) const override { return FVector2f(100.f, 8.f); }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    const FProgressBarStyle* Style = nullptr;
    FProgressBarStyle DefaultStyle;
    const FSlateBrush* BackgroundImage = nullptr;
    const FSlateBrush* FillImage = nullptr;
    const FSlateBrush* MarqueeImage = nullptr;
    TAttribute<TOptional<float>> Percent;
    TAttribute<FLinearColor> FillColorAndOpacity;
    mutable double MarqueeStart = -1.0;
};
