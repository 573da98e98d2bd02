/*
 * Shows text in one or more lines, broken at line feeds and, when a wrap width applies, between
 * words. ComputeDesiredSize measures and breaks the text into Lines, and OnPaint draws those
 * lines, breaking the text again if the width or the text no longer fits them. Because measuring
 * comes before the widget is given a width, Tick stores the width for the next measurement. Lines
 * holds offsets into the string and not text, so it is only valid together with the string it was
 * made from.
 */
#include "Widgets/Text/STextBlock.h"

#include "Fonts/FontMeasure.h"

#include <algorithm>

void STextBlock::Construct(const FArguments& InArgs)
{
    Text = InArgs._Text;
    Font = InArgs._Font.HasValidFont() ? InArgs._Font : FSlateFontInfo(FStringView(), 12.f);
    ColorAndOpacity = InArgs._ColorAndOpacity;
    bAutoWrapText = InArgs._AutoWrapText;
    WrapTextAt = InArgs._WrapTextAt;
    Justification = InArgs._Justification;
}

// Zero means no wrapping. With a limit of 300 and an allotted width of 200 the result is 200 when
// auto wrap is on; before the first Tick the width is still unknown and the result is 300.
float STextBlock::GetWrapWidth() const
{
    if (WrapTextAt > 0.f)
    {
        return bAutoWrapText && LastAllottedWidth > 0.f ? std::min(WrapTextAt, LastAllottedWidth)
                                                        : WrapTextAt;
    }
    return bAutoWrapText ? LastAllottedWidth : 0.f;
}

void STextBlock::Tick(const FGeometry& AllottedGeometry, const double, const float)
{
    LastAllottedWidth = AllottedGeometry.GetLocalSize().X;
}

// With characters 10 wide and a width of 50, "aa bb cc" becomes "aa bb" and "cc": adding "cc"
// would make 80, so the line ends after "bb" and the next starts past the space. A single word
// wider than the limit is not split and sticks out.
void STextBlock::WrapLines(const FString& String, float Width) const
{
    Lines.clear();
    WrappedWidth = Width;
    const FStringView All(String);
    const auto MeasureRange = [&](size_t Start, size_t End)
    { return FSlateFontMeasure::Measure(All.substr(Start, End - Start), Font).X; };
    size_t LineStart = 0;
    // The test includes the end of the string, so text that ends in a line feed gets a last empty
    // line, and an empty string gives one empty line.
    while (LineStart <= All.size())
    {
        size_t LineEnd = All.find('\n', LineStart);
        if (LineEnd == FStringView::npos)
        {
            LineEnd = All.size();
        }
        // Break the paragraph between words: a word joins the line while the line still fits.
        size_t Start = LineStart;
        size_t Last = LineStart;
        size_t Scan = LineStart;
        while (Width > 0.f && Scan < LineEnd)
        {
            size_t Space = All.find(' ', Scan);
            if (Space == FStringView::npos || Space > LineEnd)
            {
                Space = LineEnd;
            }
            // Last is the end of the last word that fitted. While it equals Start the line has no
            // word yet, so the next one is taken whatever its width.
            if (Last > Start && MeasureRange(Start, Space) > Width)
            {
                Lines.push_back({static_cast<uint32>(Start), static_cast<uint32>(Last - Start),
                                 MeasureRange(Start, Last)});
                Start = Last + 1;
            }
            Last = Space;
            Scan = Space + 1;
        }
        Lines.push_back(
            {static_cast<uint32>(Start), static_cast<uint32>(LineEnd - Start), MeasureRange(Start, LineEnd)});
        LineStart = LineEnd + 1;
    }
}

FVector2f STextBlock::ComputeDesiredSize(float) const
{
    const FText Shown = Text.Get();
    if (Shown.IsEmpty())
    {
        Lines.clear();
        // Empty text still asks for the height of one line, so the layout does not jump when text
        // appears.
        return FVector2f(0.f, FSlateFontMeasure::GetMaxCharacterHeight(Font));
    }
    WrapLines(Shown.ToString(), GetWrapWidth());
    float Width = 0.f;
    for (const FLine& Line : Lines)
    {
        Width = std::max(Width, Line.Width);
    }
    return FVector2f(Width,
                     FSlateFontMeasure::GetMaxCharacterHeight(Font) * static_cast<float>(Lines.size()));
}

int32 STextBlock::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                          FSlateWindowElementList& OutDrawElements, int32 LayerId,
                          const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const FText Shown = Text.Get();
    if (Shown.IsEmpty())
    {
        return LayerId;
    }
    const FString& String = Shown.ToString();
    // The wrap of the prepass used last frame's width; wrap again when the width given now is other.
    // (A text shown for the first time was measured before it had any width.)
    const float Allotted = AllottedGeometry.GetLocalSize().X;
    const float WrapAt = WrapTextAt > 0.f ? std::min(WrapTextAt, Allotted) : Allotted;
    if (bAutoWrapText && WrapAt != WrappedWidth)
    {
        WrapLines(String, WrapAt);
    }
    else if (Lines.empty() || Lines.back().Start + Lines.back().Length > String.size())
    {
        // A last line that reaches past the end of the string shows that the text has become
        // shorter since it was broken, and its offsets can no longer be used.
        WrapLines(String, GetWrapWidth());
    }
    const float LineHeight = FSlateFontMeasure::GetMaxCharacterHeight(Font);
    const FLinearColor Color = InWidgetStyle.Tinted(ColorAndOpacity.Get());
    const ESlateDrawEffect Effect =
        bParentEnabled ? ESlateDrawEffect::None : ESlateDrawEffect::DisabledEffect;
    float Y = 0.f;
    for (const FLine& Line : Lines)
    {
        float X = 0.f;
        if (Justification == ETextJustify::Center)
        {
            // For a line of 60 in a width of 100, centring gives 20 and right alignment 40. A line
            // wider than the widget gets a negative X.
            X = (Allotted - Line.Width) * 0.5f;
        }
        else if (Justification == ETextJustify::Right)
        {
            X = Allotted - Line.Width;
        }
        FSlateDrawElement::MakeText(OutDrawElements, LayerId,
                                    AllottedGeometry.ToPaintGeometry({X, Y}, {Line.Width, LineHeight}),
                                    FStringView(String).substr(Line.Start, Line.Length), Font, Effect, Color);
        Y += LineHeight;
    }
    return LayerId;
}
