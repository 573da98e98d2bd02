/*
 * Draws a progress bar as a background box with at most one image over it. While Percent holds a
 * value, that image is a fill as wide as the fraction; otherwise it is a piece that keeps crossing
 * the bar from left to right. Construct settles the brushes once, while the fraction and the
 * colour are read again at each paint. The one thing a paint changes in the widget is the start
 * time of the crossing.
 */
#include "Widgets/Notifications/SProgressBar.h"

#include <algorithm>
#include <cmath>

void SProgressBar::Construct(const FArguments& InArgs)
{
    // The style is settled first because a brush left out of the arguments points into it. Only
    // the address is kept, so a style passed in must outlive the widget.
    Style = InArgs._Style ? InArgs._Style : &DefaultStyle;
    BackgroundImage = InArgs._BackgroundImage ? InArgs._BackgroundImage : &Style->BackgroundImage;
    FillImage = InArgs._FillImage ? InArgs._FillImage : &Style->FillImage;
    MarqueeImage = InArgs._MarqueeImage ? InArgs._MarqueeImage : &Style->MarqueeImage;
    Percent = InArgs._Percent;
    FillColorAndOpacity = InArgs._FillColorAndOpacity;
}

int32 SProgressBar::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect&,
                            FSlateWindowElementList& OutDrawElements, int32 LayerId,
                            const FWidgetStyle& InWidgetStyle, bool) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), BackgroundImage,
                               ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    const FLinearColor Fill = InWidgetStyle.Tinted(FillColorAndOpacity.Get());
    const TOptional<float> Fraction = Percent.Get();
    if (Fraction)
    {
        // A fraction that is not a number draws no fill, rather than a bar of undefined width.
        const float Clamped = std::isnan(*Fraction) ? 0.f : std::clamp(*Fraction, 0.f, 1.f);
        if (Clamped > 0.f)
        {
            FSlateDrawElement::MakeBox(
                OutDrawElements, LayerId + 1,
                AllottedGeometry.ToPaintGeometry({0.f, 0.f}, {Size.X * Clamped, Size.Y}), FillImage,
                ESlateDrawEffect::None, Fill);
        }
        return LayerId + 1;
    }
    // Busy: the piece enters at the left edge (first when the bar is first painted busy) and leaves
    // at the right, cut to the bar.
    if (MarqueeStart < 0.0)
    {
        // A negative start means no busy paint has happened yet; storing the current time makes
        // the first phase 0.
        MarqueeStart = Args.CurrentTime;
    }
    const float Phase =
        static_cast<float>(std::fmod(Args.CurrentTime - MarqueeStart, static_cast<double>(MarqueePeriod))) /
        MarqueePeriod;
    const float Piece = Size.X * MarqueeWidth;
    // With a bar of 200 and a piece of 50, Left runs from -50 to 200. At phase 0.5 it is 75 and
    // the piece covers 75 to 125; at 0.9 it is 175 and the piece is cut to 175 to 200.
    const float Left = -Piece + Phase * (Size.X + Piece);
    const float Start = std::max(Left, 0.f);
    const float End = std::min(Left + Piece, Size.X);
    if (End > Start)
    {
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId + 1,
                                   AllottedGeometry.ToPaintGeometry({Start, 0.f}, {End - Start, Size.Y}),
                                   MarqueeImage, ESlateDrawEffect::None, Fill);
    }
    return LayerId + 1;
}
