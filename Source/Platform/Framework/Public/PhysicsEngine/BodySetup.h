#pragma once

// The collision description shared by every component that uses one mesh: simple elements and the
// rule for tracing against the mesh's triangles.

#include "CoreMinimal.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "UObject/Object.h"

class UPhysicalMaterial;

enum ECollisionTraceFlag : uint8
{
    // Simple collision for simulation and simple queries, triangles for complex queries.
    CTF_UseDefault,
    CTF_UseSimpleAndComplex,
    // Simple collision for everything.
    CTF_UseSimpleAsComplex,
    // The mesh's triangles for everything (static bodies only).
    CTF_UseComplexAsSimple,
};
DECLARE_ENUM(ECollisionTraceFlag)

class UBodySetup : public UObject
{
    DECLARE_CLASS(UBodySetup, UObject)

public:
    FKAggregateGeom AggGeom;
    ECollisionTraceFlag CollisionTraceFlag = CTF_UseDefault;
    // Used by bodies whose instance does not override it; may be null.
    UPhysicalMaterial* PhysMaterial = nullptr;

    ECollisionTraceFlag GetCollisionTraceFlag() const { return CollisionTraceFlag; }
};
