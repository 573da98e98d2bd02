/*
 * Paints the loading screen and its animations. Construct runs first: it copies the map and
 * vehicle texts, picks a background picture and a first tip at random and breaks the map
 * description into lines, while Tick later only moves the tips on. OnPaint derives the rest of
 * each frame from the elapsed time and the widget's size, with lengths written for a screen 1080
 * high and multiplied by height / 1080. It stacks its elements by layer offset: background,
 * picture, shades, then text and bars. Tick and the first tip's draw both need Tips to be filled.
 */
#include "VQLoadingScreen.h"

#include "Fonts/FontMeasure.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"
#include "VQLoadingScreenModule.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#define LOCTEXT_NAMESPACE "VQLoading"

namespace
{
const FLinearColor Background(0.008f, 0.009f, 0.013f, 1.f);
// Gradient replaces this alpha with that of each stop, so only the colour channels count.
const FLinearColor ShadeColor(0.004f, 0.005f, 0.008f, 1.f);
const FLinearColor AccentColor(1.0f, 0.42f, 0.08f, 1.f);

// The fonts at scale 1; painting multiplies their sizes by the screen's scale.
struct FLoadingFonts
{
    FSlateFontInfo Brand = GetLoadingFont("BarlowCondensed-Bold.ttf", 24.f, "BoldCondensed", 260);
    FSlateFontInfo BrandSub = GetLoadingFont("Barlow-SemiBold.ttf", 9.f, "Bold", 300);
    FSlateFontInfo Status = GetLoadingFont("Barlow-SemiBold.ttf", 11.f, "Bold", 420);
    FSlateFontInfo Heading = GetLoadingFont("BarlowCondensed-Bold.ttf", 70.f, "BoldCondensed", 40);
    FSlateFontInfo Description = GetLoadingFont("Barlow-Regular.ttf", 15.f, "Regular", 0);
    FSlateFontInfo TipLabel = GetLoadingFont("Barlow-SemiBold.ttf", 9.5f, "Bold", 260);
    FSlateFontInfo Tip = GetLoadingFont("Barlow-Regular.ttf", 14.f, "Regular", 0);
    FSlateFontInfo YourCar = GetLoadingFont("Barlow-SemiBold.ttf", 9.5f, "Bold", 360);
    FSlateFontInfo CarName = GetLoadingFont("BarlowCondensed-Bold.ttf", 30.f, "BoldCondensed", 60);
    FSlateFontInfo CarDescription = GetLoadingFont("Barlow-Regular.ttf", 12.5f, "Regular", 0);
    FSlateFontInfo Loading = GetLoadingFont("Barlow-SemiBold.ttf", 10.f, "Bold", 300);
};

// Made on the first call and then shared. Construct calls it in both modes, so the fonts exist
// before the first paint.
const FLoadingFonts& Fonts()
{
    static const FLoadingFonts Made;
    return Made;
}

// Works on a copy: scaling the shared font itself would multiply its size again with every paint.
FSlateFontInfo Scaled(const FSlateFontInfo& Font, float S)
{
    FSlateFontInfo Result = Font;
    Result.Size *= S;
    return Result;
}

// Static, so the returned pointer stays valid after the call.
const FSlateBrush* ChipBrush()
{
    static const FSlateRoundedBoxBrush Brush(FLinearColor::White, 6.f);
    return &Brush;
}

// Replaces the alpha of C rather than multiplying it.
FLinearColor WithAlpha(const FLinearColor& C, float A)
{
    return FLinearColor(C.R, C.G, C.B, A);
}

// What every element of a paint call needs.
struct FPainter
{
    FSlateWindowElementList& Out;
    const FGeometry& Geometry;
    int32 Layer;
    float S;
    // Fade-in, 0 to 1. Gradient applies it itself; callers of Box and ShadowedText must work it
    // into the colour they pass.
    float F;

    // Without a brush it fills a plain white box, so Tint is the colour that appears.
    void Box(const FVector2f& Pos, const FVector2f& Size, const FLinearColor& Tint, int32 Offset,
             const FSlateBrush* Brush = nullptr) const
    {
        FSlateDrawElement::MakeBox(Out, Layer + Offset, Geometry.ToPaintGeometry(Pos, Size),
                                   Brush ? Brush : FCoreStyle::GetBrush("GenericWhiteBox"),
                                   ESlateDrawEffect::None, Tint);
    }
    // Align is the share of the text's width that lies left of Pos.X: 0 starts the text there, 1
    // ends it there (200 wide at X 1836 starts at 1636). It takes two layers, the shadow at Offset
    // and the text one above, so anything meant to cover the text needs at least Offset + 2. The
    // shadow's alpha follows the text's, so both fade together.
    FVector2f ShadowedText(FStringView Text, const FVector2f& Pos, const FSlateFontInfo& Font,
                           const FLinearColor& Color, float Align, int32 Offset) const
    {
        const FVector2f Size = FSlateFontMeasure::Measure(Text, Font);
        const float X = Pos.X - Align * Size.X;
        FSlateDrawElement::MakeText(Out, Layer + Offset, Geometry.ToPaintGeometry({X, Pos.Y + 2.f * S}, Size),
                                    Text, Font, ESlateDrawEffect::None,
                                    FLinearColor(0.f, 0.f, 0.f, 0.45f * Color.A));
        FSlateDrawElement::MakeText(Out, Layer + Offset + 1, Geometry.ToPaintGeometry({X, Pos.Y}, Size), Text,
                                    Font, ESlateDrawEffect::None, Color);
        return Size;
    }
    // Each stop is a fraction along the box and an alpha. Made holds four, so a call may pass at
    // most four stops.
    void Gradient(const FVector2f& Pos, const FVector2f& Size, bool bHorizontal,
                  std::initializer_list<std::pair<float, float>> Stops, int32 Offset) const
    {
        FSlateGradientStop Made[4];
        int32 N = 0;
        for (const auto& [At, Alpha] : Stops)
        {
            Made[N++] = {bHorizontal ? FVector2f(At * Size.X, 0.f) : FVector2f(0.f, At * Size.Y),
                         WithAlpha(ShadeColor, Alpha * F)};
        }
        FSlateDrawElement::MakeGradient(Out, Layer + Offset, Geometry.ToPaintGeometry(Pos, Size),
                                        std::span<const FSlateGradientStop>(Made, static_cast<size_t>(N)),
                                        bHorizontal);
    }
};
} // namespace

FText SVQLoadingScreen::MakeHeading(const FText& MapName)
{
    return MapName.ToUpper();
}

// Greedy wrap: a word joins the current line while the joined text still measures within MaxWidth,
// otherwise it starts the next one. Runs of spaces shrink to one, and a text without words gives
// no lines.
void SVQLoadingScreen::WrapWords(const FString& Text, const FSlateFontInfo& Font, float MaxWidth,
                                 std::vector<FString>& OutLines)
{
    OutLines.clear();
    FString Line;
    for (const FString& Word : FStringUtil::Split(Text, " "))
    {
        if (Word.empty())
        {
            continue;
        }
        const FString Longer = Line.empty() ? Word : Line + " " + Word;
        // An empty line takes its word unmeasured, so a word wider than MaxWidth gets a line of
        // its own and no empty line is ever pushed.
        if (Line.empty() || FSlateFontMeasure::Measure(Longer, Font).X <= MaxWidth)
        {
            Line = Longer;
        }
        else
        {
            OutLines.push_back(std::move(Line));
            Line = Word;
        }
    }
    if (!Line.empty())
    {
        OutLines.push_back(std::move(Line));
    }
}

void SVQLoadingScreen::Construct(const FArguments& InArgs)
{
    bIsStartup = InArgs._bIsStartup;
    const FVQLoadingInfo& Info = GetLoadingInfo();
    MapName = Info.MapName;
    MapDescription = Info.MapDescription;
    VehicleName = Info.VehicleName;
    VehicleDescription = Info.VehicleDescription;
    Heading = bIsStartup ? FText::AsCultureInvariant("BLECHBALLETT") : MakeHeading(MapName);
    VehicleHeading = MakeHeading(VehicleName);

    // Seeded once per process and shared by picture and tip, so a later screen continues the
    // sequence instead of restarting it.
    static std::mt19937 Random(std::random_device{}());
    std::vector<FString> Pictures;
    std::error_code Error;
    const FString Folder = FPaths::Combine({FPaths::ProjectContentDir(), "Slate"});
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception. BackgroundBrush then stays unset and OnPaint shows the plain background colour.
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
    {
        const FString Name = Entry.path().filename().string();
        if (FStringUtil::StartsWith(Name, "LoadingBG", true) && FStringUtil::EndsWith(Name, ".png", true))
        {
            Pictures.push_back(Name);
        }
    }
    // Directory order is unspecified; sorting ties each drawn index to the same picture as long as
    // the folder does not change.
    std::sort(Pictures.begin(), Pictures.end());
    if (!Pictures.empty())
    {
        // The upper bound is inclusive, hence size - 1; the check for an empty list keeps that
        // from wrapping around.
        const FString& Chosen =
            Pictures[std::uniform_int_distribution<size_t>(0, Pictures.size() - 1)(Random)];
        BackgroundBrush = std::make_shared<FSlateDynamicImageBrush>(FPaths::Combine({Folder, Chosen}),
                                                                    FVector2f(1920.f, 1080.f));
    }

    Tips = {
        LOCTEXT("Tip1", "Mit K schaltest du die Node/Beam-Ansicht ein und siehst, wie sich die Struktur des "
                        "Autos verformt."),
        LOCTEXT("Tip2", "T aktiviert die Zeitlupe – perfekt, um einen Crash im Detail anzusehen."),
        LOCTEXT("Tip3", "R repariert dein Fahrzeug, Einfg stellt es wieder auf die Räder."),
        LOCTEXT("Tip4", "Lenkrad und Pedale weist du unter Einstellungen › Lenkrad & Pedale zu."),
        LOCTEXT("Tip5", "Bremswege sind echt: Plane sie ein – besonders mit abgeschaltetem ABS."),
        LOCTEXT("Tip6", "Einen eigenen Server startest du im Online-Menü mit „Server hosten“."),
        LOCTEXT(
            "Tip7",
            "Das Verkehrsschild an der Minikarte zeigt das Tempolimit der Straße – es leuchtet rot, wenn du "
            "zu schnell bist."),
        LOCTEXT("Tip8", "Bordsteine nimmt man schräg und langsam. Mit Tempo knicken Querlenker und "
                        "Spurstangen wie in echt."),
    };
    // Inclusive bounds again: 0 to 7 for the eight tips.
    CurrentTip = std::uniform_int_distribution<int32>(0, static_cast<int32>(Tips.size()) - 1)(Random);
    // The process clock: it runs from the program's start, also while the game thread loads.
    StartTime = FPlatformTime::Seconds();

    const FLoadingFonts& F = Fonts();
    if (bIsStartup)
    {
        DescriptionLines = {"Soft-Body-Physik · echte Verformung · Teile, die abfallen"};
    }
    else
    {
        // Width and font both scale with the screen, so the lines are the same at every size.
        WrapWords(MapDescription.ToString(), F.Description, 760.f, DescriptionLines);
    }
    // Enough for the 41 points of the ring and the 25 of the arc, so refilling the buffer in
    // OnPaint does not have to grow it.
    Points.reserve(48);
}

// An override of 0 or more freezes the animations at that time, 0 included; a negative one lets
// the clock run. The tips run on TipTimer and ignore it.
double SVQLoadingScreen::GetElapsed() const
{
    return ElapsedOverride >= 0.0 ? ElapsedOverride : FPlatformTime::Seconds() - StartTime;
}

void SVQLoadingScreen::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    TipTimer += InDeltaTime;
    if (TipTimer > TipSeconds)
    {
        // Restarts at exactly 0, where OnPaint's tip alpha is 0 too, so the new tip fades in from
        // nothing.
        TipTimer = 0.f;
        CurrentTip = (CurrentTip + 1) % static_cast<int32>(Tips.size());
    }
}

int32 SVQLoadingScreen::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                                FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle&,
                                bool) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const float W = Size.X;
    const float H = Size.Y;
    // Only the height sets the scale: 2160 gives 2 and a side margin of 168, whatever the width.
    const float S = H / 1080.f;
    const float B = 84.f * S;
    const double Elapsed = GetElapsed();
    // Fades in over the first 0.6 s: 0.5 at 0.3 s, then 1 for good.
    const float F = FMath::Clamp(static_cast<float>(Elapsed / 0.6), 0.f, 1.f);
    const FPainter P{OutDrawElements, AllottedGeometry, LayerId, S, F};
    const FLoadingFonts& Fs = Fonts();
    const FLinearColor White(1.f, 1.f, 1.f, F);

    P.Box({0.f, 0.f}, Size, Background, 0);
    if (BackgroundBrush)
    {
        const float M = FMath::Clamp(static_cast<float>(Elapsed / 22.0), 0.f, 1.f);
        // The larger ratio makes the picture cover the screen in both directions. Over 22 s it
        // grows from 1.03 to 1.10 times that size while drifting left by 18. At 1920 x 1080 it
        // ends with 96 to spare on each side, so the drift uncovers no edge.
        const float Cover = FMath::Max(W / 1920.f, H / 1080.f);
        const FVector2f PicSize(1920.f * Cover * (1.03f + 0.07f * M), 1080.f * Cover * (1.03f + 0.07f * M));
        // The fade scales the tint's colour, not its alpha, so the picture brightens from black.
        P.Box({(W - PicSize.X) / 2.f - 18.f * S * M, (H - PicSize.Y) / 2.f}, PicSize,
              FLinearColor(F, F, F, 1.f), 1, BackgroundBrush.get());
    }
    // Three shades over the picture and under the text: from the left edge, toward the bottom and
    // from the top.
    P.Gradient({0.f, 0.f}, {0.68f * W, H}, true, {{0.f, 0.86f}, {0.38f, 0.55f}, {1.f, 0.f}}, 2);
    P.Gradient({0.f, 0.48f * H}, {W, 0.52f * H}, false, {{0.f, 0.f}, {0.6f, 0.55f}, {1.f, 0.9f}}, 2);
    P.Gradient({0.f, 0.f}, {W, 0.2f * H}, false, {{0.f, 0.55f}, {1.f, 0.f}}, 2);

    if (!bIsStartup)
    {
        P.Box({B, 60.f * S}, {4.f * S, 34.f * S}, WithAlpha(AccentColor, F), 4);
        P.ShadowedText("BLECHBALLETT", {B + 18.f * S, 54.f * S}, Scaled(Fs.Brand, S), White, 0.f, 4);
        P.ShadowedText("SOFT-BODY CRASH SIMULATION", {B + 19.f * S, 84.f * S}, Scaled(Fs.BrandSub, S),
                       FLinearColor(1.f, 1.f, 1.f, 0.42f * F), 0.f, 4);
    }

    const FSlateFontInfo HeadingFont = Scaled(Fs.Heading, S);
    // Height of a fixed sample, so the layout does not hang on the heading's own text.
    const float L = FSlateFontMeasure::Measure("\xC3\x84Q", HeadingFont).Y;
    const float N = static_cast<float>(DescriptionLines.size());
    // Laid out from the bottom up: the last description line ends 176 (scaled) above the screen's
    // bottom, and more lines push the heading higher. At scale 1 with two lines and L = 84, Y0 is
    // 746 and the lines stand at 856 and 880.
    const float Y0 = H - 172.f * S - N * 24.f * S - L - 30.f * S;
    P.ShadowedText(bIsStartup ? "SPIEL WIRD GESTARTET" : "WIRD GELADEN", {B, Y0}, Scaled(Fs.Status, S),
                   WithAlpha(AccentColor, F), 0.f, 4);
    P.ShadowedText(Heading.ToString(), {B - 3.f * S, Y0 + 20.f * S}, HeadingFont, White, 0.f, 4);
    const FSlateFontInfo DescriptionFont = Scaled(Fs.Description, S);
    for (size_t I = 0; I < DescriptionLines.size(); ++I)
    {
        P.ShadowedText(DescriptionLines[I],
                       {B, Y0 + 20.f * S + L + 6.f * S + static_cast<float>(I) * 24.f * S}, DescriptionFont,
                       FLinearColor(1.f, 1.f, 1.f, 0.68f * F), 0.f, 4);
    }

    const float Y1 = H - 118.f * S;
    const FSlateFontInfo TipLabelFont = Scaled(Fs.TipLabel, S);
    const FVector2f Tip = FSlateFontMeasure::Measure("TIPP", TipLabelFont);
    P.Box({B, Y1}, {22.f * S + Tip.X, Tip.Y + 8.f * S}, FLinearColor(1.f, 1.f, 1.f, 0.14f * F), 4,
          ChipBrush());
    P.ShadowedText("TIPP", {B + 11.f * S, Y1 + 4.f * S}, TipLabelFont, FLinearColor(1.f, 1.f, 1.f, 0.85f * F),
                   0.f, 5);
    if (CurrentTip >= 0 && CurrentTip < static_cast<int32>(Tips.size()))
    {
        // Half a second of fade at each end of a tip's time: 0.25 s after the change, or before
        // the next, the alpha is 0.5.
        const float TipAlpha =
            FMath::Clamp(FMath::Min(2.f * (TipSeconds - TipTimer), 2.f * TipTimer), 0.f, 1.f);
        P.ShadowedText(Tips[CurrentTip].ToString(), {B + 22.f * S + Tip.X + 16.f * S, Y1 + S},
                       Scaled(Fs.Tip, S), FLinearColor(1.f, 1.f, 1.f, 0.82f * TipAlpha * F), 0.f, 5);
    }

    if (!bIsStartup && !VehicleName.IsEmpty())
    {
        const float X = W - B;
        P.ShadowedText("DEIN FAHRZEUG", {X, H - 214.f * S}, Scaled(Fs.YourCar, S),
                       FLinearColor(1.f, 1.f, 1.f, 0.42f * F), 1.f, 4);
        P.ShadowedText(VehicleHeading.ToString(), {X, H - 196.f * S}, Scaled(Fs.CarName, S), White, 1.f, 4);
        P.ShadowedText(VehicleDescription.ToString(), {X, H - 154.f * S}, Scaled(Fs.CarDescription, S),
                       FLinearColor(1.f, 1.f, 1.f, 0.68f * F), 1.f, 4);
    }

    const float Y2 = H - 58.f * S;
    const float U = W - 2.f * B;
    P.Box({B, Y2}, {U, 2.f * S}, FLinearColor(1.f, 1.f, 1.f, 0.13f * F), 6);
    // One sweep of the bar takes 1 / 0.42, about 2.4 s.
    const float Phase = static_cast<float>(std::fmod(Elapsed * 0.42, 1.0));
    // Slow at both ends, fast in the middle: phase 0.25 gives about 0.11, and both halves meet at
    // 0.5.
    const float E =
        Phase < 0.5f ? 0.5f * std::pow(2.f * Phase, 2.2f) : 1.f - 0.5f * std::pow(2.f - 2.f * Phase, 2.2f);
    const float G = 0.18f * U;
    // The segment travels from wholly left of the track to its right end and beyond. At 1920 x
    // 1080 the track is 1752 long and the segment about 315; halfway it spans 802 to 1118.
    float Start = B - G + (U + G) * E;
    // Must come before Start is clamped: taken from the clamped value, the segment would enter at
    // full length instead of growing out of the left end.
    const float End = FMath::Min(B + U, Start + G);
    Start = FMath::Max(B, Start);
    if (End > Start)
    {
        P.Box({Start, Y2 - 3.f * S}, {End - Start, 8.f * S}, WithAlpha(AccentColor, 0.18f * F), 6);
        P.Box({Start, Y2}, {End - Start, 2.f * S}, WithAlpha(AccentColor, F), 7);
    }

    const FVector2f Centre(W - B - 12.f * S, H - 34.f * S);
    const float R = 11.f * S;
    Points.clear();
    for (int32 I = 0; I <= 40; ++I)
    {
        // Forty steps of pi / 20 make a full turn; the last point repeats the first and closes the
        // ring.
        const float A = static_cast<float>(I) * std::numbers::pi_v<float> / 20.f;
        Points.push_back(Centre + FVector2f(std::cos(A), std::sin(A)) * R);
    }
    FSlateDrawElement::MakeLines(OutDrawElements, LayerId + 7, AllottedGeometry.ToPaintGeometry(), Points,
                                 ESlateDrawEffect::None, FLinearColor(1.f, 1.f, 1.f, 0.12f * F), true,
                                 2.4f * S);
    Points.clear();
    const float T = static_cast<float>(Elapsed);
    for (int32 J = 0; J <= 24; ++J)
    {
        // Point 0 leads at 5.2 radians per second and the others trail behind it. The step swings
        // between about 0.072 and 0.131, so the arc breathes between 99 and 180 degrees.
        const float A = 5.2f * T - static_cast<float>(J) * (0.10144727f + 0.029452432f * std::sin(2.6f * T));
        Points.push_back(Centre + FVector2f(std::cos(A), std::sin(A)) * R);
    }
    FSlateDrawElement::MakeLines(OutDrawElements, LayerId + 8, AllottedGeometry.ToPaintGeometry(), Points,
                                 ESlateDrawEffect::None, WithAlpha(AccentColor, F), true, 2.6f * S);
    P.ShadowedText("LADEN", {Centre.X - R - 14.f * S, Centre.Y - 8.f * S}, Scaled(Fs.Loading, S),
                   FLinearColor(1.f, 1.f, 1.f, 0.42f * F), 1.f, 7);
    // Above the highest layer used here, LayerId + 8.
    return LayerId + 10;
}

#undef LOCTEXT_NAMESPACE
