#pragma once

// The physics state of one primitive component: its collision settings, its simulate flag and mass
// override, and (while it is in a world with a physics scene) the handle of its body in that scene.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "UObject/ObjectMacros.h"

class FPhysScene;
class UBodySetup;
class UPhysicalMaterial;
class UPrimitiveComponent;

struct FBodyInstance
{
    DECLARE_STRUCT(FBodyInstance)

    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
    // The object type that other bodies and object queries see.
    ECollisionChannel ObjectType = ECC_WorldStatic;
    FCollisionResponseContainer CollisionResponses;
    bool bSimulatePhysics = false;
    bool bOverrideMass = false;
    float MassInKgOverride = 100.0f;
    float LinearDamping = 0.01f;
    float AngularDamping = 0.0f;
    bool bEnableGravity = true;
    // Overrides the body setup's physical material when set.
    UPhysicalMaterial* PhysMaterialOverride = nullptr;

    // Set while the body exists in a physics scene; owned by that scene.
    FPhysScene* Scene = nullptr;
    void* PhysicsHandle = nullptr;
    UPrimitiveComponent* OwnerComponent = nullptr;

    bool IsValidBodyInstance() const { return Scene != nullptr && PhysicsHandle != nullptr; }
    ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
    ECollisionResponse GetResponseToChannel(ECollisionChannel Channel) const
    {
        return CollisionResponses.GetResponse(Channel);
    }
    ECollisionChannel GetObjectType() const { return ObjectType; }

    // The override, else the body setup's material; null when neither is set.
    UPhysicalMaterial* GetSimplePhysicalMaterial() const;
    UBodySetup* GetBodySetup() const;

    // Simulating in a scene (not just flagged).
    bool IsInstanceSimulatingPhysics() const;
    // The override when set, else the mass the scene gave the body, else body volume x density.
    float GetBodyMass() const;
    float GetMassOverride() const { return MassInKgOverride; }
    void SetMassOverride(float MassInKg, bool bNewOverrideMass = true);

    // cm/s and rad/s, world space; zero without a simulated body.
    FVector GetUnrealWorldVelocity() const;
    FVector GetUnrealWorldAngularVelocityInRadians() const;
    void SetLinearVelocity(const FVector& NewVelocity, bool bAddToCurrent);
    void SetAngularVelocityInRadians(const FVector& NewAngularVelocity, bool bAddToCurrent);
    // Impulse in kg*cm/s (or a velocity change in cm/s when bVelChange).
    void AddImpulse(const FVector& Impulse, bool bVelChange);
    // Angular impulse in kg*cm^2/s (or an angular velocity change in rad/s when bVelChange).
    void AddAngularImpulseInRadians(const FVector& AngularImpulse, bool bVelChange);
    void AddForce(const FVector& Force, bool bAccelChange);
    void WakeInstance();
    void PutInstanceToSleep();
    bool IsInstanceAwake() const;
};
