/*
 * Carries a component's body settings and forwards runtime calls to the physics scene that holds
 * the body. Velocity, impulse, force and sleep calls first check IsValidBodyInstance, so without a
 * live body writes are dropped and reads give a default vector or false. Mass and material can
 * also be answered without a body, from the overrides and the owner's body setup.
 */
#include "PhysicsEngine/BodyInstance.h"

#include "Components/PrimitiveComponent.h"
#include "Physics/PhysScene.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/BodySetup.h"

// Each string is the name its field is registered under, so renaming a C++ member does not rename
// the property.
IMPLEMENT_STRUCT(FBodyInstance, "Engine")
{
    Struct.AddProperty("CollisionEnabled", &FBodyInstance::CollisionEnabled);
    Struct.AddProperty("ObjectType", &FBodyInstance::ObjectType);
    Struct.AddProperty("CollisionResponses", &FBodyInstance::CollisionResponses);
    Struct.AddProperty("bSimulatePhysics", &FBodyInstance::bSimulatePhysics);
    Struct.AddProperty("bOverrideMass", &FBodyInstance::bOverrideMass);
    Struct.AddProperty("MassInKgOverride", &FBodyInstance::MassInKgOverride);
    Struct.AddProperty("LinearDamping", &FBodyInstance::LinearDamping);
    Struct.AddProperty("AngularDamping", &FBodyInstance::AngularDamping);
    Struct.AddProperty("bEnableGravity", &FBodyInstance::bEnableGravity);
    Struct.AddProperty("PhysMaterialOverride", &FBodyInstance::PhysMaterialOverride);
}

UPhysicalMaterial* FBodyInstance::GetSimplePhysicalMaterial() const
{
    // The override on this instance beats the material of the shared setup. One that fails IsValid
    // is passed over as if unset.
    if (IsValid(PhysMaterialOverride))
    {
        return PhysMaterialOverride;
    }
    const UBodySetup* Setup = GetBodySetup();
    return Setup && IsValid(Setup->PhysMaterial) ? Setup->PhysMaterial : nullptr;
}

UBodySetup* FBodyInstance::GetBodySetup() const
{
    return OwnerComponent ? OwnerComponent->GetBodySetup() : nullptr;
}

bool FBodyInstance::IsInstanceSimulatingPhysics() const
{
    // The flag alone is not enough: the scene must agree that the body is simulating. The validity
    // test has to come before Scene is dereferenced.
    return bSimulatePhysics && IsValidBodyInstance() && Scene->IsBodySimulating(*this);
}

// Tries three sources in order: the override, returned unchanged even when a live body exists; the
// scene's own figure; and last an estimate from shape volume and density.
float FBodyInstance::GetBodyMass() const
{
    if (bOverrideMass)
    {
        return MassInKgOverride;
    }
    if (IsValidBodyInstance())
    {
        return Scene->GetBodyMass(*this);
    }
    const UBodySetup* Setup = GetBodySetup();
    // No setup means no shapes to measure, so the mass is reported as 0.
    if (!Setup || !OwnerComponent)
    {
        return 0.0f;
    }
    const UPhysicalMaterial* Material = GetSimplePhysicalMaterial();
    // With no material the density is 1 g/cm^3, that of water. Shapes totalling 1,000,000 cm^3
    // then weigh 1,000,000 g, which the division by 1000 turns into 1000 kg.
    const double Density = Material ? Material->Density : 1.0;
    // cm^3 x g/cm^3 = g.
    return static_cast<float>(Setup->AggGeom.GetVolume(OwnerComponent->GetComponentScale()) * Density /
                              1000.0);
}

void FBodyInstance::SetMassOverride(float MassInKg, bool bNewOverrideMass)
{
    // Only the fields change here; GetBodyMass returns the new value from the next call while the
    // flag is set.
    bOverrideMass = bNewOverrideMass;
    MassInKgOverride = MassInKg;
}

FVector FBodyInstance::GetUnrealWorldVelocity() const
{
    return IsValidBodyInstance() ? Scene->GetLinearVelocity(*this) : FVector();
}

FVector FBodyInstance::GetUnrealWorldAngularVelocityInRadians() const
{
    return IsValidBodyInstance() ? Scene->GetAngularVelocity(*this) : FVector();
}

void FBodyInstance::SetLinearVelocity(const FVector& NewVelocity, bool bAddToCurrent)
{
    if (IsValidBodyInstance())
    {
        // The scene call replaces the velocity, so adding means reading the current one first: 300
        // on an axis plus 50 is written back as 350.
        Scene->SetLinearVelocity(*this,
                                 bAddToCurrent ? Scene->GetLinearVelocity(*this) + NewVelocity : NewVelocity);
    }
}

void FBodyInstance::SetAngularVelocityInRadians(const FVector& NewAngularVelocity, bool bAddToCurrent)
{
    if (IsValidBodyInstance())
    {
        // Same read-then-replace step as for linear velocity, with the vector in radians.
        Scene->SetAngularVelocity(*this, bAddToCurrent ? Scene->GetAngularVelocity(*this) + NewAngularVelocity
                                                       : NewAngularVelocity);
    }
}

void FBodyInstance::AddImpulse(const FVector& Impulse, bool bVelChange)
{
    if (IsValidBodyInstance())
    {
        Scene->AddImpulse(*this, Impulse, bVelChange);
    }
}

void FBodyInstance::AddAngularImpulseInRadians(const FVector& AngularImpulse, bool bVelChange)
{
    if (IsValidBodyInstance())
    {
        Scene->AddAngularImpulse(*this, AngularImpulse, bVelChange);
    }
}

void FBodyInstance::AddForce(const FVector& Force, bool bAccelChange)
{
    if (IsValidBodyInstance())
    {
        Scene->AddForce(*this, Force, bAccelChange);
    }
}

void FBodyInstance::WakeInstance()
{
    if (IsValidBodyInstance())
    {
        Scene->WakeBody(*this);
    }
}

void FBodyInstance::PutInstanceToSleep()
{
    if (IsValidBodyInstance())
    {
        Scene->SleepBody(*this);
    }
}

bool FBodyInstance::IsInstanceAwake() const
{
    // A body that does not exist counts as not awake.
    return IsValidBodyInstance() && Scene->IsBodyAwake(*this);
}
