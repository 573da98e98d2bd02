/*
 * Implements what widgets have in common: measuring, painting, focus queries and the grid that
 * finds the widget under a point. A frame first runs SlatePrepass, which stores desired sizes from
 * the leaves up, and then Paint, which goes from the root down. Paint wraps each widget's OnPaint
 * with visibility, transform, clipping, opacity and enabled state, and adds the widget to the grid
 * before its children. The grid's order is therefore paint order, and its searches run from the
 * back to find what is on top. Paint also leaves the geometry, parent and frame number in the
 * widget for later queries.
 */
#include "Widgets/SWidget.h"

#include "Framework/Application/SlateApplication.h"
#include "Input/HittestGrid.h"
#include "Widgets/SCompoundWidget.h"

#include <algorithm>

namespace
{
// Starts at 1 because a PaintedFrame of 0 stands for a widget that was never painted.
uint64 GPaintFrame = 1;

FSlateRect Intersect(const FSlateRect& A, const FSlateRect& B)
{
    const FSlateRect R(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                       std::min(A.Bottom, B.Bottom));
    // Rectangles that do not meet give an empty result and not an inverted one: 0 to 10 with 20 to
    // 30 gives left 20 and right 10, and the right edge is raised to 20.
    return FSlateRect(R.Left, R.Top, std::max(R.Left, R.Right), std::max(R.Top, R.Bottom));
}

// The geometry with a render transform applied: scaled about the pivot, then moved.
FGeometry ApplyRenderTransform(const FGeometry& Geometry, const FSlateWidgetTransform& Transform,
                               const FVector2f& Pivot)
{
    if (Transform.Scale == 1.f && Transform.Translation.X == 0.f && Transform.Translation.Y == 0.f)
    {
        return Geometry;
    }
    const FVector2f Size = Geometry.GetLocalSize();
    const FVector2f PivotLocal(Size.X * Pivot.X, Size.Y * Pivot.Y);
    const FVector2f PivotAbs = Geometry.LocalToAbsolute(PivotLocal);
    const float Scale = Geometry.GetScale() * Transform.Scale;
    // Keeps the pivot where it was. A widget of 100 at 0 with pivot 0.5 and scale 2 gets 50 - 100
    // = -50, so it covers -50 to 150 and its centre stays at 50. The translation is scaled by the
    // outer geometry only, not by the widget's own scale.
    const FVector2f Position = PivotAbs - PivotLocal * Scale + Transform.Translation * Geometry.GetScale();
    return FGeometry(Size, Position, Scale);
}
} // namespace

uint64 GetSlatePaintFrame()
{
    return GPaintFrame;
}

void AdvanceSlatePaintFrame()
{
    ++GPaintFrame;
}

void ApplyBaseNamedArgs(SWidget& Widget, const FSlateBaseNamedArgs& Args)
{
    Widget.SetVisibility(Args._Visibility);
    Widget.SetEnabled(Args._IsEnabled);
    // A tooltip that was not given leaves the widget's present one alone, while the other
    // arguments overwrite what is there, defaults included.
    if (Args._ToolTipText.IsSet())
    {
        Widget.SetToolTipText(Args._ToolTipText);
    }
    Widget.SetTag(Args._Tag);
    Widget.SetCursor(Args._Cursor);
    Widget.SetRenderOpacity(Args._RenderOpacity);
}

// A parent has to be added before its children, since they pass its returned index as Parent.
// Every parent index is thus lower than the child's, and the walks up the chain come to an end at
// -1.
int32 FSlateHitTestGrid::Add(const SWidget& Widget, const FGeometry& Geometry, const FSlateRect& Clip,
                             int32 Parent, bool bHitTestable, bool bFocusable, bool bModal)
{
    FEntry& Entry = Entries.emplace_back();
    Entry.Widget = const_cast<SWidget&>(Widget).weak_from_this();
    Entry.Geometry = Geometry;
    Entry.Clip = Clip;
    Entry.Parent = Parent;
    Entry.bHitTestable = bHitTestable;
    Entry.bFocusable = bFocusable;
    const int32 Index = static_cast<int32>(Entries.size()) - 1;
    // Holds the nearest enclosing modal widget, or -1 outside of one. A modal widget added as
    // entry 3 stores 3, and its descendants inherit 3 unless they are modal themselves.
    Entry.ModalEntry = bModal ? Index : (Parent >= 0 ? Entries[Parent].ModalEntry : -1);
    return Index;
}

int32 FSlateHitTestGrid::FindTopmost(const FVector2f& Point) const
{
    // Later entries were painted later, so the first match from the back is the one on top. The
    // clip test keeps parts that were cut off from taking the pointer.
    for (int32 I = static_cast<int32>(Entries.size()) - 1; I >= 0; --I)
    {
        const FEntry& E = Entries[I];
        if (E.bHitTestable && E.Clip.ContainsPoint(Point) && E.Geometry.IsUnderLocation(Point))
        {
            return I;
        }
    }
    return -1;
}

// The path runs from the entry outwards to the root. Widgets destroyed since the paint are left
// out, but the walk goes on through their entries, so their ancestors are still found.
void FSlateHitTestGrid::GetPath(int32 Entry, std::vector<TSharedPtr<SWidget>>& OutPath) const
{
    OutPath.clear();
    for (int32 I = Entry; I >= 0 && I < static_cast<int32>(Entries.size()); I = Entries[I].Parent)
    {
        if (TSharedPtr<SWidget> Widget = Entries[I].Widget.lock())
        {
            OutPath.push_back(std::move(Widget));
        }
    }
}

int32 FSlateHitTestGrid::FindTopModal() const
{
    for (int32 I = static_cast<int32>(Entries.size()) - 1; I >= 0; --I)
    {
        // Only a modal widget stores its own index; entries inside it store the index of that
        // widget.
        if (Entries[I].ModalEntry == I)
        {
            return I;
        }
    }
    return -1;
}

// An entry counts as inside itself. An Ancestor of -1 gives false, because the walk stops before
// comparing it.
bool FSlateHitTestGrid::IsInside(int32 Entry, int32 Ancestor) const
{
    for (int32 I = Entry; I >= 0; I = Entries[I].Parent)
    {
        if (I == Ancestor)
        {
            return true;
        }
    }
    return false;
}

int32 FSlateHitTestGrid::FindEntry(const SWidget* Widget) const
{
    for (int32 I = static_cast<int32>(Entries.size()) - 1; I >= 0; --I)
    {
        // Compares ownership and not addresses, so an entry for a destroyed widget does not match
        // a new widget that was given the same memory. Widget must not be null.
        if (!Entries[I].Widget.owner_before(Widget->weak_from_this()) &&
            !Widget->weak_from_this().owner_before(Entries[I].Widget))
        {
            return I;
        }
    }
    return -1;
}

FVector2f SWidget::GetDesiredSize() const
{
    // Before the first prepass there is no stored size, so it is worked out on the spot at scale 1
    // and not kept.
    return bHasDesiredSize ? DesiredSize : ComputeDesiredSize(1.f);
}

void SWidget::SlatePrepass(float LayoutScaleMultiplier)
{
    // Children go first because a parent's ComputeDesiredSize reads their stored sizes. Collapsed
    // children are skipped and may hold an old size, so layout code has to test for them itself.
    for (int32 I = 0, N = GetNumChildren(); I < N; ++I)
    {
        if (SWidget* Child = GetChildAt(I); Child && Child->GetVisibility() != EVisibility::Collapsed)
        {
            Child->SlatePrepass(LayoutScaleMultiplier);
        }
    }
    DesiredSize =
        GetVisibility() == EVisibility::Collapsed ? FVector2f() : ComputeDesiredSize(LayoutScaleMultiplier);
    bHasDesiredSize = true;
}

bool SWidget::HasKeyboardFocus() const
{
    return FSlateApplication::Get().GetKeyboardFocusedWidget().get() == this;
}

// Walks up from the focused widget, so a widget that has the focus itself also counts.
bool SWidget::HasFocusedDescendants() const
{
    for (TSharedPtr<SWidget> W = FSlateApplication::Get().GetKeyboardFocusedWidget(); W;
         W = W->GetParentWidget())
    {
        if (W.get() == this)
        {
            return true;
        }
    }
    return false;
}

bool SWidget::HasMouseCapture() const
{
    return FSlateApplication::Get().GetMouseCaptor().get() == this;
}

bool SWidget::IsInteractable() const
{
    // The parent's state is the one seen at the last paint, so a change further up shows here only
    // after the next paint.
    return IsEnabled() && bParentWasEnabled;
}

bool SWidget::WasPaintedLastFrame() const
{
    // A widget painted in frame 7 passes while the counter is 7 or 8 and fails at 9.
    return PaintedFrame + 1 >= GPaintFrame && PaintedFrame != 0;
}

int32 SWidget::Paint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                     const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements, int32 LayerId,
                     const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const EVisibility Shown = GetVisibility();
    if (!IsVisibilityDrawn(Shown))
    {
        // Leaves before anything is recorded, so a hidden widget gets no grid entry and its
        // PaintedFrame grows old.
        return LayerId;
    }
    const FGeometry Geometry = ApplyRenderTransform(AllottedGeometry, RenderTransform, RenderTransformPivot);
    CachedGeometry = Geometry;
    PaintedFrame = GPaintFrame;
    bParentWasEnabled = bParentEnabled;
    ParentWidget = Args.Parent ? const_cast<SWidget*>(Args.Parent)->weak_from_this() : TWeakPtr<SWidget>();

    FSlateRect Culling = MyCullingRect;
    const bool bClip = Clipping == EWidgetClipping::ClipToBounds;
    if (bClip)
    {
        const FVector2f Pos = Geometry.GetAbsolutePosition();
        const FVector2f Size = Geometry.GetAbsoluteSize();
        // The clip can only shrink on the way down. The same rectangle goes to the grid, so
        // pointer input ends where the drawing does.
        Culling = Intersect(MyCullingRect, FSlateRect(Pos.X, Pos.Y, Pos.X + Size.X, Pos.Y + Size.Y));
        OutDrawElements.PushClip(Culling);
    }

    const bool bEnabledNow = bParentEnabled && IsEnabled();
    FPaintArgs ChildArgs = Args;
    ChildArgs.Parent = this;
    if (Args.Grid)
    {
        // A disabled widget and everything in it take no pointer input.
        const bool bSelfHit = Args.bChildrenHitTestable && IsVisibilityHitTestable(Shown) && bEnabledNow;
        // The new index becomes the parent entry for everything painted inside OnPaint, so this
        // has to come first. Focus depends on the enabled state and not on whether the pointer can
        // hit the widget.
        ChildArgs.ParentEntry = Args.Grid->Add(*this, Geometry, Culling, Args.ParentEntry, bSelfHit,
                                               bEnabledNow && SupportsKeyboardFocus(), bModal);
        ChildArgs.bChildrenHitTestable =
            Args.bChildrenHitTestable && AreChildrenHitTestable(Shown) && bEnabledNow;
    }

    FWidgetStyle Style = InWidgetStyle;
    if (RenderOpacity != 1.f)
    {
        // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25.
        Style.ColorAndOpacityTint.A *= RenderOpacity;
    }
    const int32 Result = OnPaint(ChildArgs, Geometry, Culling, OutDrawElements, LayerId, Style, bEnabledNow);
    if (bClip)
    {
        // Must match the PushClip above, or the clip would apply to widgets painted later.
        OutDrawElements.PopClip();
    }
    return Result;
}

int32 SWidget::PaintArrangedChildren(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                                     const FSlateRect& MyCullingRect,
                                     FSlateWindowElementList& OutDrawElements, int32 LayerId,
                                     const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // A child's own paint may arrange again (it has a scratch of its own), so take ours aside.
    FArrangedChildren Arranged = std::move(ArrangedScratch);
    Arranged.clear();
    OnArrangeChildren(AllottedGeometry, Arranged);
    int32 MaxLayer = LayerId;
    for (const FArrangedWidget& Child : Arranged)
    {
        // All children start at the same layer, and the highest layer any of them reached is
        // returned, so that a caller can draw above the whole group.
        MaxLayer =
            std::max(MaxLayer, Child.Widget->Paint(Args, Child.Geometry, MyCullingRect, OutDrawElements,
                                                   LayerId, InWidgetStyle, bParentEnabled));
    }
    // Hands the buffer back so that the next paint can reuse its memory.
    ArrangedScratch = std::move(Arranged);
    return MaxLayer;
}

// ---- SCompoundWidget ----

namespace
{
class SNullWidgetImpl : public SWidget
{
public:
    FVector2f ComputeDesiredSize(float) const override { return FVector2f(); }

protected:
    int32 OnPaint(const FPaintArgs&, const FGeometry&, const FSlateRect&, FSlateWindowElementList&,
                  int32 LayerId, const FWidgetStyle&, bool) const override
    {
        return LayerId;
    }
};
} // namespace

// One shared instance serves every empty slot, so it must not be changed. It is collapsed, which
// makes prepass and layout pass over it.
TSharedRef<SWidget> SNullWidget::NullWidget()
{
    static TSharedRef<SWidget> Null = []
    {
        TSharedRef<SWidget> W = MakeShared<SNullWidgetImpl>();
        W->SetVisibility(EVisibility::Collapsed);
        return W;
    }();
    return Null;
}

FVector2f SCompoundWidget::ComputeDesiredSize(float) const
{
    const FVector2f Pad = ChildSlot.SlotPadding.GetDesiredSize();
    if (!ChildSlot.Widget || ChildSlot.Widget->GetVisibility() == EVisibility::Collapsed)
    {
        // The padding still takes up space when there is no visible child.
        return Pad;
    }
    return ChildSlot.Widget->GetDesiredSize() + Pad;
}

void SCompoundWidget::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                        FArrangedChildren& ArrangedChildren) const
{
    SWidget* Child = ChildSlot.Widget.get();
    if (!Child || Child->GetVisibility() == EVisibility::Collapsed)
    {
        return;
    }
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const FVector2f Desired = Child->GetDesiredSize();
    const FMargin& Pad = ChildSlot.SlotPadding;
    const FAlignmentResult X = AlignChild(Size.X, Pad.Left, Pad.Right, Desired.X, ChildSlot.HAlignment);
    const FAlignmentResult Y = AlignChild(Size.Y, Pad.Top, Pad.Bottom, Desired.Y, ChildSlot.VAlignment);
    ArrangedChildren.push_back({Child, AllottedGeometry.MakeChild({X.Offset, Y.Offset}, {X.Size, Y.Size})});
}

int32 SCompoundWidget::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                               const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                               int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    FWidgetStyle Style = InWidgetStyle;
    // The tint goes on a copy and so affects only what is inside this widget, not its siblings.
    Style.BlendColorAndOpacityTint(ColorAndOpacity.Get());
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId, Style,
                                 bParentEnabled);
}
