#include "Fonts/FontMeasure.h"

#include "Misc/Paths.h"

#include <gtest/gtest.h>

namespace
{
FString BarlowPath()
{
    return FPaths::ProjectContentDir() + "Slate/Fonts/Barlow-Medium.ttf";
}

TEST(FontMeasure, SizeIsPointsAt96DpiAndScalesLinearly)
{
    const FSlateFontInfo Font(BarlowPath(), 12.f);
    const FVector2f At1 = FSlateFontMeasure::Measure("Gang 4", Font, 1.f);
    const FVector2f At2 = FSlateFontMeasure::Measure("Gang 4", Font, 2.f);
    FSlateFontInfo Double = Font;
    Double.Size = 24.f;
    EXPECT_GT(At1.X, 10.f);
    EXPECT_NEAR(At2.X, 2.f * At1.X, 1e-3f);
    EXPECT_NEAR(FSlateFontMeasure::Measure("Gang 4", Double).X, At2.X, 1e-3f);
    // A 12 pt line is 16 px per em; Barlow's line is a little over one em.
    EXPECT_GT(At1.Y, 16.f);
    EXPECT_LT(At1.Y, 24.f);
}

TEST(FontMeasure, LetterSpacingAddsBetweenCharactersOnly)
{
    FSlateFontInfo Font(BarlowPath(), 12.f);
    const float Plain = FSlateFontMeasure::Measure("KM/H", Font).X;
    Font.LetterSpacing = 250;
    // Three gaps of a quarter em at 16 px per em.
    EXPECT_NEAR(FSlateFontMeasure::Measure("KM/H", Font).X, Plain + 3.f * 4.f, 1e-3f);
    EXPECT_NEAR(FSlateFontMeasure::Measure("K", Font).X,
                FSlateFontMeasure::Measure("K", FSlateFontInfo(BarlowPath(), 12.f)).X, 1e-4f);
}

TEST(FontMeasure, LinesStackAndTheWidestLineCounts)
{
    const FSlateFontInfo Font(BarlowPath(), 10.f);
    const FVector2f One = FSlateFontMeasure::Measure("Schalten", Font);
    const FVector2f Two = FSlateFontMeasure::Measure("ab\nSchalten", Font);
    EXPECT_NEAR(Two.Y, 2.f * One.Y, 1e-3f);
    EXPECT_NEAR(Two.X, One.X, 1e-3f);
    EXPECT_EQ(FSlateFontMeasure::Measure("", Font).X, 0.f);
}

TEST(FontMeasure, GermanAndTypographicCharactersHaveGlyphs)
{
    const FSlateFontInfo Font(BarlowPath(), 12.f);
    // Each of these is wider than nothing and differs from the replacement glyph's width only by chance.
    for (const char* Text : {"·", "×", "ü", "ß", "Ä"})
    {
        EXPECT_GT(FSlateFontMeasure::Measure(Text, Font).X, 1.f) << Text;
    }
    // Broken UTF-8 measures as replacement characters instead of reading past the end.
    const char Broken[] = {'A', static_cast<char>(0xC3)};
    EXPECT_GT(FSlateFontMeasure::Measure(FStringView(Broken, 2), Font).X,
              FSlateFontMeasure::Measure("A", Font).X);
}

TEST(FontMeasure, MissingFileFallsBackToDejaVu)
{
    const FSlateFontInfo Missing("/nonexistent/NoSuchFont.ttf", 12.f);
    const FSlateFontInfo DejaVu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12.f);
    EXPECT_GT(FSlateFontMeasure::Measure("Hilfe", Missing).X, 10.f);
    EXPECT_FLOAT_EQ(FSlateFontMeasure::Measure("Hilfe", Missing).X,
                    FSlateFontMeasure::Measure("Hilfe", DejaVu).X);
    // The same path is one interned file.
    EXPECT_EQ(FSlateFontInfo("/nonexistent/NoSuchFont.ttf", 9.f).FontFile, Missing.FontFile);
}
} // namespace
