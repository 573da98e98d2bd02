#pragma once

// The damage grid of a car as pure functions: a coarse 32 x 12 x 10 grid over the body mesh's own
// space holding, per cell, how deformed the beams there are (channel 0) and how worn the nodes are
// (channel 1). The paint material looks it up as a 320 x 12 BGRA texture whose 10 Z slices lie side
// by side; the same grid decides when a light counts as broken.

#include "CoreMinimal.h"
#include "Vehicle/VQVehicleFit.h"

#include <array>
#include <span>

namespace VQDamage
{
inline constexpr std::array<int32, 3> Cells = {32, 12, 10};
inline constexpr int32 NumCells = 32 * 12 * 10;
inline constexpr int32 NumValues = NumCells * 2;
inline constexpr int32 TextureWidth = 320;
inline constexpr int32 TextureHeight = 12;
inline constexpr int32 BytesPerPixel = 4;
inline constexpr int32 RowPitch = TextureWidth * BytesPerPixel;
inline constexpr int32 NumBytes = RowPitch * TextureHeight;
// Grid margin around the nodes, mesh units.
inline constexpr double BoxMargin = 8.0;
// A rebuild needs this much new plastic work (J) or wear.
inline constexpr float RebuildDeformation = 150.f;
inline constexpr float RebuildWear = 0.04f;
// Checks per second: the player's car and every other car.
inline constexpr float PlayerInterval = 0.2f;
inline constexpr float OtherInterval = 0.7f;
// Deformation in a light's box above this breaks it.
inline constexpr float LightBreakLevel = 0.55f;

inline int32 CellIndex(int32 X, int32 Y, int32 Z)
{
    return (Z * Cells[1] + Y) * Cells[0] + X;
}

// The cell of a mesh-space point of the grid box (outside points land in the border cells).
int32 CellOf(const FVector& Mesh, const FVector& Min, const FVector& Size);

// What a Normal beam adds to its two nodes: 0 below 0.4 % strain, rising 9.5 per unit strain above,
// at most 1; a broken beam counts as 8 % strained.
float BeamDamage(bool bBroken, float RestLength, float InitialLength);

// Two passes of the 3 x 3 x 3 spread (deformation falling to 0.78 per cell, wear to 0.72), each
// reading the grid as it was before the pass. Scratch holds 2 x NumValues floats.
void Spread(std::span<float> Grid, std::span<float> Scratch);

// The texture bytes (B = 0, G = wear, R = deformation, A = 255) of the grid, NumBytes of them.
void EncodePixels(std::span<const float> Grid, std::span<uint8> Pixels);

// The cells of one light on each mesh axis, first and last (inclusive).
struct FCellBox
{
    std::array<int32, 3> First = {0, 0, 0};
    std::array<int32, 3> Last = {0, 0, 0};
};

// The boxes of head left, head right, tail left and tail right in the grid, found along the car's
// axes as the fit maps them: the front tenth and a half of the length, the rear sixth and a half, the
// left or right half of the width and all but the lowest fifth of the height.
std::array<FCellBox, 4> LightBoxes(const FVQMeshFit& Fit);

float MaxDeformation(std::span<const float> Grid, const FCellBox& Box);
} // namespace VQDamage
