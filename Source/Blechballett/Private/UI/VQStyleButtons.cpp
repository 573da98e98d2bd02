// The kit's push button and navigation button.

#include "UI/VQStyle.h"

#include "Widgets/Input/SButton.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

namespace
{
// The accent fill of the accent button and the compact navigation button: brighter on hover,
// darker while pressed.
FLinearColor AccentFill(float H, float P)
{
    // Red is 1 in both Accent and AccentHover, so only green and blue follow the hover: H 0 gives
    // 0.42 and 0.08, H 1 gives 0.53 and 0.17. The press then blends from that result to the fixed
    // (0.82, 0.31, 0.045), so a full press looks the same whether or not the hover has finished
    // easing.
    const float G = 0.42f + 0.11f * H;
    const float B = 0.08f + 0.09f * H;
    return FLinearColor(1.f - 0.18f * P, G + (0.31f - G) * P, B + (0.045f - B) * P, 1.f);
}

constexpr FLinearColor Transparent(0.f, 0.f, 0.f, 0.f);
} // namespace

// The inner SButton takes the input and reports hover and press; Tick eases those into amounts and
// OnPaint draws the box from them. Tick uses Button without a null check, so Construct must have
// run first.
void SVQButton::Construct(const FArguments& InArgs)
{
    // Stored before the text block is built, because the text colour below reads the member. That
    // colour is chosen once and does not follow later states.
    Variant = InArgs._Variant;
    SAssignNew(Button, SButton)
        .ButtonStyle(&FVQStyle::GetBareButtonStyle())
        .ContentPadding(InArgs._Padding)
        .HAlign(HAlign_Center)
        .VAlign(VAlign_Center)
        .OnClicked(
            InArgs._OnClicked)[SNew(STextBlock)
                                   .Text(InArgs._Text)
                                   .Font(FVQStyle::LoadFont("Barlow-SemiBold.ttf", InArgs._FontSize, "Bold"))
                                   .ColorAndOpacity(Variant == 0 ? FVQStyle::TextOnAccent
                                                                 : FVQStyle::TextPrimary)];
    ChildSlot.Widget = Button;
    // Centres the press scaling; with Slate's default pivot the button would scale towards its top
    // left corner.
    SetRenderTransformPivot(FVector2f(0.5f, 0.5f));
}

void SVQButton::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    // At 60 frames a second the hover closes 16/60, about 27%, of its gap per frame, and the press
    // 26/60, about 43%, so a press answers faster than a hover. Disabling the button makes the
    // hover ease back to 0 even with the pointer still on it.
    Hover = FVQStyle::Approach(Hover, Button->IsHovered() && IsEnabled() ? 1.f : 0.f, 16.f, InDeltaTime);
    Press = FVQStyle::Approach(Press, Button->IsPressed() ? 1.f : 0.f, 26.f, InDeltaTime);
    PressScale.Update(*this, Press, 0.03f);
}

// The glow uses LayerId, the box, outline and focus ring LayerId + 1, and the text LayerId + 2.
// Keep that spacing when adding shapes, or they may cover the label.
int32 SVQButton::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                         const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                         int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const float H = Hover;
    const float P = Press;
    const bool bEnabled = bParentEnabled && IsEnabled();
    FLinearColor Fill;
    // Zero alpha also means "no outline": only the default case replaces it, and the test further
    // down skips the draw otherwise.
    FLinearColor Outline = Transparent;
    switch (Variant)
    {
    case 0:
        Fill = AccentFill(H, P);
        // The glow spreads up to 3 units past the edge on each side, which is why its radius is 10
        // against the box's 7. It lies outside the widget's own geometry, so a clipping parent
        // cuts it off.
        if (bEnabled && H > 0.01f)
        {
            FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(-3.f * H, -3.f * H),
                              Size + FVector2f(6.f * H, 6.f * H),
                              FVQStyle::GetRoundedBrush(FLinearColor::White, 10.f),
                              InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.22f * H)));
        }
        break;
    // Invisible at rest; full hover gives alpha 0.075, and a full press on top of it 0.125.
    case 2:
        Fill = FLinearColor(1.f, 1.f, 1.f, 0.075f * H + 0.05f * P);
        break;
    // The red fill ignores P, so a press shows only through the transform written in Tick. Full
    // hover makes it opaque: 0.85 + 0.15.
    case 3:
        Fill = FLinearColor(0.55f + 0.2f * H, 0.08f + 0.04f * H, 0.05f + 0.02f * H, 0.85f + 0.15f * H);
        break;
    // Takes Variant 1 and also values without a case of their own, so an unknown number still
    // gives a visible button.
    default:
        Fill = FLinearColor(1.f, 1.f, 1.f, 0.07f + 0.06f * H + 0.05f * P);
        Outline = FLinearColor(1.f, 1.f, 1.f, 0.10f + 0.14f * H);
        break;
    }
    // Scales alpha only, so the hue stays: a resting default button goes from 0.07 to 0.0245 fill
    // and from 0.10 to 0.035 outline.
    if (!bEnabled)
    {
        Fill.A *= 0.35f;
        Outline.A *= 0.35f;
    }
    // The brush is plain white and the animated colour travels in the tint. Brushes are kept for
    // the whole run, so putting the changing colour in the brush would add new ones during the
    // animation.
    FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry, FVector2f(), Size,
                      FVQStyle::GetRoundedBrush(FLinearColor::White, 7.f), InWidgetStyle.Tinted(Fill));
    // Here the colour does sit in the brush, and the tint carries only the inherited colour and
    // opacity. Rounding to 1/64 keeps this bounded: the hover range 0.10 to 0.24 needs about ten
    // brushes.
    if (Outline.A > 0.f)
    {
        FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry, FVector2f(), Size,
                          FVQStyle::GetRoundedOutlineBrush(Transparent, 7.f, Outline, 1.f),
                          InWidgetStyle.GetColorAndOpacityTint());
    }
    FVQStyle::DrawFocusRing(OutDrawElements, LayerId + 1, AllottedGeometry, 7.f, Button.get(), InWidgetStyle);
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 2,
                                 InWidgetStyle, bParentEnabled);
}

// Builds one of two forms: a compact accent button with a centred label, or a wide row with
// number, label and description. Tick and OnPaint branch on the same bCompact, so it must not
// change afterwards.
void SVQNavButton::Construct(const FArguments& InArgs)
{
    IsSelected = InArgs._IsSelected;
    bCompact = InArgs._bCompact;
    const float FontSize = static_cast<float>(InArgs._FontSize);
    if (bCompact)
    {
        Content =
            SNew(STextBlock)
                .Text(InArgs._Label)
                .Font(FVQStyle::WithLetterSpacing(
                    FVQStyle::LoadFont("BarlowCondensed-Bold.ttf", FontSize * 1.15f, "BoldCondensed"), 80))
                .ColorAndOpacity(FVQStyle::TextOnAccent);
        SAssignNew(Button, SButton)
            .ButtonStyle(&FVQStyle::GetBareButtonStyle())
            .ContentPadding(FMargin(34.f, 13.f, 34.f, 13.f))
            .HAlign(HAlign_Center)
            .VAlign(VAlign_Center)
            .OnClicked(InArgs._OnClicked)[Content];
        SetRenderTransformPivot(FVector2f(0.5f, 0.5f));
    }
    else
    {
        // Belongs with the amount 7 that Tick passes for the wide form; the compact form leaves
        // the flag off and passes 0.03.
        Motion.bTranslate = true;
        // Read once, here. The description text stays bound to its attribute, but a row built with
        // an empty one keeps that line collapsed even if text arrives later.
        const bool bHasDescription = InArgs._Description.IsSet() && !InArgs._Description.Get().IsEmpty();
        // Taking the larger amount keeps a selected row lit after the pointer leaves and stops
        // hover and selection adding up past 1. The lambda holds a raw this, so the text blocks
        // using it must not outlive this widget.
        const auto Lit = [this] { return FMath::Max(Selected, Hover); };
        // The top padding lowers the small number towards the larger label: at font size 22 it is
        // 6.16 units, beside a label of size 28.6. An empty number is collapsed, so it takes no
        // width.
        Content =
            SNew(SHorizontalBox) +
            SHorizontalBox::Slot()
                .AutoWidth()
                .VAlign(VAlign_Top)
                .Padding(FMargin(
                    0.f, 0.28f * FontSize, 14.f,
                    0.f))[SNew(STextBlock)
                              .Text(FText::AsCultureInvariant(InArgs._Number))
                              .Font(FVQStyle::LoadFont("BarlowCondensed-SemiBold.ttf", 13.f, "BoldCondensed"))
                              .Visibility(InArgs._Number.empty() ? EVisibility::Collapsed
                                                                 : EVisibility::Visible)
                              .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                                  [Lit]
                                  {
                                      // Runs from white at alpha 0.32 when unlit to exactly
                                      // Accent, (1, 0.42, 0.08, 1), when fully lit; halfway it is
                                      // (1, 0.71, 0.54, 0.66).
                                      const float A = Lit();
                                      return FLinearColor(1.f, 1.f - 0.58f * A, 1.f - 0.92f * A,
                                                          0.32f + 0.68f * A);
                                  }))] +
            SHorizontalBox::Slot().FillWidth(
                1.f)[SNew(SVerticalBox) +
                     SVerticalBox::Slot().AutoHeight()
                         [SNew(STextBlock)
                              .Text(InArgs._Label)
                              .Font(FVQStyle::WithLetterSpacing(
                                  FVQStyle::LoadFont("BarlowCondensed-SemiBold.ttf", FontSize * 1.3f,
                                                     "BoldCondensed"),
                                  30))
                              .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                                  [Lit] { return FLinearColor(1.f, 1.f, 1.f, 0.74f + 0.26f * Lit()); }))] +
                     SVerticalBox::Slot().AutoHeight().Padding(FMargin(1.f, 0.f, 0.f, 0.f))
                         [SNew(STextBlock)
                              .Text(InArgs._Description)
                              .Font(FVQStyle::LoadFont("Barlow-Regular.ttf", 12.5f, "Regular"))
                              .ColorAndOpacity(FVQStyle::TextMuted)
                              .Visibility(bHasDescription ? EVisibility::Visible : EVisibility::Collapsed)]];
        // With no alignment given, SButton's default fill applies, which lets the label column
        // stretch over the rest of the row.
        SAssignNew(Button, SButton)
            .ButtonStyle(&FVQStyle::GetBareButtonStyle())
            .ContentPadding(FMargin(20.f, 10.f, 18.f, 10.f))
            .OnClicked(InArgs._OnClicked)[Content];
    }
    ChildSlot.Widget = Button;
}

void SVQNavButton::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, Button && Button->IsHovered() ? 1.f : 0.f, 14.f, InDeltaTime);
    // An owner that leaves IsSelected unset gets false, so the row then lights up on hover alone.
    Selected = FVQStyle::Approach(Selected, IsSelected.Get(false) ? 1.f : 0.f, 12.f, InDeltaTime);
    Press = FVQStyle::Approach(Press, Button && Button->IsPressed() ? 1.f : 0.f, 26.f, InDeltaTime);
    if (bCompact)
    {
        Motion.Update(*this, Press, 0.03f);
    }
    else if (Content)
    {
        // Moves only the content, not the whole widget, so the bar and gradient painted in OnPaint
        // stay at the row's edge and the area that reacts to the pointer does not shift with the
        // hover.
        Motion.Update(*Content, FMath::Max(Hover, Selected), 7.f);
    }
}

int32 SVQNavButton::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                            const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                            int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const float H = Hover;
    if (bCompact)
    {
        // Same glow as the accent push button but 4 units wide, hence radius 12 around a box of
        // radius 8.
        if (H > 0.01f)
        {
            FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(-4.f * H, -4.f * H),
                              Size + FVector2f(8.f * H, 8.f * H),
                              FVQStyle::GetRoundedBrush(FLinearColor::White, 12.f),
                              InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.22f * H)));
        }
        FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry, FVector2f(), Size,
                          FVQStyle::GetRoundedBrush(FLinearColor::White, 8.f),
                          InWidgetStyle.Tinted(AccentFill(H, Press)));
        FVQStyle::DrawFocusRing(OutDrawElements, LayerId + 1, AllottedGeometry, 8.f, Button.get(),
                                InWidgetStyle);
    }
    else
    {
        const float G = FMath::Max(Selected, H);
        if (G > 0.01f)
        {
            // Stop positions are in local units: on a row 300 wide the fade ends at 255. The end
            // stop keeps the accent's red, green and blue with zero alpha, so the colour thins out
            // without turning dark.
            const FSlateGradientStop Stops[2] = {
                {FVector2f(0.f, 0.f), InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.16f * G))},
                {FVector2f(0.85f * Size.X, 0.f), InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.f))}};
            FSlateDrawElement::MakeGradient(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                                            Stops, true, ESlateDrawEffect::None,
                                            FVector4f(6.f, 6.f, 6.f, 6.f));
            // The bar grows from the row's middle: at height 60 and G 1 it is 34.8 tall and starts
            // at 12.6. Its radius of 1.5 is half its width of 3, which rounds the ends.
            const float V = 0.58f * Size.Y * G;
            FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry,
                              FVector2f(0.f, (Size.Y - V) * 0.5f), FVector2f(3.f, V),
                              FVQStyle::GetRoundedBrush(FLinearColor::White, 1.5f),
                              InWidgetStyle.Tinted(FVQStyle::Accent));
        }
        FVQStyle::DrawFocusRing(OutDrawElements, LayerId + 1, AllottedGeometry, 6.f, Button.get(),
                                InWidgetStyle);
    }
    // Both forms use at most LayerId + 1 for their own box, bar and ring, so the text starts one
    // layer higher. The result passes the highest layer used back to the caller.
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 2,
                                 InWidgetStyle, bParentEnabled);
}
