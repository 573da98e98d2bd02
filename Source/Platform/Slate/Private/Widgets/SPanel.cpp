/*
 * Implements the panels that place several children: stacked on each other, in a line, one at a
 * time, or in wrapping rows. Each measures its shown children with their padding and later
 * arranges the same children inside the allotted geometry; collapsed or empty slots are skipped in
 * both passes. The shared helper ArrangeInside aligns a child within the room its panel grants.
 * The overlay paints its children itself to stack their layers, while the others leave that to
 * PaintArrangedChildren and pass their layer on unchanged.
 */
#include "Widgets/SPanel.h"

#include <algorithm>

namespace
{
// Accepts null, so slots without a widget need no separate test. Only Collapsed takes a child out
// of the layout; with any other visibility it keeps its room.
bool IsShown(const SWidget* Widget)
{
    return Widget && Widget->GetVisibility() != EVisibility::Collapsed;
}

// Room includes the slot's padding, and Offset is its corner within Geometry. The widget is
// dereferenced unchecked, so callers must test IsShown first.
template <typename SlotType>
void ArrangeInside(const FGeometry& Geometry, const SlotType& Slot, const FVector2f& Offset,
                   const FVector2f& Room, FArrangedChildren& Out)
{
    const FVector2f Desired = Slot.Widget->GetDesiredSize();
    const FMargin& Pad = Slot.SlotPadding;
    const FAlignmentResult X = AlignChild(Room.X, Pad.Left, Pad.Right, Desired.X, Slot.HAlignment);
    const FAlignmentResult Y = AlignChild(Room.Y, Pad.Top, Pad.Bottom, Desired.Y, Slot.VAlignment);
    Out.push_back(
        {Slot.Widget.get(), Geometry.MakeChild(Offset + FVector2f(X.Offset, Y.Offset), {X.Size, Y.Size})});
}
} // namespace

// ---- SOverlay ----

void SOverlay::Construct(const FArguments& InArgs)
{
    Children = InArgs.Slots;
}

// Children share the same area, so the largest width and the largest height count, possibly from
// different children.
FVector2f SOverlay::ComputeDesiredSize(float) const
{
    FVector2f Size;
    for (const FSlot& Slot : Children)
    {
        if (IsShown(Slot.Widget.get()))
        {
            const FVector2f S = Slot.Widget->GetDesiredSize() + Slot.SlotPadding.GetDesiredSize();
            Size = FVector2f(std::max(Size.X, S.X), std::max(Size.Y, S.Y));
        }
    }
    return Size;
}

void SOverlay::OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const
{
    for (const FSlot& Slot : Children)
    {
        if (IsShown(Slot.Widget.get()))
        {
            ArrangeInside(AllottedGeometry, Slot, FVector2f(), AllottedGeometry.GetLocalSize(),
                          ArrangedChildren);
        }
    }
}

// Gives each child layers above everything the previous one used, so later slots cover earlier
// ones. Called with layer 5, the first child starts at 6; if it returns 8, the second starts at 9.
int32 SOverlay::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                        const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                        int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // The list is moved out of the member for the duration of the paint and put back at the end,
    // so its storage can be reused by the next one.
    FArrangedChildren Arranged = std::move(ArrangedScratch);
    Arranged.clear();
    OnArrangeChildren(AllottedGeometry, Arranged);
    int32 MaxLayer = LayerId;
    for (const FArrangedWidget& Child : Arranged)
    {
        MaxLayer = Child.Widget->Paint(Args, Child.Geometry, MyCullingRect, OutDrawElements, MaxLayer + 1,
                                       InWidgetStyle, bParentEnabled);
    }
    ArrangedScratch = std::move(Arranged);
    return MaxLayer;
}

// ---- SBoxPanel ----

FVector2f SBoxPanel::ComputeDesiredSize(float) const
{
    float Along = 0.f;
    float Across = 0.f;
    for (const FSlot& Slot : Children)
    {
        if (IsShown(Slot.Widget.get()))
        {
            const FVector2f S = Slot.Widget->GetDesiredSize() + Slot.SlotPadding.GetDesiredSize();
            Along += bHorizontal ? S.X : S.Y;
            Across = std::max(Across, bHorizontal ? S.Y : S.X);
        }
    }
    return bHorizontal ? FVector2f(Along, Across) : FVector2f(Across, Along);
}

// Works in two passes: the first adds up the fixed extents and the weights, the second places the
// slots one after another. Both must skip the same slots, or the shares would not match the room.
// With a width of 300, an auto slot of 60 including padding and fill weights 1 and 2, Free is 240
// and the fill slots get 80 and 160.
void SBoxPanel::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                  FArrangedChildren& ArrangedChildren) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const float Total = bHorizontal ? Size.X : Size.Y;
    const float Cross = bHorizontal ? Size.Y : Size.X;
    // Auto slots take their desired extent (with padding); fill slots share what is left.
    float Fixed = 0.f;
    float Weights = 0.f;
    for (const FSlot& Slot : Children)
    {
        if (!IsShown(Slot.Widget.get()))
        {
            continue;
        }
        const FVector2f Pad = Slot.SlotPadding.GetDesiredSize();
        if (Slot.SizeRule == ESizeRule::Auto)
        {
            const FVector2f D = Slot.Widget->GetDesiredSize() + Pad;
            Fixed += bHorizontal ? D.X : D.Y;
        }
        else
        {
            // A fill slot's padding is set aside before sharing, so the weights divide content
            // room only.
            Fixed += bHorizontal ? Pad.X : Pad.Y;
            Weights += Slot.FillWeight;
        }
    }
    // When the auto slots need more than there is, the fill slots shrink to their padding and the
    // line runs past the panel's end.
    const float Free = std::max(Total - Fixed, 0.f);
    float Pos = 0.f;
    for (const FSlot& Slot : Children)
    {
        if (!IsShown(Slot.Widget.get()))
        {
            continue;
        }
        const FMargin& P = Slot.SlotPadding;
        const FVector2f Desired = Slot.Widget->GetDesiredSize();
        const float PadAlong = bHorizontal ? P.Left + P.Right : P.Top + P.Bottom;
        float Extent = 0.f;
        if (Slot.SizeRule == ESizeRule::Auto)
        {
            Extent = (bHorizontal ? Desired.X : Desired.Y) + PadAlong;
        }
        else
        {
            // Without any weight the fill slots get just their padding, which also avoids a
            // division by zero.
            Extent = PadAlong + (Weights > 0.f ? Free * Slot.FillWeight / Weights : 0.f);
        }
        if (bHorizontal)
        {
            // Along the box the slot is its extent; the child fills it unless aligned.
            const FAlignmentResult X =
                AlignChild(Extent, P.Left, P.Right, Desired.X,
                           Slot.SizeRule == ESizeRule::Auto ? HAlign_Fill : Slot.HAlignment);
            const FAlignmentResult Y = AlignChild(Cross, P.Top, P.Bottom, Desired.Y, Slot.VAlignment);
            ArrangedChildren.push_back(
                {Slot.Widget.get(),
                 AllottedGeometry.MakeChild({Pos + X.Offset, Y.Offset}, {X.Size, Y.Size})});
        }
        else
        {
            // Same as above with the axes swapped: Extent and Pos run downwards and Cross is the
            // width.
            const FAlignmentResult Y =
                AlignChild(Extent, P.Top, P.Bottom, Desired.Y,
                           Slot.SizeRule == ESizeRule::Auto ? VAlign_Fill : Slot.VAlignment);
            const FAlignmentResult X = AlignChild(Cross, P.Left, P.Right, Desired.X, Slot.HAlignment);
            ArrangedChildren.push_back(
                {Slot.Widget.get(),
                 AllottedGeometry.MakeChild({X.Offset, Pos + Y.Offset}, {X.Size, Y.Size})});
        }
        Pos += Extent;
    }
}

int32 SBoxPanel::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                         const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                         int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                 InWidgetStyle, bParentEnabled);
}

// ---- SWidgetSwitcher ----

void SWidgetSwitcher::Construct(const FArguments& InArgs)
{
    Children = InArgs.Slots;
    WidgetIndex = InArgs._WidgetIndex;
}

// Null for an index outside the slots. Visibility is not tested here, so a collapsed widget is
// still returned.
SWidget* SWidgetSwitcher::GetActiveWidget() const
{
    const int32 Index = GetActiveWidgetIndex();
    return Index >= 0 && Index < GetNumChildren() ? Children[Index].Widget.get() : nullptr;
}

// Only the active slot counts, so the desired size can change when the index does. An index out of
// range or a collapsed child gives zero.
FVector2f SWidgetSwitcher::ComputeDesiredSize(float) const
{
    const int32 Index = GetActiveWidgetIndex();
    if (Index < 0 || Index >= GetNumChildren() || !IsShown(Children[Index].Widget.get()))
    {
        return FVector2f();
    }
    return Children[Index].Widget->GetDesiredSize() + Children[Index].SlotPadding.GetDesiredSize();
}

void SWidgetSwitcher::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                        FArrangedChildren& ArrangedChildren) const
{
    const int32 Index = GetActiveWidgetIndex();
    if (Index >= 0 && Index < GetNumChildren() && IsShown(Children[Index].Widget.get()))
    {
        ArrangeInside(AllottedGeometry, Children[Index], FVector2f(), AllottedGeometry.GetLocalSize(),
                      ArrangedChildren);
    }
}

int32 SWidgetSwitcher::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                               const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                               int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                 InWidgetStyle, bParentEnabled);
}

// ---- SWrapBox ----

void SWrapBox::Construct(const FArguments& InArgs)
{
    Children = InArgs.Slots;
    PreferredSize = InArgs._PreferredSize;
    InnerSlotPadding = InArgs._InnerSlotPadding;
    bUseAllottedSize = InArgs._UseAllottedSize;
}

// Walks the shown children row by row, calls Place with each one's corner and padded size, and
// returns the size of the whole. Measuring and arranging both use it, so equal widths give equal
// rows. With a width of 100, a gap of 10 and children 40 wide, two fit (at 0 and 50) and the third
// starts a new row.
template <typename F> FVector2f SWrapBox::Flow(float Width, F&& Place) const
{
    float X = 0.f;
    float Y = 0.f;
    float RowHeight = 0.f;
    float MaxWidth = 0.f;
    for (const FSlot& Slot : Children)
    {
        if (!IsShown(Slot.Widget.get()))
        {
            continue;
        }
        const FVector2f Size = Slot.Widget->GetDesiredSize() + Slot.SlotPadding.GetDesiredSize();
        // A child that does not fit starts the next row (unless it is the row's first).
        if (X > 0.f && X + Size.X > Width)
        {
            X = 0.f;
            Y += RowHeight + InnerSlotPadding.Y;
            RowHeight = 0.f;
        }
        Place(Slot, FVector2f(X, Y), Size);
        // Taken before the gap is added, so the gap after a row's last child does not count: two
        // children of 40 with a gap of 10 give 90.
        MaxWidth = std::max(MaxWidth, X + Size.X);
        X += Size.X + InnerSlotPadding.X;
        RowHeight = std::max(RowHeight, Size.Y);
    }
    // Y is the top of the last row, so that row's height still has to be added.
    return FVector2f(MaxWidth, Y + RowHeight);
}

void SWrapBox::Tick(const FGeometry& AllottedGeometry, const double, const float)
{
    // The allotted width of this frame decides the rows of the next frame's desired size.
    if (bUseAllottedSize)
    {
        PreferredSize = AllottedGeometry.GetLocalSize().X;
    }
}

FVector2f SWrapBox::ComputeDesiredSize(float) const
{
    // Only the returned size matters here, so Place does nothing.
    return Flow(PreferredSize, [](const FSlot&, const FVector2f&, const FVector2f&) {});
}

void SWrapBox::OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const
{
    // Uses the current width directly and not the one stored by Tick, so the rows fit this frame
    // even if the desired size was measured with an older width.
    const float Width = bUseAllottedSize ? AllottedGeometry.GetLocalSize().X : PreferredSize;
    // Each child's room is its own padded size, not the row's height, so a short child stays at
    // the top of a taller row.
    Flow(Width, [&](const FSlot& Slot, const FVector2f& Offset, const FVector2f& Size)
         { ArrangeInside(AllottedGeometry, Slot, Offset, Size, ArrangedChildren); });
}

int32 SWrapBox::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                        const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                        int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                 InWidgetStyle, bParentEnabled);
}
