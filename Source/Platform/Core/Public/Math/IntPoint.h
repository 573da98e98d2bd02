#pragma once

// A pair of integers: screen resolutions, pixel positions.

#include "CoreTypes.h"

struct FIntPoint
{
    int32 X = 0;
    int32 Y = 0;

    constexpr FIntPoint() = default;
    constexpr FIntPoint(int32 InX, int32 InY) : X(InX), Y(InY) {}

    constexpr bool operator==(const FIntPoint& Other) const { return X == Other.X && Y == Other.Y; }
    constexpr bool operator!=(const FIntPoint& Other) const { return !(*this == Other); }
};
