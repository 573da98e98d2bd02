#pragma once

// A box around one child that overrides its desired width or height, or keeps them above a minimum
// or below a maximum.

#include "Widgets/SCompoundWidget.h"

class SBox : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SBox) : _HAlign(HAlign_Fill), _VAlign(VAlign_Fill) {}
    SLATE_ARGUMENT(EHorizontalAlignment, HAlign)
    SLATE_ARGUMENT(EVerticalAlignment, VAlign)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_ATTRIBUTE(float, WidthOverride)
    SLATE_ATTRIBUTE(float, HeightOverride)
    SLATE_ATTRIBUTE(float, MinDesiredWidth)
    SLATE_ATTRIBUTE(float, MinDesiredHeight)
    SLATE_ATTRIBUTE(float, MaxDesiredWidth)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FVector2f ComputeDesiredSize(float) const override;
    // Given more than its maximum width, the box lays its child out in the first MaxDesiredWidth.
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

private:
    TAttribute<float> WidthOverride;
    TAttribute<float> HeightOverride;
    TAttribute<float> MinDesiredWidth;
    TAttribute<float> MinDesiredHeight;
    TAttribute<float> MaxDesiredWidth;
};
