// The style kit: fonts, brushes, paint primitives, restyled engine styles and layout pieces.

#include "UI/VQStyle.h"

#include "Framework/Application/SlateApplication.h"
#include "Misc/Paths.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Layout/SBackgroundBlur.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace
{
// Brushes are keyed by the exact bits of what makes them: two requests share a brush only when they
// ask for the same one.
struct FBrushKey
{
    // Four fill channels, the radius, four outline channels and the outline width, in that order.
    // A new property that shapes a brush must be added here, or different brushes would share one
    // entry.
    std::array<uint32, 10> Bits{};

    FBrushKey(const FLinearColor& Fill, float Radius,
              const FLinearColor& Outline = FLinearColor(0.f, 0.f, 0.f, 0.f), float Width = 0.f)
    {
        const float Values[10] = {Fill.R,    Fill.G,    Fill.B,    Fill.A,    Radius,
                                  Outline.R, Outline.G, Outline.B, Outline.A, Width};
        // Copies the raw float bits, so comparison is exact: 0.1 and a sum that lands one bit
        // beside it are two keys, and so are 0 and -0.
        std::memcpy(Bits.data(), Values, sizeof(Values));
    }
    bool operator==(const FBrushKey& Other) const = default;
};

struct FBrushKeyHash
{
    size_t operator()(const FBrushKey& Key) const noexcept
    {
        size_t Hash = 1469598103934665603ull;
        for (uint32 B : Key.Bits)
        {
            // Multiplying after each xor makes the position count, so a red fill and a green fill
            // with the same numbers normally get different hashes.
            Hash = (Hash ^ B) * 1099511628211ull;
        }
        return Hash;
    }
};

using FBrushMap = std::unordered_map<FBrushKey, std::unique_ptr<FSlateBrush>, FBrushKeyHash>;

// One mutex guards the three maps. They stay separate because their keys can coincide: a plain
// colour is stored with radius 0, just like a rounded brush without rounding, yet the brush types
// differ. Entries are not removed, and each brush sits behind its own pointer, so the raw pointers
// handed out keep their address while the maps grow.
struct FBrushCache
{
    std::mutex Mutex;
    FBrushMap Rounded;
    FBrushMap Outlined;
    FBrushMap Plain;
};

// Created at the first call, so it is ready even for a caller that runs during static
// initialisation.
FBrushCache& Brushes()
{
    static FBrushCache Cache;
    return Cache;
}

// File name (any letter case) -> the font of that file at size 1, or none when the file is missing;
// looked up once per name and run. Look-ups neither lower-case nor copy the name.
struct FNoCaseHash
{
    using is_transparent = void;
    // The is_transparent mark here and in FNoCaseEqual is what lets find take a string view. Names
    // that FNoCaseEqual calls equal must hash alike, so both have to ignore case in the same way.
    size_t operator()(FStringView Text) const
    {
        size_t Hash = 1469598103934665603ull;
        for (char C : Text)
        {
            // The cast to unsigned char keeps bytes above 127 from being sign-extended and
            // flipping the upper bits of the hash.
            Hash = (Hash ^ static_cast<unsigned char>(FStringUtil::ToLowerAscii(C))) * 1099511628211ull;
        }
        return Hash;
    }
};

struct FNoCaseEqual
{
    using is_transparent = void;
    bool operator()(FStringView A, FStringView B) const { return FStringUtil::EqualsIgnoreCase(A, B); }
};

// An entry holding an empty optional means the file was looked for and not found, which differs
// from having no entry at all.
struct FFontCache
{
    std::mutex Mutex;
    std::unordered_map<FString, std::optional<FSlateFontInfo>, FNoCaseHash, FNoCaseEqual> Fonts;
};

// Rounds to the nearest multiple of 1/Steps, halves up. With 64 steps, 0.3 becomes 19.2, then
// floor(19.7) = 19, and 19/64 = 0.296875.
float Quantise(float Value, float Steps)
{
    return std::floor(Value * Steps + 0.5f) / Steps;
}

FLinearColor QuantiseColor(const FLinearColor& C)
{
    return FLinearColor(Quantise(C.R, 64.f), Quantise(C.G, 64.f), Quantise(C.B, 64.f), Quantise(C.A, 64.f));
}

// Returned by value for the style structs below, which keep their own copies. These brushes don't
// pass through the cache.
FSlateBrush Rounded(float Radius, const FLinearColor& Fill)
{
    return FSlateRoundedBoxBrush(Fill, Radius);
}

FSlateBrush Outlined(float Radius, const FLinearColor& Fill, const FLinearColor& Outline, float Width)
{
    return FSlateRoundedBoxBrush(Fill, Radius, Outline, Width);
}

FSlateBrush NoBrush()
{
    return FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
}

constexpr FLinearColor White(float Alpha)
{
    return FLinearColor(1.f, 1.f, 1.f, Alpha);
}
} // namespace

// ---- Fonts ----

FString FVQStyle::GetFontDir()
{
    return FPaths::Combine({FPaths::ProjectContentDir(), "Slate/Fonts/"});
}

// Finds the font by file name in the cache, then sets size and typeface on a copy. Two sizes of
// one file therefore share a single entry, and the file check runs only for the first request.
FSlateFontInfo FVQStyle::LoadFont(FStringView FileName, float Size, FName TypefaceName)
{
    static FFontCache Cache;
    std::optional<FSlateFontInfo> Found;
    {
        // Held over look-up, file check and insertion, so two threads asking for the same new name
        // can't both load it.
        std::lock_guard Lock(Cache.Mutex);
        auto It = Cache.Fonts.find(FileName);
        if (It == Cache.Fonts.end())
        {
            const FString Path = GetFontDir() + FString(FileName);
            std::optional<FSlateFontInfo> Made;
            if (FPaths::FileExists(Path))
            {
                Made = FSlateFontInfo(Path, 1.f);
            }
            // A missing file is stored too, as an empty optional. A font file added while the
            // program runs is therefore not picked up for a name already asked for.
            It = Cache.Fonts.emplace(FString(FileName), Made).first;
        }
        // Copied while the lock is held. The changes below then touch only this copy, and the
        // cached font stays at size 1.
        Found = It->second;
    }
    if (Found)
    {
        Found->Size = Size;
        Found->TypefaceFontName = TypefaceName;
        return *Found;
    }
    // Without the file, the engine's default font at a whole size (halves round up).
    static const FSlateFontInfo Default(FSlateFontInfo::GetDefaultFontPath(), 1.f);
    FSlateFontInfo Result = Default;
    Result.Size = std::floor(Size + 0.5f);
    Result.TypefaceFontName = TypefaceName;
    return Result;
}

FSlateFontInfo FVQStyle::Font(float Size, int32 Weight)
{
    static const char* const Files[3] = {"Barlow-Regular.ttf", "Barlow-Medium.ttf", "Barlow-SemiBold.ttf"};
    static const FName Bold("Bold");
    static const FName Regular("Regular");
    // Weights outside 0 to 2 take the nearest end: -1 gives Regular and 5 gives SemiBold. Without
    // the clamp the array would be read out of bounds.
    const int32 W = FMath::Clamp(Weight, 0, 2);
    return LoadFont(Files[W], Size, W >= 2 ? Bold : Regular);
}

FSlateFontInfo FVQStyle::CondensedFont(float Size, int32 Weight)
{
    static const char* const Files[3] = {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf",
                                         "BarlowCondensed-Bold.ttf"};
    static const FName BoldCondensed("BoldCondensed");
    // The weight picks only the file here; the typeface name is the same for the three, unlike in
    // Font.
    return LoadFont(Files[FMath::Clamp(Weight, 0, 2)], Size, BoldCondensed);
}

FSlateFontInfo FVQStyle::FontScaled(int32 Size, bool bBold)
{
    // Enlarges the given size by 8 percent, so 20 becomes 21.6. If the font file is missing,
    // LoadFont rounds that to 22.
    const float Scaled = static_cast<float>(Size) * 1.08f;
    return bBold ? LoadFont("Barlow-SemiBold.ttf", Scaled, "Bold")
                 : LoadFont("Barlow-Regular.ttf", Scaled, "Regular");
}

FSlateFontInfo FVQStyle::LabelFont(float Size)
{
    return WithLetterSpacing(LoadFont("Barlow-SemiBold.ttf", Size, "Bold"), 200);
}

FSlateFontInfo FVQStyle::WithLetterSpacing(const FSlateFontInfo& Font, int32 Spacing)
{
    // Works on a copy, so the font passed in keeps its spacing.
    FSlateFontInfo Result = Font;
    Result.LetterSpacing = Spacing;
    return Result;
}

// ---- Brushes ----

const FSlateBrush* FVQStyle::GetRoundedBrush(const FLinearColor& Fill, float CornerRadius)
{
    // Keyed by the exact colour and radius, and entries stay for the whole run. A colour that
    // changes every frame would add a brush per frame, so animated colours belong in the tint of a
    // draw call, as DrawCircle does it.
    FBrushCache& Cache = Brushes();
    std::lock_guard Lock(Cache.Mutex);
    // On a miss, operator[] inserts an empty pointer, which is filled through the reference. The
    // lock must last until then, or another thread could return the null.
    std::unique_ptr<FSlateBrush>& Brush = Cache.Rounded[FBrushKey(Fill, CornerRadius)];
    if (!Brush)
    {
        Brush = std::make_unique<FSlateRoundedBoxBrush>(Fill, CornerRadius);
    }
    return Brush.get();
}

const FSlateBrush* FVQStyle::GetRoundedOutlineBrush(const FLinearColor& Fill, float CornerRadius,
                                                    const FLinearColor& Outline, float Width)
{
    // Rounding before the look-up lets animated outlines reuse brushes instead of adding one per
    // tiny change: colours go in steps of 1/64, the radius of 1/2, the width of 1/4. A radius of
    // 7.3 becomes 7.5 and a width of 1.1 becomes 1. The brush is built from the rounded values
    // too, so it doesn't depend on which request came first.
    const FLinearColor F = QuantiseColor(Fill);
    const FLinearColor O = QuantiseColor(Outline);
    const float R = Quantise(CornerRadius, 2.f);
    const float W = Quantise(Width, 4.f);
    FBrushCache& Cache = Brushes();
    std::lock_guard Lock(Cache.Mutex);
    std::unique_ptr<FSlateBrush>& Brush = Cache.Outlined[FBrushKey(F, R, O, W)];
    if (!Brush)
    {
        Brush = std::make_unique<FSlateRoundedBoxBrush>(F, R, O, W);
    }
    return Brush.get();
}

const FSlateBrush* FVQStyle::GetColorBrush(const FLinearColor& Color)
{
    FBrushCache& Cache = Brushes();
    std::lock_guard Lock(Cache.Mutex);
    // The radius is always 0 here, as a plain colour has no corners to tell apart.
    std::unique_ptr<FSlateBrush>& Brush = Cache.Plain[FBrushKey(Color, 0.f)];
    if (!Brush)
    {
        Brush = std::make_unique<FSlateColorBrush>(Color);
    }
    return Brush.get();
}

// ---- Paint ----

void FVQStyle::DrawBox(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                       const FVector2f& Offset, const FVector2f& Size, const FSlateBrush* Brush,
                       const FLinearColor& Tint)
{
    FSlateDrawElement::MakeBox(List, Layer, Geometry.ToPaintGeometry(Offset, Size), Brush,
                               ESlateDrawEffect::None, Tint);
}

void FVQStyle::DrawCircle(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                          const FVector2f& Centre, float Radius, const FLinearColor& Tint)
{
    // The diameter is rounded to a whole unit, which limits how many brushes circles can create:
    // radius 3.3 gives floor(7.1) = 7, drawn with a corner radius of 3.5. The brush is white and
    // the colour comes from the tint, so circles of one size share a brush whatever their colour.
    const float D = std::floor(2.f * Radius + 0.5f);
    DrawBox(List, Layer, Geometry, Centre - FVector2f(D * 0.5f, D * 0.5f), FVector2f(D, D),
            GetRoundedBrush(FLinearColor::White, D * 0.5f), Tint);
}

// Moves Value towards Target by the share Rate * DeltaTime of the gap. With a rate of 12 and a
// frame of 1/60 s the share is 0.2, so 0 goes to 0.2, then to 0.36.
float FVQStyle::Approach(float Value, float Target, float Rate, float DeltaTime)
{
    const float Gap = Target - Value;
    // A gap below 0.0001 is closed at once. Otherwise the value would only creep closer, and
    // checks for exactly 0 or 1, as in FVQSettledTransform::Update, could stay false for long.
    if (Gap * Gap < 1e-8f)
    {
        return Target;
    }
    // The clamp stops overshooting in a long frame: a share of 1.5 is cut to 1 and lands on the
    // target.
    return Value + FMath::Clamp(Rate * DeltaTime, 0.f, 1.f) * Gap;
}

void FVQStyle::DrawFocusRing(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                             float Radius, const SWidget* FocusHolder, const FWidgetStyle& Style)
{
    // The ring shows only for focus reached by navigation; a widget focused by a mouse click gets
    // none. A null FocusHolder is allowed and draws nothing.
    if (!FocusHolder || !FocusHolder->HasKeyboardFocus() ||
        FSlateApplication::Get().GetFocusCause() != EFocusCause::Navigation)
    {
        return;
    }
    // The ring lies 3 units outside on each side, so a 100 x 40 widget gets a 106 x 46 box
    // starting at (-3, -3). The corner radius grows by the same 3 to keep the gap even around the
    // corners.
    const FVector2f Size = Geometry.GetLocalSize();
    DrawBox(List, Layer, Geometry, FVector2f(-3.f, -3.f), Size + FVector2f(6.f, 6.f),
            GetRoundedOutlineBrush(FLinearColor(0.f, 0.f, 0.f, 0.f), Radius + 3.f, Accent, 2.f),
            Style.GetColorAndOpacityTint());
}

// Sets the render transform only when the value has moved by more than 0.001 since the last write,
// so a settled widget is left alone. Value runs from 0 to 1, and 0 means no shift and full size.
void FVQSettledTransform::Update(SWidget& Widget, float Value, float Scale)
{
    const bool bResting = Value == 0.f || Value == 1.f;
    // The end values are exempt from the threshold: going from 0.9995 to 1 is a change of only
    // 0.0005, but without this the widget would stop just short of its final place.
    if (std::abs(Value - Written) > 0.001f || (bResting && Value != Written))
    {
        Written = Value;
        FSlateWidgetTransform Transform;
        if (bTranslate)
        {
            Transform.Translation = FVector2f(Scale * Value, 0.f);
        }
        else
        {
            // Value shrinks the widget: a Scale of 0.03 at Value 1 draws it at 0.97 of its size.
            Transform.Scale = 1.f - Scale * Value;
        }
        Widget.SetRenderTransform(Transform);
    }
}

// ---- Restyled engine styles ----

const FButtonStyle& FVQStyle::GetBareButtonStyle()
{
    // Built once at the first call, like the other styles below. Callers get a reference to the
    // one shared object, which lives until the program ends.
    static const FButtonStyle Style = []
    {
        FButtonStyle S;
        S.Normal = S.Hovered = S.Pressed = S.Disabled = NoBrush();
        S.NormalForeground = S.HoveredForeground = S.PressedForeground = FLinearColor::White;
        // Normal and pressed padding must match, or the content would jump while the button is
        // held down.
        S.NormalPadding = S.PressedPadding = FMargin(0.f);
        return S;
    }();
    return Style;
}

const FComboBoxStyle& FVQStyle::GetComboBoxStyle()
{
    static const FComboBoxStyle Style = []
    {
        FComboBoxStyle S;
        // A reference into S, so the lines on B fill the nested button style directly.
        FButtonStyle& B = S.ComboButtonStyle.ButtonStyle;
        B.Normal = Outlined(7.f, White(0.06f), White(0.12f), 1.f);
        B.Hovered = Outlined(7.f, White(0.10f), White(0.26f), 1.f);
        B.Pressed = Outlined(7.f, White(0.12f), Accent, 1.f);
        B.NormalForeground = TextPrimary;
        B.HoveredForeground = B.PressedForeground = FLinearColor::White;
        B.NormalPadding = B.PressedPadding = FMargin(0.f);
        S.ComboButtonStyle.MenuBorderBrush = Outlined(9.f, MenuFill, White(0.14f), 1.f);
        S.ComboButtonStyle.MenuBorderPadding = FMargin(5.f);
        S.ComboButtonStyle.DownArrowPadding = FMargin(6.f, 0.f, 4.f, 0.f);
        S.ComboButtonStyle.DownArrowAlign = VAlign_Center;
        S.ContentPadding = FMargin(14.f, 9.f, 10.f, 9.f);
        S.MenuRowPadding = FMargin(12.f, 7.f, 12.f, 7.f);
        return S;
    }();
    return Style;
}

const FTableRowStyle& FVQStyle::GetComboRowStyle()
{
    static const FTableRowStyle Style = []
    {
        FTableRowStyle S;
        // Even and odd rows look the same here, so the menu's own fill shows through.
        // GetTableRowStyle stripes its rows instead.
        S.EvenRowBackgroundBrush = S.OddRowBackgroundBrush = NoBrush();
        S.EvenRowBackgroundHoveredBrush = S.OddRowBackgroundHoveredBrush = Rounded(5.f, White(0.09f));
        // Slate uses the active brushes for selected rows while the list has focus and the
        // inactive ones otherwise, hence the weaker accent for the latter.
        S.ActiveBrush = Rounded(5.f, ScaleAlpha(Accent, 0.9f));
        S.ActiveHoveredBrush = Rounded(5.f, AccentHover);
        S.InactiveBrush = Rounded(5.f, ScaleAlpha(Accent, 0.7f));
        S.InactiveHoveredBrush = Rounded(5.f, ScaleAlpha(Accent, 0.8f));
        S.TextColor = TextPrimary;
        S.SelectedTextColor = TextOnAccent;
        return S;
    }();
    return Style;
}

const FHeaderRowStyle& FVQStyle::GetHeaderRowStyle()
{
    static const FHeaderRowStyle Style = []
    {
        FHeaderRowStyle S;
        S.BackgroundBrush = NoBrush();
        // The last column has a style of its own and must be set along with the others, or it
        // would keep the engine's look.
        S.ColumnStyle.NormalBrush = S.LastColumnStyle.NormalBrush = NoBrush();
        S.ColumnStyle.HoveredBrush = S.LastColumnStyle.HoveredBrush = Rounded(4.f, White(0.05f));
        return S;
    }();
    return Style;
}

const FTableRowStyle& FVQStyle::GetTableRowStyle()
{
    static const FTableRowStyle Style = []
    {
        FTableRowStyle S;
        // Even rows are fully transparent and odd rows 3 percent white, which gives faint stripes.
        // Hovering lifts both to the same 8 percent.
        S.EvenRowBackgroundBrush = Rounded(6.f, White(0.f));
        S.OddRowBackgroundBrush = Rounded(6.f, White(0.03f));
        S.EvenRowBackgroundHoveredBrush = S.OddRowBackgroundHoveredBrush = Rounded(6.f, White(0.08f));
        // A selected row has an accent outline only while the list has focus; without focus the
        // weaker fill alone marks it.
        S.ActiveBrush = Outlined(6.f, ScaleAlpha(Accent, 0.32f), Accent, 1.f);
        S.ActiveHoveredBrush = Outlined(6.f, ScaleAlpha(Accent, 0.42f), Accent, 1.f);
        S.InactiveBrush = Rounded(6.f, ScaleAlpha(Accent, 0.22f));
        S.InactiveHoveredBrush = Rounded(6.f, ScaleAlpha(Accent, 0.32f));
        S.TextColor = S.SelectedTextColor = FLinearColor::White;
        return S;
    }();
    return Style;
}

const FScrollBarStyle& FVQStyle::GetScrollBarStyle()
{
    static const FScrollBarStyle Style = []
    {
        FScrollBarStyle S;
        // Without a track image, only the thumb is visible.
        S.HorizontalBackgroundImage = S.VerticalBackgroundImage = NoBrush();
        S.NormalThumbImage = Rounded(3.f, White(0.16f));
        S.HoveredThumbImage = Rounded(3.f, White(0.30f));
        S.DraggedThumbImage = Rounded(3.f, ScaleAlpha(Accent, 0.9f));
        S.Thickness = 6.f;
        return S;
    }();
    return Style;
}

const FEditableTextBoxStyle& FVQStyle::GetTextBoxStyle()
{
    static const FEditableTextBoxStyle Style = []
    {
        FEditableTextBoxStyle S;
        S.BackgroundImageNormal = Outlined(7.f, White(0.06f), White(0.10f), 1.f);
        S.BackgroundImageHovered = Outlined(7.f, White(0.09f), White(0.20f), 1.f);
        S.BackgroundImageFocused = Outlined(7.f, White(0.10f), Accent, 1.5f);
        S.BackgroundImageReadOnly = Rounded(7.f, White(0.03f));
        S.ForegroundColor = S.FocusedForegroundColor = FLinearColor::White;
        // The font is fixed when the style is first built, including the fallback if the file was
        // missing then.
        S.Font = LoadFont("Barlow-Medium.ttf", 14.f, "Regular");
        S.Padding = FMargin(12.f, 9.f, 12.f, 9.f);
        return S;
    }();
    return Style;
}

// ---- Layout pieces ----

TSharedRef<SWidget> FVQStyle::MakeGlassPanel(TSharedRef<SWidget> Content, const FMargin& Padding,
                                             float Radius, float Alpha, float BlurStrength)
{
    // The blur comes first and the tinted, outlined border lies over it with the content inside.
    // Both get the same radius, or blurred corners would stick out behind the border. The widgets
    // keep raw brush pointers, which stay valid because the cache doesn't drop entries.
    return SNew(SOverlay) +
           SOverlay::Slot()[SNew(SBackgroundBlur)
                                .BlurStrength(BlurStrength)
                                .CornerRadius(FVector4f(Radius, Radius, Radius, Radius))
                                .LowQualityFallbackBrush(GetRoundedBrush(GlassFallback, Radius))
                                .Visibility(EVisibility::HitTestInvisible)] +
           SOverlay::Slot()[SNew(SBorder)
                                .BorderImage(GetRoundedOutlineBrush(GlassFill(Alpha), Radius, Hairline, 1.f))
                                .Padding(Padding)[Content]];
}

TSharedRef<SWidget> FVQStyle::MakePageTitle(const FText& Title, const FText& Subtitle)
{
    // An empty subtitle is collapsed and takes no height. This is decided once, at building, since
    // both texts are fixed values.
    return SNew(SVerticalBox) +
           SVerticalBox::Slot()
               .AutoHeight()[SNew(STextBlock)
                                 .Text(Title)
                                 .Font(WithLetterSpacing(
                                     LoadFont("BarlowCondensed-Bold.ttf", 42.f, "BoldCondensed"), 30))
                                 .ColorAndOpacity(TextPrimary)] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               1.f, 0.f, 0.f,
               0.f))[SNew(STextBlock)
                         .Text(Subtitle)
                         .Font(LoadFont("Barlow-Regular.ttf", 14.f, "Regular"))
                         .ColorAndOpacity(TextMuted)
                         .Visibility(Subtitle.IsEmpty() ? EVisibility::Collapsed : EVisibility::Visible)];
}

TSharedRef<SWidget> FVQStyle::MakeSectionHeader(const FText& Label, TAttribute<FText> RightText)
{
    // Must be read before RightText is moved into the text block below, as a moved-from attribute
    // can't be relied on. It tells only whether an attribute was given: a bound one that returns
    // empty text still counts as set.
    const bool bRight = RightText.IsSet();
    // The middle slot fills the width left over by the label and the right text. With the right
    // text collapsed, the line runs on to the end of the row.
    return SNew(SHorizontalBox) +
           SHorizontalBox::Slot().AutoWidth().VAlign(
               VAlign_Center)[SNew(STextBlock)
                                  .Text(ToUpperText(Label))
                                  .Font(WithLetterSpacing(LoadFont("Barlow-SemiBold.ttf", 11.f, "Bold"), 200))
                                  .ColorAndOpacity(TextMuted)] +
           SHorizontalBox::Slot()
               .FillWidth(1.f)
               .VAlign(VAlign_Center)
               .Padding(FMargin(
                   14.f, 0.f, 14.f,
                   0.f))[SNew(SBox).HeightOverride(1.f)[SNew(SImage).Image(GetColorBrush(Hairline))]] +
           SHorizontalBox::Slot().AutoWidth().VAlign(
               VAlign_Center)[SNew(STextBlock)
                                  .Text(std::move(RightText))
                                  .Font(LoadFont("Barlow-Medium.ttf", 13.f, "Regular"))
                                  .ColorAndOpacity(TextPrimary)
                                  .Visibility(bRight ? EVisibility::Visible : EVisibility::Collapsed)];
}

// Returns the full path, or an empty string when the file doesn't exist, which callers must test
// for. The disk is checked on every call, unlike in LoadFont.
FString FVQStyle::ContentFile(FStringView RelativePath)
{
    const FString Path = FPaths::Combine({FPaths::ProjectContentDir(), FString(RelativePath)});
    return FPaths::FileExists(Path) ? Path : FString();
}

FText ToUpperText(const FText& Text)
{
    return Text.ToUpper();
}
