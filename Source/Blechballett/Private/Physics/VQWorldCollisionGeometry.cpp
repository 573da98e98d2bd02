// The primitives of the collision world: plane sets from point clouds and boxes, level triangles,
// and the bounds the hierarchy keeps for each of them.

#include "Physics/VQWorldCollision.h"

#include "Math/MathUtility.h"

#include <algorithm>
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
    TriangleInteriors.clear();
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
    TriangleInteriors.push_back(MakeTriangleInterior(A, B, C));
}

// The bounds of the lane test, worked out in double from the stored float corners. With u = 2^-24,
// L the longest edge, S = |AB x AC|^2, R = L + 2 InteriorHeight and M = max |A_i|:
// - The lanes. The product and sum roundings of G . (P - A), with G rounded to float and P - A
//   rounded per coordinate, stay below 6u |G| |P - A| <= 6u L R / sqrt(S) (|G| is one over an
//   altitude, at most L / sqrt(S)); Low[0] = Lambda - 1 adds u. So a point that passes has every
//   exact coordinate above Lambda' = Lambda - u - 6u L R / sqrt(S), and its height within
//   InteriorHeight + 6u R <= 2 InteriorHeight. The coordinates sum to one, so the point's foot is
//   inside, and |P - A|, |P - B|, |P - C| <= R.
// - The cascade. Each of D1..D6 (an edge dotted with P less a corner) is within e = 5.01u L R of its
//   exact value. A corner test, say A's (D1 <= 0 and D2 <= 0), fails when one of D1, D2 exceeds e;
//   exactly, max(D1, D2) >= (coordinates of B and C) * altitude^2 >= 2 Lambda' S / L^2. B's and C's
//   tests compare two of them (D4 <= D3), which needs twice that. VA, VB, VC are S times the
//   coordinates of A, B, C, and the products and difference that make each round within
//   E = 24.1u (L R)^2. So with Lambda' S >= 40u (L R)^2 every corner and edge test fails and the
//   cascade ends in its interior formula.
// - The point it gives. With rho = E / S, the divisions by the float sum give each coordinate within
//   4.1 rho + 4u, and the additions A + AB t + AC s round within 2.01u (M + 2L) per axis, so the
//   result lies within Dist = 2 InteriorHeight + 2L (4.1 rho + 6.1u) + 3.5u (M + 2L) of the point,
//   and the float distance squared within (1 + 6u) Dist^2: at most WheelOnTriangleSquared while
//   Dist <= 0.0199.
// Triangles too long, too thin or too far from the origin for that keep the default, which never
// passes a point.
FVQTriangleInterior FVQWorldCollision::MakeTriangleInterior(const FVector3f& A, const FVector3f& B,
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
    // The bounds below take S a little small and L a little long, for the roundings of double.
    const double S = Square * (1. - 1.e-9);
    const double L = std::sqrt(std::max({Dot(AB, AB), Dot(AC, AC), Dot(BC, BC)})) * (1. + 1.e-9);
    const double M = std::max({std::abs(double(A.X)), std::abs(double(A.Y)), std::abs(double(A.Z))});
    const double R = L + 2. * InteriorHeight;

    FVQTriangleInterior Interior;
    const double LR = L * R;
    const double Rho = 24.1 * U * LR * LR / S;
    const double Lambda = (40. * U * LR * LR / S + U + 6. * U * LR / std::sqrt(S)) * (1. + 1.e-6);
    const double Dist = 2. * InteriorHeight + 2. * L * (4.1 * Rho + 6.1 * U) + 3.5 * U * (M + 2. * L);
    if (!(S > 0.) || !(Lambda < 0.01) || !(Dist <= 0.0199) || !(6. * U * R <= InteriorHeight))
    {
        return Interior;
    }
    // Gradients of the coordinates of B and C: (AC x N) / S and (N x AB) / S; A's is minus their sum.
    double GB[3], GC[3];
    Cross(AC, N, GB);
    Cross(N, AB, GC);
    const double Area = std::sqrt(Square);
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        GB[Axis] /= Square;
        GC[Axis] /= Square;
        float* Lane = Axis == 0 ? Interior.X : Axis == 1 ? Interior.Y : Interior.Z;
        Lane[0] = float(-(GB[Axis] + GC[Axis]));
        Lane[1] = float(GB[Axis]);
        Lane[2] = float(GC[Axis]);
        Lane[3] = float(N[Axis] / Area);
    }
    // Rounded up, so that the float bounds are at least the double ones.
    const float Up = std::nextafter(float(Lambda), __builtin_inff());
    Interior.Low[0] = std::nextafter(float(Lambda - 1.), __builtin_inff());
    Interior.Low[1] = Up;
    Interior.Low[2] = Up;
    Interior.Low[3] = -InteriorHeight;
    return Interior;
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
