// The primitives of the collision world: plane sets from point clouds and boxes, level triangles,
// and the bounds the hierarchy keeps for each of them.

#include "Physics/VQWorldCollision.h"

#include "Math/MathUtility.h"

#include <algorithm>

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
