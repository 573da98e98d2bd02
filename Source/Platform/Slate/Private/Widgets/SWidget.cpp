#include "Widgets/SWidget.h"

int32 SWidget::Paint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                     const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements, int32 LayerId,
                     const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    if (!IsVisibilityDrawn(Visibility))
    {
        return LayerId;
    }
    return OnPaint(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId, InWidgetStyle,
                   bParentEnabled && bEnabled);
}
