// Plane sets from point clouds and boxes, level triangles and primitive bounds.

#include "WorldCollisionTestHelpers.h"

#include <cmath>
#include <vector>

using namespace VQCollisionTest;

namespace
{
std::vector<FVector3f> CubeCorners(float Half)
{
    std::vector<FVector3f> Points;
    for (int32 Corner = 0; Corner < 8; ++Corner)
    {
        Points.push_back(
            V((Corner & 1) ? Half : -Half, (Corner & 2) ? Half : -Half, (Corner & 4) ? Half : -Half));
    }
    return Points;
}

// Every plane is an outward unit axis at distance Half, and each of the six axes appears once.
void ExpectAxisCube(const FVQConvexShape& Shape, float Half)
{
    ASSERT_EQ(Shape.Planes.size(), 6u);
    int32 Seen[6] = {};
    for (const FPlane4f& Plane : Shape.Planes)
    {
        EXPECT_NEAR(Plane.W, Half, 1.e-5f);
        const FVector3f N = Plane.GetNormal();
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            if (std::abs(N[Axis]) > 0.999f)
            {
                ++Seen[Axis * 2 + (N[Axis] > 0.f ? 0 : 1)];
            }
        }
    }
    for (int32 Count : Seen)
    {
        EXPECT_EQ(Count, 1);
    }
}
} // namespace

TEST(ConvexHull, DegenerateCloudsGiveNoHull)
{
    struct FCase
    {
        const char* Name;
        std::vector<FVector3f> Points;
    };
    const FCase Cases[] = {
        {"three points", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}},
        {"four coplanar points", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 0)}},
        {"six coplanar points",
         {V(0, 0, 2), V(1, 0, 2), V(0, 1, 2), V(1, 1, 2), V(0.5f, 2, 2), V(-1, 0.3f, 2)}},
        {"collinear points", {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(3, 0, 0), V(4, 0, 0)}},
        {"one point repeated", {V(1, 2, 3), V(1, 2, 3), V(1, 2, 3), V(1, 2, 3)}},
    };
    for (const FCase& Case : Cases)
    {
        FVQConvexShape Shape;
        EXPECT_FALSE(FVQWorldCollision::BuildConvexHull(Case.Points, {}, 0.5f, Shape)) << Case.Name;
    }
}

TEST(ConvexHull, BruteForceFindsTheFacesPointingOutward)
{
    FVQConvexShape Shape;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(CubeCorners(0.5f), {}, 0.9f, Shape));
    ExpectAxisCube(Shape, 0.5f);
    EXPECT_FLOAT_EQ(Shape.Friction, 0.9f);
    ExpectNear(Shape.Bounds.Min, V(-0.5f, -0.5f, -0.5f));
    ExpectNear(Shape.Bounds.Max, V(0.5f, 0.5f, 0.5f));

    FVQConvexShape Tetra;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(
        std::vector<FVector3f>{V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}, {}, 0.5f, Tetra));
    EXPECT_EQ(Tetra.Planes.size(), 4u);
    // The centroid is inside every face.
    for (const FPlane4f& Plane : Tetra.Planes)
    {
        EXPECT_LT(Plane.PlaneDot(V(0.25f, 0.25f, 0.25f)), 0.f);
    }
}

TEST(ConvexHull, BruteForceLooksAtTheFirst48PointsOnly)
{
    // 48 points on a cube's corners, then one point outside it: the hull stays the cube, while the
    // bounds and the centroid take every point.
    std::vector<FVector3f> Points;
    const std::vector<FVector3f> Corners = CubeCorners(0.5f);
    for (int32 Index = 0; Index < 48; ++Index)
    {
        Points.push_back(Corners[Index % 8]);
    }
    Points.push_back(V(1.5f, 0, 0));
    FVQConvexShape Shape;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(Points, {}, 0.5f, Shape));
    ExpectAxisCube(Shape, 0.5f);
    EXPECT_FLOAT_EQ(Shape.Bounds.Max.X, 1.5f);
}

TEST(ConvexHull, IndexListGivesFacesTurnedAwayFromTheCentroid)
{
    const std::vector<FVector3f> Corners = CubeCorners(0.5f);
    // Twelve triangles of the cube, wound both ways, with each face given twice.
    const std::vector<int32> Indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    FVQConvexShape Shape;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(Corners, Indices, 0.5f, Shape));
    ExpectAxisCube(Shape, 0.5f);

    // A stale index list that points past the vertices loses those triangles instead of reading
    // outside the array; a trailing partial triple is ignored.
    std::vector<int32> Broken = Indices;
    Broken[0] = 99;
    Broken[7] = -1;
    Broken.push_back(0);
    Broken.push_back(1);
    FVQConvexShape Guarded;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(Corners, Broken, 0.5f, Guarded));
    ExpectAxisCube(Guarded, 0.5f);

    // Fewer than three indices: the brute force runs instead.
    FVQConvexShape Fallback;
    ASSERT_TRUE(FVQWorldCollision::BuildConvexHull(Corners, std::vector<int32>{0, 1}, 0.5f, Fallback));
    ExpectAxisCube(Fallback, 0.5f);

    // Only the index triples count: two faces give no hull.
    FVQConvexShape TooFew;
    EXPECT_FALSE(
        FVQWorldCollision::BuildConvexHull(Corners, std::vector<int32>{0, 1, 3, 4, 7, 5}, 0.5f, TooFew));
}

TEST(ConvexHull, AddConvexPlaneSkipsDegenerateAndDuplicateFaces)
{
    FVQConvexShape Shape;
    const FVector3f Centroid = V(0, 0, -1);
    FVQWorldCollision::AddConvexPlane(Shape, Centroid, V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    ASSERT_EQ(Shape.Planes.size(), 1u);
    ExpectNear(Shape.Planes[0].GetNormal(), V(0, 0, 1));
    EXPECT_NEAR(Shape.Planes[0].W, 0.f, 1.e-6f);

    // Same face wound the other way: turned by the centroid, then recognised as a duplicate; also
    // one offset by less than a millimetre.
    FVQWorldCollision::AddConvexPlane(Shape, Centroid, V(0, 0, 0), V(0, 1, 0), V(1, 0, 0));
    FVQWorldCollision::AddConvexPlane(Shape, Centroid, V(0, 0, 0.0005f), V(1, 0, 0.0005f), V(0, 1, 0.0005f));
    EXPECT_EQ(Shape.Planes.size(), 1u);
    // Collinear corners give no plane; a face 2 mm higher is a new plane.
    FVQWorldCollision::AddConvexPlane(Shape, Centroid, V(0, 0, 0), V(1, 0, 0), V(2, 0, 0));
    EXPECT_EQ(Shape.Planes.size(), 1u);
    FVQWorldCollision::AddConvexPlane(Shape, Centroid, V(0, 0, 0.002f), V(1, 0, 0.002f), V(0, 1, 0.002f));
    EXPECT_EQ(Shape.Planes.size(), 2u);
}

TEST(BoxShape, PlanesAndBoundsOfStaticAndProxyBoxes)
{
    FVQWorldCollision World;
    World.AddBoxShape(V(0, 0, 0), FQuat4f(), V(0.5f, 0.5f, 0.5f), 0.4f);
    ASSERT_EQ(World.ConvexShapes.size(), 1u);
    ExpectAxisCube(World.ConvexShapes[0], 0.5f);
    ExpectNear(World.ConvexShapes[0].Bounds.Min, V(-0.5f, -0.5f, -0.5f));
    ExpectNear(World.ConvexShapes[0].Bounds.Max, V(0.5f, 0.5f, 0.5f));

    // A box of half extents (1, 0.5, 0.25) turned 90 degrees about Z at (10, 0, 2): its local X runs
    // along world Y. Plane order is +u, -u, +v, -v, +w, -w.
    const FQuat4f Turn(V(0, 0, 1), UE_HALF_PI);
    const FVQConvexShape Static = FVQWorldCollision::MakeBoxShape(
        V(10, 0, 2), Turn, V(1.f, 0.5f, 0.25f), 0.4f, FVQWorldCollision::EVQBoxBounds::Corners);
    ASSERT_EQ(Static.Planes.size(), 6u);
    ExpectNear(Static.Planes[0].GetNormal(), V(0, 1, 0));
    EXPECT_NEAR(Static.Planes[0].W, 1.f, 1.e-5f);
    ExpectNear(Static.Planes[1].GetNormal(), V(0, -1, 0));
    EXPECT_NEAR(Static.Planes[1].W, 1.f, 1.e-5f);
    ExpectNear(Static.Planes[2].GetNormal(), V(-1, 0, 0));
    EXPECT_NEAR(Static.Planes[2].W, -9.5f, 1.e-5f);
    EXPECT_NEAR(Static.Planes[4].W, 2.25f, 1.e-5f);
    ExpectNear(Static.Bounds.Min, V(9.5f, -1.f, 1.75f));
    ExpectNear(Static.Bounds.Max, V(10.5f, 1.f, 2.25f));

    // The proxy form takes the cube of the largest half extent.
    const FVQConvexShape Proxy = FVQWorldCollision::MakeBoxShape(V(0, 0, 1), Turn, V(1.f, 0.5f, 0.25f), 0.4f,
                                                                 FVQWorldCollision::EVQBoxBounds::Cube);
    ExpectNear(Proxy.Bounds.Min, V(-1, -1, 0));
    ExpectNear(Proxy.Bounds.Max, V(1, 1, 2));
}

TEST(Triangles, DegenerateDroppedOthersGetUnitNormalAndBackSideBounds)
{
    FVQWorldCollision World;
    World.AddTriangle(V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), 0.25f, 0.7f);
    World.AddTriangle(V(0, 0, 0), V(1e-5f, 0, 0), V(0, 1e-5f, 0), 0.25f, 0.7f); // |n| = 1e-10
    EXPECT_TRUE(World.Triangles.empty());

    World.AddTriangle(V(0, 0, 1), V(2, 0, 1), V(0, 2, 1), 0.25f, 0.3f);
    ASSERT_EQ(World.Triangles.size(), 1u);
    ExpectNear(World.Triangles[0].Normal, V(0, 0, 1));
    EXPECT_FLOAT_EQ(World.Triangles[0].Thickness, 0.25f);
    EXPECT_FLOAT_EQ(World.Triangles[0].Friction, 0.3f);

    const FBox3f Bounds = World.GetPrimitiveBounds({FVQPrimitiveRef::KindTriangle, 0});
    EXPECT_TRUE(Bounds.IsValid());
    ExpectNear(Bounds.Min, V(0, 0, 0.75f));
    ExpectNear(Bounds.Max, V(2, 2, 1));

    // A reference that names nothing has no bounds (and no read past the arrays).
    EXPECT_FALSE(World.GetPrimitiveBounds({FVQPrimitiveRef::KindTriangle, 1}).IsValid());
    EXPECT_FALSE(World.GetPrimitiveBounds({FVQPrimitiveRef::KindConvex, 0}).IsValid());
}

TEST(Friction, MaterialValuesAreClamped)
{
    struct FCase
    {
        float Material;
        float Expected;
    };
    const FCase Cases[] = {{3.0f, 1.5f}, {0.01f, 0.05f}, {0.8f, 0.8f}, {-1.f, 0.05f}, {NAN, 0.7f}};
    for (const FCase& Case : Cases)
    {
        EXPECT_FLOAT_EQ(FVQWorldCollision::ClampFriction(Case.Material), Case.Expected) << Case.Material;
    }
}
