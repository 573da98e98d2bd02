#pragma once

// Space around a widget, in local units: left, top, right, bottom.

#include "Math/Vector2D.h"

struct FMargin
{
    float Left = 0.f;
    float Top = 0.f;
    float Right = 0.f;
    float Bottom = 0.f;

    constexpr FMargin() = default;
    constexpr FMargin(float Uniform) : Left(Uniform), Top(Uniform), Right(Uniform), Bottom(Uniform) {}
    constexpr FMargin(float Horizontal, float Vertical)
        : Left(Horizontal), Top(Vertical), Right(Horizontal), Bottom(Vertical)
    {
    }
    constexpr FMargin(float InLeft, float InTop, float InRight, float InBottom)
        : Left(InLeft), Top(InTop), Right(InRight), Bottom(InBottom)
    {
    }
    constexpr FVector2f GetDesiredSize() const { return {Left + Right, Top + Bottom}; }
    constexpr bool operator==(const FMargin&) const = default;
};

enum EHorizontalAlignment : unsigned char
{
    HAlign_Fill,
    HAlign_Left,
    HAlign_Center,
    HAlign_Right,
};

enum EVerticalAlignment : unsigned char
{
    VAlign_Fill,
    VAlign_Top,
    VAlign_Center,
    VAlign_Bottom,
};

// Where a child of desired extent Desired sits in an allotted extent, after the padding before and
// after it: fill takes everything, the others keep the desired extent (at most what is there).
struct FAlignmentResult
{
    float Offset = 0.f;
    float Size = 0.f;
};

inline FAlignmentResult AlignChild(float Allotted, float PadBefore, float PadAfter, float Desired, int Align)
{
    const float Room = Allotted - PadBefore - PadAfter;
    const float Free = Room > 0.f ? Room : 0.f;
    if (Align == 0)
    {
        return {PadBefore, Free};
    }
    const float Size = Desired < Free ? Desired : Free;
    if (Align == 1)
    {
        return {PadBefore, Size};
    }
    if (Align == 2)
    {
        return {PadBefore + (Free - Size) * 0.5f, Size};
    }
    return {PadBefore + Free - Size, Size};
}
