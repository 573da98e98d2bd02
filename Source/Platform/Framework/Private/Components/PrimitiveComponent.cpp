/*
 * Links a scene component to its body in the physics scene. Settings live in BodyInstance whether
 * or not a body exists; setters that affect how the body is built store the value and rebuild it
 * through RecreatePhysicsState. Movement passes both ways: a component move is pushed to the body
 * by OnUpdateTransform, and a simulated move comes back through SyncComponentToRBPhysics.
 * Velocity, impulse, force and sleep calls are handed straight to BodyInstance.
 */
#include "Components/PrimitiveComponent.h"

#include "Engine/World.h"
#include "Physics/PhysScene.h"
#include "PhysicalMaterials/PhysicalMaterial.h"

IMPLEMENT_CLASS(UPrimitiveComponent, "Engine")
{
    Class.AddProperty("BodyInstance", &UPrimitiveComponent::BodyInstance);
}

UPrimitiveComponent::UPrimitiveComponent()
{
    BodyInstance.OwnerComponent = this;
}

void UPrimitiveComponent::CreatePhysicsState()
{
    // An existing body is kept, so a second call makes no duplicate. With NoCollision no body is
    // made at all, which is how SetCollisionEnabled removes one: the rebuild destroys it and stops
    // here.
    if (BodyInstance.IsValidBodyInstance() || BodyInstance.CollisionEnabled == ECollisionEnabled::NoCollision)
    {
        return;
    }
    UWorld* World = GetWorld();
    // Without a world or a physics scene the component simply stays without a body.
    if (FPhysScene* Scene = World ? World->GetPhysicsScene() : nullptr)
    {
        Scene->CreateBody(this);
    }
}

void UPrimitiveComponent::DestroyPhysicsState()
{
    if (BodyInstance.Scene)
    {
        // Called while Scene and PhysicsHandle are still set, so that DestroyBody can find the
        // body by them.
        BodyInstance.Scene->DestroyBody(this);
    }
    // Cleared so that a repeated call finds no scene and does nothing; unregistering reaches this
    // method twice, directly and through OnUnregister.
    BodyInstance.Scene = nullptr;
    BodyInstance.PhysicsHandle = nullptr;
}

void UPrimitiveComponent::OnUnregister()
{
    DestroyPhysicsState();
    Super::OnUnregister();
}

void UPrimitiveComponent::OnUpdateTransform(ETeleportType Teleport)
{
    Super::OnUpdateTransform(Teleport);
    if (!bSyncingFromPhysics && BodyInstance.IsValidBodyInstance())
    {
        BodyInstance.Scene->SetBodyTransform(BodyInstance, GetComponentTransform(), Teleport);
    }
}

void UPrimitiveComponent::SyncComponentToRBPhysics(const FVector& Location, const FQuat& Rotation)
{
    // While set, OnUpdateTransform does not send the new pose back to the body it came from. The
    // flag belongs to this component alone, so attached primitives still move their own bodies.
    bSyncingFromPhysics = true;
    SetWorldLocationAndRotation(Location, Rotation);
    bSyncingFromPhysics = false;
}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
    // Setting the current value again costs no rebuild.
    if (BodyInstance.CollisionEnabled != NewType)
    {
        BodyInstance.CollisionEnabled = NewType;
        RecreatePhysicsState();
    }
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel,
                                                        ECollisionResponse NewResponse)
{
    // Contacts and traces read the responses live, so the body stays as it is.
    BodyInstance.CollisionResponses.SetResponse(Channel, NewResponse);
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse NewResponse)
{
    BodyInstance.CollisionResponses.SetAllChannels(NewResponse);
}

void UPrimitiveComponent::SetCollisionObjectType(ECollisionChannel Channel)
{
    BodyInstance.ObjectType = Channel;
}

bool UPrimitiveComponent::SetCollisionProfileName(FName ProfileName)
{
    struct FProfile
    {
        const char* Name;
        ECollisionEnabled::Type Enabled;
        ECollisionChannel ObjectType;
        ECollisionResponse Default;
    };
    static const FProfile Profiles[] = {
        {"NoCollision", ECollisionEnabled::NoCollision, ECC_WorldStatic, ECR_Ignore},
        {"BlockAll", ECollisionEnabled::QueryAndPhysics, ECC_WorldStatic, ECR_Block},
        {"BlockAllDynamic", ECollisionEnabled::QueryAndPhysics, ECC_WorldDynamic, ECR_Block},
        {"PhysicsActor", ECollisionEnabled::QueryAndPhysics, ECC_PhysicsBody, ECR_Block},
        {"OverlapAll", ECollisionEnabled::QueryOnly, ECC_WorldStatic, ECR_Overlap},
        {"Pawn", ECollisionEnabled::QueryAndPhysics, ECC_Pawn, ECR_Block},
        {"Vehicle", ECollisionEnabled::QueryAndPhysics, ECC_Vehicle, ECR_Block},
    };
    // Names compare as FName, so "pawn" finds "Pawn". An unknown name returns false and leaves the
    // collision settings untouched.
    for (const FProfile& Profile : Profiles)
    {
        if (FName(Profile.Name) == ProfileName)
        {
            // Object type and responses are written before SetCollisionEnabled, which may rebuild
            // the body, so a new body is made with the complete profile in place.
            BodyInstance.ObjectType = Profile.ObjectType;
            BodyInstance.CollisionResponses.SetAllChannels(Profile.Default);
            // Must follow SetAllChannels, which would overwrite this exception: a pawn blocks the
            // other channels but ignores visibility.
            if (ProfileName == FName("Pawn"))
            {
                BodyInstance.CollisionResponses.SetResponse(ECC_Visibility, ECR_Ignore);
            }
            SetCollisionEnabled(Profile.Enabled);
            return true;
        }
    }
    return false;
}

void UPrimitiveComponent::SetPhysMaterialOverride(UPhysicalMaterial* NewPhysMaterial)
{
    // Rebuilds even when the material is unchanged. Before registration RecreatePhysicsState does
    // nothing, and the override waits in BodyInstance for the first body.
    BodyInstance.PhysMaterialOverride = NewPhysMaterial;
    RecreatePhysicsState();
}

bool UPrimitiveComponent::IsSimulatingPhysics(FName BoneName) const
{
    return BodyInstance.IsInstanceSimulatingPhysics();
}

void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
    if (BodyInstance.bSimulatePhysics != bSimulate)
    {
        BodyInstance.bSimulatePhysics = bSimulate;
        RecreatePhysicsState();
    }
}

void UPrimitiveComponent::SetEnableGravity(bool bGravityEnabled)
{
    if (BodyInstance.bEnableGravity != bGravityEnabled)
    {
        BodyInstance.bEnableGravity = bGravityEnabled;
        RecreatePhysicsState();
    }
}

void UPrimitiveComponent::SetMassOverrideInKg(FName BoneName, float MassInKg, bool bOverrideMass)
{
    BodyInstance.SetMassOverride(MassInKg, bOverrideMass);
    RecreatePhysicsState();
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocity(FName BoneName) const
{
    return BodyInstance.GetUnrealWorldVelocity();
}

FVector UPrimitiveComponent::GetPhysicsAngularVelocityInRadians(FName BoneName) const
{
    return BodyInstance.GetUnrealWorldAngularVelocityInRadians();
}

void UPrimitiveComponent::SetPhysicsLinearVelocity(const FVector& NewVel, bool bAddToCurrent, FName BoneName)
{
    BodyInstance.SetLinearVelocity(NewVel, bAddToCurrent);
}

void UPrimitiveComponent::SetPhysicsAngularVelocityInRadians(const FVector& NewAngVel, bool bAddToCurrent,
                                                             FName BoneName)
{
    BodyInstance.SetAngularVelocityInRadians(NewAngVel, bAddToCurrent);
}

void UPrimitiveComponent::AddImpulse(const FVector& Impulse, FName BoneName, bool bVelChange)
{
    BodyInstance.AddImpulse(Impulse, bVelChange);
}

void UPrimitiveComponent::AddAngularImpulseInRadians(const FVector& Impulse, FName BoneName, bool bVelChange)
{
    BodyInstance.AddAngularImpulseInRadians(Impulse, bVelChange);
}

void UPrimitiveComponent::AddForce(const FVector& Force, FName BoneName, bool bAccelChange)
{
    BodyInstance.AddForce(Force, bAccelChange);
}

void UPrimitiveComponent::WakeAllRigidBodies()
{
    BodyInstance.WakeInstance();
}

void UPrimitiveComponent::PutAllRigidBodiesToSleep()
{
    BodyInstance.PutInstanceToSleep();
}

bool UPrimitiveComponent::IsAnyRigidBodyAwake() const
{
    return BodyInstance.IsInstanceAwake();
}
