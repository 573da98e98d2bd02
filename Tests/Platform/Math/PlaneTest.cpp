// FPlane4f: normal direction from three points and the sign of PlaneDot.

#include "Platform/Math/MathTestHelpers.h"

TEST(FPlane4fTest, ThreePointsAndPlaneDot)
{
    // (B - A) x (C - A) with X then Y gives +Z.
    const FPlane4f Floor(FVector3f(0, 0, 5), FVector3f(1, 0, 5), FVector3f(0, 1, 5));
    EXPECT_TRUE(VectorsNear(Floor.GetNormal(), FVector3f(0, 0, 1), 1e-7));
    EXPECT_FLOAT_EQ(Floor.W, 5.0f);
    EXPECT_FLOAT_EQ(Floor.PlaneDot(FVector3f(3, -7, 5)), 0.0f);
    EXPECT_FLOAT_EQ(Floor.PlaneDot(FVector3f(3, -7, 7)), 2.0f);
    EXPECT_FLOAT_EQ(Floor.PlaneDot(FVector3f(0, 0, 4)), -1.0f);

    // Reversed winding faces the other way.
    const FPlane4f Ceiling(FVector3f(0, 0, 5), FVector3f(0, 1, 5), FVector3f(1, 0, 5));
    EXPECT_FLOAT_EQ(Ceiling.PlaneDot(FVector3f(3, -7, 7)), -2.0f);
    EXPECT_TRUE(Ceiling.Equals(Floor.Flip()));

    // Through a point with a normal; the normal's length scales PlaneDot.
    const FPlane4f Wall(FVector3f(2, 0, 0), FVector3f(-1, 0, 0));
    EXPECT_FLOAT_EQ(Wall.W, -2.0f);
    EXPECT_FLOAT_EQ(Wall.PlaneDot(FVector3f(0, 9, 9)), 2.0f);
    EXPECT_TRUE(VectorsNear(Wall.GetOrigin(), FVector3f(2, 0, 0), 1e-7));

    // Collinear points give no plane, but no NaN either.
    const FPlane4f Degenerate(FVector3f(0, 0, 0), FVector3f(1, 1, 1), FVector3f(2, 2, 2));
    EXPECT_EQ(Degenerate, FPlane4f(0, 0, 0, 0));
}
