/*
 * Records a window's drawing as a flat list of elements, without calling the graphics API. Each
 * maker appends at most one element and copies its variable-length data into pools shared by the
 * whole list. An element keeps only offsets and counts into those pools, and the list's getters
 * turn them back into spans. Clips work alike: an element stores the index of the rectangle on top
 * of the clip stack, so a clip must be pushed before the elements it covers. Reset empties
 * elements and pools together, since the offsets mean nothing without the pools.
 */
#include "Rendering/DrawElements.h"

#include <algorithm>
#include <numeric>

namespace
{
uint32 Size32(size_t N)
{
    return static_cast<uint32>(N);
}
} // namespace

// Fills what the placed elements share; the makers add the rest. The returned reference points
// into List.Elements and holds only until the next element is appended, though the other pools may
// grow while it is in use.
FSlateDrawElement& FSlateDrawElement::AddPlaced(FSlateWindowElementList& List, EElementType Type,
                                                int32 LayerId, const FPaintGeometry& Geometry,
                                                ESlateDrawEffect Effect, const FLinearColor& Tint)
{
    FSlateDrawElement& E = List.Elements.emplace_back();
    E.Type = Type;
    E.Effect = Effect;
    E.LayerId = LayerId;
    E.Position = Geometry.DrawPosition;
    E.Size = Geometry.DrawSize;
    E.Scale = Geometry.DrawScale;
    E.Tint = Tint;
    E.ClipIndex = List.ClipStack.empty() ? -1 : List.ClipStack.back();
    return E;
}

namespace
{
// Radii in pixels, each at most half the smaller side.
FVector4f ScaledRadii(const FVector4f& Local, const FPaintGeometry& Geometry)
{
    // The outer Max keeps the clamp's upper bound from going negative. For a 100 by 40 box at
    // scale 2, a local radius of 15 becomes 30 and is cut to 20, so the two corners on a short
    // side meet but do not overlap.
    const float HalfSide = 0.5f * FMath::Max(FMath::Min(Geometry.DrawSize.X, Geometry.DrawSize.Y), 0.f);
    const auto One = [&](float R) { return FMath::Clamp(R * Geometry.DrawScale, 0.f, HalfSide); };
    return FVector4f(One(Local.X), One(Local.Y), One(Local.Z), One(Local.W));
}

float MaxOf(const FVector4f& V)
{
    return FMath::Max(FMath::Max(V.X, V.Y), FMath::Max(V.Z, V.W));
}
} // namespace

void FSlateDrawElement::MakeBox(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                                const FSlateBrush* Brush, ESlateDrawEffect Effect, const FLinearColor& Tint)
{
    if (!Brush || Brush->DrawAs == ESlateBrushDrawType::NoDrawType)
    {
        return;
    }
    FSlateDrawElement& E =
        AddPlaced(List, EElementType::Box, LayerId, Geometry, Effect, Brush->TintColor * Tint);
    // The pointer is kept, not a copy, and the painter reads ResourceName through it later, so the
    // brush must live until the list has been drawn.
    E.Brush = Brush;
    if (Brush->DrawAs == ESlateBrushDrawType::RoundedBox || Brush->DrawAs == ESlateBrushDrawType::Image)
    {
        const float R = Brush->CornerRadius;
        E.CornerRadii =
            ScaledRadii(Brush->bUseCornerRadii ? Brush->CornerRadii : FVector4f(R, R, R, R), Geometry);
        E.CornerRadius = MaxOf(E.CornerRadii);
        E.bRounded = E.CornerRadius > 0.f;
        if (Brush->OutlineWidth > 0.f && Brush->OutlineColor.A > 0.f)
        {
            E.OutlineColor = Brush->OutlineColor * Tint;
            E.OutlineWidth = Brush->OutlineWidth * Geometry.DrawScale;
            // A square box with a visible outline counts as rounded too, since the painter picks
            // its plain mode for boxes that are not.
            E.bRounded = true;
        }
        E.UVRegion = Brush->UVRegion;
    }
}

void FSlateDrawElement::MakeGradient(FSlateWindowElementList& List, int32 LayerId,
                                     const FPaintGeometry& Geometry,
                                     std::span<const FSlateGradientStop> Stops, bool bHorizontal,
                                     ESlateDrawEffect Effect, const FVector4f& CornerRadii)
{
    if (Stops.size() < 2)
    {
        return;
    }
    FSlateDrawElement& E =
        AddPlaced(List, EElementType::Gradient, LayerId, Geometry, Effect, FLinearColor::White);
    E.bHorizontal = bHorizontal;
    E.CornerRadii = ScaledRadii(CornerRadii, Geometry);
    E.CornerRadius = MaxOf(E.CornerRadii);
    E.bRounded = E.CornerRadius > 0.f;
    E.DataOffset = Size32(List.Stops.size());
    E.DataCount = Size32(Stops.size());
    for (const FSlateGradientStop& Stop : Stops)
    {
        // Positions become absolute pixels along the axis.
        List.Stops.push_back({Geometry.DrawPosition + Stop.Position * Geometry.DrawScale, Stop.Color});
    }
}

void FSlateDrawElement::MakeBlur(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                                 float Strength, const FVector4f& CornerRadii,
                                 const FSlateBrush* FallbackBrush, const FLinearColor& Tint)
{
    // Zero strength is not turned away: the element is added anyway and the painter draws the
    // fallback brush in its place. The tint serves that brush alone.
    FSlateDrawElement& E = AddPlaced(List, EElementType::Blur, LayerId, Geometry, ESlateDrawEffect::None,
                                     (FallbackBrush ? FallbackBrush->TintColor : FLinearColor::White) * Tint);
    E.Brush = FallbackBrush;
    // Thickness carries the blur strength in pixels here; for lines it is the width.
    E.Thickness = FMath::Max(Strength, 0.f) * Geometry.DrawScale;
    E.CornerRadii = ScaledRadii(CornerRadii, Geometry);
    E.CornerRadius = MaxOf(E.CornerRadii);
    E.bRounded = E.CornerRadius > 0.f;
}

const FSlateRect* FSlateDrawElement::GetClipRect(const FSlateWindowElementList& List) const
{
    return ClipIndex >= 0 ? &List.ClipRects[ClipIndex] : nullptr;
}

void FSlateDrawElement::MakeLines(FSlateWindowElementList& List, int32 LayerId,
                                  const FPaintGeometry& Geometry, std::span<const FVector2f> Points,
                                  ESlateDrawEffect Effect, const FLinearColor& Tint, bool bAntialias,
                                  float Thickness)
{
    if (Points.size() < 2)
    {
        return;
    }
    FSlateDrawElement& E = AddPlaced(List, EElementType::Lines, LayerId, Geometry, Effect, Tint);
    E.bAntialias = bAntialias;
    E.Thickness = FMath::Max(Thickness, 0.f) * Geometry.DrawScale;
    E.DataOffset = Size32(List.Points.size());
    E.DataCount = Size32(Points.size());
    // Points are transformed once, here, so the pool holds final positions and the painter applies
    // no transform of its own.
    const FSlateRenderTransform Transform = Geometry.GetRenderTransform();
    for (const FVector2f& P : Points)
    {
        List.Points.push_back(Transform.TransformPoint(P));
    }
}

void FSlateDrawElement::MakeCustomVerts(FSlateWindowElementList& List, int32 LayerId,
                                        const FSlateResourceHandle& Resource,
                                        std::span<const FSlateVertex> Vertices,
                                        std::span<const SlateIndex> Indices)
{
    if (Vertices.empty() || Indices.size() < 3)
    {
        return;
    }
    // One bad index drops the whole element before anything is stored, which lets the painter
    // index the vertices without a check.
    for (SlateIndex Index : Indices)
    {
        if (Index >= Vertices.size())
        {
            return;
        }
    }
    // AddPlaced is not used, as there is no geometry: vertex positions are taken as they are and
    // the clip index is set by hand.
    FSlateDrawElement& E = List.Elements.emplace_back();
    E.Type = EElementType::CustomVerts;
    E.ClipIndex = List.ClipStack.empty() ? -1 : List.ClipStack.back();
    E.LayerId = LayerId;
    E.Tint = FLinearColor::White;
    E.Brush = Resource.Brush;
    E.DataOffset = Size32(List.Vertices.size());
    E.DataCount = Size32(Vertices.size());
    E.IndexOffset = Size32(List.Indices.size());
    // An incomplete last triangle is cut off: 7 indices give a count of 6. The indices stay
    // relative to this element's first vertex, which fits the span that GetVertices returns.
    E.IndexCount = Size32(Indices.size() - Indices.size() % 3);
    List.Vertices.insert(List.Vertices.end(), Vertices.begin(), Vertices.end());
    List.Indices.insert(List.Indices.end(), Indices.begin(), Indices.begin() + E.IndexCount);
}

void FSlateDrawElement::MakeText(FSlateWindowElementList& List, int32 LayerId, const FPaintGeometry& Geometry,
                                 FStringView Text, const FSlateFontInfo& Font, ESlateDrawEffect Effect,
                                 const FLinearColor& Tint)
{
    if (Text.empty())
    {
        return;
    }
    FSlateDrawElement& E = AddPlaced(List, EElementType::Text, LayerId, Geometry, Effect, Tint);
    E.Font = Font;
    E.DataOffset = Size32(List.TextBytes.size());
    // Counts bytes, not characters; the painter decodes the text as UTF-8. The copy lets the
    // caller's string go away.
    E.DataCount = Size32(Text.size());
    List.TextBytes.insert(List.TextBytes.end(), Text.begin(), Text.end());
}

void FSlateWindowElementList::Reset()
{
    Elements.clear();
    Points.clear();
    Vertices.clear();
    Indices.clear();
    TextBytes.clear();
    Stops.clear();
    ClipRects.clear();
    ClipStack.clear();
}

void FSlateWindowElementList::PushClip(const FSlateRect& Rect)
{
    ClipStack.push_back(static_cast<int32>(ClipRects.size()));
    ClipRects.push_back(Rect);
}

// Drops only the stack entry. The rectangle stays in ClipRects until Reset, because elements
// already made refer to it by index. A pop on an empty stack does nothing.
void FSlateWindowElementList::PopClip()
{
    if (!ClipStack.empty())
    {
        ClipStack.pop_back();
    }
}

std::span<const FSlateGradientStop>
FSlateWindowElementList::GetGradientStops(const FSlateDrawElement& Element) const
{
    // DataOffset refers to a different pool for each element type, so the type has to match before
    // the offset is used.
    if (Element.Type != EElementType::Gradient)
    {
        return {};
    }
    return {Stops.data() + Element.DataOffset, Element.DataCount};
}

// Sets capacity alone. Counts must not be negative, as they convert to an unsigned size. 100
// elements reserve room for 100 / 4 + 16 = 41 stops.
void FSlateWindowElementList::Reserve(int32 InElements, int32 InPoints, int32 InVertices, int32 InTextBytes)
{
    Elements.reserve(InElements);
    Points.reserve(InPoints);
    Vertices.reserve(InVertices);
    Indices.reserve(InVertices * 3);
    TextBytes.reserve(InTextBytes);
    Stops.reserve(InElements / 4 + 16);
    ClipRects.reserve(64);
    ClipStack.reserve(16);
}

std::span<const FVector2f> FSlateWindowElementList::GetPoints(const FSlateDrawElement& Element) const
{
    if (Element.Type != EElementType::Lines)
    {
        return {};
    }
    return {Points.data() + Element.DataOffset, Element.DataCount};
}

std::span<const FSlateVertex> FSlateWindowElementList::GetVertices(const FSlateDrawElement& Element) const
{
    if (Element.Type != EElementType::CustomVerts)
    {
        return {};
    }
    return {Vertices.data() + Element.DataOffset, Element.DataCount};
}

std::span<const SlateIndex> FSlateWindowElementList::GetIndices(const FSlateDrawElement& Element) const
{
    if (Element.Type != EElementType::CustomVerts)
    {
        return {};
    }
    return {Indices.data() + Element.IndexOffset, Element.IndexCount};
}

FStringView FSlateWindowElementList::GetText(const FSlateDrawElement& Element) const
{
    if (Element.Type != EElementType::Text)
    {
        return {};
    }
    return {TextBytes.data() + Element.DataOffset, Element.DataCount};
}

// Gives indices into Elements by rising layer. Layers 2, 0, 2, 1 yield the order 1, 3, 0, 2. Old
// contents of the caller's vector are overwritten, so it can be reused from frame to frame.
void FSlateWindowElementList::GetPaintOrder(std::vector<int32>& OutOrder) const
{
    OutOrder.resize(Elements.size());
    std::iota(OutOrder.begin(), OutOrder.end(), 0);
    // Ties by index keep the submission order without the buffer a stable sort would allocate.
    std::sort(OutOrder.begin(), OutOrder.end(),
              [this](int32 A, int32 B)
              {
                  const int32 LayerA = Elements[A].LayerId;
                  const int32 LayerB = Elements[B].LayerId;
                  return LayerA != LayerB ? LayerA < LayerB : A < B;
              });
}
