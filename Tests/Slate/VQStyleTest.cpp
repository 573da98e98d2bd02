/*
 * Checks which font file and typeface name each weight leads to, that the two font families really
 * differ in width, and that brushes are shared. The font tests read files from disk and measure
 * real text, so they need the fonts in place. The brush test compares pointers: asking again with
 * equal values must return the same object.
 */
#include "UI/VQStyle.h"

#include "Fonts/FontMeasure.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

namespace
{
TEST(VQStyle, FontFilesAndTypefacesByWeight)
{
    struct FCase
    {
        bool bCondensed;
        int32 Weight;
        const char* File;
        const char* Typeface;
    };
    // Weights outside 0 to 2 count as the nearest end, so -3 acts as 0 and 9 as 2. The condensed
    // family starts one step heavier, at Medium.
    const FCase Cases[] = {
        {false, -3, "Barlow-Regular.ttf", "Regular"},
        {false, 0, "Barlow-Regular.ttf", "Regular"},
        {false, 1, "Barlow-Medium.ttf", "Regular"},
        {false, 2, "Barlow-SemiBold.ttf", "Bold"},
        {false, 9, "Barlow-SemiBold.ttf", "Bold"},
        {true, 0, "BarlowCondensed-Medium.ttf", "BoldCondensed"},
        {true, 1, "BarlowCondensed-SemiBold.ttf", "BoldCondensed"},
        {true, 2, "BarlowCondensed-Bold.ttf", "BoldCondensed"},
        {true, 5, "BarlowCondensed-Bold.ttf", "BoldCondensed"},
    };
    for (const FCase& C : Cases)
    {
        const FSlateFontInfo Font =
            C.bCondensed ? FVQStyle::CondensedFont(13.f, C.Weight) : FVQStyle::Font(13.f, C.Weight);
        EXPECT_EQ(FPaths::GetCleanFilename(Font.GetFontPath()), C.File) << C.Weight;
        EXPECT_EQ(Font.TypefaceFontName, FName(C.Typeface)) << C.File;
        EXPECT_FLOAT_EQ(Font.Size, 13.f);
        EXPECT_EQ(Font.LetterSpacing, 0);
        EXPECT_TRUE(FPaths::FileExists(Font.GetFontPath())) << Font.GetFontPath();
    }
    const FSlateFontInfo Scaled = FVQStyle::FontScaled(10, true);
    // The size is scaled by 1.08, and the flag picks the file of weight 2 or of weight 0.
    EXPECT_FLOAT_EQ(Scaled.Size, 10.8f);
    EXPECT_EQ(FPaths::GetCleanFilename(Scaled.GetFontPath()), "Barlow-SemiBold.ttf");
    EXPECT_EQ(FPaths::GetCleanFilename(FVQStyle::FontScaled(10, false).GetFontPath()), "Barlow-Regular.ttf");
}

TEST(VQStyle, TheFamiliesAreTheRealFontsNotTheFallback)
{
    // Condensed is narrower than regular for the same text; DejaVu standing in for both would not be.
    const float Regular = FSlateFontMeasure::Measure("ZEITLUPE", FVQStyle::Font(17.f, 1)).X;
    // Weight 0 here and weight 1 above are both Medium files, so the difference in width comes
    // from the family.
    const float Condensed = FSlateFontMeasure::Measure("ZEITLUPE", FVQStyle::CondensedFont(17.f, 0)).X;
    EXPECT_LT(Condensed, 0.9f * Regular);
}

TEST(VQStyle, BrushesAreCachedPerColourAndRadius)
{
    const FLinearColor Orange(1.f, 0.42f, 0.08f, 1.f);
    const FSlateBrush* A = FVQStyle::GetRoundedBrush(Orange, 8.f);
    EXPECT_EQ(FVQStyle::GetRoundedBrush(Orange, 8.f), A);
    // Half a unit of radius is enough for a brush of its own, so the cache must not round radii to
    // whole numbers.
    EXPECT_NE(FVQStyle::GetRoundedBrush(Orange, 8.5f), A);
    EXPECT_NE(FVQStyle::GetRoundedBrush(FLinearColor::White, 8.f), A);
    EXPECT_EQ(A->DrawAs, ESlateBrushDrawType::RoundedBox);
    EXPECT_FLOAT_EQ(A->CornerRadius, 8.f);
    EXPECT_TRUE(A->TintColor.Equals(Orange));

    const FSlateBrush* Plain = FVQStyle::GetColorBrush(Orange);
    EXPECT_EQ(FVQStyle::GetColorBrush(Orange), Plain);
    EXPECT_EQ(Plain->DrawAs, ESlateBrushDrawType::Box);
    EXPECT_NE(Plain, A);
}
} // namespace
