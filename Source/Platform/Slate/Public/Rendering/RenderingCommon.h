#pragma once

// Vertex and index types of custom-vertex elements, in absolute screen pixels.

#include "CoreMinimal.h"
#include "Math/Vector2D.h"

using SlateIndex = uint32;

struct FSlateVertex
{
    FVector2f Position;
    FVector2f TexCoords;
    // sRGB-encoded, as the painter blends it.
    FColor Color;

    static FSlateVertex Make(const FVector2f& InPosition, const FVector2f& InTexCoords, const FColor& InColor)
    {
        FSlateVertex V;
        V.Position = InPosition;
        V.TexCoords = InTexCoords;
        V.Color = InColor;
        return V;
    }
};

// What custom vertices are textured with. Only a brush's solid fill exists for now.
struct FSlateResourceHandle
{
    const struct FSlateBrush* Brush = nullptr;
};

enum class ESlateDrawEffect : uint8
{
    None,
    // Drawn greyed out (disabled widgets).
    DisabledEffect,
};
