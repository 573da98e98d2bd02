// The primitives of the collision world: plane sets from point clouds and boxes, level triangles,
// and the bounds the hierarchy keeps for each of them.

#include "Physics/VQWorldCollision.h"

#include "HAL/PlatformCpu.h"
#include "Math/MathUtility.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// The brute-force hull looks at this many points at most (17,296 triples).
constexpr int32 MaxBruteForceHullPoints = 48;
// Two faces are the same face when their normals agree this closely and their offsets are this near.
constexpr float DuplicatePlaneDot = 0.9995f;
constexpr float DuplicatePlaneOffset = 0.001f;
// A point further than this from a candidate face decides which side of it the point lies on.
constexpr float HullSideTolerance = 1.e-4f;
// Taken once at start-up: asked in AddTriangle, the question's guard cost it a frame on every call.
const bool bTrianglesInAvx = FPlatformCpu::HasAvx();

void AddUniquePlane(std::vector<FPlane4f>& Planes, const FVector3f& Normal, float W)
{
    for (const FPlane4f& Existing : Planes)
    {
        if ((Existing.GetNormal() | Normal) > DuplicatePlaneDot &&
            FMath::Abs(Existing.W - W) <= DuplicatePlaneOffset)
        {
            return;
        }
    }
    Planes.emplace_back(Normal, W);
}
} // namespace

void FVQWorldCollision::Reset()
{
    ConvexShapes.clear();
    Triangles.clear();
    TriangleLanes.clear();
    PrimitiveRefs.clear();
    PrimitiveBounds.clear();
    PrimitiveCentroids.clear();
    Nodes.clear();
    DynamicBodies.clear();
}

float FVQWorldCollision::ClampFriction(float MaterialFriction)
{
    // A NaN friction (a broken material asset) would poison every contact; it gets the default.
    if (!FMath::IsFinite(MaterialFriction))
    {
        return DefaultFriction;
    }
    return FMath::Clamp(MaterialFriction, MinFriction, MaxFriction);
}

void FVQWorldCollision::AddConvexPlane(FVQConvexShape& Shape, const FVector3f& Centroid, const FVector3f& A,
                                       const FVector3f& B, const FVector3f& C)
{
    FVector3f Normal = (B - A) ^ (C - A);
    const float Length = Normal.Size();
    if (!(Length >= 1.e-9f))
    {
        return;
    }
    Normal /= Length;
    if (((Centroid - A) | Normal) > 0.f)
    {
        Normal = -Normal;
    }
    AddUniquePlane(Shape.Planes, Normal, Normal | A);
}

bool FVQWorldCollision::BuildConvexHull(std::span<const FVector3f> Points, std::span<const int32> Indices,
                                        float Friction, FVQConvexShape& OutShape)
{
    OutShape.Planes.clear();
    OutShape.Bounds = FBox3f();
    OutShape.Friction = Friction;

    const int32 NumPoints = static_cast<int32>(Points.size());
    if (NumPoints < 4)
    {
        return false;
    }

    FVector3f Sum(0.f);
    for (const FVector3f& P : Points)
    {
        Sum += P;
        OutShape.Bounds += P;
    }
    const FVector3f Centroid = Sum / static_cast<float>(NumPoints);

    if (Indices.size() >= 3)
    {
        for (size_t Tri = 0; Tri + 3 <= Indices.size(); Tri += 3)
        {
            const int32 I0 = Indices[Tri];
            const int32 I1 = Indices[Tri + 1];
            const int32 I2 = Indices[Tri + 2];
            // Collision assets can carry stale index lists; a triple that points outside the vertex
            // array is skipped instead of read.
            if (I0 < 0 || I1 < 0 || I2 < 0 || I0 >= NumPoints || I1 >= NumPoints || I2 >= NumPoints)
            {
                continue;
            }
            AddConvexPlane(OutShape, Centroid, Points[I0], Points[I1], Points[I2]);
        }
    }
    else
    {
        const int32 Count = FMath::Min(NumPoints, MaxBruteForceHullPoints);
        for (int32 O = 0; O < Count; ++O)
        {
            const FVector3f& PO = Points[O];
            for (int32 I = O + 1; I < Count; ++I)
            {
                const FVector3f EdgeI = Points[I] - PO;
                for (int32 J = I + 1; J < Count; ++J)
                {
                    FVector3f Normal = EdgeI ^ (Points[J] - PO);
                    const float LengthSquared = Normal.SizeSquared();
                    if (LengthSquared < 1.e-12f)
                    {
                        continue;
                    }
                    // Tiny faces are classified with the raw normal; normalising it would amplify
                    // rounding noise into the side test.
                    FVector3f SideNormal = Normal;
                    if (LengthSquared > 1.e-8f)
                    {
                        SideNormal /= FMath::Sqrt(LengthSquared);
                    }
                    const float K = SideNormal | PO;
                    bool bAnyFront = false;
                    bool bAnyBehind = false;
                    for (int32 P = 0; P < Count && !(bAnyFront && bAnyBehind); ++P)
                    {
                        const float Side = (SideNormal | Points[P]) - K;
                        bAnyFront |= Side > HullSideTolerance;
                        bAnyBehind |= Side < -HullSideTolerance;
                    }
                    const float Length = FMath::Sqrt(LengthSquared);
                    if ((bAnyFront && bAnyBehind) || Length < 1.e-9f)
                    {
                        continue;
                    }
                    Normal /= Length;
                    if (((Centroid - PO) | Normal) > 0.f)
                    {
                        Normal = -Normal;
                    }
                    AddUniquePlane(OutShape.Planes, Normal, Normal | PO);
                }
            }
        }
    }
    return OutShape.Planes.size() > 3;
}

FVQConvexShape FVQWorldCollision::MakeBoxShape(const FVector3f& Centre, const FQuat4f& Rotation,
                                               const FVector3f& HalfExtents, float Friction,
                                               EVQBoxBounds BoundsMode)
{
    FVQConvexShape Shape;
    Shape.Friction = Friction;
    Shape.Planes.reserve(6);
    const FVector3f Axes[3] = {Rotation.GetAxisX(), Rotation.GetAxisY(), Rotation.GetAxisZ()};
    const float Extents[3] = {HalfExtents.X, HalfExtents.Y, HalfExtents.Z};
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const float AlongAxis = Axes[Axis] | Centre;
        Shape.Planes.emplace_back(Axes[Axis], AlongAxis + Extents[Axis]);
        Shape.Planes.emplace_back(-Axes[Axis], -AlongAxis + Extents[Axis]);
    }
    if (BoundsMode == EVQBoxBounds::Cube)
    {
        const float Largest = FMath::Max3(Extents[0], Extents[1], Extents[2]);
        Shape.Bounds = FBox3f::BuildAABB(Centre, FVector3f(Largest));
    }
    else
    {
        for (int32 Corner = 0; Corner < 8; ++Corner)
        {
            const float SU = (Corner & 1) ? 1.f : -1.f;
            const float SV = (Corner & 2) ? 1.f : -1.f;
            const float SW = (Corner & 4) ? 1.f : -1.f;
            Shape.Bounds += Centre + Axes[0] * (SU * Extents[0]) + Axes[1] * (SV * Extents[1]) +
                            Axes[2] * (SW * Extents[2]);
        }
    }
    return Shape;
}

void FVQWorldCollision::AddBoxShape(const FVector3f& Centre, const FQuat4f& Rotation,
                                    const FVector3f& HalfExtents, float Friction)
{
    ConvexShapes.push_back(MakeBoxShape(Centre, Rotation, HalfExtents, Friction, EVQBoxBounds::Corners));
}

void FVQWorldCollision::AddTriangle(const FVector3f& A, const FVector3f& B, const FVector3f& C,
                                    float Thickness, float Friction)
{
    if (bTrianglesInAvx)
    {
        AddTriangleAvx(A, B, C, Thickness, Friction);
    }
    else
    {
        AddTrianglePlain(A, B, C, Thickness, Friction);
    }
}

void FVQWorldCollision::AddTrianglePlain(const FVector3f& A, const FVector3f& B, const FVector3f& C,
                                         float Thickness, float Friction)
{
    AddTriangleOn(A, B, C, Thickness, Friction);
}

__attribute__((target("avx"))) void FVQWorldCollision::AddTriangleAvx(const FVector3f& A, const FVector3f& B,
                                                                      const FVector3f& C, float Thickness,
                                                                      float Friction)
{
    AddTriangleOn(A, B, C, Thickness, Friction);
}

void FVQWorldCollision::AddTriangleOn(const FVector3f& A, const FVector3f& B, const FVector3f& C,
                                      float Thickness, float Friction)
{
    const FVector3f Normal = (B - A) ^ (C - A);
    const float Length = Normal.Size();
    if (!(Length >= 1.e-8f))
    {
        return;
    }
    FVQCollisionTriangle& Tri = Triangles.emplace_back();
    Tri.A = A;
    Tri.B = B;
    Tri.C = C;
    Tri.Normal = Normal / Length;
    Tri.Thickness = Thickness;
    Tri.Friction = Friction;
    Tri.CornerMagnitude = (std::fabs(A.X) + std::fabs(A.Y)) + std::fabs(A.Z);
    Tri.NormalMagnitude = (std::fabs(Tri.Normal.X) + std::fabs(Tri.Normal.Y)) + std::fabs(Tri.Normal.Z);
    TriangleLanes.push_back(MakeTriangleLanesOn(A, B, C));
    TriangleLanes.back().PlaneOffset = Tri.Normal | A;
}

// The bounds of the lane tests, worked out in double from the stored float corners. With u = 2^-24,
// L the longest edge, S = |AB x AC|^2, M the largest corner coordinate and R a bound on the distance
// from the point to every corner:
// - The lanes. The roundings of G . (P - A), with G rounded to float and P - A rounded per
//   coordinate, stay below 6u |G| R (|G| is one over an altitude, at most L / sqrt(S), for a
//   coordinate; one over the edge's length for a place along it), and the offsets add u each. The
//   coordinates sum to one, so bounds on all three place the point's foot. The bounds below take
//   these errors off what the lanes must show.
// - The cascade's values. Each of D1..D6 (an edge dotted with P less a corner) is within
//   e = 5.01u L R of its exact value; VA, VB, VC, which are S times the coordinates of A, B, C, are
//   within E = 24.1u (L R)^2.
// - Well inside (R = L + 2 InteriorHeight): with every coordinate above E / S, and its height within
//   2 InteriorHeight, no corner or edge test can pass. A corner test, say A's (D1 <= 0 and D2 <= 0),
//   fails when one of D1, D2 exceeds e; exactly, max(D1, D2) >= (coordinates of B and C) *
//   altitude^2 >= 2 (E / S) S / L^2, twice what B's and C's tests need (D4 <= D3 takes 2e). So the
//   cascade ends in its interior formula. With rho = E / S, its divisions give each coordinate within
//   4.1 rho + 4u, and the additions A + AB t + AC s round within 2.01u (M + 2L) per axis: the result
//   lies within Dist = 2 InteriorHeight + 2L (4.1 rho + 6.1u) + 3.5u (M + 2L) of the point, and the
//   float distance squared within (1 + 6u) Dist^2, at most WheelOnTriangleSquared while
//   Dist <= 0.0199.
// - Well beside edge I (R = 2L + BesideHeight): the foot lies beyond the edge's line by at least
//   -coordinate(I) * altitude(I) and at most one altitude, between the edge's ends. With the
//   coordinate below -E / S and the place along the edge more than 2e / |edge|^2 from both ends,
//   the edge's own test passes for sure (VC <= 0, D1 >= 0, D3 <= 0 for AB; D4 - D3 >= 0 and
//   D5 - D6 >= 0 for BC), so the cascade ends in a corner or an edge, never the interior formula. A
//   corner is on the triangle, and an edge point (its t lies in [0, 1] in float too) within
//   3u (M + 3L) of it, so the result lies at least -coordinate(I) * altitude(I) - 3u (M + 3L) from
//   the point. That exceeds 0.0201 where the coordinate is below the bound, and then the float
//   distance squared exceeds WheelOnTriangleSquared.
// Triangles (or edges) too long, too thin or too far out for that keep the default bounds, which
// pass no point.
FVQTriangleLanes FVQWorldCollision::MakeTriangleLanes(const FVector3f& A, const FVector3f& B,
                                                      const FVector3f& C)
{
    return MakeTriangleLanesOn(A, B, C);
}

FVQTriangleLanes FVQWorldCollision::MakeTriangleLanesOn(const FVector3f& A, const FVector3f& B,
                                                        const FVector3f& C)
{
    constexpr double U = 0x1p-24;
    const double AB[3] = {double(B.X) - A.X, double(B.Y) - A.Y, double(B.Z) - A.Z};
    const double AC[3] = {double(C.X) - A.X, double(C.Y) - A.Y, double(C.Z) - A.Z};
    const double BC[3] = {double(C.X) - B.X, double(C.Y) - B.Y, double(C.Z) - B.Z};
    const auto Cross = [](const double* P, const double* Q, double* Out)
    {
        Out[0] = P[1] * Q[2] - P[2] * Q[1];
        Out[1] = P[2] * Q[0] - P[0] * Q[2];
        Out[2] = P[0] * Q[1] - P[1] * Q[0];
    };
    const auto Dot = [](const double* P, const double* Q) { return P[0] * Q[0] + P[1] * Q[1] + P[2] * Q[2]; };
    double N[3];
    Cross(AB, AC, N);
    const double Square = Dot(N, N);
    FVQTriangleLanes Lanes;
    if (!(Square > 0.) || !std::isfinite(Square))
    {
        return Lanes;
    }
    // Every division goes through a reciprocal taken once: the record is made for every triangle of a
    // level as it loads. The bounds take S a little small and lengths a little long, for the roundings
    // of double: S = Square (1 - 1e-9), whose reciprocal and that of its root are taken a little large.
    const double Area = std::sqrt(Square);
    const double InvSquare = 1. / Square;
    const double InvArea = 1. / Area;
    const double InvS = InvSquare * (1. + 1.1e-9);
    const double InvRootS = InvArea * (1. + 1.1e-9);
    // Edge I faces corner I: BC, AC, AB, each from its first corner (B, A, A).
    const double* const Edges[3] = {BC, AC, AB};
    double EdgeLength[3], InvEdge[3];
    for (int32 I = 0; I < 3; ++I)
    {
        const double Length = std::sqrt(Dot(Edges[I], Edges[I]));
        EdgeLength[I] = Length * (1. + 1.e-9);
        InvEdge[I] = 1. / Length;
    }
    const double L = std::max(std::max(EdgeLength[0], EdgeLength[1]), EdgeLength[2]);
    float LargestCoordinate = 0.f;
    for (const FVector3f* Corner : {&A, &B, &C})
    {
        LargestCoordinate =
            std::max(LargestCoordinate,
                     std::max(std::max(std::fabs(Corner->X), std::fabs(Corner->Y)), std::fabs(Corner->Z)));
    }
    const double M = LargestCoordinate;

    // Gradients of the coordinates of B and C: (AC x N) / S and (N x AB) / S; A's is minus their sum.
    double GB[3], GC[3];
    Cross(AC, N, GB);
    Cross(N, AB, GC);
    float* const AlongOf[3] = {Lanes.EdgeX, Lanes.EdgeY, Lanes.EdgeZ};
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double OfB = GB[Axis] * InvSquare;
        const double OfC = GC[Axis] * InvSquare;
        float* Lane = Axis == 0 ? Lanes.X : Axis == 1 ? Lanes.Y : Lanes.Z;
        Lane[0] = float(-(OfB + OfC));
        Lane[1] = float(OfB);
        Lane[2] = float(OfC);
        Lane[3] = float(N[Axis] * InvArea);
        for (int32 I = 0; I < 3; ++I)
        {
            AlongOf[Axis][I] = float(Edges[I][Axis] * (InvEdge[I] * InvEdge[I]));
        }
    }
    Lanes.EdgeOffset = float(-Dot(BC, AB) * (InvEdge[0] * InvEdge[0]));
    // One float step up or down from the rounded bound, so that the float bound is at least (at most)
    // the double one. Every bound stepped here is finite and not zero, where a step is one unit of the
    // bits; that spares a library call per bound on levels of tens of thousands of triangles.
    const auto Step = [](double Value, int32 Direction)
    {
        const float Rounded = float(Value);
        return std::bit_cast<float>(std::bit_cast<uint32>(Rounded) +
                                    (Rounded > 0.f ? Direction : -Direction));
    };
    const auto Up = [&Step](double Value) { return Step(Value, 1); };
    const auto Down = [&Step](double Value) { return Step(Value, -1); };

    const double InsideR = L + 2. * InteriorHeight;
    const double InsideLR = L * InsideR;
    const double Rho = 24.1 * U * InsideLR * InsideLR * InvS;
    const double Lambda =
        (40. * U * InsideLR * InsideLR * InvS + U + 6. * U * InsideLR * InvRootS) * (1. + 1.e-6);
    const double Dist = 2. * InteriorHeight + 2. * L * (4.1 * Rho + 6.1 * U) + 3.5 * U * (M + 2. * L);
    if (Lambda < 0.01 && Dist <= 0.0199 && 6. * U * InsideR <= InteriorHeight)
    {
        Lanes.Low[0] = Up(Lambda - 1.);
        Lanes.Low[1] = Up(Lambda);
        Lanes.Low[2] = Up(Lambda);
        Lanes.Low[3] = -InteriorHeight;
    }

    const double BesideR = (2. * L + BesideHeight) * (1. + 1.e-3);
    const double BesideLR = L * BesideR;
    const double RhoBeside = 24.1 * U * BesideLR * BesideLR * InvS;
    const double CoordinateError = 6. * U * BesideLR * InvRootS + U;
    const double Clear = 0.0201 + 3. * U * (M + 3. * L);
    // The edges share one margin at their ends, the largest any of them needs.
    double EdgeLow = 0.;
    bool bAnyEdge = false;
    for (int32 I = 0; I < 3; ++I)
    {
        // Clear over the altitude onto edge I, which is sqrt(S) / EdgeLength.
        const double Beyond = std::max(Clear * EdgeLength[I] * InvRootS, 1.01 * RhoBeside) + CoordinateError;
        const double EndMargin =
            2. * 5.01 * U * BesideLR * (InvEdge[I] * InvEdge[I]) + 6. * U * BesideR * InvEdge[I] + 2. * U;
        if (Beyond < 0.9 && EndMargin < 0.25 && 6. * U * BesideR < 0.1 * BesideHeight)
        {
            Lanes.BesideHigh[I] = Down(I == 0 ? -Beyond - 1. : -Beyond);
            EdgeLow = std::max(EdgeLow, EndMargin);
            bAnyEdge = true;
        }
    }
    if (bAnyEdge)
    {
        Lanes.BesideHigh[3] = BesideHeight;
        Lanes.EdgeLow = Up(EdgeLow);
    }
    return Lanes;
}

FBox3f FVQWorldCollision::GetPrimitiveBounds(const FVQPrimitiveRef& Ref) const
{
    if (Ref.Kind == FVQPrimitiveRef::KindConvex)
    {
        if (Ref.Index >= 0 && Ref.Index < static_cast<int32>(ConvexShapes.size()))
        {
            return ConvexShapes[Ref.Index].Bounds;
        }
        return FBox3f();
    }
    if (Ref.Kind != FVQPrimitiveRef::KindTriangle || Ref.Index < 0 ||
        Ref.Index >= static_cast<int32>(Triangles.size()))
    {
        return FBox3f();
    }
    const FVQCollisionTriangle& Tri = Triangles[Ref.Index];
    const FVector3f Back = Tri.Normal * -Tri.Thickness;
    FBox3f Bounds;
    Bounds += Tri.A;
    Bounds += Tri.B;
    Bounds += Tri.C;
    Bounds += Tri.A + Back;
    Bounds += Tri.B + Back;
    Bounds += Tri.C + Back;
    return Bounds;
}
