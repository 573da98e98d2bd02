#include "UI/VQPauseMenu.h"

#include "UI/VQStyle.h"
#include "VQPlayerController.h"

namespace
{
const FLinearColor Backdrop(0.f, 0.f, 0.f, 0.55f);
} // namespace

void SVQPauseMenu::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
}

int32 SVQPauseMenu::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                            const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                            int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                               FVQStyle::GetColorBrush(Backdrop), ESlateDrawEffect::None,
                               FLinearColor(1.f, 1.f, 1.f, InWidgetStyle.GetOpacity()));
    return LayerId;
}
