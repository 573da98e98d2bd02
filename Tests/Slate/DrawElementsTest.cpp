/*
 * Checks what a window's draw element list stores for boxes, lines, custom vertices and text, and
 * in which order it paints them. The tests fill empty lists through the static Make functions and
 * read the stored elements back. Positions, radii and line widths go in as local units and come
 * out scaled by the geometry. Empty text, a line of one point and vertices with a bad index leave
 * no entry, so the tests check the count before they index the list.
 */
#include "Rendering/DrawElements.h"

#include <gtest/gtest.h>

namespace
{
const FSlateBrush* White()
{
    return FCoreStyle::GetBrush("GenericWhiteBox");
}

TEST(DrawElements, PaintOrderIsLayerThenSubmission)
{
    FSlateWindowElementList List;
    const FGeometry Geometry = FGeometry::MakeRoot({100.f, 100.f});
    const int32 Layers[] = {3, 1, 3, 0, 1};
    for (int32 Layer : Layers)
    {
        FSlateDrawElement::MakeBox(List, Layer, Geometry.ToPaintGeometry(), White());
    }
    std::vector<int32> Order;
    List.GetPaintOrder(Order);
    // The result holds submission indices. Layer 0 is index 3, layer 1 has indices 1 and 4, and
    // layer 3 has 0 and 2; within a layer the earlier submission comes first.
    EXPECT_EQ(Order, (std::vector<int32>{3, 1, 4, 0, 2}));
}

TEST(DrawElements, RoundedBoxRadiusIsScaledAndClampedToHalfTheSmallerSide)
{
    struct FCase
    {
        FVector2f Size;
        float Radius;
        float Scale;
        float Expected;
    };
    // Expected is the smaller of the scaled radius and half the smaller scaled side. In the third
    // case that is 4 * 2 = 8, below the limit of 20 * 2 / 2 = 20.
    const FCase Cases[] = {
        {{40.f, 20.f}, 4.f, 1.f, 4.f},   // fits
        {{40.f, 20.f}, 30.f, 1.f, 10.f}, // clamped to half the height
        {{40.f, 20.f}, 4.f, 2.f, 8.f},   // scaled to pixels
        {{10.f, 10.f}, 5.f, 1.f, 5.f},   // exactly half: a disc
        {{0.f, 10.f}, 5.f, 1.f, 0.f},    // degenerate
    };
    for (const FCase& C : Cases)
    {
        FSlateWindowElementList List;
        const FSlateRoundedBoxBrush Brush(FLinearColor::White, C.Radius);
        // The geometry is far larger than any box in the table, so the clamp can only come from
        // the size passed to ToPaintGeometry.
        const FGeometry Geometry({1000.f, 1000.f}, {}, C.Scale);
        FSlateDrawElement::MakeBox(List, 0, Geometry.ToPaintGeometry({1.f, 2.f}, C.Size), &Brush);
        ASSERT_EQ(List.Num(), 1);
        EXPECT_FLOAT_EQ(List[0].GetCornerRadius(), C.Expected)
            << C.Size.X << "x" << C.Size.Y << " r" << C.Radius;
        EXPECT_TRUE(List[0].GetPosition().Equals({C.Scale, 2.f * C.Scale}));
    }
}

TEST(DrawElements, BoxTintIsBrushTintTimesElementTint)
{
    FSlateWindowElementList List;
    const FSlateColorBrush Brush(FLinearColor(0.5f, 1.f, 1.f, 0.5f));
    FSlateDrawElement::MakeBox(List, 2, FGeometry::MakeRoot({10.f, 10.f}).ToPaintGeometry(), &Brush,
                               ESlateDrawEffect::None, FLinearColor(1.f, 0.5f, 1.f, 0.5f));
    ASSERT_EQ(List.Num(), 1);
    // The product is taken per channel, alpha included: 0.5 * 0.5 = 0.25.
    EXPECT_TRUE(List[0].GetTint().Equals(FLinearColor(0.5f, 0.5f, 1.f, 0.25f)));
    EXPECT_FALSE(List[0].IsRounded());
}

TEST(DrawElements, LinePointsAreTransformedAndShortLinesDropped)
{
    FSlateWindowElementList List;
    const FGeometry Geometry({100.f, 100.f}, {10.f, 20.f}, 2.f);
    const FVector2f Points[] = {{0.f, 0.f}, {5.f, 1.f}, {5.f, 6.f}};
    // A single point makes no line, so only the second call leaves an entry.
    FSlateDrawElement::MakeLines(List, 1, Geometry.ToPaintGeometry(), std::span(Points, 1));
    FSlateDrawElement::MakeLines(List, 1, Geometry.ToPaintGeometry(), Points, ESlateDrawEffect::None,
                                 FLinearColor::White, true, 1.5f);
    ASSERT_EQ(List.Num(), 1);
    const auto Drawn = List.GetPoints(List[0]);
    ASSERT_EQ(Drawn.size(), 3u);
    // Each point is scaled by 2 and then moved by the geometry's position: 5 * 2 + 10 = 20 and 1 *
    // 2 + 20 = 22. The thickness is scaled too, from 1.5 to 3.
    EXPECT_TRUE(Drawn[1].Equals({20.f, 22.f}));
    EXPECT_TRUE(Drawn[2].Equals({20.f, 32.f}));
    EXPECT_FLOAT_EQ(List[0].GetThickness(), 3.f);
    EXPECT_TRUE(List[0].IsAntialiased());
}

TEST(DrawElements, CustomVertsWithAnIndexOutOfRangeAreDropped)
{
    FSlateWindowElementList List;
    const FSlateVertex Verts[] = {FSlateVertex::Make({0.f, 0.f}, {}, FColor::White),
                                  FSlateVertex::Make({1.f, 0.f}, {}, FColor::White),
                                  FSlateVertex::Make({0.f, 1.f}, {}, FColor::White)};
    const SlateIndex Good[] = {0, 1, 2};
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range, and it costs
    // the whole element.
    const SlateIndex Bad[] = {0, 1, 3};
    FSlateDrawElement::MakeCustomVerts(List, 0, {White()}, Verts, Bad);
    FSlateDrawElement::MakeCustomVerts(List, 0, {White()}, Verts, Good);
    ASSERT_EQ(List.Num(), 1);
    EXPECT_EQ(List.GetIndices(List[0]).size(), 3u);
    EXPECT_EQ(List.GetVertices(List[0]).size(), 3u);
}

TEST(DrawElements, TextKeepsItsBytesAndResetKeepsNothing)
{
    FSlateWindowElementList List;
    const FSlateFontInfo Font("/nonexistent/font.ttf", 12.f);
    const auto Geometry = FGeometry::MakeRoot({100.f, 100.f}).ToPaintGeometry({3.f, 4.f}, {1.f, 1.f});
    FSlateDrawElement::MakeText(List, 0, Geometry, "", Font);
    FSlateDrawElement::MakeText(List, 0, Geometry, "ZEITLUPE  ×0,5", Font);
    FSlateDrawElement::MakeText(List, 0, Geometry, "Außen · Grüße", Font);
    // Three calls but two entries: the empty string adds none, so the first visible text is at
    // index 0.
    ASSERT_EQ(List.Num(), 2);
    EXPECT_EQ(List.GetText(List[0]), "ZEITLUPE  ×0,5");
    EXPECT_EQ(List.GetText(List[1]), "Außen · Grüße");
    EXPECT_TRUE(List[1].GetFont().IsIdenticalTo(Font));
    List.Reset();
    EXPECT_EQ(List.Num(), 0);
}
} // namespace
