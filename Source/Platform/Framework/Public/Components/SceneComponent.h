#pragma once

// A component with a transform relative to its attach parent (or to the world without one) and a
// cached world transform that follows every change of its own or its parents' transforms.

#include "Components/ActorComponent.h"
#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

#include <span>
#include <vector>

struct FHitResult;

class USceneComponent : public UActorComponent
{
    DECLARE_CLASS(USceneComponent, UActorComponent)

public:
    USceneComponent();

    // Reflected: the level files store these three.
    FVector RelativeLocation;
    FRotator RelativeRotation;
    FVector RelativeScale3D = FVector(1.0);
    // Location, rotation or scale taken as world values, ignoring the parent.
    bool bAbsoluteLocation = false;
    bool bAbsoluteRotation = false;
    bool bAbsoluteScale = false;
    bool bVisible = true;
    EComponentMobility::Type Mobility = EComponentMobility::Movable;
    void SetMobility(EComponentMobility::Type NewMobility) { Mobility = NewMobility; }

    const FTransform& GetComponentTransform() const { return ComponentToWorld; }
    FVector GetComponentLocation() const { return ComponentToWorld.GetLocation(); }
    FRotator GetComponentRotation() const { return ComponentToWorld.Rotator(); }
    FQuat GetComponentQuat() const { return ComponentToWorld.GetRotation(); }
    FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
    FVector GetForwardVector() const { return ComponentToWorld.GetRotation().GetForwardVector(); }
    FVector GetRightVector() const { return ComponentToWorld.GetRotation().GetRightVector(); }
    FVector GetUpVector() const { return ComponentToWorld.GetRotation().GetUpVector(); }
    FTransform GetRelativeTransform() const
    {
        return FTransform(RelativeQuat(), RelativeLocation, RelativeScale3D);
    }

    // Sweeps are not supported: bSweep is ignored and OutSweepHitResult (when given) reports no hit.
    void SetWorldLocation(const FVector& NewLocation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FRotator& NewRotation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FQuat& NewRotation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation,
                                     bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                     ETeleportType Teleport = ETeleportType::None);
    // As SetWorldLocationAndRotation, but the children in PlacedAfter (and theirs) keep their world
    // transforms: for an owner that places each of them itself right after, so that they are not
    // moved twice (once by this move and once to where the owner puts them).
    void SetWorldLocationAndRotationPlacingChildren(const FVector& NewLocation, const FQuat& NewRotation,
                                                    std::span<USceneComponent* const> PlacedAfter,
                                                    ETeleportType Teleport = ETeleportType::None);
    void SetWorldTransform(const FTransform& NewTransform, bool bSweep = false,
                           FHitResult* OutSweepHitResult = nullptr,
                           ETeleportType Teleport = ETeleportType::None);
    void SetWorldScale3D(const FVector& NewScale);

    void SetRelativeLocation(const FVector& NewLocation, bool bSweep = false,
                             FHitResult* OutSweepHitResult = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeRotation(const FRotator& NewRotation, bool bSweep = false,
                             FHitResult* OutSweepHitResult = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                        bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                        ETeleportType Teleport = ETeleportType::None);
    void SetRelativeTransform(const FTransform& NewTransform, bool bSweep = false,
                              FHitResult* OutSweepHitResult = nullptr,
                              ETeleportType Teleport = ETeleportType::None);
    void SetRelativeScale3D(const FVector& NewScale);
    void SetUsingAbsoluteLocation(bool bInAbsolute);
    void SetUsingAbsoluteRotation(bool bInAbsolute);
    void SetUsingAbsoluteScale(bool bInAbsolute);
    // With bPropagateToChildren the attached components (and theirs) change too.
    void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false)
    {
        bVisible = bNewVisibility;
        if (bPropagateToChildren)
        {
            for (USceneComponent* Child : AttachChildren)
            {
                if (Child)
                {
                    Child->SetVisibility(bNewVisibility, true);
                }
            }
        }
    }
    bool IsVisible() const { return bVisible; }

    USceneComponent* GetAttachParent() const { return AttachParent; }
    const std::vector<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
    // For constructors: sets the parent before registration, keeping the relative transform.
    void SetupAttachment(USceneComponent* InParent, FName InSocketName = NAME_None);
    // False when it would make a cycle.
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                           FName InSocketName = NAME_None);
    void DetachFromComponent(const FDetachmentTransformRules& Rules);
    bool IsAttachedTo(const USceneComponent* Other) const;

    // Recomputes the world transform from the relative one and the parent, then the children's.
    void UpdateComponentToWorld(ETeleportType Teleport = ETeleportType::None);

    void DestroyComponent(bool bPromoteChildren = false) override;

protected:
    void OnRegister() override;
    // Called after the world transform changed (the component's own or a parent's change).
    virtual void OnUpdateTransform(ETeleportType Teleport) {}

    // The relative transform that places this component at a world transform under its parent.
    FTransform WorldToRelative(const FTransform& World) const;

private:
    void SetRelativeTransformInternal(const FVector& Location, const FRotator& Rotation, const FVector& Scale,
                                      ETeleportType Teleport, std::span<USceneComponent* const> Skipped = {});
    void UpdateComponentToWorldSkipping(ETeleportType Teleport, std::span<USceneComponent* const> Skipped);
    void PropagateTransformUpdate(ETeleportType Teleport, std::span<USceneComponent* const> Skipped);
    // RelativeRotation as a quaternion: the one made at the last update while the rotator is the same
    // to the bit (a parent's move recomputes every child from rotators that mostly did not change),
    // else made afresh. The rotator is a public member that may be written at any time, hence the
    // comparison instead of a dirty flag; the store happens only in the update, so that const reads
    // from several threads never write.
    FQuat RelativeQuat() const;

    USceneComponent* AttachParent = nullptr;
    std::vector<USceneComponent*> AttachChildren;
    FTransform ComponentToWorld;
    FRotator QuatRotator;
    FQuat QuatOfRotator;
    bool bQuatOfRotatorKnown = false;
};
