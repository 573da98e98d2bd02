/*
 * Implements single-child wrappers (size limits, border, blur), two leaf widgets that paint
 * brushes, and a vertical scroll box. Most of the logic is in the scroll box, whose passes feed
 * one another through cached state: measuring stores the content height, arranging stores the view
 * height and applies a pending scroll request, and painting and mouse handling derive the thumb
 * from both. The wrappers paint at the layer they are given and start their content one layer
 * higher.
 */
#include "Framework/Application/SlateApplication.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Images/SThrobber.h"
#include "Widgets/Layout/SBackgroundBlur.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SScrollBox.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// ---- SBox ----

void SBox::Construct(const FArguments& InArgs)
{
    ChildSlot.SlotPadding = InArgs._Padding;
    ChildSlot.HAlignment = InArgs._HAlign;
    ChildSlot.VAlignment = InArgs._VAlign;
    ChildSlot.Widget = InArgs._Content ? InArgs._Content : SNullWidget::NullWidget();
    WidthOverride = InArgs._WidthOverride;
    HeightOverride = InArgs._HeightOverride;
    MinDesiredWidth = InArgs._MinDesiredWidth;
    MinDesiredHeight = InArgs._MinDesiredHeight;
    MaxDesiredWidth = InArgs._MaxDesiredWidth;
}

// The limits are applied in a fixed order: override, then minimum, then maximum, so a later one
// wins. A width override of 50 with a minimum of 100 and a maximum of 80 gives 100 and then 80.
// Height has no maximum.
FVector2f SBox::ComputeDesiredSize(float Scale) const
{
    FVector2f Size = SCompoundWidget::ComputeDesiredSize(Scale);
    if (WidthOverride.IsSet())
    {
        Size.X = WidthOverride.Get();
    }
    if (HeightOverride.IsSet())
    {
        Size.Y = HeightOverride.Get();
    }
    if (MinDesiredWidth.IsSet())
    {
        Size.X = std::max(Size.X, MinDesiredWidth.Get());
    }
    if (MinDesiredHeight.IsSet())
    {
        Size.Y = std::max(Size.Y, MinDesiredHeight.Get());
    }
    if (MaxDesiredWidth.IsSet())
    {
        Size.X = std::min(Size.X, MaxDesiredWidth.Get());
    }
    return Size;
}

void SBox::OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // The maximum also holds when the parent allots more: the child is arranged in a strip of that
    // width at the left edge, and its alignment works inside the strip. With a maximum of 300 in a
    // box 500 wide, the right 200 stay empty.
    if (MaxDesiredWidth.IsSet() && Size.X > MaxDesiredWidth.Get())
    {
        SCompoundWidget::OnArrangeChildren(
            AllottedGeometry.MakeChild(FVector2f(0.f, 0.f), FVector2f(MaxDesiredWidth.Get(), Size.Y)),
            ArrangedChildren);
        return;
    }
    SCompoundWidget::OnArrangeChildren(AllottedGeometry, ArrangedChildren);
}

// ---- SBorder ----

void SBorder::Construct(const FArguments& InArgs)
{
    BorderImage = InArgs._BorderImage;
    BorderBackgroundColor = InArgs._BorderBackgroundColor;
    ColorAndOpacity = InArgs._ColorAndOpacity;
    ChildSlot.SlotPadding = InArgs._Padding;
    ChildSlot.HAlignment = InArgs._HAlign;
    ChildSlot.VAlignment = InArgs._VAlign;
    ChildSlot.Widget = InArgs._Content ? InArgs._Content : SNullWidget::NullWidget();
}

int32 SBorder::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                       const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                       int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // A copy, because the blended tint must reach this border and its content but not the caller's
    // style.
    FWidgetStyle Style = InWidgetStyle;
    // The border's own colour and opacity fade its brush as well as its content.
    Style.BlendColorAndOpacityTint(ColorAndOpacity.Get());
    const FSlateBrush* Brush = BorderImage.Get();
    // Without a brush a plain one from the core style is used. BorderBackgroundColor tints the
    // brush only, while ColorAndOpacity is already part of Style and so reaches the content too.
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                               Brush ? Brush : FCoreStyle::GetBrush("GenericWhiteBox"),
                               ESlateDrawEffect::None, Style.Tinted(BorderBackgroundColor.Get()));
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1, Style,
                                 bParentEnabled);
}

// ---- SBackgroundBlur ----

void SBackgroundBlur::Construct(const FArguments& InArgs)
{
    BlurStrength = InArgs._BlurStrength;
    CornerRadius = InArgs._CornerRadius;
    FallbackBrush = InArgs._LowQualityFallbackBrush;
    ChildSlot.SlotPadding = InArgs._Padding;
    ChildSlot.Widget = InArgs._Content ? InArgs._Content : SNullWidget::NullWidget();
}

int32 SBackgroundBlur::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                               const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                               int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // With no strength and no fallback brush there is nothing to draw, so no element is added; the
    // content is painted on the same layer either way.
    if (BlurStrength > 0.f || FallbackBrush)
    {
        FSlateDrawElement::MakeBlur(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                                    BlurStrength, CornerRadius, FallbackBrush,
                                    InWidgetStyle.GetColorAndOpacityTint());
    }
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                 InWidgetStyle, bParentEnabled);
}

// ---- SImage ----

void SImage::Construct(const FArguments& InArgs)
{
    Image = InArgs._Image;
    ColorAndOpacity = InArgs._ColorAndOpacity;
}

// The size comes from the brush alone; without an image the widget asks for no room.
FVector2f SImage::ComputeDesiredSize(float) const
{
    return Image ? Image->ImageSize : FVector2f();
}

int32 SImage::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                      FSlateWindowElementList& OutDrawElements, int32 LayerId,
                      const FWidgetStyle& InWidgetStyle, bool) const
{
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Image,
                               ESlateDrawEffect::None, InWidgetStyle.Tinted(ColorAndOpacity.Get()));
    return LayerId;
}

// ---- SCircularThrobber ----

void SCircularThrobber::Construct(const FArguments& InArgs)
{
    // At least one piece, since OnPaint divides by the count.
    NumPieces = std::max(InArgs._NumPieces, 1);
    Radius = std::max(InArgs._Radius, 1.f);
    PieceImage = InArgs._PieceImage ? InArgs._PieceImage : FCoreStyle::GetBrush("GenericWhiteBox");
}

int32 SCircularThrobber::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect&,
                                 FSlateWindowElementList& OutDrawElements, int32 LayerId,
                                 const FWidgetStyle& InWidgetStyle, bool) const
{
    // Pieces a quarter of the radius across on a circle inside the widget; the brightest one runs
    // round once per period and the others fade behind it.
    const float Piece = Radius * 0.5f;
    const FVector2f Centre = AllottedGeometry.GetLocalSize() * 0.5f;
    // Position within the current turn, from 0 up to but not including 1.
    const float Phase = static_cast<float>(std::fmod(Args.CurrentTime / Period, 1.0));
    for (int32 I = 0; I < NumPieces; ++I)
    {
        const float Angle =
            2.f * std::numbers::pi_v<float> * static_cast<float>(I) / static_cast<float>(NumPieces);
        // Sine for x and negated cosine for y put piece 0 at the top and run clockwise, as y grows
        // downwards. The distance is reduced by half a piece so that the outer edges stay near the
        // radius: with a radius of 16 a piece is 8 across and its centre lies 12 from the middle.
        const FVector2f P = Centre + FVector2f(std::sin(Angle), -std::cos(Angle)) * (Radius - Piece * 0.5f);
        // How far the bright spot has moved past this piece, as a fraction of a turn. Adding 1
        // keeps the argument of fmod positive for pieces ahead of the phase. With 4 pieces and a
        // phase of 0.5, piece 1 gives 0.25 and an alpha of 0.8125, while piece 3 gives 0.75 and
        // 0.4375.
        const float Behind =
            std::fmod(Phase - static_cast<float>(I) / static_cast<float>(NumPieces) + 1.f, 1.f);
        const float Alpha = 0.25f + 0.75f * (1.f - Behind);
        FSlateDrawElement::MakeBox(
            OutDrawElements, LayerId,
            AllottedGeometry.ToPaintGeometry(P - FVector2f(Piece, Piece) * 0.5f, {Piece, Piece}), PieceImage,
            ESlateDrawEffect::None, InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, Alpha)));
    }
    return LayerId;
}

// ---- SScrollBox ----

void SScrollBox::Construct(const FArguments& InArgs)
{
    Children = InArgs.Slots;
    Style = InArgs._ScrollBarStyle ? InArgs._ScrollBarStyle : &DefaultStyle;
    // A positive X in the argument overrides the thickness from the style.
    Thickness = InArgs._ScrollBarThickness.X > 0.f ? InArgs._ScrollBarThickness.X : Style->Thickness;
    // Scrolled children are arranged partly or wholly outside the box, so they have to be clipped
    // to it.
    SetClipping(EWidgetClipping::ClipToBounds);
}

// Stacks the slots: the widest sets the width and the heights add up. The total is also stored in
// ContentHeight, which scrolling, arranging and the thumb all read, so this pass must run before
// them whenever the content changes.
FVector2f SScrollBox::ComputeDesiredSize(float) const
{
    FVector2f Size;
    for (const FSlot& Slot : Children)
    {
        if (Slot.Widget && Slot.Widget->GetVisibility() != EVisibility::Collapsed)
        {
            const FVector2f S = Slot.Widget->GetDesiredSize() + Slot.SlotPadding.GetDesiredSize();
            Size.X = std::max(Size.X, S.X);
            Size.Y += S.Y;
        }
    }
    ContentHeight = Size.Y;
    return Size;
}

// The furthest the content can move up, or 0 when it fits. It is only as fresh as the last
// measuring and arranging passes.
float SScrollBox::MaxOffset() const
{
    return std::max(ContentHeight - ViewHeight, 0.f);
}

void SScrollBox::SetScrollOffset(float Offset)
{
    ScrollOffset = std::clamp(Offset, 0.f, MaxOffset());
}

// A later call replaces an earlier one that has not been applied yet; a negative index leaves
// nothing pending.
void SScrollBox::ScrollSlotIntoView(int32 SlotIndex)
{
    // Applied at the next arrangement, when the box knows its height and the slots' sizes.
    PendingScrollSlot = SlotIndex;
}

// Walks the slots as the arrangement does, summing heights until it reaches the requested one,
// then scrolls by the smallest amount that shows it.
void SScrollBox::ApplyPendingScroll() const
{
    const int32 SlotIndex = PendingScrollSlot;
    // Cleared first, so the request is used once even if the slot is collapsed or does not exist;
    // the offset then stays as it was.
    PendingScrollSlot = -1;
    float Top = 0.f;
    for (int32 I = 0; I < static_cast<int32>(Children.size()); ++I)
    {
        const FSlot& Slot = Children[I];
        if (!Slot.Widget || Slot.Widget->GetVisibility() == EVisibility::Collapsed)
        {
            continue;
        }
        const float Height = Slot.Widget->GetDesiredSize().Y + Slot.SlotPadding.Top + Slot.SlotPadding.Bottom;
        if (I == SlotIndex)
        {
            // A slot above the view is aligned to its top and one below to its bottom; one already
            // in view changes nothing. With a view of 100 and an offset of 50, a slot from 180 to
            // 220 ends past 150, so the offset becomes 120.
            const float Offset = Top < ScrollOffset                         ? Top
                                 : Top + Height > ScrollOffset + ViewHeight ? Top + Height - ViewHeight
                                                                            : ScrollOffset;
            ScrollOffset = std::clamp(Offset, 0.f, MaxOffset());
            return;
        }
        Top += Height;
    }
}

void SScrollBox::OnArrangeChildren(const FGeometry& AllottedGeometry,
                                   FArrangedChildren& ArrangedChildren) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // Stored before the pending scroll is applied, because that and MaxOffset depend on the new
    // height.
    ViewHeight = Size.Y;
    if (PendingScrollSlot >= 0)
    {
        ApplyPendingScroll();
    }
    // Room for the bar on the right while it is shown.
    const float Width = ContentHeight > ViewHeight ? std::max(Size.X - GetScrollBarGutter(), 0.f) : Size.X;
    // Starts above the top edge by the scrolled distance. The limit is taken again here because
    // the content may have shrunk, or the view grown, since the offset was set.
    float Y = -std::min(ScrollOffset, MaxOffset());
    for (const FSlot& Slot : Children)
    {
        if (!Slot.Widget || Slot.Widget->GetVisibility() == EVisibility::Collapsed)
        {
            continue;
        }
        const FVector2f Desired = Slot.Widget->GetDesiredSize();
        const FMargin& P = Slot.SlotPadding;
        const FAlignmentResult X = AlignChild(Width, P.Left, P.Right, Desired.X, Slot.HAlignment);
        // Children are aligned across the width only; vertically each one gets its desired height.
        ArrangedChildren.push_back(
            {Slot.Widget.get(), AllottedGeometry.MakeChild({X.Offset, Y + P.Top}, {X.Size, Desired.Y})});
        Y += Desired.Y + P.Top + P.Bottom;
    }
}

// Finds the thumb's place on the track, or returns false and leaves the outputs untouched when no
// bar is needed. With a view of 200 and content of 800 the thumb is 200 * 200 / 800 = 50 high; at
// offset 300 of 600 its top is (200 - 50) * 0.5 = 75. The height never drops below 24, so long
// content still leaves something to grab.
bool SScrollBox::GetThumb(const FVector2f& Size, float& OutTop, float& OutHeight) const
{
    if (ContentHeight <= Size.Y || Size.Y <= 0.f)
    {
        return false;
    }
    OutHeight = std::max(Size.Y * Size.Y / ContentHeight, 24.f);
    const float Max = MaxOffset();
    OutTop = Max > 0.f ? (Size.Y - OutHeight) * std::min(ScrollOffset, Max) / Max : 0.f;
    return true;
}

FReply SScrollBox::OnMouseWheel(const FGeometry&, const FPointerEvent& MouseEvent)
{
    // Content that fits leaves the wheel event unhandled, so a parent can still use it.
    if (MaxOffset() <= 0.f)
    {
        return FReply::Unhandled();
    }
    SetScrollOffset(ScrollOffset - MouseEvent.GetWheelDelta() * WheelStep);
    return FReply::Handled();
}

FReply SScrollBox::OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    const FVector2f Local = MyGeometry.AbsoluteToLocal(MouseEvent.GetScreenSpacePosition());
    const FVector2f Size = MyGeometry.GetLocalSize();
    float Top = 0.f, Height = 0.f;
    // Only a left press on the bar counts, with 4 units of tolerance to the left of it.
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !GetThumb(Size, Top, Height) ||
        Local.X < Size.X - Thickness - 4.f)
    {
        return FReply::Unhandled();
    }
    if (Local.Y < Top || Local.Y > Top + Height)
    {
        // A press on the track beside the thumb jumps there.
        const float Max = MaxOffset();
        // Inverse of the formula in GetThumb, with the thumb centred on the pointer. For a view of
        // 200, a thumb of 50 and a maximum of 600, a press at 100 gives 75 / 150 * 600 = 300.
        SetScrollOffset((Local.Y - Height * 0.5f) / std::max(Size.Y - Height, 1.f) * Max);
    }
    bDragging = true;
    DragStartY = Local.Y;
    // Read after the possible jump, so a drag that follows continues from the new position.
    DragStartOffset = ScrollOffset;
    return FReply::Handled().CaptureMouse(shared_from_this());
}

FReply SScrollBox::OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    if (!bDragging || !HasMouseCapture())
    {
        return FReply::Unhandled();
    }
    const FVector2f Size = MyGeometry.GetLocalSize();
    float Top = 0.f, Height = 0.f;
    if (GetThumb(Size, Top, Height))
    {
        const float Local = MyGeometry.AbsoluteToLocal(MouseEvent.GetScreenSpacePosition()).Y;
        // Measured from the start of the drag and not from the previous event, so overshooting an
        // end and coming back keeps the thumb under the pointer. With 150 units of free track and
        // a maximum of 600, moving 15 units scrolls by 60.
        SetScrollOffset(DragStartOffset +
                        (Local - DragStartY) / std::max(Size.Y - Height, 1.f) * MaxOffset());
    }
    return FReply::Handled();
}

FReply SScrollBox::OnMouseButtonUp(const FGeometry&, const FPointerEvent& MouseEvent)
{
    if (!bDragging)
    {
        return FReply::Unhandled();
    }
    bDragging = false;
    return FReply::Handled().ReleaseMouseCapture();
}

int32 SScrollBox::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                          const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                          int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    int32 Layer = PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                        InWidgetStyle, bParentEnabled);
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    float Top = 0.f, Height = 0.f;
    if (GetThumb(Size, Top, Height))
    {
        const FSlateBrush* Thumb = bDragging
                                       ? &Style->DraggedThumbImage
                                       : (IsHovered() ? &Style->HoveredThumbImage : &Style->NormalThumbImage);
        // One layer above the highest the children used, so the bar covers them; the track is
        // added before the thumb.
        ++Layer;
        FSlateDrawElement::MakeBox(
            OutDrawElements, Layer,
            AllottedGeometry.ToPaintGeometry({Size.X - Thickness, 0.f}, {Thickness, Size.Y}),
            &Style->VerticalBackgroundImage, ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
        FSlateDrawElement::MakeBox(
            OutDrawElements, Layer,
            AllottedGeometry.ToPaintGeometry({Size.X - Thickness, Top}, {Thickness, Height}), Thumb,
            ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    }
    return Layer;
}
