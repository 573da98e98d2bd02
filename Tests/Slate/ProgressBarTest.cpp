// The progress bar's fill follows its fraction, clamped to the bar; without a fraction a marquee
// piece runs across it.

#include "Support/VQSlateDriver.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SPanel.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The tests recognise drawn boxes by the address of these two brushes, so the fill and the marquee
// each need an object of their own that outlives the bars.
const FSlateBrush FillBrush(ESlateBrushDrawType::RoundedBox, FLinearColor::White, 3.f);
const FSlateBrush MarqueeBrush(ESlateBrushDrawType::Box, FLinearColor::White);

struct FBarFixture
{
    FVQSlateDriver Driver;
    TSharedPtr<SProgressBar> Bar;

    // A bar 400 x 10 at (100, 50).
    explicit FBarFixture(TAttribute<TOptional<float>> Percent)
    {
        Driver.Add(
            SNew(SOverlay) +
            SOverlay::Slot()
                .HAlign(HAlign_Left)
                .VAlign(VAlign_Top)
                .Padding(FMargin(100.f, 50.f, 0.f, 0.f))[SNew(SBox).WidthOverride(400.f).HeightOverride(
                    10.f)[SAssignNew(Bar, SProgressBar)
                              .FillImage(&FillBrush)
                              .MarqueeImage(&MarqueeBrush)
                              .FillColorAndOpacity(FLinearColor(1.f, 0.42f, 0.08f, 1.f))]]);
        // Takes a fixed fraction, an unset one or a bound function alike, so one fixture serves
        // all the tests.
        Bar->SetPercent(std::move(Percent));
    }
    // The box drawn with the brush this frame, or null.
    const FSlateDrawElement* Drawn(const FSlateBrush& Brush) const
    {
        // Compares addresses, not looks. The result points into the driver's element list, so use
        // it before the next Tick.
        for (const FSlateDrawElement& E : Driver.Elements().GetElements())
        {
            if (E.GetBrush() == &Brush)
            {
                return &E;
            }
        }
        return nullptr;
    }
};

TEST(SlateProgressBar, TheFillCoversTheFractionOfTheBarClampedToIt)
{
    struct FCase
    {
        float Percent;
        float Width;
    } Cases[] = {{0.f, 0.f},   {0.5f, 200.f}, {1.f, 400.f},
                 {-0.3f, 0.f}, {1.7f, 400.f}, {std::numeric_limits<float>::quiet_NaN(), 0.f}};
    // Values outside 0 to 1 count as the nearest end: -0.3 gives no fill and 1.7 the full 400. NaN
    // compares false with every number, so a clamp made of comparisons can let it through; here it
    // must count as empty.
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Percent);
        FBarFixture F(TOptional<float>(C.Percent));
        F.Driver.Tick();
        const FSlateDrawElement* Fill = F.Drawn(FillBrush);
        if (C.Width == 0.f)
        {
            EXPECT_EQ(Fill, nullptr) << "an empty bar draws no fill";
            continue;
        }
        ASSERT_NE(Fill, nullptr);
        EXPECT_FLOAT_EQ(Fill->GetPosition().X, 100.f);
        EXPECT_FLOAT_EQ(Fill->GetSize().X, C.Width);
        EXPECT_FLOAT_EQ(Fill->GetSize().Y, 10.f);
        // The brush itself is white, so a green of 0.42 can only come from the fill colour set on
        // the bar.
        EXPECT_FLOAT_EQ(Fill->GetTint().G, 0.42f);
    }
}

TEST(SlateProgressBar, ABoundFractionIsReadEachFrame)
{
    float Value = 0.25f;
    FBarFixture F([&Value] { return Value; });
    F.Driver.Tick();
    ASSERT_NE(F.Drawn(FillBrush), nullptr);
    EXPECT_FLOAT_EQ(F.Drawn(FillBrush)->GetSize().X, 100.f);
    // Only the captured variable changes, with no second SetPercent: 0.25 * 400 = 100 becomes 0.75
    // * 400 = 300.
    Value = 0.75f;
    F.Driver.Tick();
    EXPECT_FLOAT_EQ(F.Drawn(FillBrush)->GetSize().X, 300.f);
}

TEST(SlateProgressBar, WithoutAFractionAMarqueeRunsAcrossInsideTheBar)
{
    // The braces matter: with round brackets this line would declare a function instead of a
    // fixture.
    FBarFixture F{TOptional<float>()};
    // Over 0.8 of a period the piece's middle moves right every frame, but for at most one wrap
    // back to the left edge.
    float LastMiddle = -1.f;
    int32 Drawn = 0;
    int32 Wraps = 0;
    for (int32 Frame = 0; Frame < 8; ++Frame)
    {
        F.Driver.Tick(1, SProgressBar::MarqueePeriod / 10.f);
        EXPECT_EQ(F.Drawn(FillBrush), nullptr);
        if (const FSlateDrawElement* Piece = F.Drawn(MarqueeBrush))
        {
            const float Left = Piece->GetPosition().X - 100.f;
            const float Right = Left + Piece->GetSize().X;
            EXPECT_GE(Left, 0.f);
            EXPECT_LE(Right, 400.f + 0.01f);
            EXPECT_LE(Piece->GetSize().X, 400.f * SProgressBar::MarqueeWidth + 0.01f);
            const float Middle = (Left + Right) * 0.5f;
            // LastMiddle starts at -1, below any possible middle, so the first piece never counts
            // as a wrap. A piece that stands still does count, so a frozen marquee would exceed
            // the one wrap allowed.
            Wraps += Middle <= LastMiddle ? 1 : 0;
            LastMiddle = Middle;
            ++Drawn;
        }
    }
    // The piece may be missing in up to two of the eight frames.
    EXPECT_GE(Drawn, 6);
    EXPECT_LE(Wraps, 1);
}
} // namespace
