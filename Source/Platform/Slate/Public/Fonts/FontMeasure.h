#pragma once

// Text measuring through FreeType: the size a text takes when drawn with a font at a scale (1 is
// the Slate unit). Width is the widest line (advances plus letter spacing), height the number of
// lines times the font's line height. Text is UTF-8; bytes that are not valid UTF-8 count as
// U+FFFD. Glyph advances are cached per face and pixel size, so measuring in the steady state
// neither loads glyphs nor allocates.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Math/Vector2D.h"

class FSlateFontMeasure
{
public:
    static FVector2f Measure(FStringView Text, const FSlateFontInfo& Font, float Scale = 1.f);
    // The line height at a scale (no text needed).
    static float GetMaxCharacterHeight(const FSlateFontInfo& Font, float Scale = 1.f);
    // Distance from a line's top to its baseline.
    static float GetBaseline(const FSlateFontInfo& Font, float Scale = 1.f);

    // Tests replace the measuring (and the line height) with a rule of their own; null restores
    // FreeType's.
    using FMeasureOverride = FVector2f (*)(FStringView Text, const FSlateFontInfo& Font, float Scale);
    static void SetMeasureOverride(FMeasureOverride Override);
};

// Pixels per em of a font at a scale: points at 96 DPI.
inline float SlateFontPixelSize(const FSlateFontInfo& Font, float Scale)
{
    return Font.Size * Scale * (96.f / 72.f);
}
