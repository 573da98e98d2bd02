// The kit's content widgets: card, picture, row and gradient.

#include "UI/VQStyle.h"

#include "Fonts/FontMeasure.h"
#include "Misc/Paths.h"
#include "Widgets/Input/SButton.h"

#include <cmath>
#include <fstream>

namespace
{
// The outlines are painted above the card's content, so their fill has to be clear or they would
// hide it.
constexpr FLinearColor Transparent(0.f, 0.f, 0.f, 0.f);
} // namespace

// ---- SVQCard ----

void SVQCard::Construct(const FArguments& InArgs)
{
    IsSelected = InArgs._IsSelected;
    Radius = InArgs._Radius;
    HoverValue = InArgs._HoverValue;
    Selected = IsSelected.Get(false) ? 1.f : 0.f;
    // A card without content gets the null widget, so the button's slot is filled in either case.
    SAssignNew(Button, SButton)
        .ButtonStyle(&FVQStyle::GetBareButtonStyle())
        .ContentPadding(InArgs._Padding)
        .OnClicked(InArgs._OnClicked)[InArgs._Content ? InArgs._Content : SNullWidget::NullWidget()];
    ChildSlot.Widget = Button;
    SetRenderTransformPivot(FVector2f(0.5f, 0.5f));
}

void SVQCard::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, Button->IsHovered() ? 1.f : 0.f, 12.f, InDeltaTime);
    Selected = FVQStyle::Approach(Selected, IsSelected.Get(false) ? 1.f : 0.f, 16.f, InDeltaTime);
    Press = FVQStyle::Approach(Press, Button->IsPressed() ? 1.f : 0.f, 26.f, InDeltaTime);
    // Passes the eased hover value on, so that content which shares the target can move in step
    // with the card. It is written after Hover has been updated, so readers get this frame's
    // value.
    if (HoverValue)
    {
        *HoverValue = Hover;
    }
    PressScale.Update(*this, Press, 0.012f);
}

int32 SVQCard::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                       const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                       int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const float H = Hover;
    const float S = Selected;
    const float W = Size.X;
    // The opacity is 0.04 at rest, 0.07 when hovered or selected and 0.10 when both apply.
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(), Size,
                      FVQStyle::GetRoundedBrush(FLinearColor::White, Radius),
                      InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.04f + 0.03f * (H + S))));
    // M is the highest layer the content used. The outline, badge and focus ring build on it, so
    // they cover the content however deep it is nested.
    int32 M = PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                    InWidgetStyle, bParentEnabled);
    if (S > 0.01f)
    {
        FVQStyle::DrawBox(
            OutDrawElements, M + 1, AllottedGeometry, FVector2f(), Size,
            FVQStyle::GetRoundedOutlineBrush(Transparent, Radius, FLinearColor(1.f, 0.42f, 0.08f, S), 2.f),
            InWidgetStyle.GetColorAndOpacityTint());
        FVQStyle::DrawCircle(OutDrawElements, M + 2, AllottedGeometry, FVector2f(W - 20.f, 21.f), 12.5f * S,
                             InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.35f * S)));
        // The badge grows around a fixed centre, 20 in from the right and 20 down, up to a
        // diameter of 24. At S = 0.5 it is 12 wide.
        const float U = std::floor(24.f * S + 0.5f);
        FVQStyle::DrawBox(OutDrawElements, M + 3, AllottedGeometry,
                          FVector2f(W - 20.f - U * 0.5f, 20.f - U * 0.5f), FVector2f(U, U),
                          FVQStyle::GetRoundedBrush(FLinearColor::White, U * 0.5f),
                          InWidgetStyle.Tinted(FVQStyle::Accent));
        // Lifts M past the badge, so that the check mark lies above it and the hover outline and
        // focus ring come out on top of both.
        M += 4;
        // The check mark has a fixed width of about 10 and does not grow with the badge, so it
        // waits until the badge is at least 14 wide.
        if (S > 0.6f)
        {
            const FVector2f Check[3] = {{W - 25.2f, 20.3f}, {W - 21.6f, 23.8f}, {W - 14.8f, 16.4f}};
            FSlateDrawElement::MakeLines(OutDrawElements, M, AllottedGeometry.ToPaintGeometry(), Check,
                                         ESlateDrawEffect::None, InWidgetStyle.Tinted(FVQStyle::TextOnAccent),
                                         true, 2.4f);
        }
    }
    // The white hover outline fades as the selection outline comes in, since both run along the
    // same edge.
    if (H > 0.01f && S < 0.99f)
    {
        FVQStyle::DrawBox(OutDrawElements, M + 1, AllottedGeometry, FVector2f(), Size,
                          FVQStyle::GetRoundedOutlineBrush(
                              Transparent, Radius, FLinearColor(1.f, 1.f, 1.f, 0.3f * H * (1.f - S)), 1.f),
                          InWidgetStyle.GetColorAndOpacityTint());
    }
    FVQStyle::DrawFocusRing(OutDrawElements, M + 1, AllottedGeometry, Radius, Button.get(), InWidgetStyle);
    return M + 1;
}

// ---- SVQPicture ----

void SVQPicture::ReadImageSize(const FString& Path, int32& OutWidth, int32& OutHeight)
{
    // Set first, so that every early return below leaves a usable 16:9 size.
    OutWidth = 1920;
    OutHeight = 1080;
    std::ifstream File(Path, std::ios::binary);
    // In a PNG the first 24 bytes hold the signature, the start of the first chunk and then width
    // and height at offsets 16 and 20. A shorter file fails the read and keeps the default size.
    unsigned char Header[24] = {};
    if (!File || !File.read(reinterpret_cast<char*>(Header), sizeof(Header)))
    {
        return;
    }
    // Other image formats keep their sizes elsewhere, so they stay at 1920 x 1080 here.
    if (Header[1] != 'P' || Header[2] != 'N' || Header[3] != 'G')
    {
        return;
    }
    const auto BigEndian = [&](int32 At)
    {
        // PNG stores the highest byte first: 00 00 07 80 gives 7 * 256 + 128 = 1920. The casts
        // come before the shifts because a byte of 128 or more shifted by 24 would not fit a
        // signed int.
        return (uint32(Header[At]) << 24) | (uint32(Header[At + 1]) << 16) | (uint32(Header[At + 2]) << 8) |
               uint32(Header[At + 3]);
    };
    const uint32 W = BigEndian(16);
    const uint32 H = BigEndian(20);
    // A zero would spoil the aspect ratio in GetCrop, and a set top bit would turn negative in the
    // int32 results.
    if (W == 0 || H == 0 || (W & 0x80000000u) || (H & 0x80000000u))
    {
        return;
    }
    OutWidth = static_cast<int32>(W);
    OutHeight = static_cast<int32>(H);
}

void SVQPicture::Construct(const FArguments& InArgs)
{
    const float R = InArgs._Radius;
    // The separate corner values replace Radius completely when they are switched on. The result
    // is also kept for the gradients, which do not use the brush.
    CornerRadii = InArgs._bUseCornerRadii ? InArgs._CornerRadii : FVector4f(R, R, R, R);
    Shade = InArgs._Shade;
    FocusX = InArgs._FocusX;
    FocusY = InArgs._FocusY;
    Zoom = InArgs._Zoom;
    Placeholder = InArgs._Placeholder;
    // The picture takes no pointer input, so hover and clicks reach the widget that contains it.
    SetVisibility(EVisibility::HitTestInvisible);
    // With an empty path or a missing file Brush stays unset, and OnPaint uses that to choose the
    // placeholder.
    if (!InArgs._Path.empty() && FPaths::FileExists(InArgs._Path))
    {
        // Must run before the brush is made, which takes the size in its constructor.
        ReadImageSize(InArgs._Path, ImageWidth, ImageHeight);
        Brush = std::make_shared<FSlateDynamicImageBrush>(
            InArgs._Path, FVector2f(static_cast<float>(ImageWidth), static_cast<float>(ImageHeight)));
        Brush->bUseCornerRadii = true;
        Brush->CornerRadii = CornerRadii;
    }
}

// Picks the part of the image that fills a W x H box without distortion. A 1920 x 1080 image in a
// square box has A = 1.78 and G = 1, so U is 0.5625 and V stays 1: the full height is shown and
// the sides are cut. H must not be zero, which OnPaint checks first.
FSlateUVRegion SVQPicture::GetCrop(float W, float H) const
{
    const float A = static_cast<float>(ImageWidth) / static_cast<float>(FMath::Max(ImageHeight, 1));
    const float G = W / H;
    float U = 1.f, V = 1.f;
    if (A > G)
    {
        U = G / A;
    }
    else
    {
        V = A / G;
    }
    const float Z = Zoom.IsSet() ? Zoom.Get() : 0.f;
    // Full zoom shrinks the visible part to 1 / 1.05, about 95 %, which makes the image look 5 %
    // larger.
    const float K = 1.f / (1.f + 0.05f * FMath::Clamp(Z, 0.f, 1.f));
    U *= K;
    V *= K;
    // Centres the crop on the focus point but keeps it inside the image. With FocusX at 0.9 and U
    // at 0.5625 the wish is 0.619, the limit is 0.4375, and so the crop ends at the right edge.
    const float U0 = FMath::Max(FMath::Min(FocusX - U / 2.f, 1.f - U), 0.f);
    const float V0 = FMath::Max(FMath::Min(FocusY - V / 2.f, 1.f - V), 0.f);
    return FSlateUVRegion{FVector2f(U0, V0), FVector2f(U0 + U, V0 + V)};
}

int32 SVQPicture::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                          FSlateWindowElementList& OutDrawElements, int32 LayerId,
                          const FWidgetStyle& InWidgetStyle, bool) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // Also protects GetCrop from dividing by a height of zero.
    if (Size.X < 2.f || Size.Y < 2.f)
    {
        return LayerId;
    }
    if (Brush)
    {
        // Worked out on each paint, because both the widget's size and the zoom can change between
        // frames.
        Brush->SetUVRegion(GetCrop(Size.X, Size.Y));
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Brush.get(),
                                   ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    }
    else
    {
        const FSlateGradientStop Stops[2] = {
            {FVector2f(0.f, 0.f), InWidgetStyle.Tinted(FLinearColor(0.07f, 0.075f, 0.09f, 1.f))},
            {FVector2f(0.f, Size.Y), InWidgetStyle.Tinted(FLinearColor(0.02f, 0.022f, 0.03f, 1.f))}};
        FSlateDrawElement::MakeGradient(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Stops,
                                        false, ESlateDrawEffect::None, CornerRadii);
        if (!Placeholder.IsEmpty())
        {
            const FSlateFontInfo Font = FVQStyle::WithLetterSpacing(
                FVQStyle::LoadFont("BarlowCondensed-SemiBold.ttf", 15.f, "BoldCondensed"), 120);
            const FString& Text = Placeholder.ToString();
            // The text is measured with the same font and letter spacing it is drawn with, or it
            // would not sit in the middle.
            const FVector2f TextSize = FSlateFontMeasure::Measure(Text, Font);
            FSlateDrawElement::MakeText(OutDrawElements, LayerId + 1,
                                        AllottedGeometry.ToPaintGeometry((Size - TextSize) * 0.5f, TextSize),
                                        Text, Font, ESlateDrawEffect::None,
                                        InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.22f)));
        }
    }
    // The shade covers the lower 62 % of the picture, and its stops count from the top of that
    // strip. On a height of 100 it starts at 38, and the middle stop lies 34.1 further down.
    if (Shade > 0.f)
    {
        const float Height = 0.62f * Size.Y;
        const FSlateGradientStop Stops[3] = {
            {FVector2f(0.f, 0.f), InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.f))},
            {FVector2f(0.f, 0.55f * Height),
             InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.35f * Shade))},
            {FVector2f(0.f, Height), InWidgetStyle.Tinted(FLinearColor(0.f, 0.f, 0.f, 0.82f * Shade))}};
        // Sits on layer + 2, above the image and the placeholder text. Only the lower corners are
        // rounded, because the strip's upper edge lies inside the picture.
        FSlateDrawElement::MakeGradient(
            OutDrawElements, LayerId + 2,
            AllottedGeometry.ToPaintGeometry(FVector2f(0.f, 0.38f * Size.Y), FVector2f(Size.X, Height)),
            Stops, false, ESlateDrawEffect::None, FVector4f(0.f, 0.f, CornerRadii.Z, CornerRadii.W));
    }
    return LayerId + 3;
}

// ---- SVQRow ----

void SVQRow::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    Hover = FVQStyle::Approach(Hover, IsHovered() ? 1.f : 0.f, 14.f, InDeltaTime);
}

int32 SVQRow::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                      const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                      int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    if (Hover > 0.01f)
    {
        FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(),
                          AllottedGeometry.GetLocalSize(),
                          FVQStyle::GetRoundedBrush(FLinearColor::White, 8.f),
                          InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.035f * Hover)));
    }
    // The children are on the same layer whether or not the hover box is drawn, so hovering does
    // not restack the row.
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                 InWidgetStyle, bParentEnabled);
}

// ---- SVQGradient ----

int32 SVQGradient::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                           FSlateWindowElementList& OutDrawElements, int32 LayerId,
                           const FWidgetStyle& InWidgetStyle, bool) const
{
    const size_t N = Colors.size();
    // A single colour would make N - 1 zero in the position below.
    if (N < 2)
    {
        return LayerId;
    }
    const float E = Opacity.Get();
    if (E <= 0.001f)
    {
        return LayerId;
    }
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    for (size_t I = 0; I < N; ++I)
    {
        // Spreads the colours evenly from 0 to 1: three of them land at 0, 0.5 and 1.
        const float T = static_cast<float>(I) / static_cast<float>(N - 1);
        // Works on a copy, so the opacity does not multiply into the stored colours again with
        // each paint.
        FLinearColor C = Colors[I];
        C.A *= E;
        // Entries are overwritten by index and not appended, so Stops needs room for N entries
        // before the first paint.
        Stops[I] = {bHorizontal ? FVector2f(T * Size.X, 0.f) : FVector2f(0.f, T * Size.Y),
                    InWidgetStyle.Tinted(C)};
    }
    FSlateDrawElement::MakeGradient(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Stops,
                                    bHorizontal);
    return LayerId + 1;
}
