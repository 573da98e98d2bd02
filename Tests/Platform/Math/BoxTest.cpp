// FBox3f: growing from empty, the overlap test the broad phases use, and inside tests.

#include "Platform/Math/MathTestHelpers.h"

// Covers the empty state, which bIsValid marks, and how points and boxes are merged into it.
TEST(FBox3fTest, GrowsFromEmpty)
{
    FBox3f Box;
    EXPECT_FALSE(Box.bIsValid);

    Box += FBox3f(); // an empty box adds nothing
    EXPECT_FALSE(Box.bIsValid);

    // The first point becomes both corners. Had the empty box counted as a point at the origin,
    // Min would be (0, -2, 0).
    Box += FVector3f(1, -2, 3);
    EXPECT_TRUE(Box.bIsValid);
    EXPECT_EQ(Box.Min, FVector3f(1, -2, 3));
    EXPECT_EQ(Box.Max, FVector3f(1, -2, 3));

    Box += FVector3f(-1, 4, 3);
    EXPECT_EQ(Box.Min, FVector3f(-1, -2, 3));
    EXPECT_EQ(Box.Max, FVector3f(1, 4, 3));

    // Only Z grows, because the added box already lies within the current X and Y ranges.
    Box += FBox3f(FVector3f(0, 0, -5), FVector3f(0.5f, 0.5f, 10));
    EXPECT_EQ(Box.Min, FVector3f(-1, -2, -5));
    EXPECT_EQ(Box.Max, FVector3f(1, 4, 10));
    EXPECT_EQ(Box.GetCenter(), FVector3f(0, 1, 2.5f));
    // The extent is half the size: the box measures (2, 6, 15), which gives (1, 3, 7.5).
    EXPECT_EQ(Box.GetExtent(), FVector3f(1, 3, 7.5f));

    FBox3f Empty;
    Empty += Box; // an empty box takes the other one over
    EXPECT_EQ(Empty, Box);

    Box.Init();
    EXPECT_FALSE(Box.bIsValid);
}

TEST(FBox3fTest, IntersectCountsTouching)
{
    const FBox3f Unit(FVector3f(0, 0, 0), FVector3f(1, 1, 1));
    struct FCase
    {
        const char* Name;
        FBox3f Other;
        bool bIntersects;
    };
    // Touching at a single corner counts as intersecting, but a gap of 0.0001 does not, so no
    // tolerance of that size may creep in. One separated axis is enough to keep boxes apart.
    const FCase Cases[] = {
        {"overlapping", {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, true},
        {"contained", {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}}, true},
        {"sharing a face", {{1, 0, 0}, {2, 1, 1}}, true},
        {"sharing only a corner", {{1, 1, 1}, {2, 2, 2}}, true},
        {"a hair apart on X", {{1.0001f, 0, 0}, {2, 1, 1}}, false},
        {"apart on Z only", {{0, 0, 1.5f}, {1, 1, 2}}, false},
        {"apart below on Y only", {{0, -2, 0}, {1, -0.5f, 1}}, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Unit.Intersect(Case.Other), Case.bIntersects);
        // The answer must not depend on which box asks.
        EXPECT_EQ(Case.Other.Intersect(Unit), Case.bIntersects);
        // Overlap is valid exactly when Intersect is true. For the shared face it is a flat box
        // from (1, 0, 0) to (1, 1, 1), which is why the corner checks use IsInsideOrOn.
        const FBox3f Common = Unit.Overlap(Case.Other);
        EXPECT_EQ(Common.bIsValid, Case.bIntersects);
        if (Case.bIntersects)
        {
            EXPECT_TRUE(Unit.IsInsideOrOn(Common.Min) && Unit.IsInsideOrOn(Common.Max));
            EXPECT_TRUE(Case.Other.IsInsideOrOn(Common.Min) && Case.Other.IsInsideOrOn(Common.Max));
        }
    }
}

TEST(FBox3fTest, InsideExpandAndShift)
{
    const FBox3f Unit(FVector3f(0, 0, 0), FVector3f(1, 1, 1));
    EXPECT_TRUE(Unit.IsInside(FVector3f(0.5f, 0.5f, 0.5f)));
    EXPECT_FALSE(Unit.IsInside(FVector3f(1, 0.5f, 0.5f))); // on a face is not strictly inside
    EXPECT_TRUE(Unit.IsInsideOrOn(FVector3f(1, 0.5f, 0.5f)));
    EXPECT_FALSE(Unit.IsInsideOrOn(FVector3f(0.5f, 0.5f, 1.01f)));

    // The amount is added on every side, so each edge grows by twice 0.25, from 1 to 1.5.
    const FBox3f Grown = Unit.ExpandBy(0.25f);
    EXPECT_EQ(Grown.Min, FVector3f(-0.25f, -0.25f, -0.25f));
    EXPECT_EQ(Grown.Max, FVector3f(1.25f, 1.25f, 1.25f));
    EXPECT_TRUE(Grown.bIsValid);
    EXPECT_FALSE(FBox3f().ExpandBy(1.0f).bIsValid); // growing nothing leaves nothing

    const FBox3f Moved = Unit.ShiftBy(FVector3f(10, 0, -1));
    EXPECT_EQ(Moved.Min, FVector3f(10, 0, -1));
    EXPECT_EQ(Moved.Max, FVector3f(11, 1, 0));

    // Takes a centre and a half size, so X runs from 1 - 0.5 to 1 + 0.5.
    const FBox3f Around = FBox3f::BuildAABB(FVector3f(1, 2, 3), FVector3f(0.5f));
    EXPECT_EQ(Around.Min, FVector3f(0.5f, 1.5f, 2.5f));
    EXPECT_EQ(Around.Max, FVector3f(1.5f, 2.5f, 3.5f));
}
