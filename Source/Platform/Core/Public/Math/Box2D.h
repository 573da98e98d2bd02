#pragma once

// A 2D axis-aligned box with a validity flag, as the 3D box: a default box is empty (invalid);
// adding a point makes it valid. Used for map areas seen from above (x, y in world centimetres).

#include "Math/Vector2D.h"

template <typename T> struct TBox2
{
    TVector2<T> Min;
    TVector2<T> Max;
    bool bIsValid = false;

    constexpr TBox2() = default;
    constexpr TBox2(const TVector2<T>& InMin, const TVector2<T>& InMax)
        : Min(InMin), Max(InMax), bIsValid(true)
    {
    }

    constexpr bool IsValid() const { return bIsValid; }

    constexpr TBox2& operator+=(const TVector2<T>& Point)
    {
        if (bIsValid)
        {
            Min = {FMath::Min(Min.X, Point.X), FMath::Min(Min.Y, Point.Y)};
            Max = {FMath::Max(Max.X, Point.X), FMath::Max(Max.Y, Point.Y)};
        }
        else
        {
            Min = Max = Point;
            bIsValid = true;
        }
        return *this;
    }

    constexpr TVector2<T> GetCenter() const { return (Min + Max) * T(0.5); }
    constexpr TVector2<T> GetSize() const { return Max - Min; }
    // Inclusive of the edges.
    constexpr bool IsInside(const TVector2<T>& Point) const
    {
        return Point.X >= Min.X && Point.X <= Max.X && Point.Y >= Min.Y && Point.Y <= Max.Y;
    }
    constexpr bool Intersect(const TBox2& Other) const
    {
        return Min.X <= Other.Max.X && Other.Min.X <= Max.X && Min.Y <= Other.Max.Y && Other.Min.Y <= Max.Y;
    }

    constexpr bool operator==(const TBox2& Other) const
    {
        return Min == Other.Min && Max == Other.Max && bIsValid == Other.bIsValid;
    }
    constexpr bool operator!=(const TBox2& Other) const { return !(*this == Other); }
};

using FBox2D = TBox2<double>;
using FBox2f = TBox2<float>;
