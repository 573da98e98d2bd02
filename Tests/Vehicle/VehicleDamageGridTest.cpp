// The damage grid's arithmetic: what a beam adds, how values spread, the texture bytes and the boxes
// that decide which light breaks.

#include "Vehicle/VQVehicleDamage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VQDamage;

TEST(DamageGrid, BeamStrainToDamage)
{
    struct FCase
    {
        bool bBroken;
        float Rest;
        float Initial;
        float Expected;
    };
    const FCase Cases[] = {
        {false, 1.004f, 1.f, 0.f},     // 0.4 % adds nothing
        {false, 1.005f, 1.f, 0.0095f}, // 0.5 %: (0.005 - 0.004) x 9.5
        {false, 0.995f, 1.f, 0.0095f}, // shortened counts the same
        {true, 1.f, 1.f, 0.722f},      // broken: 8 % strain
        {false, 2.f, 1.f, 1.f},        // capped
        {true, 1.f, 0.00005f, 0.f},    // degenerate beams are left out
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_NEAR(BeamDamage(Case.bBroken, Case.Rest, Case.Initial), Case.Expected, 2.e-5f)
            << Case.Rest << " / " << Case.Initial << (Case.bBroken ? " broken" : "");
    }
}

TEST(DamageGrid, SpreadFallsOffOverTwoCellsInEveryDirection)
{
    std::vector<float> Grid(NumValues, 0.f);
    std::vector<float> Scratch(NumValues, 0.f);
    const int32 Source = CellIndex(10, 6, 5);
    Grid[2 * Source] = 1.f;
    Grid[2 * Source + 1] = 1.f;
    Spread(Grid, Scratch);
    struct FCase
    {
        int32 X, Y, Z;
        float Deformation, Wear;
    };
    const FCase Cases[] = {
        {10, 6, 5, 1.f, 1.f},         {11, 6, 5, 0.78f, 0.72f},    {11, 7, 4, 0.78f, 0.72f},
        {12, 6, 5, 0.6084f, 0.5184f}, {8, 4, 3, 0.6084f, 0.5184f}, {13, 6, 5, 0.f, 0.f},
        {10, 6, 8, 0.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        const int32 C = CellIndex(Case.X, Case.Y, Case.Z);
        EXPECT_NEAR(Grid[2 * C], Case.Deformation, 1.e-6f) << Case.X << "," << Case.Y << "," << Case.Z;
        EXPECT_NEAR(Grid[2 * C + 1], Case.Wear, 1.e-6f) << Case.X << "," << Case.Y << "," << Case.Z;
    }
}

TEST(DamageGrid, PixelsLaySlicesSideBySideInBgraOrder)
{
    std::vector<float> Grid(NumValues, 0.f);
    const int32 C = CellIndex(3, 7, 4);
    Grid[2 * C] = 0.5f;
    Grid[2 * C + 1] = 2.f;
    std::vector<uint8> Pixels(NumBytes, 0xCD);
    EncodePixels(Grid, Pixels);
    const uint8* Pixel = &Pixels[7 * RowPitch + (4 * 32 + 3) * 4];
    EXPECT_EQ(Pixel[0], 0);
    EXPECT_EQ(Pixel[1], 255) << "wear is clamped to 1";
    EXPECT_EQ(Pixel[2], 128) << "0.5 x 255 + 0.5, rounded down";
    EXPECT_EQ(Pixel[3], 255);
    const uint8* Blank = &Pixels[11 * RowPitch + 319 * 4];
    EXPECT_EQ(Blank[2], 0);
    EXPECT_EQ(Blank[3], 255) << "the last pixel is written too";
}

TEST(DamageGrid, CellsClampAtTheBorder)
{
    const FVector Min(-100.0, -50.0, 0.0);
    const FVector Size(200.0, 100.0, 100.0);
    EXPECT_EQ(CellOf(FVector(-100.0, -50.0, 0.0), Min, Size), CellIndex(0, 0, 0));
    EXPECT_EQ(CellOf(FVector(100.0, 50.0, 100.0), Min, Size), CellIndex(31, 11, 9));
    EXPECT_EQ(CellOf(FVector(-1.e30, 1.e30, 50.0), Min, Size), CellIndex(0, 11, 5));
    EXPECT_EQ(CellOf(FVector(0.0, 0.0, 0.0), Min, FVector(0.0)), CellIndex(0, 0, 0)) << "an empty box";
}

TEST(DamageGrid, LightBoxesFollowTheFittedAxes)
{
    // Identity: head lights at the high X cells, left lights at the low Y cells.
    const std::array<FCellBox, 4> Identity = LightBoxes(FVQMeshFit());
    EXPECT_EQ(Identity[0].First, (std::array<int32, 3>{27, 0, 2}));
    EXPECT_EQ(Identity[0].Last, (std::array<int32, 3>{31, 5, 9}));
    EXPECT_EQ(Identity[3].First, (std::array<int32, 3>{0, 6, 2}));
    EXPECT_EQ(Identity[3].Last, (std::array<int32, 3>{5, 11, 9}));

    // A mesh authored facing backwards and mirrored: the car's front is at mesh -X, its left at mesh
    // +Y, so the front-left light lies at low X and high Y cells.
    FVQMeshFit Backwards;
    Backwards.Sign = {-1.0, -1.0, 1.0};
    const std::array<FCellBox, 4> Turned = LightBoxes(Backwards);
    EXPECT_EQ(Turned[0].First, (std::array<int32, 3>{0, 6, 2}));
    EXPECT_EQ(Turned[0].Last, (std::array<int32, 3>{4, 11, 9}));

    // Upside down (car up is mesh -Z): the lights' height band is at the low Z slices.
    FVQMeshFit Flipped;
    Flipped.Sign = {1.0, 1.0, -1.0};
    EXPECT_EQ(LightBoxes(Flipped)[2].First[2], 0);
    EXPECT_EQ(LightBoxes(Flipped)[2].Last[2], 7);
}
