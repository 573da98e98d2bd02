#pragma once

// Simple collision elements of a body setup. Lengths are in centimetres in the frame of the body
// (the component before its world scale).

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <vector>

enum class EAggCollisionShape : uint8
{
    Sphere,
    Box,
    Sphyl,
    Convex,
    TaperedCapsule,
};

struct FKShapeElem
{
    FName Name;
    // False: the element is left out of simulated contact (still traced).
    bool bContributeToMass = true;
};

// A box; X, Y, Z are its full edge lengths.
struct FKBoxElem : FKShapeElem
{
    DECLARE_STRUCT(FKBoxElem)

    FVector Center;
    FRotator Rotation;
    float X = 1.0f;
    float Y = 1.0f;
    float Z = 1.0f;

    FKBoxElem() = default;
    FKBoxElem(float InX, float InY, float InZ) : X(InX), Y(InY), Z(InZ) {}

    FTransform GetTransform() const { return FTransform(Rotation, Center); }
    void SetTransform(const FTransform& Transform)
    {
        Rotation = Transform.Rotator();
        Center = Transform.GetLocation();
    }
    double GetVolume(const FVector& Scale) const
    {
        return double(X) * double(Y) * double(Z) * FMath::Abs(Scale.X * Scale.Y * Scale.Z);
    }
};

struct FKSphereElem : FKShapeElem
{
    DECLARE_STRUCT(FKSphereElem)

    FVector Center;
    float Radius = 1.0f;

    FKSphereElem() = default;
    explicit FKSphereElem(float InRadius) : Radius(InRadius) {}

    FTransform GetTransform() const { return FTransform(Center); }
    double GetVolume(const FVector& Scale) const;
};

// A capsule along its local Z axis: Length is the cylinder part, without the two half spheres.
struct FKSphylElem : FKShapeElem
{
    DECLARE_STRUCT(FKSphylElem)

    FVector Center;
    FRotator Rotation;
    float Radius = 1.0f;
    float Length = 1.0f;

    FKSphylElem() = default;
    FKSphylElem(float InRadius, float InLength) : Radius(InRadius), Length(InLength) {}

    FTransform GetTransform() const { return FTransform(Rotation, Center); }
    void SetTransform(const FTransform& Transform)
    {
        Rotation = Transform.Rotator();
        Center = Transform.GetLocation();
    }
    double GetVolume(const FVector& Scale) const;
};

// A convex hull given by its points; IndexData (optional) lists its faces as triangles.
struct FKConvexElem : FKShapeElem
{
    DECLARE_STRUCT(FKConvexElem)

    std::vector<FVector> VertexData;
    std::vector<int32> IndexData;

    // The element's own placement in the body frame (VertexData are given in the element frame).
    const FTransform& GetTransform() const { return Transform; }
    void SetTransform(const FTransform& InTransform) { Transform = InTransform; }

    // Box of VertexData in the element frame; invalid when there are no points.
    FBox3f CalcAABB() const;
    // Volume from the faces when IndexData holds them, else of the points' box.
    double GetVolume(const FVector& Scale) const;

    FTransform Transform;
};

// Listed so that content may carry it; the collision code of this engine skips it.
struct FKTaperedCapsuleElem : FKShapeElem
{
    DECLARE_STRUCT(FKTaperedCapsuleElem)

    FVector Center;
    FRotator Rotation;
    float Radius0 = 1.0f;
    float Radius1 = 1.0f;
    float Length = 1.0f;
};
