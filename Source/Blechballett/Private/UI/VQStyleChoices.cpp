// The kit's choice widgets: chip, tab, toggle, slider and swatch.

#include "UI/VQStyle.h"

#include "Widgets/Input/SButton.h"
#include "Widgets/Text/STextBlock.h"

#include <cmath>

namespace
{
// Serves as the fill of outline brushes, so that the swatch's ring and rim paint only their border
// and leave the disc inside visible.
constexpr FLinearColor Transparent(0.f, 0.f, 0.f, 0.f);

// Faint white at rest turning into the accent as S goes to 1 (chips and the toggle's track).
FLinearColor WhiteToAccent(float C, float H, float S)
{
    // At S = 0 green and blue stay at 1 and alpha is C, a faint white. At S = 1 alpha is 1 and the
    // colour is (1, 0.42, 0.08) at rest or the lighter (1, 0.53, 0.17) with H at 1.
    return FLinearColor(1.f, 1.f - (0.58f - 0.11f * H) * S, 1.f - (0.92f - 0.09f * H) * S, C + (1.f - C) * S);
}
} // namespace

// ---- SVQChip ----

void SVQChip::Construct(const FArguments& InArgs)
{
    IsSelected = InArgs._IsSelected;
    Radius = InArgs._Radius;
    // Starting at the end value keeps a chip that is built selected from fading in on its first
    // frames.
    Selected = IsSelected.Get(false) ? 1.f : 0.f;
    SAssignNew(Label, STextBlock)
        .Text(InArgs._Text)
        .Font(FVQStyle::LoadFont("Barlow-SemiBold.ttf", InArgs._FontSize, "Bold"))
        .ColorAndOpacity(TAttribute<FLinearColor>::Create(
            [this] {
                // The text colour switches at the halfway point instead of blending, since the
                // body behind it turns from faint white into the accent. Unselected text goes from
                // 74 % opacity to full on hover. The lambda reads the members whenever it is
                // asked, so Tick has no colour to push.
                return Selected > 0.5f ? FVQStyle::TextOnAccent
                                       : FLinearColor(1.f, 1.f, 1.f, 0.74f + 0.26f * Hover);
            }));
    SAssignNew(Button, SButton)
        .ButtonStyle(&FVQStyle::GetBareButtonStyle())
        .ContentPadding(InArgs._Padding)
        .HAlign(HAlign_Center)
        .VAlign(VAlign_Center)
        .OnClicked(InArgs._OnClicked)[Label];
    ChildSlot.Widget = Button;
    // The press scale has to work about the middle; otherwise the chip would shift to one side
    // while it is held.
    SetRenderTransformPivot(FVector2f(0.5f, 0.5f));
}

// Hover and press come from the inner button, while selection is read from the attribute on every
// tick. The owner therefore changes the selection by changing what the attribute returns, with no
// call to the chip.
void SVQChip::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, Button->IsHovered() ? 1.f : 0.f, 16.f, InDeltaTime);
    Selected = FVQStyle::Approach(Selected, IsSelected.Get(false) ? 1.f : 0.f, 18.f, InDeltaTime);
    Press = FVQStyle::Approach(Press, Button->IsPressed() ? 1.f : 0.f, 26.f, InDeltaTime);
    // Comes after Press has been moved, so the scale matches this frame's value.
    PressScale.Update(*this, Press, 0.035f);
}

int32 SVQChip::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                       const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                       int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // The body's opacity is 0.055 at rest and 0.12 under full hover. WhiteToAccent raises it to 1
    // as the chip becomes selected.
    const float C = 0.055f + 0.065f * Hover;
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(),
                      AllottedGeometry.GetLocalSize(), FVQStyle::GetRoundedBrush(FLinearColor::White, Radius),
                      InWidgetStyle.Tinted(WhiteToAccent(C, Hover, Selected)));
    FVQStyle::DrawFocusRing(OutDrawElements, LayerId, AllottedGeometry, Radius, Button.get(), InWidgetStyle);
    // The label goes one layer above the body, and the highest layer the children used is handed
    // back to the caller.
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                 InWidgetStyle, bParentEnabled);
}

// ---- SVQTab ----

void SVQTab::Construct(const FArguments& InArgs)
{
    Label = InArgs._Label;
    IsSelected = InArgs._IsSelected;
    Selected = IsSelected.Get(false) ? 1.f : 0.f;
    SAssignNew(Button, SButton)
        .ButtonStyle(&FVQStyle::GetBareButtonStyle())
        .ContentPadding(FMargin(2.f, 6.f, 2.f, 12.f))
        .OnClicked(InArgs._OnClicked)
            [SNew(STextBlock)
                 .Text(TAttribute<FText>::Create(
                     [this]
                     {
                         const FText Now = Label.Get();
                         // The text attribute is read again and again, so the upper-case form is
                         // kept and rebuilt only when the label changes. The second test also
                         // rebuilds it when just one of the two is empty, which covers a cache
                         // that has not been filled yet.
                         if (!Now.IdenticalTo(LastLabel) || UpperLabel.IsEmpty() != Now.IsEmpty())
                         {
                             LastLabel = Now;
                             UpperLabel = ToUpperText(Now);
                         }
                         return UpperLabel;
                     }))
                 .Font(FVQStyle::WithLetterSpacing(
                     FVQStyle::LoadFont("BarlowCondensed-SemiBold.ttf", 19.f, "BoldCondensed"), 40))
                 .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                     [this] {
                         // Opacity is 0.48 at rest, about 0.84 under full hover and 1 when
                         // selected. Taking the larger of the two keeps hover from adding to a tab
                         // that is already selected.
                         return FLinearColor(1.f, 1.f, 1.f,
                                             0.48f + 0.52f * FMath::Max(0.7f * Hover, Selected));
                     }))];
    ChildSlot.Widget = Button;
}

void SVQTab::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, Button->IsHovered() ? 1.f : 0.f, 16.f, InDeltaTime);
    Selected = FVQStyle::Approach(Selected, IsSelected.Get(false) ? 1.f : 0.f, 14.f, InDeltaTime);
}

int32 SVQTab::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                      const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                      int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // The children go first because the underlines and the focus ring are placed relative to the
    // highest layer the children used.
    const int32 C = PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                          InWidgetStyle, bParentEnabled);
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // The grey hover line fades out as the selection grows, so it has gone by the time the accent
    // bar has its full width.
    if (Hover > 0.01f && Selected < 0.99f)
    {
        FVQStyle::DrawBox(
            OutDrawElements, C + 1, AllottedGeometry, FVector2f(0.f, Size.Y - 2.f), FVector2f(Size.X, 2.f),
            FVQStyle::GetRoundedBrush(FLinearColor::White, 1.f),
            InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.16f * Hover * (1.f - Selected))));
    }
    if (Selected > 0.01f)
    {
        // The bar grows from the middle outwards: on a tab 200 wide with Selected at 0.5 it is 100
        // wide and starts at 50.
        const float W = Selected * Size.X;
        FVQStyle::DrawBox(OutDrawElements, C + 2, AllottedGeometry,
                          FVector2f((Size.X - W) * 0.5f, Size.Y - 3.f), FVector2f(W, 3.f),
                          FVQStyle::GetRoundedBrush(FLinearColor::White, 1.5f),
                          InWidgetStyle.Tinted(FVQStyle::Accent));
    }
    FVQStyle::DrawFocusRing(OutDrawElements, C + 2, AllottedGeometry, 4.f, Button.get(), InWidgetStyle);
    // The result is the same whether or not a line was drawn, so hovering or selecting a tab does
    // not shift the layers of what the caller paints next.
    return C + 2;
}

// ---- SVQToggle ----

void SVQToggle::Construct(const FArguments& InArgs)
{
    IsOn = InArgs._IsOn;
    OnToggled = InArgs._OnToggled;
    On = IsOn.Get(false) ? 1.f : 0.f;
    SetCursor(EMouseCursor::Hand);
}

void SVQToggle::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    // The knob follows the bound value and not the click. If the owner ignores the callback, the
    // knob stays where it is.
    On = FVQStyle::Approach(On, IsOn.Get(false) ? 1.f : 0.f, 16.f, InDeltaTime);
    Hover = FVQStyle::Approach(Hover, IsHovered() ? 1.f : 0.f, 16.f, InDeltaTime);
}

// Reacts to the press and not the release. The toggle stores no state of its own: it passes the
// opposite of the bound value to the callback, and the owner has to make IsOn return it.
FReply SVQToggle::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton)
    {
        return FReply::Unhandled();
    }
    // Reads the bound value and not the animated On, so a second click while the knob is still
    // sliding already flips the new state.
    const bool bNow = IsOn.Get(false);
    if (OnToggled)
    {
        OnToggled(!bNow);
    }
    // A left press counts as handled even without a callback, so it does not go on to the widgets
    // behind.
    return FReply::Handled();
}

int32 SVQToggle::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                         FSlateWindowElementList& OutDrawElements, int32 LayerId,
                         const FWidgetStyle& InWidgetStyle, bool) const
{
    const float H = AllottedGeometry.GetLocalSize().Y;
    // Centres the track of height 24 and rounds halves up to a whole unit: a height of 40 gives 8,
    // and 41 gives 9 instead of 8.5.
    const float Y0 = std::floor((H - 24.f + 1.f) / 2.f);
    const float O = On;
    const float C = 0.13f + 0.07f * Hover;
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(0.f, Y0), FVector2f(46.f, 24.f),
                      FVQStyle::GetRoundedBrush(FLinearColor::White, 12.f),
                      InWidgetStyle.Tinted(WhiteToAccent(C, Hover, O)));
    // The knob's centre runs from 12 to 34 in a track 46 wide, which leaves 12 at either end. Its
    // shadow sits one unit lower and is half a unit larger, so a thin edge shows below.
    FVQStyle::DrawCircle(OutDrawElements, LayerId + 1, AllottedGeometry,
                         FVector2f(12.f + 22.f * O, Y0 + 13.f), 9.5f,
                         InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.3f)));
    // The knob is light grey only while the toggle is off and not hovered; either state alone
    // brings it to pure white.
    const float M = FMath::Max(O, Hover);
    FVQStyle::DrawBox(
        OutDrawElements, LayerId + 2, AllottedGeometry, FVector2f(12.f + 22.f * O - 9.f, Y0 + 3.f),
        FVector2f(18.f, 18.f), FVQStyle::GetRoundedBrush(FLinearColor::White, 9.f),
        InWidgetStyle.Tinted(FLinearColor(0.82f + 0.18f * M, 0.84f + 0.16f * M, 0.88f + 0.12f * M, 1.f)));
    return LayerId + 3;
}

// ---- SVQSlider ----

void SVQSlider::Construct(const FArguments& InArgs)
{
    Value = InArgs._Value;
    Min = InArgs._Min;
    // OnPaint divides by Max - Min, so equal or swapped limits must not get through: with both at
    // 0, Max becomes 0.0001.
    Max = FMath::Max(InArgs._Max, InArgs._Min + 0.0001f);
    Step = InArgs._Step;
    OnValueChanged = InArgs._OnValueChanged;
    SetCursor(EMouseCursor::Hand);
}

void SVQSlider::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    // Capture counts as hover, because the pointer may leave the slider during a drag and the halo
    // should stay.
    Hover = FVQStyle::Approach(Hover, IsHovered() || HasMouseCapture() ? 1.f : 0.f, 16.f, InDeltaTime);
    Drag = FVQStyle::Approach(Drag, HasMouseCapture() ? 1.f : 0.f, 20.f, InDeltaTime);
}

// Turns a local x position into a value. With a width of 220, x = 60 lies 50 into a track of 200,
// so T is 0.25; for a range of 0 to 10 with Step 1, R is 2.5 and the result rounds up to 3.
float SVQSlider::ValueAt(float LocalX, float Width) const
{
    // The inset of 10 on both sides must match the track in OnPaint, or the handle would not land
    // under the pointer. The lower limit of 1 avoids a division by zero on a very narrow slider.
    const float T = FMath::Clamp((LocalX - 10.f) / FMath::Max(Width - 20.f, 1.f), 0.f, 1.f);
    const float R = T * (Max - Min);
    if (Step > 0.f)
    {
        // Steps are counted from Min. Rounding can overshoot when the range is not a multiple of
        // Step: a range of 0 to 1 with Step 0.6 gives 1.2 at the right end, which the clamp brings
        // back to 1.
        return FMath::Clamp(std::floor(R / Step + 0.5f) * Step + Min, Min, Max);
    }
    return Min + R;
}

// Only reports the new value and stores nothing. The handle moves once the owner's Value attribute
// returns it.
void SVQSlider::SetFromMouse(const FGeometry& Geometry, const FPointerEvent& MouseEvent)
{
    // The event is in screen space while the track is laid out in local units, so position and
    // scale of the widget have to be taken out first.
    const float X = Geometry.AbsoluteToLocal(MouseEvent.GetScreenSpacePosition()).X;
    if (OnValueChanged)
    {
        OnValueChanged(ValueAt(X, Geometry.GetLocalSize().X));
    }
}

FReply SVQSlider::OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton)
    {
        return FReply::Unhandled();
    }
    // The value jumps to the pointer on the press itself, so a plain click on the track works
    // without any movement.
    SetFromMouse(MyGeometry, MouseEvent);
    // Capture keeps the moves coming while the pointer is outside the slider, and it is also the
    // only mark that a drag is running. shared_from_this needs the slider to be owned by a shared
    // pointer.
    return FReply::Handled().CaptureMouse(shared_from_this());
}

FReply SVQSlider::OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    // Without capture the pointer is merely passing over, and the value must not change.
    if (!HasMouseCapture())
    {
        return FReply::Unhandled();
    }
    SetFromMouse(MyGeometry, MouseEvent);
    return FReply::Handled();
}

// Ends the drag without reporting a value, since the press and the moves have already done so. The
// button is not checked, so releasing another one during a drag ends it too.
FReply SVQSlider::OnMouseButtonUp(const FGeometry&, const FPointerEvent&)
{
    if (!HasMouseCapture())
    {
        return FReply::Unhandled();
    }
    return FReply::Handled().ReleaseMouseCapture();
}

int32 SVQSlider::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                         FSlateWindowElementList& OutDrawElements, int32 LayerId,
                         const FWidgetStyle& InWidgetStyle, bool) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // An unset Value shows the handle at Min. The clamp below keeps it on the track when the owner
    // supplies a value outside the limits.
    const float V = Value.IsSet() ? Value.Get() : Min;
    const float F = FMath::Clamp((V - Min) / (Max - Min), 0.f, 1.f);
    const float T = FMath::Max(Size.X - 20.f, 1.f);
    const float Y = Size.Y * 0.5f;
    // The reverse of ValueAt: with a width of 220 and a value a quarter of the way up, the
    // handle's centre is at 10 + 0.25 * 200 = 60.
    const float X = 10.f + F * T;
    const FSlateBrush* Track = FVQStyle::GetRoundedBrush(FLinearColor::White, 2.f);
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(10.f, Y - 2.f), FVector2f(T, 4.f),
                      Track, InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.13f + 0.05f * Hover)));
    if (F > 0.f)
    {
        FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry, FVector2f(10.f, Y - 2.f),
                          FVector2f(F * T, 4.f), Track, InWidgetStyle.Tinted(FVQStyle::Accent));
    }
    if (Hover > 0.01f)
    {
        // The halo grows in whole units from 16 to 28 and stays centred on the handle.
        const float D = std::floor(12.f * Hover + 16.5f);
        FVQStyle::DrawBox(OutDrawElements, LayerId + 2, AllottedGeometry,
                          FVector2f(X - D * 0.5f, Y - D * 0.5f), FVector2f(D, D),
                          FVQStyle::GetRoundedBrush(FLinearColor::White, D * 0.5f),
                          InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.22f * Hover)));
    }
    FVQStyle::DrawCircle(OutDrawElements, LayerId + 3, AllottedGeometry, FVector2f(X, Y + 1.f), 8.5f,
                         InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.35f)));
    // The handle is 16 wide at rest and 18 once Drag reaches 1, again in whole units.
    const float K = std::floor(16.5f + 2.f * Drag);
    FVQStyle::DrawBox(OutDrawElements, LayerId + 4, AllottedGeometry, FVector2f(X - K * 0.5f, Y - K * 0.5f),
                      FVector2f(K, K), FVQStyle::GetRoundedBrush(FLinearColor::White, K * 0.5f),
                      InWidgetStyle.GetColorAndOpacityTint());
    FVQStyle::DrawBox(OutDrawElements, LayerId + 5, AllottedGeometry, FVector2f(X - 3.f, Y - 3.f),
                      FVector2f(6.f, 6.f), FVQStyle::GetRoundedBrush(FLinearColor::White, 3.f),
                      InWidgetStyle.Tinted(FVQStyle::Accent));
    // Each part has a fixed layer from track to centre dot, so leaving out the fill or the halo
    // changes neither the stacking nor this result.
    return LayerId + 6;
}

// ---- SVQSwatch ----

void SVQSwatch::Construct(const FArguments& InArgs)
{
    Color = InArgs._Color;
    Size = InArgs._Size;
    IsSelected = InArgs._IsSelected;
    OnClicked = InArgs._OnClicked;
    Selected = IsSelected.Get(false) ? 1.f : 0.f;
    SetCursor(EMouseCursor::Hand);
}

void SVQSwatch::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, IsHovered() ? 1.f : 0.f, 16.f, InDeltaTime);
    Selected = FVQStyle::Approach(Selected, IsSelected.Get(false) ? 1.f : 0.f, 16.f, InDeltaTime);
}

FReply SVQSwatch::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    // Other buttons stay unhandled so that widgets further up can still use them.
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton)
    {
        return FReply::Unhandled();
    }
    if (OnClicked)
    {
        OnClicked();
    }
    return FReply::Handled();
}

int32 SVQSwatch::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                         FSlateWindowElementList& OutDrawElements, int32 LayerId,
                         const FWidgetStyle& InWidgetStyle, bool) const
{
    // Everything is placed from the middle of the given area, so the disc stays centred even if
    // the layout grants more room than Size.
    const FVector2f Half = AllottedGeometry.GetLocalSize() * 0.5f;
    const float H = Hover;
    // Hover enlarges the disc by up to 6 % in paint only; the layout is not told. A Size of 40
    // becomes 42.4.
    const float S = (1.f + 0.06f * H) * Size;
    if (Selected > 0.01f)
    {
        // The ring keeps a gap around the disc: for a Size of 40 without hover the disc has a
        // radius of 20 and the ring one of 25.
        const float R = std::floor(S / 2.f + 5.5f);
        FVQStyle::DrawBox(
            OutDrawElements, LayerId, AllottedGeometry, Half - FVector2f(R, R), FVector2f(2.f * R, 2.f * R),
            FVQStyle::GetRoundedOutlineBrush(Transparent, R, FLinearColor(1.f, 0.42f, 0.08f, Selected), 2.f),
            InWidgetStyle.GetColorAndOpacityTint());
    }
    FVQStyle::DrawCircle(OutDrawElements, LayerId + 1, AllottedGeometry, Half + FVector2f(0.f, 2.f),
                         S / 2.f + 0.5f, InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.4f)));
    // A whole diameter for body, gloss and rim, which share it and so stay aligned: 42.4 becomes
    // 42.
    const float D = std::floor(S + 0.5f);
    const FVector2f Corner = Half - FVector2f(D * 0.5f, D * 0.5f);
    // Alpha is forced to 1, so a translucent Color still shows as a solid disc.
    FVQStyle::DrawBox(OutDrawElements, LayerId + 2, AllottedGeometry, Corner, FVector2f(D, D),
                      FVQStyle::GetRoundedBrush(FLinearColor::White, D * 0.5f),
                      InWidgetStyle.Tinted(FLinearColor(Color.R, Color.G, Color.B, 1.f)));
    // The stop positions are relative to the gradient's own box, which is half the disc's height,
    // so the white has faded out exactly at the middle.
    const FSlateGradientStop Gloss[2] = {
        {FVector2f(0.f, 0.f), InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.34f))},
        {FVector2f(0.f, D * 0.5f), InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.f))}};
    // Only the two upper corners are rounded, with the disc's radius, so the gloss follows its
    // edge and ends in a straight line across the middle.
    FSlateDrawElement::MakeGradient(OutDrawElements, LayerId + 3,
                                    AllottedGeometry.ToPaintGeometry(Corner, FVector2f(D, D * 0.5f)), Gloss,
                                    false, ESlateDrawEffect::None, FVector4f(D * 0.5f, D * 0.5f, 0.f, 0.f));
    FVQStyle::DrawBox(OutDrawElements, LayerId + 4, AllottedGeometry, Corner, FVector2f(D, D),
                      FVQStyle::GetRoundedOutlineBrush(Transparent, D * 0.5f,
                                                       FLinearColor(1.f, 1.f, 1.f, 0.16f + 0.2f * H), 1.f),
                      InWidgetStyle.GetColorAndOpacityTint());
    return LayerId + 5;
}
