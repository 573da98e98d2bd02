// The bounding-volume hierarchy over all static primitives: a median-of-centroid-box split,
// built once per level, parents stored before their children.

#include "Physics/VQWorldCollision.h"

#include <utility>

void FVQWorldCollision::RebuildBvh()
{
    PrimitiveRefs.clear();
    PrimitiveBounds.clear();
    PrimitiveCentroids.clear();
    Nodes.clear();

    const size_t Total = ConvexShapes.size() + Triangles.size();
    PrimitiveRefs.reserve(Total);
    PrimitiveBounds.reserve(Total);
    PrimitiveCentroids.reserve(Total);

    const auto AddRef = [this](uint8 Kind, int32 Index)
    {
        const FVQPrimitiveRef Ref{Kind, Index};
        const FBox3f Bounds = GetPrimitiveBounds(Ref);
        PrimitiveRefs.push_back(Ref);
        PrimitiveBounds.push_back(Bounds);
        PrimitiveCentroids.push_back(Bounds.GetCenter());
    };
    for (int32 Index = 0; Index < static_cast<int32>(ConvexShapes.size()); ++Index)
    {
        AddRef(FVQPrimitiveRef::KindConvex, Index);
    }
    for (int32 Index = 0; Index < static_cast<int32>(Triangles.size()); ++Index)
    {
        AddRef(FVQPrimitiveRef::KindTriangle, Index);
    }

    if (!PrimitiveRefs.empty())
    {
        BuildBvhNode(0, static_cast<int32>(PrimitiveRefs.size()), 0);
    }
}

int32 FVQWorldCollision::BuildBvhNode(int32 Start, int32 Count, int32 Depth)
{
    const int32 NodeIndex = static_cast<int32>(Nodes.size());
    Nodes.emplace_back();

    FBox3f Bounds;
    FBox3f CentroidBox;
    for (int32 K = Start; K < Start + Count; ++K)
    {
        Bounds += PrimitiveBounds[K];
        CentroidBox += PrimitiveCentroids[K];
    }
    Nodes[NodeIndex].Bounds = Bounds;

    if (Count <= MaxLeafPrimitives || Depth > MaxBvhDepth)
    {
        FVQBvhNode& Leaf = Nodes[NodeIndex];
        Leaf.First = Start;
        Leaf.Count = Count;
        Leaf.Left = -1;
        Leaf.Right = -1;
        return NodeIndex;
    }

    // Widest axis of the centroid box; ties go to Z, then Y.
    const FVector3f Extent = CentroidBox.GetSize();
    int32 Axis;
    if (Extent.X > Extent.Y && Extent.X > Extent.Z)
    {
        Axis = 0;
    }
    else if (Extent.X > Extent.Y)
    {
        Axis = 2;
    }
    else if (Extent.Y > Extent.Z)
    {
        Axis = 1;
    }
    else
    {
        Axis = 2;
    }
    const float Split = CentroidBox.GetCenter()[Axis];

    int32 Mid = Start;
    for (int32 J = Start; J < Start + Count; ++J)
    {
        if (PrimitiveCentroids[J][Axis] < Split)
        {
            std::swap(PrimitiveRefs[J], PrimitiveRefs[Mid]);
            std::swap(PrimitiveBounds[J], PrimitiveBounds[Mid]);
            std::swap(PrimitiveCentroids[J], PrimitiveCentroids[Mid]);
            ++Mid;
        }
    }
    // Coincident centroids leave one side empty; halve the range as it stands instead.
    if (Mid == Start || Mid == Start + Count)
    {
        Mid = Start + Count / 2;
    }

    // The vector may grow during the recursion, so the node is written by index afterwards.
    const int32 Left = BuildBvhNode(Start, Mid - Start, Depth + 1);
    const int32 Right = BuildBvhNode(Mid, Start + Count - Mid, Depth + 1);
    Nodes[NodeIndex].Left = Left;
    Nodes[NodeIndex].Right = Right;
    Nodes[NodeIndex].First = 0;
    Nodes[NodeIndex].Count = 0;
    return NodeIndex;
}
