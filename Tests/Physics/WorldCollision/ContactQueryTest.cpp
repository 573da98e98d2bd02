// Node spheres, wheel discs and rays against hand-made primitives and proxies.

#include "WorldCollisionTestHelpers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace VQCollisionTest;

namespace
{
constexpr float NodeRadius = 0.035f;
const FVQPrimitiveRef FirstTriangle{FVQPrimitiveRef::KindTriangle, 0};
const FVQPrimitiveRef FirstShape{FVQPrimitiveRef::KindConvex, 0};

// A record as the sub-step presets it, with stale proxy fields that the query must clear.
FVQContact PresetContact()
{
    FVQContact Contact;
    Contact.PointVelocity = V(9, 9, 9);
    Contact.BodyIndex = 7;
    return Contact;
}

// QueryWheelContact, and where the processor has AVX its copy in that encoding on a second preset
// record, which must give the same answer, point and contact to the bit. So must the query of the same
// world without its triangles' lane records, which takes the plane's offset and the closest point
// afresh: the records may save work, never change an answer.
bool QueryWheel(const FVQWorldCollision& World, const FVQPrimitiveRef& Ref, const FVector3f& Hub,
                const FVector3f& Axis, float Radius, FVector3f& Point, FVQContact& Contact)
{
    const FVQContact Preset = Contact;
    const FVector3f PointBefore = Point;
    const bool bHit = World.QueryWheelContact(Ref, Hub, Axis, Radius, Point, Contact);
    const auto ExpectSame = [&](const FVector3f& OtherPoint, const FVQContact& Other)
    {
        const float Bits[2][8] = {{Point.X, Point.Y, Point.Z, Contact.Normal.X, Contact.Normal.Y,
                                   Contact.Normal.Z, Contact.Depth, Contact.Friction},
                                  {OtherPoint.X, OtherPoint.Y, OtherPoint.Z, Other.Normal.X, Other.Normal.Y,
                                   Other.Normal.Z, Other.Depth, Other.Friction}};
        EXPECT_EQ(std::memcmp(Bits[0], Bits[1], sizeof(Bits[0])), 0);
        EXPECT_EQ(Other.BodyIndex, Contact.BodyIndex);
    };
    if (__builtin_cpu_supports("avx"))
    {
        FVQContact Wide = Preset;
        FVector3f WidePoint = PointBefore;
        EXPECT_EQ(World.QueryWheelContactAvx(Ref, Hub, Axis, Radius, WidePoint, Wide), bHit);
        ExpectSame(WidePoint, Wide);
    }
    FVQWorldCollision Plain = World;
    Plain.TriangleLanes.clear();
    FVQContact PlainContact = Preset;
    FVector3f PlainPoint = PointBefore;
    EXPECT_EQ(Plain.QueryWheelContact(Ref, Hub, Axis, Radius, PlainPoint, PlainContact), bHit);
    ExpectSame(PlainPoint, PlainContact);
    return bHit;
}

// QuerySegmentContact, and where the processor has AVX its copy in that encoding on a second preset
// record, which must give the same answer, place along the segment and contact to the bit.
bool QuerySegment(const FVQWorldCollision& World, const FVQPrimitiveRef& Ref, const FVector3f& A,
                  const FVector3f& B, float& T, FVQContact& Contact)
{
    const FVQContact Preset = Contact;
    const float TBefore = T;
    const bool bHit = World.QuerySegmentContact(Ref, A, B, NodeRadius, T, Contact);
    if (__builtin_cpu_supports("avx"))
    {
        FVQContact Wide = Preset;
        float WideT = TBefore;
        EXPECT_EQ(World.QuerySegmentContactAvx(Ref, A, B, NodeRadius, WideT, Wide), bHit);
        const float Bits[2][6] = {
            {T, Contact.Normal.X, Contact.Normal.Y, Contact.Normal.Z, Contact.Depth, Contact.Friction},
            {WideT, Wide.Normal.X, Wide.Normal.Y, Wide.Normal.Z, Wide.Depth, Wide.Friction}};
        EXPECT_EQ(std::memcmp(Bits[0], Bits[1], sizeof(Bits[0])), 0);
        EXPECT_EQ(Wide.BodyIndex, Contact.BodyIndex);
    }
    return bHit;
}
} // namespace

TEST(NodeContact, TriangleFrontBackAndEdgeRules)
{
    FVQWorldCollision World;
    AddFloorTriangle(World, 1.f, 0.6f);
    const float Diagonal = 0.02f * std::sqrt(0.5f);
    struct FCase
    {
        const char* Name;
        FVector3f Point;
        bool bHit;
        FVector3f Normal;
        float Depth;
    };
    const FCase Cases[] = {
        {"just in front over the face", V(-0.5f, -0.5f, 0.01f), true, V(0, 0, 1), 0.025f},
        {"0.2 m behind the face is pushed out the front", V(-0.5f, -0.5f, -0.2f), true, V(0, 0, 1), 0.235f},
        {"0.3 m behind: beyond the thickness", V(-0.5f, -0.5f, -0.3f), false, V(0, 0, 1), 0.f},
        {"farther in front than the radius", V(-0.5f, -0.5f, 0.04f), false, V(0, 0, 1), 0.f},
        {"beside an edge, in front", V(0, -1 - Diagonal, Diagonal), true,
         V(0, -std::sqrt(0.5f), std::sqrt(0.5f)), 0.015f},
        {"beside a corner", V(-1 - Diagonal, -1 - Diagonal, 0.f), true,
         V(-std::sqrt(0.5f), -std::sqrt(0.5f), 0), 0.015f},
        {"beside the face, behind the plane", V(0, -1.02f, -0.01f), false, V(0, 0, 1), 0.f},
        {"beside the face beyond the radius", V(0, -1.05f, 0.f), false, V(0, 0, 1), 0.f},
    };
    for (const FCase& Case : Cases)
    {
        FVQContact Contact = PresetContact();
        EXPECT_EQ(World.QueryNodeContact(FirstTriangle, Case.Point, NodeRadius, Contact), Case.bHit)
            << Case.Name;
        EXPECT_EQ(Contact.BodyIndex, -1) << Case.Name;
        ExpectNear(Contact.PointVelocity, V(0, 0, 0));
        if (Case.bHit)
        {
            ExpectNear(Contact.Normal, Case.Normal);
            EXPECT_NEAR(Contact.Depth, Case.Depth, 1.e-5f) << Case.Name;
            EXPECT_FLOAT_EQ(Contact.Friction, 0.6f);
        }
    }
}

// On a ground triangle two kilometres across, a node over its middle, hundreds of metres from the
// origin, is pushed straight up: the closest point's rounding error there (a tenth of a millimetre)
// once sent such nodes out along a tilted normal, a sideways push that differed from a node to its
// mirror image.
TEST(NodeContact, LargeTriangleFarFromTheOriginPushesStraightOut)
{
    FVQWorldCollision World;
    World.AddTriangle(V(-1000, -1000, 0), V(1000, 1000, 0), V(-1000, 1000, 0),
                      FVQWorldCollision::TriangleThickness, 0.6f);
    // A strip of points under a car 900 m out, on both sides of its centre plane (y = 0), all of them
    // metres inside the face.
    int32 Tilted = 0;
    for (int32 I = 0; I < 1000; ++I)
    {
        for (const float Side : {-1.f, 1.f})
        {
            const FVector3f Point(-900.f - 0.001f * float(I), Side * (0.58f - 0.0003f * float(I)), 0.03f);
            FVQContact Contact = PresetContact();
            ASSERT_TRUE(World.QueryNodeContact(FirstTriangle, Point, NodeRadius, Contact));
            ASSERT_EQ(Contact.Depth, NodeRadius - Point.Z);
            Tilted += Contact.Normal == V(0, 0, 1) ? 0 : 1;
        }
    }
    EXPECT_EQ(Tilted, 0) << "points pushed out along a tilted normal";
}

TEST(NodeContact, ConvexShapeTakesTheShallowestFace)
{
    FVQWorldCollision World;
    AddBox(World, V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 0.45f);
    struct FCase
    {
        const char* Name;
        FVector3f Point;
        float Radius;
        bool bHit;
        FVector3f Normal;
        float Depth;
    };
    const FCase Cases[] = {
        {"0.1 below the top face", V(0, 0.1f, 0.4f), NodeRadius, true, V(0, 0, 1), NodeRadius + 0.1f},
        {"0.05 above the top: outside one plane is enough", V(0, 0, 0.55f), NodeRadius, false, V(0, 0, 1),
         0.f},
        {"just touching counts, with depth 0", V(0, 0, 0.75f), 0.25f, true, V(0, 0, 1), 0.f},
        {"at the centre all faces tie: the first (+X) wins", V(0, 0, 0), NodeRadius, true, V(1, 0, 0),
         NodeRadius + 0.5f},
        {"near the -Y face", V(0.1f, -0.45f, 0.2f), NodeRadius, true, V(0, -1, 0), NodeRadius + 0.05f},
    };
    for (const FCase& Case : Cases)
    {
        FVQContact Contact = PresetContact();
        EXPECT_EQ(World.QueryNodeContact(FirstShape, Case.Point, Case.Radius, Contact), Case.bHit)
            << Case.Name;
        EXPECT_EQ(Contact.BodyIndex, -1);
        if (Case.bHit)
        {
            ExpectNear(Contact.Normal, Case.Normal);
            EXPECT_NEAR(Contact.Depth, Case.Depth, 1.e-5f) << Case.Name;
            EXPECT_FLOAT_EQ(Contact.Friction, 0.45f);
        }
        else
        {
            // A miss leaves the caller's preset alone.
            ExpectNear(Contact.Normal, V(0, 0, 1));
            EXPECT_EQ(Contact.Depth, 0.f);
            EXPECT_FLOAT_EQ(Contact.Friction, 0.8f);
        }
    }

    // A shape without planes, and references that name nothing, never touch.
    World.ConvexShapes.emplace_back();
    FVQContact Contact;
    EXPECT_FALSE(World.QueryNodeContact({FVQPrimitiveRef::KindConvex, 1}, V(0, 0, 0), NodeRadius, Contact));
    EXPECT_FALSE(World.QueryNodeContact({FVQPrimitiveRef::KindConvex, 5}, V(0, 0, 0), NodeRadius, Contact));
    EXPECT_FALSE(World.QueryNodeContact({FVQPrimitiveRef::KindTriangle, 0}, V(0, 0, 0), NodeRadius, Contact));
    EXPECT_FALSE(World.QueryNodeContact({9, 0}, V(0, 0, 0), NodeRadius, Contact));
}

TEST(NodeContact, ProxyHullAndSpheresInTheBodyFrame)
{
    FVQWorldCollision World;
    FVQDynamicBody& Body = World.DynamicBodies.emplace_back();
    Body.Hull.push_back(FVQWorldCollision::MakeBoxShape(V(0, 0, 0), FQuat4f(), V(0.5f, 0.5f, 0.5f), 0.3f,
                                                        FVQWorldCollision::EVQBoxBounds::Cube));
    Body.Position = V(10, 0, 0);
    Body.Rotation = FQuat4f(V(0, 0, 1), UE_HALF_PI);
    Body.LinearVelocity = V(1, 0, 0);
    Body.AngularVelocity = V(0, 0, 2);

    // World +X is the body's -Y face after the quarter turn.
    FVQContact Contact = PresetContact();
    ASSERT_TRUE(World.QueryDynamicBodyContact(0, V(10.45f, 0, 0), NodeRadius, Contact));
    ExpectNear(Contact.Normal, V(1, 0, 0));
    EXPECT_NEAR(Contact.Depth, NodeRadius + 0.05f, 1.e-5f);
    EXPECT_FLOAT_EQ(Contact.Friction, 0.3f);
    EXPECT_EQ(Contact.BodyIndex, 0);
    // Linear velocity plus the spin at the node's centre: (0, 0, 2) x (0.45, 0, 0).
    ExpectNear(Contact.PointVelocity, V(1, 0.9f, 0));

    // Outside the proxy, at a bad index, or without any shape: nothing, and proxy fields cleared.
    Contact = PresetContact();
    EXPECT_FALSE(World.QueryDynamicBodyContact(0, V(10.6f, 0, 0), NodeRadius, Contact));
    EXPECT_EQ(Contact.BodyIndex, -1);
    ExpectNear(Contact.PointVelocity, V(0, 0, 0));
    EXPECT_FALSE(World.QueryDynamicBodyContact(1, V(10, 0, 0), NodeRadius, Contact));
    EXPECT_FALSE(World.QueryDynamicBodyContact(-1, V(10, 0, 0), NodeRadius, Contact));
}

TEST(NodeContact, ProxyDeepestCandidateWinsStrictly)
{
    struct FCase
    {
        const char* Name;
        float SphereRadius;
        FVector3f Point;
        bool bHit;
        float Depth;
        float Friction;
        FVector3f Normal;
    };
    // Box hull of half size 0.5 with friction 0.3, and a sphere at the centre; query radius 0.25.
    const FCase Cases[] = {
        {"equal depth keeps the earlier hull", 0.5f, V(0, 0, 0.5f), true, 0.25f, 0.3f, V(0, 0, 1)},
        {"a deeper sphere replaces the hull", 0.6f, V(0, 0, 0.5f), true, 0.35f, 0.7f, V(0, 0, 1)},
        {"only the sphere reaches", 0.9f, V(0.8f, 0.8f, 0), true, 0.25f + 0.9f - 0.8f * std::sqrt(2.f), 0.7f,
         V(std::sqrt(0.5f), std::sqrt(0.5f), 0)},
        {"a query at the sphere centre has no direction", 2.0f, V(0, 0, 0), true, 0.75f, 0.3f, V(1, 0, 0)},
    };
    for (const FCase& Case : Cases)
    {
        FVQWorldCollision World;
        FVQDynamicBody& Body = World.DynamicBodies.emplace_back();
        Body.Hull.push_back(FVQWorldCollision::MakeBoxShape(V(0, 0, 0), FQuat4f(), V(0.5f, 0.5f, 0.5f), 0.3f,
                                                            FVQWorldCollision::EVQBoxBounds::Cube));
        Body.Spheres.push_back(FVector4f(0, 0, 0, Case.SphereRadius));
        FVQContact Contact;
        EXPECT_EQ(World.QueryDynamicBodyContact(0, Case.Point, 0.25f, Contact), Case.bHit) << Case.Name;
        EXPECT_NEAR(Contact.Depth, Case.Depth, 1.e-5f) << Case.Name;
        EXPECT_FLOAT_EQ(Contact.Friction, Case.Friction) << Case.Name;
        ExpectNear(Contact.Normal, Case.Normal);
    }

    // A lone sphere and a query exactly at its centre: no contact rather than a NaN normal.
    FVQWorldCollision World;
    World.DynamicBodies.emplace_back().Spheres.push_back(FVector4f(0, 0, 0, 0.5f));
    FVQContact Contact;
    EXPECT_FALSE(World.QueryDynamicBodyContact(0, V(0, 0, 0), 0.25f, Contact));
}

TEST(WheelContact, FloorTriangle)
{
    FVQWorldCollision World;
    AddFloorTriangle(World, 10.f, 0.9f);
    struct FCase
    {
        const char* Name;
        FVector3f Hub;
        FVector3f Axis;
        bool bHit;
        float Depth;
    };
    // The floor covers x + y <= 0; the hubs stand well inside it unless the case says otherwise.
    const FCase Cases[] = {
        {"hub 0.25 above, axle horizontal", V(-1, -2, 0.25f), V(0, 1, 0), true, 0.05f},
        {"tilted axle still rolls", V(-1, -2, 0.25f), V(0, std::cos(0.3f), std::sin(0.3f)), true,
         0.3f * std::cos(0.3f) - 0.25f},
        {"axle vertical: the wheel lies on its side", V(-1, -2, 0.25f), V(0, 0, 1), false, 0.f},
        {"wheel above the floor", V(-1, -2, 0.35f), V(0, 1, 0), false, 0.f},
        {"hub on the face: depth equals the radius", V(-1, -2, 0.f), V(0, 1, 0), true, 0.3f},
        {"hub 4 cm behind the face: deeper than the radius", V(-1, -2, -0.04f), V(0, 1, 0), false, 0.f},
        {"hub 6 cm behind the face", V(-1, -2, -0.06f), V(0, 1, 0), false, 0.f},
        {"contact point 3 cm beyond the edge", V(0, -10.03f, 0.25f), V(1, 0, 0), false, 0.f},
        {"contact point 1 cm beyond the edge", V(0, -10.01f, 0.25f), V(1, 0, 0), true, 0.05f},
    };
    for (const FCase& Case : Cases)
    {
        FVQContact Contact = PresetContact();
        FVector3f Point(0.f);
        EXPECT_EQ(QueryWheel(World, FirstTriangle, Case.Hub, Case.Axis, 0.3f, Point, Contact), Case.bHit)
            << Case.Name;
        EXPECT_EQ(Contact.BodyIndex, -1);
        ExpectNear(Contact.PointVelocity, V(0, 0, 0));
        if (Case.bHit)
        {
            EXPECT_NEAR(Contact.Depth, Case.Depth, 1.e-5f) << Case.Name;
            ExpectNear(Contact.Normal, V(0, 0, 1));
            EXPECT_FLOAT_EQ(Contact.Friction, 0.9f);
            EXPECT_NEAR(Point.Z, 0.f, 1.e-5f) << Case.Name;
        }
    }
    FVQContact Contact;
    FVector3f Point(0.f);
    ASSERT_TRUE(World.QueryWheelContact(FirstTriangle, V(-1, -2, 0.25f), V(0, 1, 0), 0.3f, Point, Contact));
    ExpectNear(Point, V(-1, -2, 0));
}

// The wheel query's lane test against the closest point it stands in for. Corners and edges are swept
// from well beside to well inside, on the plane, a little off it and well off it, on triangles of
// several shapes and sizes, tilted, near the origin and far from it. Wherever the lane test tells a
// point on or off, the closest point must tell the same; and it must tell the middle of every
// ground-like triangle on, and a point well beside each of its edges off, or it would save nothing.
TEST(WheelContact, TheLaneTestTellsOnlyWhatTheClosestPointTells)
{
    struct FShape
    {
        const char* Name;
        double B[2];
        double C[2];
        bool bGroundLike;
    };
    const FShape Shapes[] = {
        {"equilateral", {1., 0.}, {0.5, 0.8660254}, true},
        {"right", {1., 0.}, {0., 1.}, true},
        {"obtuse at A", {1., 0.}, {-0.9, 0.3}, false},
        {"thin", {1., 0.}, {0.5, 0.03}, false},
    };
    const float Scales[] = {0.05f, 1.f, 40.f, 250.f};
    const double Offsets[][3] = {{0., 0., 0.}, {3000., -2000., 50.}};
    // A tilted frame: two axes in the plane, and its normal.
    const double E1[3] = {0.8, 0.6, 0.}, E2[3] = {-0.48, 0.64, 0.6}, Up[3] = {0.36, -0.48, 0.8};
    const double Coordinates[] = {-1.5,  -0.9,  -0.3,  -0.05, -0.02, -1.e-4, -1.e-6, 0.,
                                  1.e-7, 1.e-6, 1.e-5, 1.e-4, 1.e-3, 0.01,   0.1,    1. / 3.};
    const double Heights[] = {0., 1.e-6, -1.e-6, 5.e-4, -9.e-4, 2.e-3, -2.e-3, 0.03, -0.03, 0.3, -0.45, 0.6};
    for (const FShape& Shape : Shapes)
    {
        for (const float Scale : Scales)
        {
            for (const auto& Offset : Offsets)
            {
                const auto Place = [&](double X, double Y, double H, int32 Axis)
                { return Offset[Axis] + Scale * (X * E1[Axis] + Y * E2[Axis]) + H * Up[Axis]; };
                FVQWorldCollision World;
                const auto Corner = [&](double X, double Y) {
                    return V(float(Place(X, Y, 0., 0)), float(Place(X, Y, 0., 1)), float(Place(X, Y, 0., 2)));
                };
                World.AddTriangle(Corner(0., 0.), Corner(Shape.B[0], Shape.B[1]),
                                  Corner(Shape.C[0], Shape.C[1]), FVQWorldCollision::TriangleThickness, 0.7f);
                ASSERT_EQ(World.TriangleLanes.size(), 1u);
                const FVQCollisionTriangle& Tri = World.Triangles[0];
                const FVQTriangleLanes& Lanes = World.TriangleLanes[0];
                const std::string Name = std::string(Shape.Name) + " at scale " + std::to_string(Scale) +
                                         (Offset[0] != 0. ? " far out" : " near the origin");

                // Barycentric (a, b, c) of the stored corners, then H along the normal, rounded once.
                const auto PointAt = [&](double A, double B, double C, double H)
                {
                    const FVector3f* Corners[3] = {&Tri.A, &Tri.B, &Tri.C};
                    const double Weights[3] = {A, B, C};
                    double P[3] = {H * Up[0], H * Up[1], H * Up[2]};
                    for (int32 K = 0; K < 3; ++K)
                    {
                        P[0] += Weights[K] * Corners[K]->X;
                        P[1] += Weights[K] * Corners[K]->Y;
                        P[2] += Weights[K] * Corners[K]->Z;
                    }
                    return V(float(P[0]), float(P[1]), float(P[2]));
                };
                const auto Tell = [&](const FVector3f& P)
                { return FVQWorldCollision::TellPointOnTriangle(Lanes, Tri.A, P); };
                const auto ClosestSaysOn = [&Tri](const FVector3f& P)
                {
                    return !((P - FVQWorldCollision::ClosestPointOnTriangle(P, Tri.A, Tri.B, Tri.C))
                                 .SizeSquared() > FVQWorldCollision::WheelOnTriangleSquared);
                };

                for (const double S : Coordinates)
                {
                    for (const double T : Coordinates)
                    {
                        // Each pair near each corner and beside each edge in turn.
                        const double Rest = 1. - S - T;
                        const double Cases[3][3] = {{S, T, Rest}, {T, Rest, S}, {Rest, S, T}};
                        for (const auto& Case : Cases)
                        {
                            for (const double H : Heights)
                            {
                                const FVector3f P = PointAt(Case[0], Case[1], Case[2], H);
                                const EVQLaneVerdict Verdict = Tell(P);
                                if (Verdict != EVQLaneVerdict::Unsure)
                                {
                                    EXPECT_EQ(Verdict == EVQLaneVerdict::On, ClosestSaysOn(P))
                                        << Name << ": (" << Case[0] << ", " << Case[1] << ", " << Case[2]
                                        << ") h " << H;
                                }
                            }
                        }
                    }
                }
                const FVector3f Middle = PointAt(1. / 3., 1. / 3., 1. / 3., 0.);
                if (Shape.bGroundLike)
                {
                    EXPECT_EQ(Tell(Middle), EVQLaneVerdict::On) << Name;
                    if (Scale >= 1.f)
                    {
                        EXPECT_EQ(Tell(PointAt(-0.2, 0.6, 0.6, 0.)), EVQLaneVerdict::Off) << Name;
                        EXPECT_EQ(Tell(PointAt(0.6, -0.2, 0.6, 0.01)), EVQLaneVerdict::Off) << Name;
                        EXPECT_EQ(Tell(PointAt(0.6, 0.6, -0.2, -0.01)), EVQLaneVerdict::Off) << Name;
                    }
                }
                // Off the plane by more than the bounds, or not a number: the closest point decides.
                EXPECT_EQ(Tell(PointAt(1. / 3., 1. / 3., 1. / 3., 0.01)), EVQLaneVerdict::Unsure) << Name;
                EXPECT_EQ(Tell(PointAt(0.6, 0.6, -0.2, 0.6)), EVQLaneVerdict::Unsure) << Name;
                EXPECT_EQ(Tell(V(std::numeric_limits<float>::quiet_NaN(), Middle.Y, Middle.Z)),
                          EVQLaneVerdict::Unsure)
                    << Name;
            }
        }
    }
    // A sliver too thin for the bounds, and the default record, tell nothing.
    FVQWorldCollision World;
    World.AddTriangle(V(0, 0, 0), V(400, 0, 0), V(200, 0.02f, 0), FVQWorldCollision::TriangleThickness, 0.7f);
    EXPECT_EQ(FVQWorldCollision::TellPointOnTriangle(World.TriangleLanes[0], World.Triangles[0].A,
                                                     V(200, 0.01f, 0)),
              EVQLaneVerdict::Unsure);
    EXPECT_EQ(
        FVQWorldCollision::TellPointOnTriangle(World.TriangleLanes[0], World.Triangles[0].A, V(200, -5, 0)),
        EVQLaneVerdict::Unsure);
    EXPECT_EQ(FVQWorldCollision::TellPointOnTriangle(FVQTriangleLanes{}, V(0, 0, 0), V(0, 0, 0)),
              EVQLaneVerdict::Unsure);
}

TEST(WheelContact, ConvexShapeFaces)
{
    FVQWorldCollision World;
    // A slab whose top is at z = 0 and whose +X side is at x = 5.
    AddBox(World, V(0, 0, -0.5f), V(5, 5, 0.5f), 0.35f);
    struct FCase
    {
        const char* Name;
        FVector3f Hub;
        FVector3f Axis;
        bool bHit;
        float Depth;
        FVector3f Normal;
    };
    const FCase Cases[] = {
        {"rolling on the top face", V(0, 0, 0.25f), V(0, 1, 0), true, 0.05f, V(0, 0, 1)},
        {"axle vertical", V(0, 0, 0.25f), V(0, 0, 1), false, 0.f, V(0, 0, 1)},
        {"hub sunk 10 cm into the slab", V(0, 0, -0.1f), V(0, 1, 0), false, 0.f, V(0, 0, 1)},
        {"hub 1 cm into the slab: deeper than the radius", V(0, 0, -0.01f), V(0, 1, 0), false, 0.f,
         V(0, 0, 1)},
        {"hub 1 cm above the slab", V(0, 0, 0.01f), V(0, 1, 0), true, 0.29f, V(0, 0, 1)},
        {"past the side: contact point off the shape", V(5.1f, 0, 0.25f), V(0, 1, 0), false, 0.f, V(0, 0, 1)},
        {"against the side wall, axle along y", V(5.1f, 0, -0.5f), V(0, 1, 0), true, 0.2f, V(1, 0, 0)},
    };
    for (const FCase& Case : Cases)
    {
        FVQContact Contact = PresetContact();
        FVector3f Point(0.f);
        EXPECT_EQ(QueryWheel(World, FirstShape, Case.Hub, Case.Axis, 0.3f, Point, Contact), Case.bHit)
            << Case.Name;
        EXPECT_EQ(Contact.BodyIndex, -1);
        // The shape's friction is written whether or not a face won.
        EXPECT_FLOAT_EQ(Contact.Friction, 0.35f) << Case.Name;
        if (Case.bHit)
        {
            EXPECT_NEAR(Contact.Depth, Case.Depth, 1.e-5f) << Case.Name;
            ExpectNear(Contact.Normal, Case.Normal);
            const FVector3f OnFace = Point;
            EXPECT_NEAR((OnFace | Case.Normal), Case.Normal.X * 5.f, 1.e-5f) << Case.Name;
        }
    }
}

TEST(Raycast, NearestHitOnTrianglesAndShapes)
{
    FVQWorldCollision World;
    AddFloorTriangle(World, 10.f);
    AddBox(World, V(3, 3, 1), V(0.5f, 0.5f, 0.5f));
    AddBox(World, V(-3, -3, 0.5f), V(1, 1, 1));
    World.RebuildBvh();
    struct FCase
    {
        const char* Name;
        FVector3f Origin;
        FVector3f Direction;
        float MaxDistance;
        bool bHit;
        float Distance;
        FVector3f Normal;
    };
    const FCase Cases[] = {
        {"down onto the floor", V(-1, -1, 0.5f), V(0, 0, -1), 20.f, true, 0.5f, V(0, 0, 1)},
        {"up from below the floor (back face)", V(-1, -1, -0.5f), V(0, 0, 1), 20.f, false, 20.f, V(0, 0, 0)},
        {"floor beyond the maximum", V(-1, -1, 0.5f), V(0, 0, -1), 0.4f, false, 0.4f, V(0, 0, 0)},
        {"box top is nearer than the floor", V(3, 3, 5), V(0, 0, -1), 20.f, true, 3.5f, V(0, 0, 1)},
        {"sideways into the box", V(0, 3, 1), V(1, 0, 0), 20.f, true, 2.5f, V(-1, 0, 0)},
        {"starting inside a box: only the floor below is hit", V(-3, -3, 1), V(0, 0, -1), 20.f, true, 1.f,
         V(0, 0, 1)},
        {"starting inside a box, going up: nothing", V(-3, -3, 1), V(0, 0, 1), 20.f, false, 20.f, V(0, 0, 0)},
        {"parallel beside the box", V(0, 3.6f, 1), V(1, 0, 0), 20.f, false, 20.f, V(0, 0, 0)},
        {"beside the floor triangle", V(-2, 9, 0.5f), V(0, 0, -1), 20.f, false, 20.f, V(0, 0, 0)},
    };
    for (const FCase& Case : Cases)
    {
        float Distance = -1.f;
        FVector3f Normal(0.f);
        EXPECT_EQ(World.Raycast(Case.Origin, Case.Direction, Case.MaxDistance, Distance, Normal), Case.bHit)
            << Case.Name;
        EXPECT_NEAR(Distance, Case.Distance, 1.e-4f) << Case.Name;
        if (Case.bHit)
        {
            ExpectNear(Normal, Case.Normal);
        }
    }
}

// The many-points test keeps exactly the points the one-point query can find touching: across the
// back limit of a tilted triangle, near the origin and far from it, point by point in the last bit of
// z, its bit is set exactly where the query hits; points beyond either limit lose theirs, another
// primitive's points keep every bit, a reference that names nothing keeps none, and no bit goes past
// the count. Where the processor has AVX, the eight-wide form gives the same bits for every count,
// whole groups of eight or a last group of four (as the wheel rims' 18 probes end).
TEST(NodeContact, ManyPointsKeepExactlyThoseTheQueryCouldTouch)
{
    const bool bAvx = __builtin_cpu_supports("avx");
    const auto Mask = [bAvx](const FVQWorldCollision& World, const FVQPrimitiveRef& Ref, const float* X,
                             const float* Y, const float* Z, int32 Count)
    {
        const uint32 Four = World.MayTouchMask(Ref, X, Y, Z, Count, NodeRadius);
        if (bAvx)
        {
            EXPECT_EQ(World.MayTouchMaskAvx(Ref, X, Y, Z, Count, NodeRadius), Four) << Count << " points";
        }
        return Four;
    };
    for (const FVector3f& Where : {V(0.4f, -0.3f, 0.05f), V(310.f, -270.f, 12.f)})
    {
        FVQWorldCollision World;
        World.AddTriangle(Where + V(-3, -3, -0.7f), Where + V(3, -3, 0.4f), Where + V(-3, 3, 0.9f),
                          FVQWorldCollision::TriangleThickness, 0.6f);
        const FVQCollisionTriangle& Tri = World.Triangles[0];
        const FVector3f Centre = (Tri.A + Tri.B + Tri.C) * (1.f / 3.f);
        const auto Hits = [&World](const FVector3f& Point)
        {
            FVQContact Contact = PresetContact();
            return World.QueryNodeContact(FirstTriangle, Point, NodeRadius, Contact);
        };
        // Over several places of the face, where the sums' rounding meets the last bit of z differently.
        for (int32 Place = 0; Place < 48; ++Place)
        {
            const float DX = 0.045f * Place - 1.f;
            const float DY = 0.025f * Place - 0.6f;
            const FVector3f Over =
                Centre + V(DX, DY, -(DX * Tri.Normal.X + DY * Tri.Normal.Y) / Tri.Normal.Z);
            for (const float Limit : {-Tri.Thickness, NodeRadius})
            {
                // Where the query's answer flips, found from the height's estimate, then 16 steps below.
                FVector3f Point = Over + V(0, 0, Limit / Tri.Normal.Z);
                const bool bHitAtStart = Hits(Point);
                const float Toward = bHitAtStart == (Limit < 0.f) ? -1.e9f : 1.e9f;
                for (int32 Guard = 0; Guard < 1000 && Hits(Point) == bHitAtStart; ++Guard)
                {
                    Point.Z = std::nextafter(Point.Z, Toward);
                }
                alignas(16) float X[32];
                alignas(16) float Y[32];
                alignas(16) float Z[32];
                float Step = Point.Z;
                for (int32 I = 0; I < 16; ++I)
                {
                    Step = std::nextafter(Step, -1.e9f);
                }
                for (int32 I = 0; I < 32; ++I, Step = std::nextafter(Step, 1.e9f))
                {
                    X[I] = Point.X;
                    Y[I] = Point.Y;
                    Z[I] = Step;
                }
                const uint32 Kept = Mask(World, FirstTriangle, X, Y, Z, 32);
                EXPECT_NE(Kept, 0u) << Limit << " at " << Place;
                EXPECT_NE(Kept, ~0u) << Limit << " at " << Place;
                for (const int32 Count : {18, 20, 28})
                {
                    EXPECT_EQ(Mask(World, FirstTriangle, X, Y, Z, Count), Kept & ((1u << Count) - 1u));
                }
                for (int32 I = 0; I < 32; ++I)
                {
                    const bool bHit = Hits(V(X[I], Y[I], Z[I]));
                    const bool bKept = (Kept >> I) & 1u;
                    // At the front limit itself the depth is zero: kept, and no hit.
                    EXPECT_TRUE(Limit < 0.f ? bKept == bHit : bKept || !bHit)
                        << "point " << I << " at " << Place;
                }
            }
        }
    }

    FVQWorldCollision World;
    AddFloorTriangle(World);
    AddBox(World, V(0, 0, 0), V(1, 1, 1));
    alignas(16) float X[8] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0, 0, 0};
    alignas(16) float Y[8] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0, 0, 0};
    // In front, too far in front, too far behind, on the plane, and a NaN the query does not reject.
    alignas(16) float Z[8] = {0.01f, 1.f, -1.f, 0.f, NAN, 0, 0, 0};
    EXPECT_EQ(Mask(World, FirstTriangle, X, Y, Z, 5), 0b11001u);
    EXPECT_EQ(Mask(World, FirstShape, X, Y, Z, 5), 0b11111u);
    EXPECT_EQ(Mask(World, {FVQPrimitiveRef::KindTriangle, 1}, X, Y, Z, 5), 0u);
    EXPECT_EQ(Mask(World, FirstTriangle, X, Y, Z, 3), 0b001u);
}

// A beam's centre line against a box with its top edges bevelled (ten planes): met deeper than its
// own radius across the top face, met across a bevel, and not met above the shape or where the
// deepest point is an end (the node's own). The answer does not depend on the order of the planes,
// bit for bit, whichever plane holds the minimum and however the planes fall into groups.
TEST(SegmentContact, DeepestPointAndWayOutWhateverTheOrderOfThePlanes)
{
    const float Bevel = std::sqrt(0.5f);
    const std::vector<FPlane4f> Planes = {
        {V(1, 0, 0), 1.f},           {V(-1, 0, 0), 1.f},          {V(0, 1, 0), 1.f},
        {V(0, -1, 0), 1.f},          {V(0, 0, 1), 1.f},           {V(0, 0, -1), 1.f},
        {V(Bevel, 0, Bevel), 1.3f},  {V(-Bevel, 0, Bevel), 1.3f}, {V(0, Bevel, Bevel), 1.3f},
        {V(0, -Bevel, Bevel), 1.3f},
    };
    struct FCase
    {
        const char* Name;
        FVector3f A;
        FVector3f B;
        bool bHit;
        // Bounds of the depth.
        float MinDepth;
        float MaxDepth;
    };
    const FCase Cases[] = {
        {"across the top face, rising", V(-0.6f, -1.5f, 0.93f), V(-0.3f, 1.5f, 0.97f), true, NodeRadius,
         0.11f},
        {"across a bevel", V(0.9f, -2.f, 0.88f), V(0.95f, 2.f, 0.9f), true, 0.005f, 0.08f},
        {"above the shape", V(-2, 0, 1.1f), V(2, 0, 1.1f), false, 0.f, 0.f},
        {"deepest at its end", V(0, 0, 0.5f), V(3, 0, 0.5f), false, 0.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        float FirstT = 0.f;
        FVQContact First;
        for (int32 Turn = 0; Turn < 2 * static_cast<int32>(Planes.size()); ++Turn)
        {
            // Every rotation of the list, forward and backward.
            FVQWorldCollision World;
            FVQConvexShape& Shape = World.ConvexShapes.emplace_back();
            const int32 N = static_cast<int32>(Planes.size());
            for (int32 I = 0; I < N; ++I)
            {
                const int32 From = Turn < N ? (I + Turn) % N : (2 * N - 1 - Turn + N - I) % N;
                Shape.Planes.push_back(Planes[From]);
            }
            float T = -1.f;
            FVQContact Contact = PresetContact();
            const bool bHit = QuerySegment(World, FirstShape, Case.A, Case.B, T, Contact);
            ASSERT_EQ(bHit, Case.bHit) << Case.Name << ", order " << Turn;
            if (!bHit)
            {
                continue;
            }
            if (Turn == 0)
            {
                EXPECT_NEAR(Contact.Normal.Size(), 1.f, 1.e-5f) << Case.Name;
                EXPECT_GT(Contact.Normal.Z, 0.5f) << Case.Name;
                EXPECT_GT(Contact.Depth, Case.MinDepth) << Case.Name;
                EXPECT_LT(Contact.Depth, Case.MaxDepth) << Case.Name;
                EXPECT_GT(T, 0.02f) << Case.Name;
                EXPECT_LT(T, 0.98f) << Case.Name;
                FirstT = T;
                First = Contact;
                continue;
            }
            EXPECT_EQ(std::bit_cast<uint32>(T), std::bit_cast<uint32>(FirstT))
                << Case.Name << ", order " << Turn;
            EXPECT_EQ(std::bit_cast<uint32>(Contact.Depth), std::bit_cast<uint32>(First.Depth))
                << Case.Name << ", order " << Turn;
            EXPECT_EQ(Contact.Normal, First.Normal) << Case.Name << ", order " << Turn;
        }
    }
}

// A beam against the end of a wall (its face at x = 0, its end at y = 0): one lying flat on the face
// across the end leaves through the face, as the wall stops it, not sideways off the edge (which
// squeezed a crushed corner's nodes across the face of an offset barrier); one wrapped round the edge
// leaves square to itself and to the edge.
TEST(SegmentContact, ABeamAtAWallsEndLeavesSquareToItselfAndTheEdge)
{
    FVQWorldCollision World;
    AddBox(World, V(0.5f, -2.5f, 1.f), V(0.5f, 2.5f, 1.f));
    const float Diagonal = std::sqrt(0.5f);
    const float Steep = 1.f / std::sqrt(10.f);
    struct FCase
    {
        const char* Name;
        FVector3f A;
        FVector3f B;
        FVector3f Normal;
    };
    const FCase Cases[] = {
        {"flat on the face across the end", V(0.02f, 1.f, 1.f), V(0.02f, -1.f, 1.f), V(-1, 0, 0)},
        {"round the edge at 45 degrees", V(-0.3f, -0.3f, 1.f), V(0.3f, 0.3f, 1.f), V(-Diagonal, Diagonal, 0)},
        {"round the edge, steeper through the face", V(-0.1f, -0.3f, 1.f), V(0.1f, 0.3f, 1.f),
         V(-3.f * Steep, Steep, 0)},
    };
    for (const FCase& Case : Cases)
    {
        for (const bool bReversed : {false, true})
        {
            float T = -1.f;
            FVQContact Contact = PresetContact();
            const FVector3f& A = bReversed ? Case.B : Case.A;
            const FVector3f& B = bReversed ? Case.A : Case.B;
            if (!QuerySegment(World, FirstShape, A, B, T, Contact))
            {
                // Only the beam on the face may leave its deepest stretch to the node at its end.
                EXPECT_TRUE(Case.Normal.X == -1.f) << Case.Name << (bReversed ? ", reversed" : "");
                continue;
            }
            EXPECT_NEAR((Contact.Normal - Case.Normal).Size(), 0.f, 1.e-3f)
                << Case.Name << (bReversed ? ", reversed" : "") << ": " << Contact.Normal.X << ", "
                << Contact.Normal.Y << ", " << Contact.Normal.Z;
            EXPECT_GT(Contact.Depth, 0.f) << Case.Name;
        }
    }
}
