// The style kit's fonts, brush caches and paint primitives, and the kit widgets' easing and paint
// formulas, read back from the draw list.

#include "Support/VQSlateDriver.h"
#include "UI/VQStyle.h"
#include "Misc/Paths.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
// Returns the first match in list order, or null. The pointer leads into the list, so it must not
// be used after the list is reset or painted into again.
const FSlateDrawElement* FirstOnLayer(const FSlateWindowElementList& List, int32 Layer, EElementType Type)
{
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetLayer() == Layer && E.GetElementType() == Type)
        {
            return &E;
        }
    }
    return nullptr;
}

TEST(StyleKit, FontsLoadByWeightAndFallBackAtWholeSizes)
{
    EXPECT_EQ(FVQStyle::Font(14.f, 5).TypefaceFontName, FName("Bold"));
    // The typeface name and the file are separate things: "Bold" is loaded from a semi-bold file,
    // so the name alone does not show which face is drawn.
    EXPECT_EQ(FPaths::GetCleanFilename(FVQStyle::Font(14.f, 5).GetFontPath()), "Barlow-SemiBold.ttf");
    EXPECT_EQ(FVQStyle::Font(14.f, -1).TypefaceFontName, FName("Regular"));
    const FSlateFontInfo Scaled = FVQStyle::FontScaled(10, true);
    // A font that loads keeps its fractional size; rounding to whole sizes belongs to the fallback
    // tested below.
    EXPECT_FLOAT_EQ(Scaled.Size, 10.8f);
    EXPECT_EQ(FVQStyle::LabelFont(11.f).LetterSpacing, 200);
    // A file that is not there: the default font at the size rounded half up, typeface kept.
    const FSlateFontInfo Up = FVQStyle::LoadFont("Missing-Font.ttf", 12.5f, "Bold");
    EXPECT_FLOAT_EQ(Up.Size, 13.f);
    EXPECT_EQ(Up.TypefaceFontName, FName("Bold"));
    EXPECT_EQ(Up.GetFontPath(), FSlateFontInfo::GetDefaultFontPath());
    // The same absent name in another case and with another size. The result has to follow the
    // size of this request, 12.4 down to 12, and not the 13 of the request before.
    EXPECT_FLOAT_EQ(FVQStyle::LoadFont("MISSING-font.ttf", 12.4f, "Regular").Size, 12.f);
    // Names compare without regard to case.
    EXPECT_EQ(FVQStyle::LoadFont("barlow-regular.TTF", 10.f, "Regular").FontFile,
              FVQStyle::Font(10.f, 0).FontFile);
}

TEST(StyleKit, OutlineBrushesShareQuantisedStepsRoundedBrushesDoNot)
{
    const FLinearColor None(0.f, 0.f, 0.f, 0.f);
    const auto Outline = [&](float Alpha)
    { return FVQStyle::GetRoundedOutlineBrush(None, 7.f, FLinearColor(1.f, 1.f, 1.f, Alpha), 1.f); };
    // Pointers are compared, so equal means the same cached brush. Alpha is rounded to 64ths:
    // 0.300 gives 19.2 and 0.303 gives 19.39, both step 19, while 0.305 gives 19.52 and step 20.
    // Truncation would put all three on step 19.
    EXPECT_EQ(Outline(0.300f), Outline(0.303f));
    EXPECT_NE(Outline(0.300f), Outline(0.305f));
    // The shared brush carries the alpha of its step, 19/64 or about 0.297, and not the one asked
    // for.
    EXPECT_FLOAT_EQ(Outline(0.300f)->OutlineColor.A, 19.f / 64.f);
    // A rounded brush is looked up by its exact radius, so a radius that is animated gets a new
    // brush for each value it passes through.
    EXPECT_NE(FVQStyle::GetRoundedBrush(FLinearColor::White, 7.f),
              FVQStyle::GetRoundedBrush(FLinearColor::White, 7.01f));
    const FLinearColor Half = FVQStyle::ScaleAlpha(FLinearColor(1.f, 0.42f, 0.08f, 0.5f), 0.5f);
    EXPECT_TRUE(Half.Equals(FLinearColor(1.f, 0.42f, 0.08f, 0.25f)));
}

TEST(StyleKit, CirclesAreWholeDiscsAndApproachSnaps)
{
    struct FCase
    {
        float Radius;
        float Side;
        float Corner;
    };
    // The side is the diameter rounded to a whole number, and the corner is half of that side,
    // which keeps the box a full disc. Radius 8.2 has diameter 16.4, so side 16 and corner 8; the
    // left edge is then 50 - 8 = 42.
    for (const FCase& C : {FCase{8.5f, 17.f, 8.5f}, FCase{8.2f, 16.f, 8.f}})
    {
        FSlateWindowElementList List;
        FVQStyle::DrawCircle(List, 0, FGeometry({100.f, 100.f}, {0.f, 0.f}), {50.f, 50.f}, C.Radius,
                             FLinearColor::White);
        ASSERT_EQ(List.Num(), 1);
        EXPECT_FLOAT_EQ(List[0].GetSize().X, C.Side);
        EXPECT_FLOAT_EQ(List[0].GetCornerRadius(), C.Corner);
        EXPECT_FLOAT_EQ(List[0].GetPosition().X, 50.f - C.Side / 2.f);
    }
    // The step is speed times time as a share of the gap: 16 / 32 covers half of it. At a full
    // second the share would be 16 and overshoot, hence the limit of 1.
    EXPECT_FLOAT_EQ(FVQStyle::Approach(0.f, 1.f, 16.f, 1.f / 32.f), 0.5f);
    EXPECT_FLOAT_EQ(FVQStyle::Approach(0.f, 1.f, 16.f, 1.f), 1.f) << "the step is at most the whole gap";
    // The gap of 0.00005 has the square 2.5e-9 and is closed at once. Without the snap this step
    // would cover a thousandth of the gap, and the value would creep towards 1 without arriving.
    EXPECT_FLOAT_EQ(FVQStyle::Approach(0.99995f, 1.f, 1.f, 0.001f), 1.f) << "a squared gap below 1e-8 snaps";
}

TEST(StyleKit, SliderMapsPressesToSteppedValues)
{
    struct FCase
    {
        float Min, Max, Step, X, Expected;
    };
    // On a width of 220 the track runs from 10 to 210, ten units in from each end, and presses
    // beyond it are clamped. At 117.5 the share is 107.5 / 200 = 0.5375, or 53.75, and the nearest
    // step of 5 is 55. A step of 0 turns stepping off.
    const FCase Cases[] = {
        {0.f, 100.f, 5.f, 10.f, 0.f},  {0.f, 100.f, 5.f, 210.f, 100.f}, {0.f, 100.f, 5.f, 117.5f, 55.f},
        {0.f, 100.f, 5.f, -40.f, 0.f}, {0.f, 100.f, 5.f, 400.f, 100.f}, {0.f, 1.f, 0.f, 110.f, 0.5f},
    };
    for (const FCase& C : Cases)
    {
        TSharedRef<SVQSlider> Slider = SNew(SVQSlider).Min(C.Min).Max(C.Max).Step(C.Step);
        EXPECT_NEAR(Slider->ValueAt(C.X, 220.f), C.Expected, 1e-4f) << C.X;
    }
    // With Min equal to Max the upper end is raised by 0.0001, so the range is not zero and a
    // press still gives a finite value within it.
    TSharedRef<SVQSlider> Flat = SNew(SVQSlider).Min(1.f).Max(1.f);
    EXPECT_FLOAT_EQ(Flat->GetMax(), 1.0001f);
    const float V = Flat->ValueAt(150.f, 220.f);
    EXPECT_GE(V, 1.f);
    EXPECT_LE(V, 1.0001f);
}

TEST(StyleKit, ToggleAndSwatchReportButKeepNoValue)
{
    FVQSlateDriver Driver;
    // The toggle reads this through its attribute and the handler does not change it. It stands
    // for an owner that refuses the press, so the knob has to stay where the owner's value puts
    // it.
    bool bOn = false;
    int32 Toggled = 0;
    int32 Swatched = 0;
    TSharedRef<SVQToggle> Toggle = SNew(SVQToggle)
                                       .Tag("Toggle")
                                       .IsOn(TAttribute<bool>::Create([&] { return bOn; }))
                                       .OnToggled([&](bool) { ++Toggled; });
    TSharedRef<SVQSwatch> Swatch = SNew(SVQSwatch)
                                       .Tag("Swatch")
                                       .Color(FLinearColor(0.2f, 0.4f, 0.6f, 0.f))
                                       .Size(40.f)
                                       .IsSelected(true)
                                       .OnClicked([&] { ++Swatched; });
    Driver.Add(SNew(SHorizontalBox) + SHorizontalBox::Slot().AutoWidth()[Toggle] +
               SHorizontalBox::Slot().AutoWidth()[Swatch]);
    Driver.Tick();
    EXPECT_FLOAT_EQ(Toggle->GetOn(), 0.f);
    ASSERT_TRUE(Driver.Click("Toggle"));
    EXPECT_EQ(Toggled, 1);
    Driver.Tick(30);
    EXPECT_FLOAT_EQ(Toggle->GetOn(), 0.f) << "an owner that ignores the report leaves it off";
    Driver.ClickAt(FVQSlateDriver::CentreOf(*Toggle), SlateKeys::RightMouseButton);
    EXPECT_EQ(Toggled, 1) << "the right button is not the toggle's";

    EXPECT_EQ(Swatch->GetDesiredSize(), FVector2f(50.f, 50.f));
    Driver.Hover("Swatch");
    // Long enough for the hover easing to settle, because the sizes below are compared exactly.
    Driver.Tick(60);
    // Hovered: the disc grows to floor(42.4 + 0.5) = 42; the ring (selected) has radius 26.
    bool bDisc = false;
    bool bRing = false;
    const FSlateWindowElementList& List = Driver.Elements();
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetElementType() == EElementType::Box && E.GetSize().X == 42.f &&
            E.GetTint().Equals(FLinearColor(0.2f, 0.4f, 0.6f, 1.f)))
        {
            bDisc = true;
        }
        // The ring is told from the disc by its side, twice 26, together with its outline of width
        // 2; the disc is recognised by its colour.
        if (E.GetElementType() == EElementType::Box && E.GetSize().X == 52.f && E.GetOutlineWidth() == 2.f)
        {
            bRing = true;
        }
    }
    EXPECT_TRUE(bDisc) << "an opaque disc even for a colour of alpha 0";
    EXPECT_TRUE(bRing);
    ASSERT_TRUE(Driver.Click("Swatch"));
    EXPECT_EQ(Swatched, 1);
}

TEST(StyleKit, ChipTurnsItsTextDarkPastHalfSelection)
{
    FVQSlateDriver Driver;
    bool bSelected = false;
    TSharedRef<SVQChip> Chip = SNew(SVQChip)
                                   .Text(FText::FromString("Hafen"))
                                   .IsSelected(TAttribute<bool>::Create([&] { return bSelected; }));
    TSharedRef<SVQChip> Already = SNew(SVQChip).Text(FText::FromString("Alt")).IsSelected(true);
    EXPECT_FLOAT_EQ(Already->GetSelected(), 1.f) << "created selected: no fade-in";
    Driver.Add(Chip);
    Driver.Tick();
    // Changed after the first frame, so the chip has to fade from 0 and the loop sees the values
    // in between.
    bSelected = true;
    bool bSawDarkBeforeFull = false;
    for (int32 Frame = 0; Frame < 30 && Chip->GetSelected() < 1.f; ++Frame)
    {
        Driver.Tick();
        const bool bDark = Chip->Label->GetColorAndOpacity().Equals(FVQStyle::TextOnAccent);
        // Checked in both directions: the text must be dark above one half and must not be dark at
        // or below it.
        EXPECT_EQ(bDark, Chip->GetSelected() > 0.5f);
        // Shows that the fade was really caught between one half and full. A chip jumping straight
        // to 1 would satisfy the comparison above in each frame.
        bSawDarkBeforeFull |= bDark && Chip->GetSelected() < 0.99f;
    }
    EXPECT_TRUE(bSawDarkBeforeFull);
}

TEST(StyleKit, ButtonsLookAndEaseByVariant)
{
    FVQSlateDriver Driver;
    TSharedRef<SVQButton> Accent =
        SNew(SVQButton).Tag("Accent").Variant(0).Text(FText::FromString("Los")).IsEnabled(false);
    TSharedRef<SVQButton> Ghost = SNew(SVQButton).Tag("Ghost").Variant(2).Text(FText::FromString("Geist"));
    TSharedRef<SVQButton> Odd = SNew(SVQButton).Tag("Odd").Variant(7).Text(FText::FromString("Sieben"));
    Driver.Add(SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[Accent] +
               SVerticalBox::Slot().AutoHeight()[Ghost] + SVerticalBox::Slot().AutoHeight()[Odd]);
    Driver.Tick();
    Driver.Hover("Accent");
    Driver.Tick(30);
    EXPECT_FLOAT_EQ(Accent->GetHover(), 0.f) << "a disabled button does not light up";
    // Finds the background of a button as the box without an outline that has exactly the button's
    // position and size. If there is none, the colour returned is -1 throughout, which fails the
    // comparisons below; a transparent black would let the check of the ghost's alpha of 0 pass
    // without a box.
    const auto FillOf = [&](const SVQButton& Button) -> FLinearColor
    {
        const FSlateWindowElementList& List = Driver.Elements();
        const FVector2f Pos = Button.GetCachedGeometry().GetAbsolutePosition();
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Box && E.GetPosition() == Pos &&
                E.GetOutlineWidth() == 0.f && E.GetSize() == Button.GetCachedGeometry().GetAbsoluteSize())
            {
                return E.GetTint();
            }
        }
        return FLinearColor(-1.f, -1.f, -1.f, -1.f);
    };
    EXPECT_NEAR(FillOf(*Accent).A, 0.35f, 1e-5f);
    EXPECT_NEAR(FillOf(*Ghost).A, 0.f, 1e-5f) << "a ghost is invisible at rest";
    EXPECT_NEAR(FillOf(*Odd).A, 0.07f, 1e-5f) << "any other variant looks like the default";
    Driver.Hover("Ghost");
    Driver.Tick(60);
    // The tolerance is wider than for the resting values, since this alpha is reached by easing.
    EXPECT_NEAR(FillOf(*Ghost).A, 0.075f, 1e-4f);
}

TEST(StyleKit, APressSettlesItsScaleExactly)
{
    // At a thousand frames a second the press eases in steps far below 0.001; the transform must
    // still end at exactly 0.97 and exactly 1 again.
    FVQSlateDriver Driver;
    int32 Clicks = 0;
    TSharedRef<SVQButton> Button = SNew(SVQButton)
                                       .Tag("B")
                                       .Text(FText::FromString("Knopf"))
                                       .OnClicked(
                                           [&]
                                           {
                                               ++Clicks;
                                               return FReply::Handled();
                                           });
    Driver.Add(Button);
    Driver.Tick();
    const FVector2f Centre = FVQSlateDriver::CentreOf(*Button);
    // The events go straight to the application because the button has to stay down for many
    // frames between press and release. The move comes first, so the pointer is already over the
    // button when it is pressed.
    FSlateApplication::Get().ProcessMouseMove(Centre);
    FSlateApplication::Get().ProcessMouseButtonDown(Centre, SlateKeys::LeftMouseButton);
    // Three seconds in steps of a millisecond, ample time for the easing to end. A scale that
    // stopped at 0.9701 would fail the comparison below.
    Driver.Tick(3000, 0.001f);
    EXPECT_FLOAT_EQ(Button->GetPress(), 1.f);
    EXPECT_FLOAT_EQ(Button->GetRenderTransform().Scale, 0.97f);
    FSlateApplication::Get().ProcessMouseButtonUp(Centre, SlateKeys::LeftMouseButton);
    EXPECT_EQ(Clicks, 1) << "one press and release, one click";
    Driver.Tick(3000, 0.001f);
    EXPECT_FLOAT_EQ(Button->GetRenderTransform().Scale, 1.f);
}

TEST(StyleKit, PicturesCropToCoverAroundTheirFocus)
{
    const FString Square = FVQStyle::ContentFile("Slate/Maps/CrashTest.png");
    struct FCase
    {
        int32 W, H;
        float FocusX, Zoom;
        float U0, V0, U1, V1;
    };
    // The view of 320 x 180 is 16:9. A square picture keeps its full width and 180 / 320 = 0.5625
    // of its height, so 0.21875 is cut at the top and at the bottom. A picture of 3840 x 1080 is
    // twice as wide as needed and shows half its width, placed by FocusX; where the width is not
    // cut, FocusX changes nothing.
    const FCase Cases[] = {
        {1000, 1000, 0.5f, 0.f, 0.f, 0.21875f, 1.f, 0.78125f}, {1920, 1080, 0.5f, 0.f, 0.f, 0.f, 1.f, 1.f},
        {1000, 1000, 0.f, 0.f, 0.f, 0.21875f, 1.f, 0.78125f},  {3840, 1080, 0.f, 0.f, 0.f, 0.f, 0.5f, 1.f},
        {3840, 1080, 1.f, 0.f, 0.5f, 0.f, 1.f, 1.f},
    };
    for (const FCase& C : Cases)
    {
        TSharedRef<SVQPicture> Picture = SNew(SVQPicture).FocusX(C.FocusX).Zoom(C.Zoom);
        // The size is set by hand, so the crop can be tested for any format without an image file.
        Picture->ImageWidth = C.W;
        Picture->ImageHeight = C.H;
        const FSlateUVRegion R = Picture->GetCrop(320.f, 180.f);
        EXPECT_NEAR(R.Min.X, C.U0, 1e-5f) << C.W << " " << C.FocusX;
        EXPECT_NEAR(R.Min.Y, C.V0, 1e-5f);
        EXPECT_NEAR(R.Max.X, C.U1, 1e-5f);
        EXPECT_NEAR(R.Max.Y, C.V1, 1e-5f);
    }
    // Full zoom shrinks the region by 1/1.05 around the same centre.
    TSharedRef<SVQPicture> Zoomed = SNew(SVQPicture).Zoom(1.f);
    Zoomed->ImageWidth = Zoomed->ImageHeight = 1000;
    const FSlateUVRegion Z = Zoomed->GetCrop(320.f, 180.f);
    // The width checks the zoom factor, and the midpoint checks that the region shrank evenly from
    // both sides.
    EXPECT_NEAR(Z.Max.X - Z.Min.X, 1.f / 1.05f, 1e-5f);
    EXPECT_NEAR((Z.Min.X + Z.Max.X) * 0.5f, 0.5f, 1e-5f);
}

TEST(StyleKit, PictureHeadersAndPlaceholders)
{
    const FString Dir = FPaths::Combine({testing::TempDir(), "pictures"});
    std::filesystem::create_directories(Dir);
    const auto Write = [&](const char* Name, const std::string& Bytes)
    {
        const FString Path = FPaths::Combine({Dir, Name});
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned. Binary mode keeps the bytes unchanged.
        std::ofstream(Path, std::ios::binary) << Bytes;
        return Path;
    };
    // The length is given because the text contains zero bytes; built from the pointer alone, the
    // string would end at the first of them.
    std::string Png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x03\xe8\0\0\x02\x58", 24);
    int32 W = 0, H = 0;
    SVQPicture::ReadImageSize(Write("ok.png", Png), W, H);
    EXPECT_EQ(W, 1000);
    EXPECT_EQ(H, 600);
    // W still holds 1000 from the file before, so 1920 shows that a failed read overwrites it.
    SVQPicture::ReadImageSize(Write("short.png", "\x89PNG"), W, H);
    EXPECT_EQ(W, 1920) << "too short: the assumed size";
    std::string Huge = Png;
    // Byte 16 is the highest byte of the width in a PNG header. With its top bit set the width no
    // longer fits a positive int32, and the assumed size has to take its place.
    Huge[16] = '\x80';
    SVQPicture::ReadImageSize(Write("huge.png", Huge), W, H);
    EXPECT_EQ(H, 1080);

    FSlateWindowElementList List;
    TSharedRef<SVQPicture> Missing =
        SNew(SVQPicture).Path("/no/such.png").Placeholder(FText::FromString("HAFEN")).Shade(1.f);
    EXPECT_EQ(Missing->Brush, nullptr);
    // The picture lets the mouse through to whatever lies behind it.
    EXPECT_FALSE(Missing->IsHitTestVisible());
    Missing->Paint(FPaintArgs(), FGeometry({320.f, 180.f}, {0.f, 0.f}), FSlateRect(0, 0, 1000, 1000), List, 0,
                   FWidgetStyle(), true);
    // The layers give the order from back to front: the gradient in place of the picture, the
    // placeholder's text above it, and the shade above both, beginning at 38 percent of the
    // height, here 68.4.
    ASSERT_NE(FirstOnLayer(List, 0, EElementType::Gradient), nullptr);
    ASSERT_NE(FirstOnLayer(List, 1, EElementType::Text), nullptr);
    const FSlateDrawElement* Shade = FirstOnLayer(List, 2, EElementType::Gradient);
    ASSERT_NE(Shade, nullptr);
    EXPECT_FLOAT_EQ(Shade->GetPosition().Y, 0.38f * 180.f);
    EXPECT_EQ(List.GetGradientStops(*Shade).size(), 3u);

    FSlateWindowElementList Narrow;
    Missing->Paint(FPaintArgs(), FGeometry({1.f, 180.f}, {0.f, 0.f}), FSlateRect(0, 0, 1000, 1000), Narrow, 0,
                   FWidgetStyle(), true);
    EXPECT_EQ(Narrow.Num(), 0) << "a picture one unit wide paints nothing";
}

TEST(StyleKit, GradientStopsSpanTheBoxAndFollowOpacity)
{
    float Opacity = 1.f;
    TSharedRef<SVQGradient> Gradient =
        SNew(SVQGradient)
            .Colors({FLinearColor::White, FLinearColor::Black, FLinearColor::White})
            .Opacity(TAttribute<float>::Create([&] { return Opacity; }));
    FSlateWindowElementList List;
    Gradient->Paint(FPaintArgs(), FGeometry({300.f, 50.f}, {0.f, 0.f}), FSlateRect(0, 0, 1000, 1000), List, 0,
                    FWidgetStyle(), true);
    ASSERT_EQ(List.Num(), 1);
    const auto Stops = List.GetGradientStops(List[0]);
    ASSERT_EQ(Stops.size(), 3u);
    // Three colours on a width of 300 are spread evenly, at 0, 150 and 300.
    EXPECT_FLOAT_EQ(Stops[1].Position.X, 150.f);
    EXPECT_FLOAT_EQ(Stops[2].Position.X, 300.f);
    // The attribute is read while painting, so the change takes effect without rebuilding the
    // widget. The list is emptied first because painting adds to it.
    Opacity = 0.f;
    List.Reset();
    Gradient->Paint(FPaintArgs(), FGeometry({300.f, 50.f}, {0.f, 0.f}), FSlateRect(0, 0, 1000, 1000), List, 0,
                    FWidgetStyle(), true);
    EXPECT_EQ(List.Num(), 0);
}

TEST(StyleKit, CardSelectionGrowsItsBadgeAndShowsTheCheckLate)
{
    FVQSlateDriver Driver;
    bool bSelected = false;
    TSharedRef<SVQCard> Card = SNew(SVQCard).IsSelected(TAttribute<bool>::Create(
        [&] { return bSelected; }))[SNew(SBox).WidthOverride(300.f).HeightOverride(200.f)];
    Driver.Add(SNew(SOverlay) + SOverlay::Slot().HAlign(HAlign_Left).VAlign(VAlign_Top)[Card]);
    Driver.Tick();
    bSelected = true;
    for (int32 Frame = 0; Frame < 40; ++Frame)
    {
        Driver.Tick();
        bool bCheck = false;
        for (const FSlateDrawElement& E : Driver.Elements().GetElements())
        {
            // The check mark is the only thing in this tree drawn as lines, so a single Lines
            // element is taken for it. Anything else drawn that way on the card would break this
            // scan.
            bCheck |= E.GetElementType() == EElementType::Lines;
        }
        EXPECT_EQ(bCheck, Card->GetSelected() > 0.6f) << Card->GetSelected();
    }
    // Also shows that the loop passed 0.6, so frames with the check and frames without it were
    // both tested.
    EXPECT_FLOAT_EQ(Card->GetSelected(), 1.f);
}

TEST(StyleKit, ShapesTakeTheInheritedOpacity)
{
    // A page fading in fades every shape on it, not only its texts.
    FVQSlateDriver Driver;
    TSharedRef<SOverlay> Page =
        SNew(SOverlay) + SOverlay::Slot()[SNew(SVQChip).Text(FText::FromString("Chip")).IsSelected(true)];
    Page->SetRenderOpacity(0.25f);
    Driver.Add(Page);
    Driver.Tick();
    int32 Boxes = 0;
    for (const FSlateDrawElement& E : Driver.Elements().GetElements())
    {
        if (E.GetElementType() == EElementType::Box || E.GetElementType() == EElementType::Text)
        {
            ++Boxes;
            // The selected chip would be opaque by itself, so an alpha above 0.25 means that a
            // shape ignored the opacity of the page.
            EXPECT_LE(E.GetTint().A, 0.25f + 1e-5f);
        }
    }
    // At least one box and one text are expected; with nothing drawn the loop above would pass
    // without testing anything.
    EXPECT_GE(Boxes, 2);
}
TEST(StyleKit, KeyboardFocusShowsARingOnTheFocusedWidgetOnly)
{
    FVQSlateDriver Driver;
    TSharedRef<SVQButton> First = SNew(SVQButton).Text(FText::FromString("Eins"));
    TSharedRef<SVQButton> Second = SNew(SVQButton).Text(FText::FromString("Zwei"));
    Driver.Add(SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[First] +
               SVerticalBox::Slot().AutoHeight()[Second]);
    Driver.Tick();
    // Counts outlines of width 2 in the accent colour over the whole window, so a ring left behind
    // on another widget is counted as well.
    const auto Rings = [&]
    {
        int32 Count = 0;
        for (const FSlateDrawElement& E : Driver.Elements().GetElements())
        {
            const FLinearColor& O = E.GetOutlineColor();
            Count += E.GetOutlineWidth() == 2.f && O.R > 0.99f && std::abs(O.G - 0.42f) < 0.01f ? 1 : 0;
        }
        return Count;
    };
    EXPECT_EQ(Rings(), 0);
    Driver.Tab();
    Driver.Tick();
    // The focus is held by the button inside, not by the SVQButton around it.
    EXPECT_EQ(Driver.Focused(), First->Button);
    EXPECT_EQ(Rings(), 1);
    Driver.Key(SlateKeys::Gamepad_DPad_Down);
    Driver.Tick();
    EXPECT_EQ(Driver.Focused(), Second->Button);
    // Still one: the ring has moved, and the first button has lost its own.
    EXPECT_EQ(Rings(), 1);
}
} // namespace
