/*
 * Reserves room in a layout by reporting the size fixed at construction as its desired size.
 */
#pragma once

// Empty space of a desired size.

#include "Widgets/SLeafWidget.h"

class SSpacer : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SSpacer) {}
    SLATE_ARGUMENT(FVector2f, Size)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { Size = InArgs._Size; }
    FVector2f ComputeDesiredSize(float) const override { return Size; }

protected:
    int32 OnPaint(const FPaintArgs&, const FGeometry&, const FSlateRect&, FSlateWindowElementList&,
                  int32 LayerId, const FWidgetStyle&, bool) const override
    {
        // No element is added, so the incoming layer goes back unchanged and none is used up.
        return LayerId;
    }

private:
    FVector2f Size;
};
