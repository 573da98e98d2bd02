#pragma once

// The widget base: Tick once per frame with the widget's geometry, Paint into the draw-element
// list. Widgets are held by shared references (TSharedRef); the viewport keeps its widget stack
// that way and paints it in Z order (Widgets/SViewportWidgetStack.h).
//
// Painting returns the highest layer the widget used, so that what is painted after it (a sibling
// or an overlay above it) can start above that.

#include "CoreMinimal.h"
#include "Layout/Geometry.h"
#include "Layout/SlateRect.h"
#include "Layout/Visibility.h"
#include "Rendering/DrawElements.h"
#include "Templates/SharedPointer.h"
#include "Widgets/DeclarativeSyntaxSupport.h"

struct FPaintArgs
{
    // Seconds since the application started, and the frame's length.
    double CurrentTime = 0.0;
    float DeltaTime = 0.f;
};

// The colour and opacity a parent hands down; widgets multiply their own colours by it.
struct FWidgetStyle
{
    FLinearColor ColorAndOpacityTint = FLinearColor::White;

    float GetOpacity() const { return ColorAndOpacityTint.A; }
};

class SWidget : public TSharedFromThis<SWidget>
{
public:
    SWidget() = default;
    virtual ~SWidget() = default;
    SWidget(const SWidget&) = delete;
    SWidget& operator=(const SWidget&) = delete;

    // Once per frame, before painting, when the widget can tick and is not collapsed.
    virtual void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime, const float InDeltaTime)
    {
    }

    // Paints unless the widget is collapsed or hidden; returns the highest layer used (LayerId when
    // nothing was painted).
    int32 Paint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                bool bParentEnabled) const;

    // The size the widget would like, in local units.
    virtual FVector2f ComputeDesiredSize(float LayoutScaleMultiplier) const = 0;
    FVector2f GetDesiredSize() const { return ComputeDesiredSize(1.f); }

    void SetVisibility(EVisibility InVisibility) { Visibility = InVisibility; }
    EVisibility GetVisibility() const { return Visibility; }
    // Whether a pointer over the widget hits it (not its children).
    bool IsHitTestVisible() const { return IsVisibilityHitTestable(Visibility); }

    void SetCanTick(bool bInCanTick) { bCanTick = bInCanTick; }
    bool GetCanTick() const { return bCanTick; }

    void SetEnabled(bool bInEnabled) { bEnabled = bInEnabled; }
    bool IsEnabled() const { return bEnabled; }

protected:
    virtual int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                          const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                          int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const = 0;

private:
    EVisibility Visibility = EVisibility::Visible;
    bool bCanTick = true;
    bool bEnabled = true;
};
