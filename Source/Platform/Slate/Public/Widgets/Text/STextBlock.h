#pragma once

// A text in one font and colour. With AutoWrapText it breaks between words at the width it was last
// given (its desired height follows on the next frame), or at WrapTextAt when that is set; explicit
// line breaks always break. Lines are kept as ranges of the text, so re-wrapping the same text
// allocates nothing.

#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "Widgets/SLeafWidget.h"

#include <vector>

enum class ETextJustify : uint8
{
    Left,
    Center,
    Right,
};

class STextBlock : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(STextBlock)
        : _ColorAndOpacity(FLinearColor::White), _AutoWrapText(false), _WrapTextAt(0.f),
          _Justification(ETextJustify::Left)
    {
    }
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_ARGUMENT(FSlateFontInfo, Font)
    SLATE_ATTRIBUTE(FLinearColor, ColorAndOpacity)
    SLATE_ARGUMENT(bool, AutoWrapText)
    SLATE_ARGUMENT(float, WrapTextAt)
    SLATE_ARGUMENT(ETextJustify, Justification)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void SetText(TAttribute<FText> InText) { Text = std::move(InText); }
    FText GetText() const { return Text.Get(); }
    void SetFont(const FSlateFontInfo& InFont) { Font = InFont; }
    const FSlateFontInfo& GetFont() const { return Font; }
    void SetColorAndOpacity(TAttribute<FLinearColor> InColor) { ColorAndOpacity = std::move(InColor); }
    FLinearColor GetColorAndOpacity() const { return ColorAndOpacity.Get(); }

    FVector2f ComputeDesiredSize(float) const override;
    void Tick(const FGeometry& AllottedGeometry, const double, const float) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    struct FLine
    {
        uint32 Start = 0;
        uint32 Length = 0;
        float Width = 0.f;
    };
    // Breaks the text into lines no wider than Width (0: only at line breaks).
    void WrapLines(const FString& String, float Width) const;
    float GetWrapWidth() const;

    TAttribute<FText> Text;
    FSlateFontInfo Font;
    TAttribute<FLinearColor> ColorAndOpacity;
    bool bAutoWrapText = false;
    float WrapTextAt = 0.f;
    ETextJustify Justification = ETextJustify::Left;
    float LastAllottedWidth = 0.f;
    mutable std::vector<FLine> Lines;
    // The width Lines were broken for.
    mutable float WrappedWidth = 0.f;
};
