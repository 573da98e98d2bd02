#include "Engine/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Texture2D, TransientTexturesAreOpaqueBlackAndSizeChecked)
{
    UTexture2D* Texture = UTexture2D::CreateTransient(320, 12, PF_B8G8R8A8);
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(Texture->GetMipData().size(), 320u * 12u * 4u);
    EXPECT_EQ(Texture->GetPixel(319, 11), FColor(0, 0, 0, 255));
    EXPECT_EQ(UTexture2D::CreateTransient(0, 12), nullptr);
    EXPECT_EQ(UTexture2D::CreateTransient(320, -1), nullptr);
    EXPECT_EQ(UTexture2D::CreateTransient(UTexture2D::MaxTransientSize + 1, 1), nullptr);
    EXPECT_EQ(UTexture2D::CreateTransient(4, 4, PF_Unknown), nullptr);
}

TEST(Texture2D, RegionUpdatesCopyClipAndAlwaysHandTheBufferBack)
{
    UTexture2D* Texture = UTexture2D::CreateTransient(8, 4);
    ASSERT_NE(Texture, nullptr);
    // A 3 x 2 source with a padded pitch; pixel (x, y) holds B = 10 y + x, G = 1, R = 2, A = 255.
    constexpr uint32 Pitch = 16;
    uint8* Source = new uint8[Pitch * 2]();
    for (uint32 Y = 0; Y < 2; ++Y)
    {
        for (uint32 X = 0; X < 3; ++X)
        {
            uint8* P = Source + Y * Pitch + X * 4;
            P[0] = uint8(10 * Y + X);
            P[1] = 1;
            P[2] = 2;
            P[3] = 255;
        }
    }
    // Placed so that one column falls off the right edge.
    FUpdateTextureRegion2D* Region = new FUpdateTextureRegion2D(6, 1, 0, 0, 3, 2);
    int32 Cleanups = 0;
    const uint32 SerialBefore = Texture->GetResourceSerial();
    Texture->UpdateTextureRegions(0, 1, Region, Pitch, 4, Source, Pitch * 2,
                                  [&Cleanups](uint8* Data, const FUpdateTextureRegion2D* Regions)
                                  {
                                      ++Cleanups;
                                      delete[] Data;
                                      delete Regions;
                                  });
    EXPECT_EQ(Cleanups, 1);
    EXPECT_NE(Texture->GetResourceSerial(), SerialBefore);
    EXPECT_EQ(Texture->GetPixel(6, 1), FColor(2, 1, 0, 255));
    EXPECT_EQ(Texture->GetPixel(7, 2), FColor(2, 1, 11, 255));
    EXPECT_EQ(Texture->GetPixel(5, 1), FColor(0, 0, 0, 255));

    // Refused updates still call the clean-up: a wrong pixel size, and a pitch too short for the region.
    uint8 Small[8] = {};
    FUpdateTextureRegion2D Whole(0, 0, 0, 0, 2, 1);
    Texture->UpdateTextureRegions(0, 1, &Whole, 8, 3, Small, sizeof(Small),
                                  [&Cleanups](uint8*, const FUpdateTextureRegion2D*) { ++Cleanups; });
    FUpdateTextureRegion2D Wide(0, 0, 0, 0, 4, 1);
    Texture->UpdateTextureRegions(0, 1, &Wide, 8, 4, Small, sizeof(Small),
                                  [&Cleanups](uint8*, const FUpdateTextureRegion2D*) { ++Cleanups; });
    EXPECT_EQ(Cleanups, 3);
    EXPECT_EQ(Texture->GetPixel(0, 0), FColor(0, 0, 0, 255));
}

// Source offsets large enough to wrap a 32-bit product, and regions that end past the source, are
// refused rather than read far beyond the buffer.
TEST(Texture2D, RegionsOutsideTheSourceAreRefused)
{
    UTexture2D* Texture = UTexture2D::CreateTransient(8, 4);
    ASSERT_NE(Texture, nullptr);
    uint8 Source[4 * 4 * 4];
    std::fill(std::begin(Source), std::end(Source), uint8(200));
    constexpr uint32 Pitch = 16;
    const FUpdateTextureRegion2D Spoilt[] = {
        // (2^30 + 1) * 4 wraps to 4 in 32 bits, which the pitch would pass.
        FUpdateTextureRegion2D(0, 0, 1 << 30, 0, 1, 1),
        FUpdateTextureRegion2D(0, 0, 0, 1 << 30, 1, 1),
        FUpdateTextureRegion2D(0, 0, 0, 3, 1, 2),
        FUpdateTextureRegion2D(0, 0, 3, 4, 1, 1),
    };
    for (const FUpdateTextureRegion2D& Region : Spoilt)
    {
        SCOPED_TRACE(testing::Message() << "source " << Region.SrcX << ", " << Region.SrcY);
        Texture->UpdateTextureRegions(0, 1, &Region, Pitch, 4, Source, sizeof(Source));
        EXPECT_EQ(Texture->GetPixel(0, 0), FColor(0, 0, 0, 255));
    }
    // The last pixel of the source is still in reach.
    const FUpdateTextureRegion2D Last(0, 0, 3, 3, 1, 1);
    Texture->UpdateTextureRegions(0, 1, &Last, Pitch, 4, Source, sizeof(Source));
    EXPECT_EQ(Texture->GetPixel(0, 0), FColor(200, 200, 200, 200));
}
