/*
 * Keeps four edges as given, without ordering them, and derives size and containment from them.
 */
#pragma once

// An axis-aligned rectangle in screen space (absolute pixels), left/top inclusive.

#include "Math/Vector2D.h"

struct FSlateRect
{
    float Left = 0.f;
    float Top = 0.f;
    float Right = 0.f;
    float Bottom = 0.f;

    constexpr FSlateRect() = default;
    constexpr FSlateRect(float InLeft, float InTop, float InRight, float InBottom)
        : Left(InLeft), Top(InTop), Right(InRight), Bottom(InBottom)
    {
    }
    constexpr FVector2f GetTopLeft() const { return {Left, Top}; }
    constexpr FVector2f GetSize() const { return {Right - Left, Bottom - Top}; }
    // Right and bottom are exclusive: from Left 0 to Right 10, X 0 is inside and 10 is not, so
    // zero width contains nothing.
    constexpr bool ContainsPoint(const FVector2f& P) const
    {
        return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom;
    }
};
