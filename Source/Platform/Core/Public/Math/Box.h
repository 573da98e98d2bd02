#pragma once

// Axis-aligned box with a validity flag. A default box is empty (invalid); adding a point or a
// valid box makes it valid. Intersect and the other geometric queries look at the corners only,
// not at the flag, so that callers can test a box whose flag they manage themselves.

#include "Math/MathFwd.h"
#include "Math/Vector.h"

template <typename T> struct TBox
{
    TVector<T> Min;
    TVector<T> Max;
    bool bIsValid = false;

    constexpr TBox() = default;
    constexpr TBox(const TVector<T>& InMin, const TVector<T>& InMax) : Min(InMin), Max(InMax), bIsValid(true)
    {
    }
    template <typename U>
    requires(!std::is_same_v<T, U>) constexpr explicit TBox(const TBox<U>& B)
        : Min(TVector<T>(B.Min)), Max(TVector<T>(B.Max)), bIsValid(B.bIsValid)
    {
    }

    // The box of Origin +- Extent.
    static constexpr TBox BuildAABB(const TVector<T>& Origin, const TVector<T>& Extent)
    {
        return TBox(Origin - Extent, Origin + Extent);
    }

    // Back to the empty, invalid box.
    constexpr void Init() { *this = TBox(); }
    constexpr bool IsValid() const { return bIsValid; }

    constexpr TBox& operator+=(const TVector<T>& Point)
    {
        if (bIsValid)
        {
            Min = Min.ComponentMin(Point);
            Max = Max.ComponentMax(Point);
        }
        else
        {
            Min = Max = Point;
            bIsValid = true;
        }
        return *this;
    }
    // Union; an invalid operand contributes nothing.
    constexpr TBox& operator+=(const TBox& Other)
    {
        if (bIsValid && Other.bIsValid)
        {
            Min = Min.ComponentMin(Other.Min);
            Max = Max.ComponentMax(Other.Max);
        }
        else if (Other.bIsValid)
        {
            *this = Other;
        }
        return *this;
    }
    constexpr TBox operator+(const TVector<T>& Point) const { return TBox(*this) += Point; }
    constexpr TBox operator+(const TBox& Other) const { return TBox(*this) += Other; }

    constexpr bool operator==(const TBox& B) const
    {
        return Min == B.Min && Max == B.Max && bIsValid == B.bIsValid;
    }
    constexpr bool operator!=(const TBox& B) const { return !(*this == B); }

    // Overlap on every axis; boxes that only touch intersect.
    constexpr bool Intersect(const TBox& Other) const
    {
        return Min.X <= Other.Max.X && Other.Min.X <= Max.X && Min.Y <= Other.Max.Y && Other.Min.Y <= Max.Y &&
               Min.Z <= Other.Max.Z && Other.Min.Z <= Max.Z;
    }
    // The common part of two boxes; the empty box when they do not intersect.
    constexpr TBox Overlap(const TBox& Other) const
    {
        if (!Intersect(Other))
        {
            return TBox();
        }
        return TBox(Min.ComponentMax(Other.Min), Max.ComponentMin(Other.Max));
    }

    // Strictly inside (a point on a face is not inside), and inside or on a face.
    constexpr bool IsInside(const TVector<T>& P) const
    {
        return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y && P.Z > Min.Z && P.Z < Max.Z;
    }
    constexpr bool IsInsideOrOn(const TVector<T>& P) const
    {
        return P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y && P.Z >= Min.Z && P.Z <= Max.Z;
    }

    // Grown by W on every side (shrunk for negative W); the validity flag is kept.
    constexpr TBox ExpandBy(T W) const { return ExpandBy(TVector<T>(W, W, W)); }
    constexpr TBox ExpandBy(const TVector<T>& W) const
    {
        TBox Result = *this;
        Result.Min -= W;
        Result.Max += W;
        return Result;
    }
    // Moved by Offset; the validity flag is kept.
    constexpr TBox ShiftBy(const TVector<T>& Offset) const
    {
        TBox Result = *this;
        Result.Min += Offset;
        Result.Max += Offset;
        return Result;
    }

    constexpr TVector<T> GetCenter() const { return (Min + Max) * T(0.5); }
    // Half the size on each axis.
    constexpr TVector<T> GetExtent() const { return (Max - Min) * T(0.5); }
    constexpr TVector<T> GetSize() const { return Max - Min; }
    constexpr void GetCenterAndExtents(TVector<T>& OutCenter, TVector<T>& OutExtent) const
    {
        OutExtent = GetExtent();
        OutCenter = Min + OutExtent;
    }
};
