#include "GLWindowFixture.h"

#include "Fonts/FontMeasure.h"
#include "Misc/Paths.h"

namespace
{
const FSlateBrush* White()
{
    return FCoreStyle::GetBrush("GenericWhiteBox");
}

TEST_F(FGLWindowTest, BoxesLinesVertsAndTextReachThePixels)
{
    Clear(0.f, 0.f, 0.f);
    FSlateWindowElementList List;
    const FGeometry Root = FGeometry::MakeRoot({float(Width), float(Height)});
    // A rounded box: its corner is cut, its inside has the tint in sRGB (linear 0.5 is 188).
    const FSlateRoundedBoxBrush Rounded(FLinearColor::White, 20.f);
    FSlateDrawElement::MakeBox(List, 1, Root.ToPaintGeometry({20.f, 20.f}, {100.f, 60.f}), &Rounded,
                               ESlateDrawEffect::None, FLinearColor(0.5f, 0.5f, 0.5f, 1.f));
    // Two boxes added top layer first: the layer, not the order of adding, decides.
    FSlateDrawElement::MakeBox(List, 5, Root.ToPaintGeometry({200.f, 20.f}, {60.f, 60.f}), White(),
                               ESlateDrawEffect::None, FLinearColor(1.f, 0.f, 0.f, 1.f));
    FSlateDrawElement::MakeBox(List, 4, Root.ToPaintGeometry({220.f, 40.f}, {60.f, 60.f}), White(),
                               ESlateDrawEffect::None, FLinearColor(0.f, 0.f, 1.f, 1.f));
    // A 4 px antialiased line from y 148.5 to 152.5: the pixel row 152 is half covered.
    const FVector2f Line[] = {{20.f, 150.5f}, {300.f, 150.5f}};
    FSlateDrawElement::MakeLines(List, 1, Root.ToPaintGeometry(), Line, ESlateDrawEffect::None,
                                 FLinearColor(0.f, 1.f, 0.f, 1.f), true, 4.f);
    // A triangle of custom vertices.
    const FSlateVertex Tri[] = {FSlateVertex::Make({400.f, 20.f}, {}, FColor(255, 255, 0)),
                                FSlateVertex::Make({500.f, 20.f}, {}, FColor(255, 255, 0)),
                                FSlateVertex::Make({400.f, 120.f}, {}, FColor(255, 255, 0))};
    const SlateIndex Indices[] = {0, 1, 2};
    FSlateDrawElement::MakeCustomVerts(List, 1, {White()}, Tri, Indices);
    // Text with the characters outside ASCII that the HUD writes.
    const FSlateFontInfo Font(FPaths::ProjectContentDir() + "Slate/Fonts/Barlow-SemiBold.ttf", 30.f);
    const FString Text = "\xC3\x97\xC3\xBC\xC2\xB7\xC3\x9F";
    FSlateDrawElement::MakeText(List, 1, Root.ToPaintGeometry({20.f, 200.f}, {1.f, 1.f}), Text, Font,
                                ESlateDrawEffect::None, FLinearColor::White);
    Painter.Draw(List, Width, Height);
    ReadBack();

    EXPECT_TRUE(Near(At(70, 50), FColor(188, 188, 188))) << int(At(70, 50).R);
    EXPECT_TRUE(Near(At(21, 21), FColor(0, 0, 0))) << "the rounded corner is cut";
    EXPECT_TRUE(Near(At(25, 50), FColor(188, 188, 188))) << "but not the straight edge";
    EXPECT_TRUE(Near(At(240, 60), FColor(255, 0, 0))) << "layer 5 above layer 4";
    EXPECT_TRUE(Near(At(270, 90), FColor(0, 0, 255)));
    EXPECT_TRUE(Near(At(150, 150), FColor(0, 255, 0)));
    EXPECT_TRUE(Near(At(150, 155), FColor(0, 0, 0)));
    EXPECT_TRUE(Near(At(150, 152), FColor(0, 128, 0), 8)) << "antialiased edge: " << int(At(150, 152).G);
    EXPECT_TRUE(Near(At(420, 40), FColor(255, 255, 0)));
    EXPECT_TRUE(Near(At(490, 110), FColor(0, 0, 0)));

    // Every one of the four characters puts ink into its own advance.
    const float PixelSize = SlateFontPixelSize(Font, 1.f);
    float PenX = 20.f;
    size_t Index = 0;
    for (const char* Character : {"\xC3\x97", "\xC3\xBC", "\xC2\xB7", "\xC3\x9F"})
    {
        const float Advance = FSlateFontMeasure::Measure(Character, Font).X;
        int32 Ink = 0;
        for (int32 Y = 200; Y < 200 + int32(PixelSize * 1.3f); ++Y)
        {
            for (int32 X = int32(PenX) + 1; X < int32(PenX + Advance) - 1; ++X)
            {
                Ink += At(X, Y).R > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(Ink, 4) << Character;
        PenX += Advance;
        ++Index;
    }
    const int32 Glyphs = Painter.GetAtlasGlyphCount();
    Painter.Draw(List, Width, Height);
    EXPECT_EQ(Painter.GetAtlasGlyphCount(), Glyphs) << "glyphs are rasterised once";
}

// The pen moves in fractional pixels and every glyph must be drawn where its pen stands: the same
// glyph repeated shows the same spacing each time, at every size, and the ink ends where the
// measured width says (the HUD lays out by measured widths).
TEST_F(FGLWindowTest, RepeatedGlyphsAreEvenlySpacedAtEverySize)
{
    const FString Path = FPaths::ProjectContentDir() + "Slate/Fonts/Barlow-Medium.ttf";
    const FString Text = "l l l l l l l l l l";
    constexpr int32 Stems = 10;
    for (const float Points : {6.5f, 7.f, 7.35f, 8.f, 9.f, 10.5f, 13.f})
    {
        for (const int32 Spacing : {0, 120})
        {
            FSlateFontInfo Font(Path, Points);
            Font.LetterSpacing = Spacing;
            Clear(0.f, 0.f, 0.f);
            FSlateWindowElementList List;
            const FGeometry Root = FGeometry::MakeRoot({float(Width), float(Height)});
            const FVector2f Origin(20.3f, 40.f);
            FSlateDrawElement::MakeText(List, 1, Root.ToPaintGeometry(Origin, {1.f, 1.f}), Text, Font);
            Painter.Draw(List, Width, Height);
            ReadBack();

            // Column coverage over the line, then the centroid of each stem.
            const float LineHeight = FSlateFontMeasure::GetMaxCharacterHeight(Font);
            std::vector<float> Columns(Width, 0.f);
            for (int32 Y = 40; Y < 40 + int32(LineHeight) + 2; ++Y)
            {
                for (int32 X = 0; X < Width; ++X)
                {
                    Columns[X] += At(X, Y).R / 255.f;
                }
            }
            std::vector<float> Centres;
            int32 LastInk = 0;
            for (int32 X = 0; X < Width;)
            {
                if (Columns[X] <= 0.f)
                {
                    ++X;
                    continue;
                }
                float Sum = 0.f, Moment = 0.f;
                for (; X < Width && Columns[X] > 0.f; ++X)
                {
                    Sum += Columns[X];
                    Moment += Columns[X] * (X + 0.5f);
                    LastInk = X;
                }
                Centres.push_back(Moment / Sum);
            }
            ASSERT_EQ(Centres.size(), size_t(Stems)) << Points << " pt: the stems must stand apart";
            const float Step = FSlateFontMeasure::Measure("l ", Font).X +
                               float(Spacing) * 0.001f * SlateFontPixelSize(Font, 1.f);
            for (int32 I = 1; I < Stems; ++I)
            {
                EXPECT_NEAR(Centres[I] - Centres[I - 1], Step, 0.3f)
                    << Points << " pt, spacing " << Spacing << ", stem " << I;
            }
            const float Measured = FSlateFontMeasure::Measure(Text, Font).X;
            EXPECT_LE(float(LastInk), Origin.X + Measured + 1.f) << Points << " pt";
            EXPECT_GE(float(LastInk), Origin.X + Measured - 0.5f * Step) << Points << " pt";
        }
    }
}
} // namespace
