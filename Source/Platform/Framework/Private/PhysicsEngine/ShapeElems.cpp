/*
 * Registers the collision shapes, body setup and physical material for reflection, and computes
 * volumes and bounds for shape sets. The aggregate's volume sums its sphere, box, sphyl and convex
 * shapes under a given scale, and the body mass estimate is built on that sum; overlaps are not
 * subtracted. Its bounds take no scale: they grow one box around those shapes after placing them
 * by their own centre, rotation or transform.
 */
#include "PhysicsEngine/AggregateGeom.h"
#include "PhysicsEngine/BodySetup.h"
#include "PhysicsEngine/ShapeElem.h"
#include "PhysicalMaterials/PhysicalMaterial.h"

IMPLEMENT_STRUCT(FKBoxElem, "Engine")
{
    Struct.AddProperty("Center", &FKBoxElem::Center);
    Struct.AddProperty("Rotation", &FKBoxElem::Rotation);
    Struct.AddProperty("X", &FKBoxElem::X);
    Struct.AddProperty("Y", &FKBoxElem::Y);
    Struct.AddProperty("Z", &FKBoxElem::Z);
}

IMPLEMENT_STRUCT(FKSphereElem, "Engine")
{
    Struct.AddProperty("Center", &FKSphereElem::Center);
    Struct.AddProperty("Radius", &FKSphereElem::Radius);
}

IMPLEMENT_STRUCT(FKSphylElem, "Engine")
{
    Struct.AddProperty("Center", &FKSphylElem::Center);
    Struct.AddProperty("Rotation", &FKSphylElem::Rotation);
    Struct.AddProperty("Radius", &FKSphylElem::Radius);
    Struct.AddProperty("Length", &FKSphylElem::Length);
}

IMPLEMENT_STRUCT(FKConvexElem, "Engine")
{
    Struct.AddProperty("VertexData", &FKConvexElem::VertexData);
    Struct.AddProperty("IndexData", &FKConvexElem::IndexData);
    Struct.AddProperty("Transform", &FKConvexElem::Transform);
}

IMPLEMENT_STRUCT(FKTaperedCapsuleElem, "Engine")
{
    Struct.AddProperty("Center", &FKTaperedCapsuleElem::Center);
    Struct.AddProperty("Rotation", &FKTaperedCapsuleElem::Rotation);
    Struct.AddProperty("Radius0", &FKTaperedCapsuleElem::Radius0);
    Struct.AddProperty("Radius1", &FKTaperedCapsuleElem::Radius1);
    Struct.AddProperty("Length", &FKTaperedCapsuleElem::Length);
}

IMPLEMENT_STRUCT(FKAggregateGeom, "Engine")
{
    Struct.AddProperty("SphereElems", &FKAggregateGeom::SphereElems);
    Struct.AddProperty("BoxElems", &FKAggregateGeom::BoxElems);
    Struct.AddProperty("SphylElems", &FKAggregateGeom::SphylElems);
    Struct.AddProperty("ConvexElems", &FKAggregateGeom::ConvexElems);
    Struct.AddProperty("TaperedCapsuleElems", &FKAggregateGeom::TaperedCapsuleElems);
}

IMPLEMENT_ENUM(ECollisionTraceFlag, "ECollisionTraceFlag",
               {{"CTF_UseDefault", CTF_UseDefault},
                {"CTF_UseSimpleAndComplex", CTF_UseSimpleAndComplex},
                {"CTF_UseSimpleAsComplex", CTF_UseSimpleAsComplex},
                {"CTF_UseComplexAsSimple", CTF_UseComplexAsSimple}})

IMPLEMENT_CLASS(UBodySetup, "Engine")
{
    Class.AddProperty("AggGeom", &UBodySetup::AggGeom);
    Class.AddProperty("CollisionTraceFlag", &UBodySetup::CollisionTraceFlag);
    Class.AddProperty("PhysMaterial", &UBodySetup::PhysMaterial);
}

IMPLEMENT_CLASS(UPhysicalMaterial, "PhysicsCore")
{
    Class.AddProperty("Friction", &UPhysicalMaterial::Friction);
    Class.AddProperty("StaticFriction", &UPhysicalMaterial::StaticFriction);
    Class.AddProperty("Restitution", &UPhysicalMaterial::Restitution);
    Class.AddProperty("Density", &UPhysicalMaterial::Density);
}

namespace
{
// The smallest axis scale by size, ignoring mirroring: (2, 1, -0.5) gives 0.5. Round shapes use it
// for their radius so that uneven scale cannot turn them into ellipsoids.
double MinAbsScale(const FVector& Scale)
{
    return FMath::Min(FMath::Abs(Scale.X), FMath::Min(FMath::Abs(Scale.Y), FMath::Abs(Scale.Z)));
}
} // namespace

double FKSphereElem::GetVolume(const FVector& Scale) const
{
    // Radius 10 under scale (2, 1, 1) stays 10, for a volume of about 4189.
    const double R = double(Radius) * MinAbsScale(Scale);
    return 4.0 / 3.0 * UE_DOUBLE_PI * R * R * R;
}

double FKSphylElem::GetVolume(const FVector& Scale) const
{
    const double R = double(Radius) * MinAbsScale(Scale);
    // Length follows Z alone while the radius follows the smallest axis. It covers just the
    // cylinder part; the two end caps together make one full sphere, hence the 4/3 R term below.
    // Radius 10, length 20 and scale (1, 1, 2) give R 10, L 40 and a volume of about 16755.
    const double L = double(Length) * FMath::Abs(Scale.Z);
    return UE_DOUBLE_PI * R * R * (L + 4.0 / 3.0 * R);
}

// Bounds of the raw vertices, without the element's Transform. With no vertices the
// default-constructed box comes back.
FBox3f FKConvexElem::CalcAABB() const
{
    FBox3f Box;
    for (const FVector& V : VertexData)
    {
        Box += FVector3f(V);
    }
    return Box;
}

double FKConvexElem::GetVolume(const FVector& Scale) const
{
    // Must come first, since the centroid below divides by the vertex count.
    if (VertexData.empty())
    {
        return 0.0;
    }
    // Volume grows by the product of the axis scales, and Abs drops the sign of a mirrored axis:
    // (2, 1, -1) doubles it.
    const double ScaleProduct = FMath::Abs(Scale.X * Scale.Y * Scale.Z);
    if (IndexData.size() >= 3)
    {
        // Signed tetrahedra against the centroid; the sign of the winding does not matter.
        FVector Centroid;
        for (const FVector& V : VertexData)
        {
            Centroid += V;
        }
        // This is the mean of the vertices, not the centre of mass. For a closed mesh the choice
        // of reference point does not change the total.
        Centroid /= double(VertexData.size());
        double Volume = 0.0;
        // Three indices make a triangle, and leftovers are ignored: 7 indices give two triangles.
        for (size_t I = 0; I + 2 < IndexData.size(); I += 3)
        {
            const int32 A = IndexData[I], B = IndexData[I + 1], C = IndexData[I + 2];
            const int32 Count = static_cast<int32>(VertexData.size());
            // A triangle with an index outside VertexData is skipped instead of read out of
            // bounds; the others still count.
            if (A < 0 || B < 0 || C < 0 || A >= Count || B >= Count || C >= Count)
            {
                continue;
            }
            const FVector PA = VertexData[size_t(A)] - Centroid;
            const FVector PB = VertexData[size_t(B)] - Centroid;
            const FVector PC = VertexData[size_t(C)] - Centroid;
            // A tetrahedron's volume is a sixth of the scalar triple product: edges of 6 along the
            // three axes give 216 / 6 = 36. The signs are summed before Abs is taken, so all
            // triangles must wind the same way or they cancel out.
            Volume += (PA | (PB ^ PC)) / 6.0;
        }
        return FMath::Abs(Volume) * ScaleProduct;
    }
    // Without triangles the bounding box stands in, which is never smaller than the hull of the
    // vertices.
    const FBox3f Box = CalcAABB();
    const FVector3f Size = Box.GetSize();
    return double(Size.X) * double(Size.Y) * double(Size.Z) * ScaleProduct;
}

double FKAggregateGeom::GetVolume(const FVector& Scale) const
{
    // An aggregate with no shapes yields 0, and the estimated body mass is then 0 too.
    double Volume = 0.0;
    for (const FKSphereElem& E : SphereElems)
    {
        Volume += E.GetVolume(Scale);
    }
    for (const FKBoxElem& E : BoxElems)
    {
        Volume += E.GetVolume(Scale);
    }
    for (const FKSphylElem& E : SphylElems)
    {
        Volume += E.GetVolume(Scale);
    }
    for (const FKConvexElem& E : ConvexElems)
    {
        Volume += E.GetVolume(Scale);
    }
    return Volume;
}

FBox3f FKAggregateGeom::CalcAABB() const
{
    FBox3f Box;
    for (const FKSphereElem& E : SphereElems)
    {
        // A sphere looks the same from every side, so centre plus and minus radius is enough:
        // centre X 10 with radius 5 spans 5 to 15.
        Box += FBox3f(FVector3f(E.Center) - FVector3f(E.Radius), FVector3f(E.Center) + FVector3f(E.Radius));
    }
    for (const FKBoxElem& E : BoxElems)
    {
        const FTransform T = E.GetTransform();
        for (int32 Corner = 0; Corner < 8; ++Corner)
        {
            // Bits 0, 1 and 2 of Corner pick the sign on X, Y and Z, so corner 5 is (+, -, +). The
            // halves are there because X, Y and Z are full edge lengths. All eight corners are
            // needed, as after rotation any of them may be the outermost.
            const FVector Local((Corner & 1 ? 0.5 : -0.5) * E.X, (Corner & 2 ? 0.5 : -0.5) * E.Y,
                                (Corner & 4 ? 0.5 : -0.5) * E.Z);
            Box += FVector3f(T.TransformPosition(Local));
        }
    }
    for (const FKSphylElem& E : SphylElems)
    {
        const FTransform T = E.GetTransform();
        const double Half = 0.5 * E.Length;
        // A capsule is a sphere swept between two end centres on local Z, so boxing both end
        // spheres bounds it under any rotation. Unrotated, length 20 and radius 10 reach from -20
        // to 20 on Z.
        for (const double Z : {-Half, Half})
        {
            const FVector3f P(T.TransformPosition(FVector(0.0, 0.0, Z)));
            Box += FBox3f(P - FVector3f(E.Radius), P + FVector3f(E.Radius));
        }
    }
    for (const FKConvexElem& E : ConvexElems)
    {
        for (const FVector& V : E.VertexData)
        {
            // Each vertex is transformed on its own, which gives a tighter box than rotating the
            // result of the element's CalcAABB would.
            Box += FVector3f(E.GetTransform().TransformPosition(V));
        }
    }
    return Box;
}
