#include "GLWindowFixture.h"

#include "Misc/Paths.h"
#include "Rendering/Screenshot.h"

#include <filesystem>

// Gradients, outlines, images, clipping and the background blur, read back from the window.
namespace
{
TEST_F(FGLWindowTest, GradientsOutlinesImagesClipsAndBlurReachThePixels)
{
    Clear(0.f, 0.f, 0.f);
    FSlateWindowElementList List;
    const FGeometry Root = FGeometry::MakeRoot({float(Width), float(Height)});

    // A horizontal gradient from black to white over 200 px: its middle is mid-grey (sRGB-blended).
    const FSlateGradientStop Stops[] = {{{0.f, 0.f}, FLinearColor(0.f, 0.f, 0.f, 1.f)},
                                        {{200.f, 0.f}, FLinearColor(1.f, 1.f, 1.f, 1.f)}};
    FSlateDrawElement::MakeGradient(List, 1, Root.ToPaintGeometry({20.f, 20.f}, {200.f, 40.f}), Stops, true);

    // An outlined rounded box: red ring, blue inside.
    const FSlateRoundedBoxBrush Outlined(FLinearColor(0.f, 0.f, 1.f, 1.f), 8.f,
                                         FLinearColor(1.f, 0.f, 0.f, 1.f), 4.f);
    FSlateDrawElement::MakeBox(List, 1, Root.ToPaintGeometry({260.f, 20.f}, {100.f, 60.f}), &Outlined);

    // An image from a PNG: left half green, right half white, shown through its right half only.
    std::vector<FColor> Pixels(16 * 8);
    for (int32 Y = 0; Y < 8; ++Y)
    {
        for (int32 X = 0; X < 16; ++X)
        {
            Pixels[Y * 16 + X] = X < 8 ? FColor(0, 255, 0, 255) : FColor(255, 255, 255, 255);
        }
    }
    const FString File = FPaths::Combine({testing::TempDir(), "painter_image.png"});
    FString Error;
    ASSERT_TRUE(FImageWriter::WritePng(File, 16, 8, Pixels, Error)) << Error;
    FSlateDynamicImageBrush Image(File, {16.f, 8.f});
    Image.SetUVRegion({{0.5f, 0.f}, {1.f, 1.f}});
    FSlateDrawElement::MakeBox(List, 1, Root.ToPaintGeometry({400.f, 20.f}, {80.f, 80.f}), &Image);

    // A white box clipped to its left half.
    List.PushClip(FSlateRect(20.f, 120.f, 70.f, 220.f));
    FSlateDrawElement::MakeBox(List, 1, Root.ToPaintGeometry({20.f, 120.f}, {100.f, 100.f}),
                               FCoreStyle::GetBrush("GenericWhiteBox"));
    List.PopClip();

    // A sharp black and white edge, then a blur over it: the edge turns grey, far pixels keep theirs.
    FSlateDrawElement::MakeBox(List, 2, Root.ToPaintGeometry({300.f, 150.f}, {100.f, 100.f}),
                               FCoreStyle::GetBrush("GenericWhiteBox"));
    FSlateDrawElement::MakeBlur(List, 3, Root.ToPaintGeometry({250.f, 150.f}, {200.f, 100.f}), 12.f,
                                FVector4f(0.f, 0.f, 0.f, 0.f), nullptr);
    Painter.Draw(List, Width, Height);
    ReadBack();
    std::filesystem::remove(File);

    const FColor Mid = At(120, 40);
    EXPECT_NEAR(Mid.R, 128, 12) << "half way along the gradient";
    EXPECT_LT(At(22, 40).R, 20);
    EXPECT_GT(At(218, 40).R, 235);
    EXPECT_TRUE(Near(At(262, 50), FColor(255, 0, 0))) << "the outline";
    EXPECT_TRUE(Near(At(310, 50), FColor(0, 0, 255))) << "the fill inside it";
    EXPECT_TRUE(Near(At(261, 21), FColor(0, 0, 0), 40)) << "the rounded corner is cut";
    EXPECT_TRUE(Near(At(440, 60), FColor(255, 255, 255), 8)) << "only the image's right half shows";
    EXPECT_TRUE(Near(At(40, 170), FColor(255, 255, 255)));
    EXPECT_TRUE(Near(At(100, 170), FColor(0, 0, 0))) << "clipped away";
    const FColor Edge = At(300, 200);
    EXPECT_GT(Edge.R, 60);
    EXPECT_LT(Edge.R, 200) << "the blur mixes across the edge";
    EXPECT_GT(At(350, 200).R, 235) << "far from the edge the blur keeps the colour";
}
} // namespace
