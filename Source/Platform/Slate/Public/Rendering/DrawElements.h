#pragma once

// The draw-element list: what a frame's widgets ask to be drawn, in absolute screen pixels. Widgets
// add elements while they paint (FSlateDrawElement::Make*); the painter (or a test) reads them
// back. Elements are drawn in order of layer and, within a layer, in the order they were added.
//
// Variable-length data (line points, vertices, indices, text bytes) lives in pools of the list, so
// a list that is Reset and refilled each frame reaches a steady state without allocating.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Layout/Geometry.h"
#include "Rendering/RenderingCommon.h"
#include "Layout/SlateRect.h"
#include "Styling/SlateBrush.h"

#include <span>
#include <vector>

class FSlateWindowElementList;

enum class EElementType : uint8
{
    Box,
    Lines,
    CustomVerts,
    Text,
    // A colour gradient along x or y through N stops, with rounded corners.
    Gradient,
    // What lies beneath, blurred; the painter draws the fallback brush where it cannot blur.
    Blur,
};

// One stop of a gradient: its position along the gradient's axis (local units from the geometry's
// origin) and its colour.
struct FSlateGradientStop
{
    FVector2f Position;
    FLinearColor Color;
};

class FSlateDrawElement
{
public:
    // A box filling the paint geometry's rectangle with a brush, tinted (brush tint times Tint). A
    // rounded brush's radius is scaled to pixels and clamped to half the box's smaller side.
    static void MakeBox(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                        const FSlateBrush* Brush, ESlateDrawEffect Effect = ESlateDrawEffect::None,
                        const FLinearColor& Tint = FLinearColor::White);
    // One polyline through points local to the paint geometry (fewer than 2 add nothing); Thickness
    // is local.
    static void MakeLines(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                          std::span<const FVector2f> Points, ESlateDrawEffect Effect = ESlateDrawEffect::None,
                          const FLinearColor& Tint = FLinearColor::White, bool bAntialias = true,
                          float Thickness = 1.f);
    // Triangles of vertices already in absolute pixels; indices out of range drop the element.
    static void MakeCustomVerts(FSlateWindowElementList& List, int32 LayerId,
                                const FSlateResourceHandle& Resource, std::span<const FSlateVertex> Vertices,
                                std::span<const SlateIndex> Indices);
    // UTF-8 text whose top-left is the paint geometry's position, at the font size times the paint
    // scale. An empty text adds nothing.
    static void MakeText(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                         FStringView Text, const FSlateFontInfo& Font,
                         ESlateDrawEffect Effect = ESlateDrawEffect::None,
                         const FLinearColor& Tint = FLinearColor::White);

    // A gradient over the paint geometry's rectangle; the colour changes along x when bHorizontal,
    // else along y. Corner radii (local: top-left, top-right, bottom-right, bottom-left) round it.
    // Fewer than two stops add nothing.
    static void MakeGradient(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                             std::span<const FSlateGradientStop> Stops, bool bHorizontal,
                             ESlateDrawEffect Effect = ESlateDrawEffect::None,
                             const FVector4f& CornerRadii = FVector4f(0.f, 0.f, 0.f, 0.f));
    // Blurs what was drawn beneath the rectangle with a Gaussian of the strength (local units), masked
    // by the corner radii; FallbackBrush (tinted) is what stands there where blurring cannot run.
    static void MakeBlur(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                         float Strength, const FVector4f& CornerRadii, const FSlateBrush* FallbackBrush,
                         const FLinearColor& Tint = FLinearColor::White);

    EElementType GetElementType() const { return Type; }
    int32 GetLayer() const { return LayerId; }
    // Absolute top-left and size (boxes and texts; lines and vertices carry their own points).
    const FVector2f& GetPosition() const { return Position; }
    const FVector2f& GetSize() const { return Size; }
    float GetScale() const { return Scale; }
    // Brush tint times the element's tint (boxes), or the element's tint.
    const FLinearColor& GetTint() const { return Tint; }
    const FSlateBrush* GetBrush() const { return Brush; }
    bool IsRounded() const { return bRounded; }
    // Absolute pixels, clamped (boxes): the largest corner's, and each corner's (top-left,
    // top-right, bottom-right, bottom-left).
    float GetCornerRadius() const { return CornerRadius; }
    const FVector4f& GetCornerRadii() const { return CornerRadii; }
    // The outline of a rounded box, tinted (transparent when there is none), and its width in pixels.
    const FLinearColor& GetOutlineColor() const { return OutlineColor; }
    float GetOutlineWidth() const { return OutlineWidth; }
    bool IsImage() const { return Brush && Brush->DrawAs == ESlateBrushDrawType::Image; }
    // The part of the image drawn (image boxes), as the brush held it when the element was made.
    const FSlateUVRegion& GetUVRegion() const { return UVRegion; }
    bool IsHorizontalGradient() const { return bHorizontal; }
    // Blur strength in pixels (blur elements).
    float GetBlurStrength() const { return Thickness; }
    // The clipping rectangle (absolute), or null when the element is not clipped.
    const FSlateRect* GetClipRect(const FSlateWindowElementList& List) const;
    // Absolute pixels (lines).
    float GetThickness() const { return Thickness; }
    bool IsAntialiased() const { return bAntialias; }
    const FSlateFontInfo& GetFont() const { return Font; }
    ESlateDrawEffect GetDrawEffect() const { return Effect; }

private:
    friend class FSlateWindowElementList;

    // A new element of List placed by Geometry, with what every placed kind shares.
    static FSlateDrawElement& AddPlaced(FSlateWindowElementList& List, EElementType Type, int32 LayerId,
                                        const FPaintGeometry& Geometry, ESlateDrawEffect Effect,
                                        const FLinearColor& Tint);

    EElementType Type = EElementType::Box;
    ESlateDrawEffect Effect = ESlateDrawEffect::None;
    bool bRounded = false;
    bool bAntialias = true;
    bool bHorizontal = true;
    int32 ClipIndex = -1;
    FVector4f CornerRadii = FVector4f(0.f, 0.f, 0.f, 0.f);
    FLinearColor OutlineColor = FLinearColor(0.f, 0.f, 0.f, 0.f);
    float OutlineWidth = 0.f;
    FSlateUVRegion UVRegion;
    int32 LayerId = 0;
    FVector2f Position;
    FVector2f Size;
    float Scale = 1.f;
    float CornerRadius = 0.f;
    float Thickness = 1.f;
    FLinearColor Tint;
    const FSlateBrush* Brush = nullptr;
    FSlateFontInfo Font;
    // Ranges into the list's pools: points (absolute) for lines, vertices and indices for custom
    // vertices, bytes for text.
    uint32 DataOffset = 0;
    uint32 DataCount = 0;
    uint32 IndexOffset = 0;
    uint32 IndexCount = 0;
};

class FSlateWindowElementList
{
public:
    // Empties the list and its pools, keeping their memory.
    void Reset();
    // Reserves room, for lists that must not allocate in their first frames.
    void Reserve(int32 Elements, int32 Points, int32 Vertices, int32 TextBytes);

    const std::vector<FSlateDrawElement>& GetElements() const { return Elements; }
    int32 Num() const { return static_cast<int32>(Elements.size()); }
    const FSlateDrawElement& operator[](int32 Index) const { return Elements[Index]; }

    // The element's data (empty for other element types).
    std::span<const FVector2f> GetPoints(const FSlateDrawElement& Element) const;
    std::span<const FSlateVertex> GetVertices(const FSlateDrawElement& Element) const;
    std::span<const SlateIndex> GetIndices(const FSlateDrawElement& Element) const;
    std::span<const FSlateGradientStop> GetGradientStops(const FSlateDrawElement& Element) const;

    // Elements made until the matching PopClip are clipped to the rectangle (absolute pixels); a
    // nested clip is already the intersection with the one around it.
    void PushClip(const FSlateRect& Rect);
    void PopClip();
    const FSlateRect& GetClip(int32 Index) const { return ClipRects[Index]; }
    FStringView GetText(const FSlateDrawElement& Element) const;

    // Indices of the elements in drawing order: by layer, then by the order they were added.
    void GetPaintOrder(std::vector<int32>& OutOrder) const;

private:
    friend class FSlateDrawElement;

    std::vector<FSlateDrawElement> Elements;
    std::vector<FVector2f> Points;
    std::vector<FSlateVertex> Vertices;
    std::vector<SlateIndex> Indices;
    std::vector<char> TextBytes;
    std::vector<FSlateGradientStop> Stops;
    std::vector<FSlateRect> ClipRects;
    std::vector<int32> ClipStack;
};
