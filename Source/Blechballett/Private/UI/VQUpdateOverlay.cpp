/*
 * Paints an update screen by hand: a dark backdrop and, in a centred box, the title, the installed
 * version, the wrapped status text and a progress bar. The widget holds no copy of the update's
 * state; each paint reads it through Updater, so text and bar follow the updater without any
 * notification. OnPaint measures all the text first, because the total height decides where the
 * box begins, and then draws from top to bottom. Tick only moves the phase of the busy bar, which
 * is shown while no percentage is known. When the updater is gone, the status is empty and the bar
 * stays in its busy form.
 */
#include "UI/VQUpdateOverlay.h"

#include "Fonts/FontMeasure.h"
#include "UI/VQStyle.h"
#include "VQUpdater.h"

#include <cmath>

namespace
{
const FLinearColor Backdrop(0.01f, 0.012f, 0.018f, 0.94f);
const FLinearColor VersionColor(0.52f, 0.55f, 0.60f, 1.0f);
const FLinearColor BarFill(1.0f, 0.42f, 0.08f, 1.0f);
const FLinearColor BarTrack(1.f, 1.f, 1.f, 0.08f);
constexpr float VersionMarginTop = 4.f;
constexpr float VersionMarginBottom = 26.f;
constexpr float BarMarginTop = 14.f;
constexpr float BusyShare = 0.25f;
constexpr float BusyCyclesPerSecond = 0.6f;
} // namespace

// Fills each line with as many words as fit and measures the joined text, so the spaces count as
// well. Empty text gives no lines, and the status then takes up no height.
std::vector<FString> SVQUpdateOverlay::WrapText(FStringView Text, const FSlateFontInfo& Font, float Width)
{
    std::vector<FString> Lines;
    FString Line;
    for (const FString& Word : FStringUtil::Split(Text, " "))
    {
        const FString Longer = Line.empty() ? Word : Line + " " + Word;
        // A word wider than the box gets a line of its own.
        if (!Line.empty() && FSlateFontMeasure::Measure(Longer, Font).X > Width)
        {
            // Line is moved from here and gets its new content in the next statement, before it is
            // read again.
            Lines.push_back(std::move(Line));
            Line = Word;
        }
        else
        {
            Line = Longer;
        }
    }
    // The loop stores a line only when the next word does not fit, so the last one is still
    // waiting here.
    if (!Line.empty())
    {
        Lines.push_back(std::move(Line));
    }
    return Lines;
}

void SVQUpdateOverlay::Construct(const FArguments& InArgs)
{
    Updater = InArgs._Updater;
}

FText SVQUpdateOverlay::GetTitleText()
{
    return NSLOCTEXT("VQUpdate", "Title", "BLECHBALLETT");
}

FText SVQUpdateOverlay::GetVersionText()
{
    return FText::Format(NSLOCTEXT("VQUpdate", "Ver", "Installiert: Version {0}"), GetProjectVersion());
}

FText SVQUpdateOverlay::GetStatusText() const
{
    const UVQUpdater* Live = Updater.Get();
    return Live ? Live->StatusText : FText();
}

// No value means the share done is unknown, either because the updater is gone or because it is
// still checking. OnPaint then shows the busy bar instead of an empty one.
std::optional<float> SVQUpdateOverlay::GetPercent() const
{
    const UVQUpdater* Live = Updater.Get();
    if (!Live || Live->State == EVQUpdateState::Checking)
    {
        return std::nullopt;
    }
    return Live->Progress;
}

void SVQUpdateOverlay::Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
                            const float InDeltaTime)
{
    // The phase stays below 1 and starts over from 0. At 0.6 cycles per second one run takes about
    // 1.7 seconds.
    BusyPhase = std::fmod(BusyPhase + InDeltaTime * BusyCyclesPerSecond, 1.f);
}

int32 SVQUpdateOverlay::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                                const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                                int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // Takes over only the opacity of the parent style and not its colour, so the overlay fades
    // with its parent but keeps its own colours.
    const FLinearColor Opacity(1.f, 1.f, 1.f, InWidgetStyle.GetOpacity());
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(),
                               FVQStyle::GetColorBrush(Backdrop), ESlateDrawEffect::None, Opacity);

    const FSlateFontInfo TitleFont = FVQStyle::FontScaled(34, true);
    const FSlateFontInfo VersionFont = FVQStyle::FontScaled(12, false);
    const FSlateFontInfo StatusFont = FVQStyle::FontScaled(16, true);
    const FString Title = GetTitleText().ToString();
    const FString Version = GetVersionText().ToString();
    const FString Status = GetStatusText().ToString();
    const FVector2f TitleSize = FSlateFontMeasure::Measure(Title, TitleFont);
    const FVector2f VersionSize = FSlateFontMeasure::Measure(Version, VersionFont);
    const std::vector<FString> StatusLines = WrapText(Status, StatusFont, BoxWidth);
    const float LineHeight = FSlateFontMeasure::GetMaxCharacterHeight(StatusFont);
    const float StatusHeight = LineHeight * static_cast<float>(StatusLines.size());
    // Has to add up the same parts and margins that Y passes through below, or the box would no
    // longer be centred.
    const float Height = TitleSize.Y + VersionMarginTop + VersionSize.Y + VersionMarginBottom + StatusHeight +
                         BarMarginTop + BarHeight;

    // The box of 620 centred in both directions.
    const FVector2f Local = AllottedGeometry.GetLocalSize();
    const float Left = (Local.X - BoxWidth) * 0.5f;
    float Y = (Local.Y - Height) * 0.5f;
    const int32 TextLayer = LayerId + 1;
    FSlateDrawElement::MakeText(OutDrawElements, TextLayer,
                                AllottedGeometry.ToPaintGeometry({Left, Y}, TitleSize), Title, TitleFont,
                                ESlateDrawEffect::None, Opacity);
    Y += TitleSize.Y + VersionMarginTop;
    FSlateDrawElement::MakeText(OutDrawElements, TextLayer,
                                AllottedGeometry.ToPaintGeometry({Left, Y}, VersionSize), Version,
                                VersionFont, ESlateDrawEffect::None, VersionColor * Opacity);
    Y += VersionSize.Y + VersionMarginBottom;
    // Line boxes have the full box width and a common height, so the spacing does not depend on
    // which letters a line contains.
    for (const FString& Line : StatusLines)
    {
        FSlateDrawElement::MakeText(OutDrawElements, TextLayer,
                                    AllottedGeometry.ToPaintGeometry({Left, Y}, {BoxWidth, LineHeight}), Line,
                                    StatusFont, ESlateDrawEffect::None, Opacity);
        Y += LineHeight;
    }
    Y += BarMarginTop;

    FSlateDrawElement::MakeBox(OutDrawElements, TextLayer,
                               AllottedGeometry.ToPaintGeometry({Left, Y}, {BoxWidth, BarHeight}),
                               FVQStyle::GetColorBrush(BarTrack), ESlateDrawEffect::None, Opacity);
    float FillStart = 0.f;
    float FillWidth = 0.f;
    if (const std::optional<float> Percent = GetPercent())
    {
        // The progress is a share from 0 to 1. The clamp keeps the fill inside the track if the
        // updater reports more or less.
        FillWidth = BoxWidth * std::clamp(*Percent, 0.f, 1.f);
    }
    else
    {
        FillWidth = BoxWidth * BusyShare;
        // The block travels only over the part of the track it does not cover, so it never sticks
        // out: with a box 620 wide it is 155 wide, and at phase 0.5 it starts at 232.5.
        FillStart = (BoxWidth - FillWidth) * BusyPhase;
    }
    if (FillWidth > 0.f)
    {
        FSlateDrawElement::MakeBox(
            OutDrawElements, TextLayer + 1,
            AllottedGeometry.ToPaintGeometry({Left + FillStart, Y}, {FillWidth, BarHeight}),
            FVQStyle::GetColorBrush(BarFill), ESlateDrawEffect::None, Opacity);
    }
    // Returns the fill's layer even when a progress of 0 left the fill out.
    return TextLayer + 1;
}
