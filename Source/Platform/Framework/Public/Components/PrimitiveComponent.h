#pragma once

// A scene component with collision and (optionally) a simulated rigid body. Collision settings and
// the simulate flag live in BodyInstance; the body itself is made by the world's physics scene when
// the component registers, and the physics calls below reach it through BodyInstance.

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "PhysicsEngine/BodyInstance.h"

class UBodySetup;
class UPhysicalMaterial;

class UPrimitiveComponent : public USceneComponent
{
    DECLARE_CLASS(UPrimitiveComponent, USceneComponent)

public:
    UPrimitiveComponent();

    FBodyInstance BodyInstance;

    FBodyInstance* GetBodyInstance(FName BoneName = NAME_None) { return &BodyInstance; }
    const FBodyInstance* GetBodyInstance(FName BoneName = NAME_None) const { return &BodyInstance; }
    // The collision description of this component (the mesh's for static mesh components).
    virtual UBodySetup* GetBodySetup() const { return nullptr; }

    ECollisionEnabled::Type GetCollisionEnabled() const { return BodyInstance.CollisionEnabled; }
    void SetCollisionEnabled(ECollisionEnabled::Type NewType);
    ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const
    {
        return BodyInstance.CollisionResponses.GetResponse(Channel);
    }
    const FCollisionResponseContainer& GetCollisionResponseToChannels() const
    {
        return BodyInstance.CollisionResponses;
    }
    void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse NewResponse);
    void SetCollisionResponseToAllChannels(ECollisionResponse NewResponse);
    ECollisionChannel GetCollisionObjectType() const { return BodyInstance.ObjectType; }
    void SetCollisionObjectType(ECollisionChannel Channel);
    // A few of the engine's presets: "NoCollision", "BlockAll", "BlockAllDynamic", "PhysicsActor",
    // "OverlapAll", "Pawn", "Vehicle". False (nothing changed) for an unknown name.
    bool SetCollisionProfileName(FName ProfileName);

    void SetPhysMaterialOverride(UPhysicalMaterial* NewPhysMaterial);

    // The flag and a simulating body in a scene; the bone name is accepted for the engine's
    // signatures and ignored (a primitive has one body).
    bool IsSimulatingPhysics(FName BoneName = NAME_None) const;
    void SetSimulatePhysics(bool bSimulate);
    void SetEnableGravity(bool bGravityEnabled);

    // kg.
    float GetMass() const { return BodyInstance.GetBodyMass(); }
    void SetMassOverrideInKg(FName BoneName = NAME_None, float MassInKg = 1.0f, bool bOverrideMass = true);

    // cm/s, world space.
    FVector GetPhysicsLinearVelocity(FName BoneName = NAME_None) const;
    // rad/s, world space.
    FVector GetPhysicsAngularVelocityInRadians(FName BoneName = NAME_None) const;
    void SetPhysicsLinearVelocity(const FVector& NewVel, bool bAddToCurrent = false,
                                  FName BoneName = NAME_None);
    void SetPhysicsAngularVelocityInRadians(const FVector& NewAngVel, bool bAddToCurrent = false,
                                            FName BoneName = NAME_None);
    // kg*cm/s, or cm/s with bVelChange.
    void AddImpulse(const FVector& Impulse, FName BoneName = NAME_None, bool bVelChange = false);
    // kg*cm^2/s, or rad/s with bVelChange.
    void AddAngularImpulseInRadians(const FVector& Impulse, FName BoneName = NAME_None,
                                    bool bVelChange = false);
    // kg*cm/s^2, or cm/s^2 with bAccelChange; acts during the next step.
    void AddForce(const FVector& Force, FName BoneName = NAME_None, bool bAccelChange = false);
    void WakeAllRigidBodies();
    void WakeRigidBody(FName BoneName = NAME_None) { WakeAllRigidBodies(); }
    void PutAllRigidBodiesToSleep();
    bool IsAnyRigidBodyAwake() const;

    // Called by the physics scene after a step: moves the component to its body's pose without
    // moving the body again.
    void SyncComponentToRBPhysics(const FVector& Location, const FQuat& Rotation);

    void CreatePhysicsState() override;
    void DestroyPhysicsState() override;

protected:
    void OnUpdateTransform(ETeleportType Teleport) override;
    void OnUnregister() override;

private:
    bool bSyncingFromPhysics = false;
};
