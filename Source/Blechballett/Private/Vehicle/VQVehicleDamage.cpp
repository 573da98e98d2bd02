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

// To = the largest of each value and its two neighbours along Axis (one neighbour at the grid's
// border), for both channels.
template <int32 Axis> void MaxAlong(std::span<const float> From, std::span<float> To)
{
    constexpr int32 Stride = 2 * (Axis == 0 ? 1 : (Axis == 1 ? Cells[0] : Cells[0] * Cells[1]));
    for (int32 Z = 0; Z < Cells[2]; ++Z)
    {
        for (int32 Y = 0; Y < Cells[1]; ++Y)
        {
            const int32 Row = 2 * CellIndex(0, Y, Z);
            for (int32 X = 0; X < Cells[0]; ++X)
            {
                const int32 Coordinate = Axis == 0 ? X : (Axis == 1 ? Y : Z);
                const bool bLow = Coordinate > 0;
                const bool bHigh = Coordinate < Cells[Axis] - 1;
                const int32 I = Row + 2 * X;
                for (int32 Channel = 0; Channel < 2; ++Channel)
                {
                    float Value = From[I + Channel];
                    Value = bLow ? FMath::Max(Value, From[I + Channel - Stride]) : Value;
                    Value = bHigh ? FMath::Max(Value, From[I + Channel + Stride]) : Value;
                    To[I + Channel] = Value;
                }
            }
        }
    }
}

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
    // Every neighbour of a cell (the 26 around it) passes on the same share, and a cell's own value
    // is larger than its share, so each pass is max(own, share x the largest value of the 3 x 3 x 3
    // block). The block's maximum is taken one axis at a time: A and B are the two halves of Scratch.
    const std::span<float> A = Scratch.subspan(0, NumValues);
    const std::span<float> B = Scratch.subspan(NumValues, NumValues);
    for (int32 Pass = 0; Pass < 2; ++Pass)
    {
        MaxAlong<0>(Grid, A);
        MaxAlong<1>(A, B);
        MaxAlong<2>(B, A);
        for (int32 C = 0; C < NumCells; ++C)
        {
            Grid[2 * C] = FMath::Max(Grid[2 * C], A[2 * C] * DeformationSpread);
            Grid[2 * C + 1] = FMath::Max(Grid[2 * C + 1], A[2 * C + 1] * WearSpread);
        }
    }
}

void EncodePixels(std::span<const float> Grid, std::span<uint8> Pixels)
{
    // floor(clamp(v, 0, 1) x 255 + 0.5): the conversion truncates, which rounds a positive value
    // down; a value that is not a number counts as 0.
    const auto Byte = [](float V) -> uint8
    { return V > 0.f ? (V < 1.f ? static_cast<uint8>(V * 255.f + 0.5f) : uint8(255)) : uint8(0); };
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
