// The drawing helpers every painted unit of the HUD goes through.

#include "Fonts/FontMeasure.h"
#include "UI/VQStyle.h"
#include "Vehicle/VQDriveHUD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A paint context over its own element list. The geometry maps local to absolute as offset + 2 *
// local, while Ctx.Scale of 1.5 is a separate factor, so a result shows which of the two was used.
// Ctx points at List and Geometry inside the same object, so a copied rig would still paint into
// the first one.
struct FHelperRig
{
    TSharedRef<SVQDriveHud> Hud = SNew(SVQDriveHud);
    FSlateWindowElementList List;
    FGeometry Geometry{{1000.f, 500.f}, {10.f, 20.f}, 2.f};
    FVQHudPaintContext Ctx;

    FHelperRig()
    {
        Ctx.Out = &List;
        Ctx.Geometry = &Geometry;
        // Layers passed to the helpers are added to this: layer 3 ends up at 53.
        Ctx.BaseLayer = 50;
        Ctx.Scale = 1.5f;
        Ctx.Opacity = 0.5f;
    }
};

TEST(DriveHudHelpers, BoxRadiusIsRoundedToHalvesAndZeroIsThePlainBox)
{
    struct FCase
    {
        float Radius;
        float Expected; // in local units
        bool bRounded;
    };
    // The radius is rounded in half units: 3.2 * 2 = 6.4 goes to 6, so 3; 3.3 * 2 = 6.6 goes to 7,
    // so 3.5. 0.2 rounds to 0 and takes the plain brush, like a true zero.
    const FCase Cases[] = {{3.2f, 3.f, true}, {3.3f, 3.5f, true}, {0.2f, 0.f, false}, {0.f, 0.f, false}};
    for (const FCase& Case : Cases)
    {
        FHelperRig Rig;
        Rig.Hud->DrawBox(Rig.Ctx, {5.f, 6.f}, {40.f, 30.f}, Case.Radius, FLinearColor(1.f, 0.5f, 0.f, 0.8f),
                         3);
        ASSERT_EQ(Rig.List.Num(), 1);
        const FSlateDrawElement& E = Rig.List[0];
        EXPECT_EQ(E.IsRounded(), Case.bRounded) << Case.Radius;
        EXPECT_FLOAT_EQ(E.GetCornerRadius(), Case.Expected * 2.f) << Case.Radius;
        EXPECT_EQ(E.GetLayer(), 53);
        // 10 + 2 * 5 = 20 and 20 + 2 * 6 = 32. The size is only doubled; Ctx.Scale has no part in
        // it.
        EXPECT_TRUE(E.GetPosition().Equals({20.f, 32.f}));
        EXPECT_TRUE(E.GetSize().Equals({80.f, 60.f}));
        EXPECT_TRUE(E.GetTint().Equals({1.f, 0.5f, 0.f, 0.4f})) << "alpha times the opacity";
        EXPECT_EQ(E.GetBrush() == FCoreStyle::GetBrush("GenericWhiteBox"), !Case.bRounded);
    }
}

TEST(DriveHudHelpers, ArcsHaveOneSegmentPerQuarterDegreeWithinBounds)
{
    struct FCase
    {
        float Start;
        float End;
        // A full turn in 288 segments makes 1.25 degrees each. Direction does not matter, a tiny
        // or empty sweep still gets 2, and a huge one stops at the maximum. NaN also gives 2, so
        // it never becomes a point count.
        int32 Segments;
    };
    const float Pi = 3.14159265f;
    const FCase Cases[] = {
        {0.f, 2.f * Pi, 288},
        {1.f, 1.f, 2},
        {0.f, 0.001f, 2},
        {2.f * Pi, 0.f, 288},
        {0.f, 1.e6f, SVQDriveHud::MaxArcSegments},
        {0.f, std::numeric_limits<float>::quiet_NaN(), 2},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(SVQDriveHud::ArcSegments(Case.Start, Case.End), Case.Segments)
            << Case.Start << ".." << Case.End;
    }
    FHelperRig Rig;
    Rig.Hud->DrawArc(Rig.Ctx, {100.f, 100.f}, 50.f, -Pi / 2.f, 0.f, FLinearColor::White, 2.f, 1);
    ASSERT_EQ(Rig.List.Num(), 1);
    const auto Points = Rig.List.GetPoints(Rig.List[0]);
    // A quarter turn has 72 segments, and a line of 72 segments needs 73 points.
    ASSERT_EQ(Points.size(), 73u);
    // From straight up to the right, around the centre, in absolute pixels.
    EXPECT_TRUE(Points.front().Equals({10.f + 200.f, 20.f + 100.f}, 1e-3f));
    EXPECT_TRUE(Points.back().Equals({10.f + 300.f, 20.f + 200.f}, 1e-3f));
    // Twice the given width, by the geometry's scale and not by Ctx.Scale.
    EXPECT_FLOAT_EQ(Rig.List[0].GetThickness(), 4.f);
}

TEST(DriveHudHelpers, ConvexPolygonsAreFansOfTransformedSrgbVertices)
{
    FHelperRig Rig;
    const FVector2f Two[] = {{0.f, 0.f}, {1.f, 1.f}};
    Rig.Hud->FillConvexPolygon(Rig.Ctx, Two, FLinearColor::White, 5);
    EXPECT_EQ(Rig.List.Num(), 0) << "fewer than three points draw nothing";

    const FVector2f Square[] = {{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}};
    Rig.Hud->FillConvexPolygon(Rig.Ctx, Square, FLinearColor(0.5f, 0.f, 1.f, 1.f), 5);
    ASSERT_EQ(Rig.List.Num(), 1);
    const auto Vertices = Rig.List.GetVertices(Rig.List[0]);
    const auto Indices = Rig.List.GetIndices(Rig.List[0]);
    ASSERT_EQ(Vertices.size(), 4u);
    // All triangles share vertex 0, which covers the shape without gaps or overlaps only if it is
    // convex. Four points give two triangles.
    EXPECT_EQ(std::vector<SlateIndex>(Indices.begin(), Indices.end()),
              (std::vector<SlateIndex>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(Vertices[2].Position.Equals({30.f, 40.f}));
    // Linear 0.5 becomes 188 in sRGB. Alpha is not curved: 1 * 0.5 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(Vertices[0].Color, FColor(188, 0, 255, 128)) << "sRGB, alpha times the opacity";
    EXPECT_EQ(Rig.List[0].GetLayer(), 55);
}

TEST(DriveHudHelpers, TextIsAlignedOnItsMeasuredSizeWithAnOptionalShadowBelow)
{
    FHelperRig Rig;
    const FSlateFontInfo Font = SVQDriveHud::WithLetterSpacing(FVQStyle::Font(12.f, 1), 200);
    EXPECT_EQ(Font.LetterSpacing, 200);
    const FVector2f Size = SVQDriveHud::MeasureText("SCHADEN", Font);
    // Alignment 1 puts the text's right edge at X = 100, and 0.5 centres it on Y = 50. The last
    // argument is the shadow's strength.
    const FVector2f Drawn = Rig.Hud->DrawHudText(Rig.Ctx, "SCHADEN", {100.f, 50.f}, Font,
                                                 FLinearColor(1.f, 1.f, 1.f, 0.8f), 1.f, 0.5f, 2, 0.5f);
    EXPECT_TRUE(Drawn.Equals(Size));
    // The shadow is added first and one layer lower, so the text covers it.
    ASSERT_EQ(Rig.List.Num(), 2);
    const FSlateDrawElement& Shadow = Rig.List[0];
    const FSlateDrawElement& Text = Rig.List[1];
    const FVector2f TopLeft(100.f - Size.X, 50.f - 0.5f * Size.Y);
    EXPECT_TRUE(Text.GetPosition().Equals(Rig.Geometry.LocalToAbsolute(TopLeft), 1e-3f));
    // The shadow drops 1.5 units times Ctx.Scale, 2.25 local units, which the geometry turns into
    // 4.5 pixels.
    EXPECT_TRUE(Shadow.GetPosition().Equals(
        Rig.Geometry.LocalToAbsolute(TopLeft + FVector2f(0.f, 1.5f * 1.5f)), 1e-3f));
    EXPECT_EQ(Shadow.GetLayer(), 52);
    EXPECT_EQ(Text.GetLayer(), 53);
    // Shadow strength, the text's own alpha and the opacity multiply to 0.2, so the shadow fades
    // together with its text.
    EXPECT_TRUE(Shadow.GetTint().Equals({0.f, 0.f, 0.f, 0.5f * 0.8f * 0.5f}));
    EXPECT_TRUE(Text.GetTint().Equals({1.f, 1.f, 1.f, 0.4f}));
    // Drawn at the paint scale: the font is twice as large on screen as it measures locally.
    EXPECT_NEAR(FSlateFontMeasure::Measure("SCHADEN", Text.GetFont(), Text.GetScale()).X, 2.f * Size.X,
                1e-3f);
}
} // namespace
