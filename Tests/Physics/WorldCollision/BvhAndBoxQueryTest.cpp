// The hierarchy over the static primitives and the box queries over it and over the proxies.

#include "WorldCollisionTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

using namespace VQCollisionTest;

namespace
{
// Checks the structural promises of a built hierarchy: parents before children, leaves covering every
// primitive exactly once, node bounds holding everything below them.
void ExpectSoundHierarchy(const FVQWorldCollision& World)
{
    // Each convex shape and each triangle is one primitive, and the three arrays below run in
    // parallel with one entry per primitive. The ASSERT checks leave only this helper when they
    // fail; the calling test carries on.
    const size_t NumPrims = World.ConvexShapes.size() + World.Triangles.size();
    ASSERT_EQ(World.PrimitiveRefs.size(), NumPrims);
    ASSERT_EQ(World.PrimitiveBounds.size(), NumPrims);
    ASSERT_EQ(World.PrimitiveCentroids.size(), NumPrims);
    // Counts by position in the primitive arrays, not by shape index, because leaves refer to
    // ranges of positions.
    std::vector<int32> Covered(NumPrims, 0);
    for (int32 NodeIndex = 0; NodeIndex < static_cast<int32>(World.Nodes.size()); ++NodeIndex)
    {
        const FVQBvhNode& Node = World.Nodes[NodeIndex];
        if (Node.IsLeaf())
        {
            EXPECT_EQ(Node.Right, -1);
            ASSERT_GE(Node.First, 0);
            ASSERT_LE(Node.First + Node.Count, static_cast<int32>(NumPrims));
            for (int32 K = Node.First; K < Node.First + Node.Count; ++K)
            {
                ++Covered[K];
                EXPECT_TRUE(Node.Bounds.IsInsideOrOn(World.PrimitiveBounds[K].Min));
                EXPECT_TRUE(Node.Bounds.IsInsideOrOn(World.PrimitiveBounds[K].Max));
            }
            continue;
        }
        EXPECT_EQ(Node.Count, 0);
        for (int32 Child : {Node.Left, Node.Right})
        {
            // A child index above its parent's rules out cycles, so any walk down from the root
            // must end.
            ASSERT_GT(Child, NodeIndex);
            ASSERT_LT(Child, static_cast<int32>(World.Nodes.size()));
            EXPECT_TRUE(Node.Bounds.IsInsideOrOn(World.Nodes[Child].Bounds.Min));
            EXPECT_TRUE(Node.Bounds.IsInsideOrOn(World.Nodes[Child].Bounds.Max));
        }
    }
    for (int32 Count : Covered)
    {
        EXPECT_EQ(Count, 1);
    }
    // Every reference names a distinct primitive.
    std::set<std::pair<int32, int32>> Unique;
    // The coverage count above sees only positions. Two positions holding the same reference would
    // pass it, but would make this set smaller than the number of primitives.
    for (const FVQPrimitiveRef& Ref : World.PrimitiveRefs)
    {
        Unique.insert({Ref.Kind, Ref.Index});
    }
    EXPECT_EQ(Unique.size(), NumPrims);
}

// Turns query results into ordered kind and index pairs, so that two results compare equal
// whatever order the hierarchy was walked in. Duplicates are kept and therefore still show up as a
// difference.
std::vector<std::pair<int32, int32>> Sorted(const FVQPrimitiveRefArray& Refs)
{
    std::vector<std::pair<int32, int32>> Out;
    for (const FVQPrimitiveRef& Ref : Refs)
    {
        Out.push_back({Ref.Kind, Ref.Index});
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}
} // namespace

TEST(Bvh, EmptyWorldHasNoNodesAndQueriesFindNothing)
{
    FVQWorldCollision World;
    World.RebuildBvh();
    EXPECT_TRUE(World.Nodes.empty());
    FVQPrimitiveRefArray Out;
    // With no nodes there is no root to start from, so the query has to cope with an empty array.
    World.QueryBox(FBox3f(V(-1e6f, -1e6f, -1e6f), V(1e6f, 1e6f, 1e6f)), Out);
    EXPECT_EQ(Out.Num(), 0);
}

TEST(Bvh, ReferencesListConvexShapesBeforeTriangles)
{
    FVQWorldCollision World;
    // The triangle is added first on purpose: its reference must still come last.
    AddFloorTriangle(World);
    AddBox(World, V(0, 0, 3), V(1, 1, 1));
    AddBox(World, V(5, 0, 3), V(1, 1, 1));
    World.RebuildBvh();
    ASSERT_EQ(World.Nodes.size(), 1u);
    ASSERT_EQ(World.PrimitiveRefs.size(), 3u);
    EXPECT_EQ(World.PrimitiveRefs[0], (FVQPrimitiveRef{FVQPrimitiveRef::KindConvex, 0}));
    EXPECT_EQ(World.PrimitiveRefs[1], (FVQPrimitiveRef{FVQPrimitiveRef::KindConvex, 1}));
    EXPECT_EQ(World.PrimitiveRefs[2], (FVQPrimitiveRef{FVQPrimitiveRef::KindTriangle, 0}));
    // The triangle's bounds include its back side.
    EXPECT_FLOAT_EQ(World.PrimitiveBounds[2].Min.Z, -0.25f);
    ExpectNear(World.PrimitiveCentroids[2], V(0, 0, -0.125f));
    // The root is the union of all three bounds: x runs from 0 - 1 = -1 to 5 + 1 = 6, and z from
    // the triangle's -0.25 to the boxes' top at 3 + 1 = 4.
    ExpectNear(World.Nodes[0].Bounds.Min, V(-1, -1, -0.25f));
    ExpectNear(World.Nodes[0].Bounds.Max, V(6, 1, 4));
}

TEST(Bvh, CoincidentCentroidsSplitInTheMiddle)
{
    FVQWorldCollision World;
    for (int32 Index = 0; Index < 6; ++Index)
    {
        // Half sizes grow from 0.1 to 0.6 around one centre, so the bounds differ while no plane
        // can part the centroids. The build must then halve the count, 6 into 3 and 3, instead of
        // leaving one side empty.
        AddBoundsOnly(World, V(1, 2, 3), 0.1f * static_cast<float>(Index + 1));
    }
    World.RebuildBvh();
    ASSERT_EQ(World.Nodes.size(), 3u);
    EXPECT_EQ(World.Nodes[0].Left, 1);
    EXPECT_EQ(World.Nodes[0].Right, 2);
    EXPECT_EQ(World.Nodes[1].First, 0);
    EXPECT_EQ(World.Nodes[1].Count, 3);
    EXPECT_EQ(World.Nodes[2].First, 3);
    EXPECT_EQ(World.Nodes[2].Count, 3);
    // The order is kept when nothing could be separated.
    for (int32 Index = 0; Index < 6; ++Index)
    {
        EXPECT_EQ(World.PrimitiveRefs[Index].Index, Index);
    }
    ExpectSoundHierarchy(World);
}

// Reads the chosen axis back from the result: only along that axis do all centroids of the left
// child lie below the middle and all of the right child above it. For the spread (3, 3, 1) x and y
// tie, and y must win.
TEST(Bvh, SplitAxisFollowsTheCentroidBoxWithTiesToZThenY)
{
    struct FCase
    {
        const char* Name;
        FVector3f Spread; // centroids at the corners of a box of this size
        int32 ExpectedAxis;
    };
    const FCase Cases[] = {
        {"x widest", V(4, 2, 2), 0},  {"y widest", V(2, 4, 2), 1},  {"z widest", V(2, 2, 4), 2},
        {"x = y > z", V(3, 3, 1), 1}, {"x = z > y", V(3, 1, 3), 2}, {"all equal", V(2, 2, 2), 2},
        {"y = z > x", V(1, 3, 3), 2},
    };
    for (const FCase& Case : Cases)
    {
        FVQWorldCollision World;
        for (int32 Corner = 0; Corner < 8; ++Corner)
        {
            // The three bits of Corner select x, y and z. Corner 5, binary 101, gives (X, 0, Z),
            // so each axis has four centroids at 0 and four at the full spread.
            AddBoundsOnly(World, V((Corner & 1) ? Case.Spread.X : 0.f, (Corner & 2) ? Case.Spread.Y : 0.f,
                                   (Corner & 4) ? Case.Spread.Z : 0.f));
        }
        World.RebuildBvh();
        // One split gives a root and two leaves; groups of four are not divided further.
        ASSERT_EQ(World.Nodes.size(), 3u) << Case.Name;
        const FVQBvhNode& Left = World.Nodes[World.Nodes[0].Left];
        const FVQBvhNode& Right = World.Nodes[World.Nodes[0].Right];
        ASSERT_EQ(Left.Count, 4) << Case.Name;
        ASSERT_EQ(Right.Count, 4) << Case.Name;
        const float Split = Case.Spread[Case.ExpectedAxis] * 0.5f;
        for (int32 K = Left.First; K < Left.First + Left.Count; ++K)
        {
            EXPECT_LT(World.PrimitiveCentroids[K][Case.ExpectedAxis], Split) << Case.Name;
        }
        for (int32 K = Right.First; K < Right.First + Right.Count; ++K)
        {
            EXPECT_GT(World.PrimitiveCentroids[K][Case.ExpectedAxis], Split) << Case.Name;
        }
        ExpectSoundHierarchy(World);
    }
}

TEST(Bvh, DepthLimitEndsTheSplitAndQueriesStillReachEverything)
{
    // Centroids at 3^k: every split peels off only the farthest primitive, so the tree is as deep as
    // it can get and the depth limit makes the last node a large leaf.
    FVQWorldCollision World;
    for (int32 K = 0; K < 50; ++K)
    {
        // The centroid box runs from 1 to 3^49, about 2.4e23, so its middle is near 1.2e23. The
        // next primitive, 3^48 or about 8e22, is already below that, which leaves the farthest one
        // alone on its side. The same happens again at each level.
        AddBoundsOnly(World, V(std::pow(3.f, static_cast<float>(K)), 0, 0), 0.25f);
    }
    World.RebuildBvh();
    ExpectSoundHierarchy(World);
    int32 LargestLeaf = 0;
    for (const FVQBvhNode& Node : World.Nodes)
    {
        if (Node.IsLeaf())
        {
            LargestLeaf = std::max(LargestLeaf, Node.Count);
        }
    }
    // 41 splits each set one primitive aside before the limit stops them, and the remaining 9
    // share a leaf.
    EXPECT_EQ(LargestLeaf, 50 - 41);

    FVQPrimitiveRefArray Out;
    // Finding all 50 requires the walk to reach the deepest level without dropping a pending
    // subtree.
    World.QueryBox(FBox3f(V(0, -1, -1), V(1e30f, 1, 1)), Out);
    EXPECT_EQ(Out.Num(), 50);
}

TEST(Bvh, QueryBoxMatchesBruteForceOnARandomSoup)
{
    // A fixed seed repeats the same sequence, so a failing query number can be reproduced.
    std::mt19937 Random(12345);
    std::uniform_real_distribution<float> Position(-50.f, 50.f);
    std::uniform_real_distribution<float> Offset(-2.f, 2.f);
    FVQWorldCollision World;
    for (int32 Index = 0; Index < 300; ++Index)
    {
        // Scaling z by 0.1 squeezes the triangles into a layer from about -5 to 5. The query
        // centres below use the same range, so the boxes land where the triangles are dense.
        const FVector3f A(Position(Random), Position(Random), Position(Random) * 0.1f);
        World.AddTriangle(A, A + V(Offset(Random), Offset(Random), Offset(Random)),
                          A + V(Offset(Random), Offset(Random), Offset(Random)), 0.25f, 0.7f);
    }
    for (int32 Index = 0; Index < 60; ++Index)
    {
        AddBox(World, V(Position(Random), Position(Random), Position(Random)), V(0.5f, 1.f, 2.f));
    }
    World.RebuildBvh();
    ExpectSoundHierarchy(World);

    for (int32 Query = 0; Query < 200; ++Query)
    {
        const FVector3f Centre(Position(Random), Position(Random), Position(Random) * 0.1f);
        const float Size = std::abs(Offset(Random)) * 5.f;
        const FBox3f Box = FBox3f::BuildAABB(Centre, V(Size, Size * 0.5f, Size));
        FVQPrimitiveRefArray Found;
        World.QueryBox(Box, Found);
        FVQPrimitiveRefArray Expected;
        // The expected set tests every primitive's bounds directly, without touching the nodes. It
        // also demands that the query checks each primitive of a leaf: returning whole leaves
        // would add entries that miss the box.
        for (int32 Index = 0; Index < static_cast<int32>(World.ConvexShapes.size()); ++Index)
        {
            if (World.GetPrimitiveBounds({FVQPrimitiveRef::KindConvex, Index}).Intersect(Box))
            {
                Expected.Add({FVQPrimitiveRef::KindConvex, Index});
            }
        }
        for (int32 Index = 0; Index < static_cast<int32>(World.Triangles.size()); ++Index)
        {
            if (World.GetPrimitiveBounds({FVQPrimitiveRef::KindTriangle, Index}).Intersect(Box))
            {
                Expected.Add({FVQPrimitiveRef::KindTriangle, Index});
            }
        }
        ASSERT_EQ(Sorted(Found), Sorted(Expected)) << "query " << Query;
    }
}

TEST(Bvh, QueryBoxVisitsRightSubtreeFirstAppendsAndTouchingCounts)
{
    FVQWorldCollision World;
    for (int32 Index = 0; Index < 8; ++Index)
    {
        AddBoundsOnly(World, V(static_cast<float>(Index), 0, 0), 0.25f);
    }
    World.RebuildBvh();
    ASSERT_EQ(World.Nodes.size(), 3u);

    FVQPrimitiveRefArray Out;
    Out.Add({FVQPrimitiveRef::KindTriangle, 77}); // not cleared by the query
    World.QueryBox(FBox3f(V(-10, -1, -1), V(10, 1, 1)), Out);
    ASSERT_EQ(Out.Num(), 9);
    EXPECT_EQ(Out[0].Index, 77);
    // The centroids 0 to 7 split at 3.5, so the right child holds 4 to 7 and is reported first.
    // Within a leaf the stored order is kept.
    const int32 Expected[] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (int32 K = 0; K < 8; ++K)
    {
        EXPECT_EQ(Out[K + 1].Index, Expected[K]);
    }

    // A box that only touches the last primitive's face finds it.
    Out.Reset();
    // Primitive 7 ends at 7 + 0.25 = 7.25, a value float holds exactly, so rounding cannot decide
    // whether the faces touch.
    World.QueryBox(FBox3f(V(7.25f, -1, -1), V(8, 1, 1)), Out);
    ASSERT_EQ(Out.Num(), 1);
    EXPECT_EQ(Out[0].Index, 7);
}

TEST(Bvh, QueryOutputStaysInlineUpTo16Entries)
{
    FVQWorldCollision World;
    for (int32 Index = 0; Index < 17; ++Index)
    {
        AddBoundsOnly(World, V(static_cast<float>(Index), 0, 0), 0.25f);
    }
    World.RebuildBvh();
    FVQPrimitiveRefArray Out;
    // The box ends at x = 15 and the last primitive starts at 15.75, so exactly 16 of the 17 are
    // found.
    World.QueryBox(FBox3f(V(-0.5f, -1, -1), V(15, 1, 1)), Out);
    EXPECT_EQ(Out.Num(), 16);
    EXPECT_TRUE(Out.IsInline());

    Out.Reset();
    // Reaching x = 16 adds the seventeenth entry, which no longer fits the inline storage.
    World.QueryBox(FBox3f(V(-0.5f, -1, -1), V(16, 1, 1)), Out);
    EXPECT_EQ(Out.Num(), 17);
    EXPECT_FALSE(Out.IsInline());
    // Distinct indices show that moving to the larger buffer neither lost nor repeated an entry.
    std::set<int32> Indices;
    for (const FVQPrimitiveRef& Ref : Out)
    {
        Indices.insert(Ref.Index);
    }
    EXPECT_EQ(Indices.size(), 17u);
    // A reused array keeps its buffer.
    const FVQPrimitiveRef* Buffer = Out.Data();
    Out.Reset();
    World.QueryBox(FBox3f(V(-0.5f, -1, -1), V(16, 1, 1)), Out);
    EXPECT_EQ(Out.Data(), Buffer);
}

// Proxies are not part of the hierarchy, so this query works without RebuildBvh and reports
// indices in ascending order. Touching faces count here too.
TEST(Bvh, DynamicBodiesBoxQueryIgnoresValidFlagAndTouchedState)
{
    FVQWorldCollision World;
    World.DynamicBodies.resize(4);
    World.DynamicBodies[0].Bounds = FBox3f(V(0, 0, 0), V(1, 1, 1));
    World.DynamicBodies[1].Bounds = FBox3f(V(5, 5, 5), V(6, 6, 6));
    World.DynamicBodies[2].Bounds = FBox3f(V(0.5f, 0.5f, 0.5f), V(2, 2, 2));
    World.DynamicBodies[2].Bounds.bIsValid = false;
    World.DynamicBodies[3].Bounds = FBox3f(V(2, 0, 0), V(3, 1, 1)); // touches at x = 2
    World.DynamicBodies[3].bTouched = true;

    FVQBodyIndexArray Out;
    // Body 0 overlaps from 0.9 to 1 on each axis and body 1 is far off. Body 2 overlaps and is
    // reported although its bounds are marked invalid, and body 3 meets the box only at the plane
    // x = 2.
    World.QueryDynamicBodiesBox(FBox3f(V(0.9f, 0.9f, 0.9f), V(2, 1, 1)), Out);
    ASSERT_EQ(Out.Num(), 3);
    EXPECT_EQ(Out[0], 0);
    EXPECT_EQ(Out[1], 2);
    EXPECT_EQ(Out[2], 3);
    EXPECT_TRUE(Out.IsInline());
}
