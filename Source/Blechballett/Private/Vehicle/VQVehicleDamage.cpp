#include "Vehicle/VQVehicleDamage.h"

#include <algorithm>
#include <cmath>

namespace VQDamage
{
namespace
{
constexpr float StrainThreshold = 0.004f;
constexpr float StrainGain = 9.5f;
constexpr float BrokenStrain = 0.08f;
constexpr float DeformationSpread = 0.78f;
constexpr float WearSpread = 0.72f;

// Along a car axis, the share of the length a box covers, as fractions of the axis from its negative
// end.
struct FAxisRange
{
    double From = 0.0;
    double To = 1.0;
};

// Head lights: X cells 27..31 of 32; tail: 0..5; left: Y 0..5 of 12; right: 6..11; Z slices 2..9 of 10.
constexpr FAxisRange Front{27.0 / 32.0, 1.0};
constexpr FAxisRange Rear{0.0, 6.0 / 32.0};
constexpr FAxisRange Left{0.0, 0.5};
constexpr FAxisRange Right{0.5, 1.0};
constexpr FAxisRange Upper{0.2, 1.0};

FCellBox MakeBox(const FVQMeshFit& Fit, const std::array<FAxisRange, 3>& CarRanges)
{
    FCellBox Box;
    for (int32 J = 0; J < 3; ++J)
    {
        const int32 Axis = Fit.Map[J];
        const int32 N = Cells[Axis];
        int32 First = FMath::FloorToInt(CarRanges[J].From * N + 1.e-9);
        int32 Last = FMath::CeilToInt(CarRanges[J].To * N - 1.e-9) - 1;
        // A negative sign runs the car axis from the mesh axis's far end.
        if (Fit.Sign[J] < 0.0)
        {
            const int32 MirroredFirst = N - 1 - Last;
            Last = N - 1 - First;
            First = MirroredFirst;
        }
        Box.First[Axis] = FMath::Clamp(First, 0, N - 1);
        Box.Last[Axis] = FMath::Clamp(Last, 0, N - 1);
    }
    return Box;
}
} // namespace

int32 CellOf(const FVector& Mesh, const FVector& Min, const FVector& Size)
{
    std::array<int32, 3> Cell{};
    for (int32 A = 0; A < 3; ++A)
    {
        const double Fraction = Size[A] != 0.0 ? (Mesh[A] - Min[A]) / Size[A] : 0.0;
        const double Scaled = Fraction * Cells[A];
        // Clamped before the conversion, so a far or non-finite point cannot overflow it.
        const double Bounded = std::isfinite(Scaled) ? FMath::Clamp(Scaled, 0.0, double(Cells[A] - 1)) : 0.0;
        Cell[A] = static_cast<int32>(Bounded);
    }
    return CellIndex(Cell[0], Cell[1], Cell[2]);
}

float BeamDamage(bool bBroken, float RestLength, float InitialLength)
{
    if (!(InitialLength > 1.e-4f))
    {
        return 0.f;
    }
    const float Strain = bBroken ? BrokenStrain : FMath::Abs(RestLength - InitialLength) / InitialLength;
    if (!bBroken && Strain < StrainThreshold)
    {
        return 0.f;
    }
    return FMath::Clamp((Strain - StrainThreshold) * StrainGain, 0.f, 1.f);
}

void Spread(std::span<float> Grid, std::span<float> Scratch)
{
    for (int32 Pass = 0; Pass < 2; ++Pass)
    {
        std::copy(Grid.begin(), Grid.end(), Scratch.begin());
        for (int32 Z = 0; Z < Cells[2]; ++Z)
        {
            for (int32 Y = 0; Y < Cells[1]; ++Y)
            {
                for (int32 X = 0; X < Cells[0]; ++X)
                {
                    const int32 C = CellIndex(X, Y, Z);
                    float Deformation = Scratch[2 * C];
                    float Wear = Scratch[2 * C + 1];
                    for (int32 NZ = FMath::Max(Z - 1, 0); NZ <= FMath::Min(Z + 1, Cells[2] - 1); ++NZ)
                    {
                        for (int32 NY = FMath::Max(Y - 1, 0); NY <= FMath::Min(Y + 1, Cells[1] - 1); ++NY)
                        {
                            for (int32 NX = FMath::Max(X - 1, 0); NX <= FMath::Min(X + 1, Cells[0] - 1); ++NX)
                            {
                                const int32 N = CellIndex(NX, NY, NZ);
                                Deformation = FMath::Max(Deformation, Grid[2 * N] * DeformationSpread);
                                Wear = FMath::Max(Wear, Grid[2 * N + 1] * WearSpread);
                            }
                        }
                    }
                    Scratch[2 * C] = Deformation;
                    Scratch[2 * C + 1] = Wear;
                }
            }
        }
        std::copy(Scratch.begin(), Scratch.end(), Grid.begin());
    }
}

void EncodePixels(std::span<const float> Grid, std::span<uint8> Pixels)
{
    const auto Byte = [](float V)
    { return static_cast<uint8>(FMath::FloorToInt(FMath::Clamp(V, 0.f, 1.f) * 255.f + 0.5f)); };
    for (int32 Z = 0; Z < Cells[2]; ++Z)
    {
        for (int32 Y = 0; Y < Cells[1]; ++Y)
        {
            for (int32 X = 0; X < Cells[0]; ++X)
            {
                const int32 C = CellIndex(X, Y, Z);
                uint8* Pixel = &Pixels[Y * RowPitch + (Z * Cells[0] + X) * BytesPerPixel];
                Pixel[0] = 0;
                Pixel[1] = Byte(Grid[2 * C + 1]);
                Pixel[2] = Byte(Grid[2 * C]);
                Pixel[3] = 255;
            }
        }
    }
}

std::array<FCellBox, 4> LightBoxes(const FVQMeshFit& Fit)
{
    return {MakeBox(Fit, {Front, Left, Upper}), MakeBox(Fit, {Front, Right, Upper}),
            MakeBox(Fit, {Rear, Left, Upper}), MakeBox(Fit, {Rear, Right, Upper})};
}

float MaxDeformation(std::span<const float> Grid, const FCellBox& Box)
{
    float Result = 0.f;
    for (int32 Z = Box.First[2]; Z <= Box.Last[2]; ++Z)
    {
        for (int32 Y = Box.First[1]; Y <= Box.Last[1]; ++Y)
        {
            for (int32 X = Box.First[0]; X <= Box.Last[0]; ++X)
            {
                Result = FMath::Max(Result, Grid[2 * CellIndex(X, Y, Z)]);
            }
        }
    }
    return Result;
}
} // namespace VQDamage
