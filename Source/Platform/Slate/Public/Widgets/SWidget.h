#pragma once

// The widget base. Every frame the application asks each widget tree for its desired sizes (children
// first), ticks the widgets with their geometry, and paints them into the draw-element list; while
// painting it records each widget's place (the hit-test path), which the next frame's mouse events
// are routed along: the topmost widget under the pointer gets the event first, then its parents,
// until one handles it. Keys go to the focused widget first and then up its parents.
//
// Widgets are held by shared references (TSharedRef); a parent holds its children, and a child
// knows its parent only weakly (from the last paint). Painting returns the highest layer the widget
// used, so that what is painted after it (a sibling or an overlay above it) can start above that.
//
// A widget's render transform (a uniform scale about its pivot and a translation) and its render
// opacity change how it and its children are drawn and hit, not how they are laid out. Opacity is
// inherited: the style handed to OnPaint already holds every parent's.

#include "CoreMinimal.h"
#include "Input/Reply.h"
#include "Layout/Geometry.h"
#include "Layout/Margin.h"
#include "Layout/SlateRect.h"
#include "Layout/Visibility.h"
#include "Rendering/DrawElements.h"
#include "Templates/SharedPointer.h"
#include "Widgets/DeclarativeSyntaxSupport.h"

#include <vector>

class FSlateHitTestGrid;

struct FPaintArgs
{
    // Seconds since the application started, and the frame's length.
    double CurrentTime = 0.0;
    float DeltaTime = 0.f;
    // Where the frame's hit-test path is recorded (none when nothing is routed, as in tests that
    // paint alone).
    FSlateHitTestGrid* Grid = nullptr;
    // The widget whose OnPaint paints this one, and its entry in the grid.
    const SWidget* Parent = nullptr;
    int32 ParentEntry = -1;
    bool bChildrenHitTestable = true;
};

// The colour and opacity a parent hands down; widgets multiply their own colours by it.
struct FWidgetStyle
{
    FLinearColor ColorAndOpacityTint = FLinearColor::White;

    float GetOpacity() const { return ColorAndOpacityTint.A; }
    const FLinearColor& GetColorAndOpacityTint() const { return ColorAndOpacityTint; }
    FWidgetStyle& BlendColorAndOpacityTint(const FLinearColor& Tint)
    {
        ColorAndOpacityTint = ColorAndOpacityTint * Tint;
        return *this;
    }
    // A colour as this style paints it.
    FLinearColor Tinted(const FLinearColor& Color) const { return Color * ColorAndOpacityTint; }
};

// A render transform: a uniform scale about the pivot, then a translation (local units).
struct FSlateWidgetTransform
{
    float Scale = 1.f;
    FVector2f Translation;
    bool operator==(const FSlateWidgetTransform&) const = default;
};

enum class EWidgetClipping : uint8
{
    Inherit,
    ClipToBounds,
};

class SWidget;

// A child with the geometry its parent gave it.
struct FArrangedWidget
{
    SWidget* Widget = nullptr;
    FGeometry Geometry;
};
using FArrangedChildren = std::vector<FArrangedWidget>;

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
    // The size found by the frame's prepass (computed now when there was none yet).
    FVector2f GetDesiredSize() const;
    // Desired sizes of the children (not collapsed) and then of this widget, for the frame.
    void SlatePrepass(float LayoutScaleMultiplier = 1.f);

    // Children: all of them (for the prepass and searches) and the ones shown, with their geometry.
    virtual int32 GetNumChildren() const { return 0; }
    virtual SWidget* GetChildAt(int32 Index) const { return nullptr; }
    virtual void OnArrangeChildren(const FGeometry& AllottedGeometry,
                                   FArrangedChildren& ArrangedChildren) const
    {
    }

    // ---- Input (unhandled unless a widget says otherwise) ----
    virtual FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
    {
        return FReply::Unhandled();
    }
    virtual FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
    {
        return FReply::Unhandled();
    }
    virtual FReply OnMouseButtonDoubleClick(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
    {
        return OnMouseButtonDown(MyGeometry, MouseEvent);
    }
    virtual FReply OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
    {
        return FReply::Unhandled();
    }
    virtual FReply OnMouseWheel(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
    {
        return FReply::Unhandled();
    }
    virtual void OnMouseCaptureLost() {}
    virtual FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent)
    {
        return FReply::Unhandled();
    }
    virtual FReply OnKeyChar(const FGeometry& MyGeometry, const FCharacterEvent& InCharacterEvent)
    {
        return FReply::Unhandled();
    }
    // Goes to the keyboard focus and bubbles up like a key.
    virtual FReply OnAnalogValueChanged(const FGeometry& MyGeometry,
                                        const FAnalogInputEvent& InAnalogInputEvent)
    {
        return FReply::Unhandled();
    }
    // Widgets that take keyboard focus (buttons, text boxes) say so; the focus ring and Tab visit them.
    virtual bool SupportsKeyboardFocus() const { return false; }
    virtual void OnFocusReceived(const FFocusEvent& InFocusEvent) {}
    virtual void OnFocusLost(const FFocusEvent& InFocusEvent) {}
    // The widget stands for what is under it: keyboard focus stays inside it while it is shown.
    bool IsModal() const { return bModal; }
    void SetModal(bool bInModal) { bModal = bInModal; }

    bool IsHovered() const { return bIsHovered; }
    bool HasKeyboardFocus() const;
    // This widget or one inside it has the focus.
    bool HasFocusedDescendants() const;
    bool HasMouseCapture() const;

    void SetVisibility(TAttribute<EVisibility> InVisibility) { Visibility = std::move(InVisibility); }
    EVisibility GetVisibility() const { return Visibility.Get(); }
    // Whether a pointer over the widget hits it (not its children).
    bool IsHitTestVisible() const { return IsVisibilityHitTestable(GetVisibility()); }

    void SetCanTick(bool bInCanTick) { bCanTick = bInCanTick; }
    bool GetCanTick() const { return bCanTick; }

    // A widget that is not enabled takes no pointer input, nor does anything in it.
    void SetEnabled(TAttribute<bool> InEnabled) { bEnabled = std::move(InEnabled); }
    // The widget's own enabled state.
    bool IsEnabled() const { return bEnabled.Get(); }
    // Its own and every parent's (from the last paint).
    bool IsInteractable() const;

    void SetRenderTransform(const FSlateWidgetTransform& InTransform) { RenderTransform = InTransform; }
    const FSlateWidgetTransform& GetRenderTransform() const { return RenderTransform; }
    void SetRenderTransformPivot(const FVector2f& InPivot) { RenderTransformPivot = InPivot; }
    void SetRenderOpacity(float InOpacity) { RenderOpacity = InOpacity; }
    float GetRenderOpacity() const { return RenderOpacity; }
    void SetClipping(EWidgetClipping InClipping) { Clipping = InClipping; }

    void SetTag(FName InTag) { Tag = InTag; }
    FName GetTag() const { return Tag; }
    void SetCursor(EMouseCursor InCursor) { Cursor = InCursor; }
    EMouseCursor GetCursor() const { return Cursor; }
    void SetToolTipText(TAttribute<FText> InText) { ToolTipText = std::move(InText); }
    FText GetToolTipText() const { return ToolTipText.Get(); }

    // Where the widget was painted last (after its render transform), and by whom.
    const FGeometry& GetCachedGeometry() const { return CachedGeometry; }
    TSharedPtr<SWidget> GetParentWidget() const { return ParentWidget.lock(); }
    // Whether the widget was painted in the last frame.
    bool WasPaintedLastFrame() const;

    // Set by the application as the pointer moves.
    void SetHovered(bool bInHovered) { bIsHovered = bInHovered; }

protected:
    virtual int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                          const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                          int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const = 0;

    // Arranges and paints the children on LayerId (each from the layer given, as panels do); returns
    // the highest layer they used.
    int32 PaintArrangedChildren(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                                const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                                int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const;
    // Reused by PaintArrangedChildren each frame, so arranging allocates nothing once it has grown.
    mutable FArrangedChildren ArrangedScratch;

private:
    TAttribute<EVisibility> Visibility = EVisibility::Visible;
    TAttribute<bool> bEnabled = true;
    TAttribute<FText> ToolTipText;
    FSlateWidgetTransform RenderTransform;
    FVector2f RenderTransformPivot;
    float RenderOpacity = 1.f;
    EWidgetClipping Clipping = EWidgetClipping::Inherit;
    EMouseCursor Cursor = EMouseCursor::Default;
    FName Tag;
    bool bCanTick = true;
    bool bModal = false;
    bool bIsHovered = false;
    mutable bool bParentWasEnabled = true;
    mutable uint64 PaintedFrame = 0;
    mutable FGeometry CachedGeometry;
    mutable TWeakPtr<SWidget> ParentWidget;
    FVector2f DesiredSize;
    bool bHasDesiredSize = false;
};

// The frame counter that WasPaintedLastFrame compares with (advanced by the application).
uint64 GetSlatePaintFrame();
void AdvanceSlatePaintFrame();
