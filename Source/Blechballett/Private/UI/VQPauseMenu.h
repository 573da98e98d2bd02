#pragma once

// The in-game pause menu, owned by the in-game player controller while it is open. Its buttons
// (resume, repair, upright, settings, main menu, quit) come with the menu pages; until then it dims
// the game behind it.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SLeafWidget.h"

class AVQPlayerController;

class SVQPauseMenu : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQPauseMenu) {}
    SLATE_ARGUMENT(AVQPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQPlayerController* GetOwner() const { return Owner.Get(); }

    FVector2f ComputeDesiredSize(float) const override { return {64.f, 64.f}; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TWeakObjectPtr<AVQPlayerController> Owner;
};
