// Colour conversions: the sRGB curve and safe quantisation.

#include "Platform/Math/MathTestHelpers.h"

#include <limits>

TEST(FLinearColorTest, SRGBConversions)
{
    // The sRGB curve lifts 0.5 to about 0.735, which is 188 of 255. Alpha skips the curve and
    // gives 128 both ways.
    EXPECT_EQ(FLinearColor(0.5f, 0.5f, 0.5f, 0.5f).ToFColor(true), FColor(188, 188, 188, 128));
    EXPECT_EQ(FLinearColor(0.5f, 0.5f, 0.5f, 0.5f).ToFColor(false), FColor(128, 128, 128, 128));
    // Values outside 0 to 1 are clamped, and NaN becomes 0.
    EXPECT_EQ(FLinearColor(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f).ToFColor(true),
              FColor(255, 0, 0, 255));

    // Every byte survives a trip through linear light.
    for (int32 Byte = 0; Byte < 256; ++Byte)
    {
        // Green runs the opposite way so that swapped channels would be noticed.
        const FColor C(uint8(Byte), uint8(255 - Byte), uint8(Byte), uint8(Byte));
        ASSERT_EQ(FLinearColor(C).ToFColor(true), C) << Byte;
        ASSERT_EQ(C.ReinterpretAsLinear().ToFColor(false), C) << Byte;
    }
    EXPECT_TRUE(FLinearColor(FColor(188, 0, 255, 51)).Equals(FLinearColor(0.5029f, 0.0f, 1.0f, 0.2f), 1e-3f));
}
