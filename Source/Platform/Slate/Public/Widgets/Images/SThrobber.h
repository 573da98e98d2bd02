/*
 * Fields hold only the indicator's setup; no animation phase is stored among them, and OnPaint is
 * const.
 */
#pragma once

// A busy indicator: pieces on a circle whose brightness runs round it.

#include "Widgets/SLeafWidget.h"

class SCircularThrobber : public SLeafWidget
{
public:
    // Seconds for one turn.
    static constexpr float Period = 0.75f;

    // PieceImage is not in this list, so it is null unless given.
    SLATE_BEGIN_ARGS(SCircularThrobber) : _NumPieces(6), _Radius(16.f) {}
    SLATE_ARGUMENT(int32, NumPieces)
    SLATE_ARGUMENT(float, Radius)
    SLATE_ARGUMENT(const FSlateBrush*, PieceImage)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    // The default radius of 16 asks for 32 by 32, whatever the number of pieces; the float
    // parameter is ignored.
    FVector2f ComputeDesiredSize(float) const override { return FVector2f(2.f * Radius, 2.f * Radius); }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    int32 NumPieces = 6;
    float Radius = 16.f;
    const FSlateBrush* PieceImage = nullptr;
};
