/*
 * Keeps a tree of components in which each stores its pose relative to its parent and a cached
 * world transform, ComponentToWorld. World-space setters first turn their target into relative
 * values with WorldToRelative; the transform setters then go through SetRelativeTransformInternal,
 * which recomputes the world transform and passes the change down to the children. A parent must
 * be up to date before its children are, so updates run from the top down. Attaching and detaching
 * edit both sides of the link, AttachParent and the parent's AttachChildren, and then run the same
 * update.
 */
#include "Components/SceneComponent.h"

#include "Engine/HitResult.h"
#include "GameFramework/Actor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS(USceneComponent, "Engine")
{
    Class.AddProperty("RelativeLocation", &USceneComponent::RelativeLocation);
    Class.AddProperty("RelativeRotation", &USceneComponent::RelativeRotation);
    Class.AddProperty("RelativeScale3D", &USceneComponent::RelativeScale3D);
    Class.AddProperty("bAbsoluteLocation", &USceneComponent::bAbsoluteLocation);
    Class.AddProperty("bAbsoluteRotation", &USceneComponent::bAbsoluteRotation);
    Class.AddProperty("bAbsoluteScale", &USceneComponent::bAbsoluteScale);
    Class.AddProperty("bVisible", &USceneComponent::bVisible);
    Class.AddProperty("Mobility", &USceneComponent::Mobility);
}

namespace
{
FVector SafeReciprocal(const FVector& V)
{
    // A scale of 4 gives 0.25; one at or near zero gives 0 rather than infinity, so a child under
    // a flattened parent gets a finite relative scale.
    const auto Inv = [](double S) { return FMath::Abs(S) <= 1.e-8 ? 0.0 : 1.0 / S; };
    return FVector(Inv(V.X), Inv(V.Y), Inv(V.Z));
}

void ClearSweepResult(FHitResult* OutSweepHitResult)
{
    if (OutSweepHitResult)
    {
        OutSweepHitResult->Reset();
    }
}
} // namespace

USceneComponent::USceneComponent() = default;

void USceneComponent::OnRegister()
{
    Super::OnRegister();
    // Runs before CreatePhysicsState in RegisterComponent, so a new body finds a current world
    // transform.
    UpdateComponentToWorld();
}

FQuat USceneComponent::RelativeQuat() const
{
    // The quaternion is cached with the rotator it came from. Comparing bytes catches a direct
    // write to RelativeRotation, which runs no setter; a mismatch costs only a fresh conversion.
    if (bQuatOfRotatorKnown && std::memcmp(&QuatRotator, &RelativeRotation, sizeof(FRotator)) == 0)
    {
        return QuatOfRotator;
    }
    return RelativeRotation.Quaternion();
}

void USceneComponent::UpdateComponentToWorld(ETeleportType Teleport)
{
    UpdateComponentToWorldSkipping(Teleport, {});
}

void USceneComponent::UpdateComponentToWorldSkipping(ETeleportType Teleport,
                                                     std::span<USceneComponent* const> Skipped)
{
    // Must be read before QuatRotator is overwritten: afterwards the check in RelativeQuat would
    // match and return the quaternion of the old rotator.
    const FQuat Rotation = RelativeQuat();
    QuatRotator = RelativeRotation;
    QuatOfRotator = Rotation;
    bQuatOfRotatorKnown = true;
    if (!AttachParent)
    {
        ComponentToWorld = FTransform(Rotation, RelativeLocation, RelativeScale3D);
    }
    else if (bAbsoluteLocation && bAbsoluteRotation)
    {
        // The parent's rotation and location would be replaced: only its scale is taken, as the
        // product below takes it.
        const FVector Scale = bAbsoluteScale
                                  ? RelativeScale3D
                                  : RelativeScale3D * AttachParent->GetComponentTransform().GetScale3D();
        ComponentToWorld = FTransform(Rotation, RelativeLocation, Scale);
    }
    else
    {
        // The product applies Relative first, then the parent. With an unrotated parent at (100,
        // 0, 0) and scale 2, a relative location of (10, 0, 0) lands at (120, 0, 0).
        const FTransform Relative(Rotation, RelativeLocation, RelativeScale3D);
        FTransform World = Relative * AttachParent->GetComponentTransform();
        // Each absolute part replaces the parent-combined one with the component's own value.
        if (bAbsoluteLocation)
        {
            World.SetTranslation(RelativeLocation);
        }
        if (bAbsoluteRotation)
        {
            World.SetRotation(Rotation);
        }
        if (bAbsoluteScale)
        {
            World.SetScale3D(RelativeScale3D);
        }
        ComponentToWorld = World;
    }
    PropagateTransformUpdate(Teleport, Skipped);
}

void USceneComponent::PropagateTransformUpdate(ETeleportType Teleport,
                                               std::span<USceneComponent* const> Skipped)
{
    // An unregistered component still gets its world transform and updates its children; only its
    // own OnUpdateTransform is held back.
    if (IsRegistered())
    {
        OnUpdateTransform(Teleport);
    }
    // A copy: a child's update may attach or detach (through physics callbacks). The usual few
    // children are copied onto the stack, so that moving an actor every frame allocates nothing.
    constexpr size_t InlineChildren = 32;
    std::array<USceneComponent*, InlineChildren> InlineCopy;
    std::vector<USceneComponent*> HeapCopy;
    const size_t Count = AttachChildren.size();
    USceneComponent* const* Children = InlineCopy.data();
    // Exactly 32 children still fit on the stack; 33 go to the heap.
    if (Count <= InlineChildren)
    {
        std::copy(AttachChildren.begin(), AttachChildren.end(), InlineCopy.begin());
    }
    else
    {
        HeapCopy = AttachChildren;
        Children = HeapCopy.data();
    }
    for (size_t Index = 0; Index < Count; ++Index)
    {
        USceneComponent* Child = Children[Index];
        // Skipped covers direct children of this component only: the call below passes no list on.
        // A skipped child and its subtree keep their old world transforms until the caller places
        // them.
        if (Child && std::find(Skipped.begin(), Skipped.end(), Child) == Skipped.end())
        {
            Child->UpdateComponentToWorld(Teleport);
        }
    }
}

// The inverse of the update above, against the parent's current world transform. Parts marked
// absolute are taken over unchanged, and without a parent everything is.
FTransform USceneComponent::WorldToRelative(const FTransform& World) const
{
    if (!AttachParent)
    {
        return World;
    }
    const FTransform& Parent = AttachParent->GetComponentTransform();
    // Undoes the parent: with an unrotated parent at (100, 0, 0) and scale 2, world (120, 0, 0)
    // gives (120 - 100) / 2 = 10 along X.
    const FVector Location =
        bAbsoluteLocation ? World.GetLocation() : Parent.InverseTransformPosition(World.GetLocation());
    // A parent yaw of 30 and a world yaw of 90 leave a relative yaw of 60.
    const FQuat Rotation =
        bAbsoluteRotation ? World.GetRotation() : Parent.GetRotation().Inverse() * World.GetRotation();
    const FVector Scale =
        bAbsoluteScale ? World.GetScale3D() : World.GetScale3D() * SafeReciprocal(Parent.GetScale3D());
    return FTransform(Rotation, Location, Scale);
}

void USceneComponent::SetRelativeTransformInternal(const FVector& Location, const FRotator& Rotation,
                                                   const FVector& Scale, ETeleportType Teleport,
                                                   std::span<USceneComponent* const> Skipped)
{
    // Several callers pass this component's own members by reference. Each is assigned only to
    // itself, so the order of the three does no harm.
    RelativeLocation = Location;
    RelativeRotation = Rotation;
    RelativeScale3D = Scale;
    UpdateComponentToWorldSkipping(Teleport, Skipped);
}

void USceneComponent::SetWorldLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult,
                                       ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    FTransform World = ComponentToWorld;
    World.SetTranslation(NewLocation);
    const FTransform Relative = WorldToRelative(World);
    // Only the location is taken from the result. Rotation and scale are handed back as stored, so
    // repeated moves add no rounding error to them.
    SetRelativeTransformInternal(Relative.GetLocation(), RelativeRotation, RelativeScale3D, Teleport);
}

void USceneComponent::SetWorldRotation(const FRotator& NewRotation, bool bSweep,
                                       FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    SetWorldRotation(NewRotation.Quaternion(), bSweep, OutSweepHitResult, Teleport);
}

void USceneComponent::SetWorldRotation(const FQuat& NewRotation, bool bSweep, FHitResult* OutSweepHitResult,
                                       ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    FTransform World = ComponentToWorld;
    World.SetRotation(NewRotation);
    const FTransform Relative = WorldToRelative(World);
    SetRelativeTransformInternal(RelativeLocation, Relative.Rotator(), RelativeScale3D, Teleport);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation,
                                                  bool bSweep, FHitResult* OutSweepHitResult,
                                                  ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    SetWorldLocationAndRotationPlacingChildren(NewLocation, NewRotation, {}, Teleport);
}

void USceneComponent::SetWorldLocationAndRotationPlacingChildren(
    const FVector& NewLocation, const FQuat& NewRotation, std::span<USceneComponent* const> PlacedAfter,
    ETeleportType Teleport)
{
    FTransform World = ComponentToWorld;
    World.SetTranslation(NewLocation);
    World.SetRotation(NewRotation);
    const FTransform Relative = WorldToRelative(World);
    // The children in PlacedAfter are left behind here; the caller must move each of them
    // afterwards, or they keep stale world transforms.
    SetRelativeTransformInternal(Relative.GetLocation(), Relative.Rotator(), RelativeScale3D, Teleport,
                                 PlacedAfter);
}

void USceneComponent::SetWorldTransform(const FTransform& NewTransform, bool bSweep,
                                        FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    const FTransform Relative = WorldToRelative(NewTransform);
    SetRelativeTransformInternal(Relative.GetLocation(), Relative.Rotator(), Relative.GetScale3D(), Teleport);
}

void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
    FTransform World = ComponentToWorld;
    World.SetScale3D(NewScale);
    const FTransform Relative = WorldToRelative(World);
    SetRelativeTransformInternal(RelativeLocation, RelativeRotation, Relative.GetScale3D(),
                                 ETeleportType::None);
}

void USceneComponent::SetRelativeLocation(const FVector& NewLocation, bool bSweep,
                                          FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    SetRelativeTransformInternal(NewLocation, RelativeRotation, RelativeScale3D, Teleport);
}

void USceneComponent::SetRelativeRotation(const FRotator& NewRotation, bool bSweep,
                                          FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    SetRelativeTransformInternal(RelativeLocation, NewRotation, RelativeScale3D, Teleport);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                                     bool bSweep, FHitResult* OutSweepHitResult,
                                                     ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    SetRelativeTransformInternal(NewLocation, NewRotation, RelativeScale3D, Teleport);
}

void USceneComponent::SetRelativeTransform(const FTransform& NewTransform, bool bSweep,
                                           FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
    ClearSweepResult(OutSweepHitResult);
    SetRelativeTransformInternal(NewTransform.GetLocation(), NewTransform.Rotator(),
                                 NewTransform.GetScale3D(), Teleport);
}

void USceneComponent::SetRelativeScale3D(const FVector& NewScale)
{
    SetRelativeTransformInternal(RelativeLocation, RelativeRotation, NewScale, ETeleportType::None);
}

void USceneComponent::SetUsingAbsoluteLocation(bool bInAbsolute)
{
    // Only the flag changes, not the stored numbers: a relative location of (10, 0, 0) under a
    // parent at (100, 0, 0) is now read as world (10, 0, 0), so the component jumps.
    bAbsoluteLocation = bInAbsolute;
    UpdateComponentToWorld();
}

void USceneComponent::SetUsingAbsoluteRotation(bool bInAbsolute)
{
    bAbsoluteRotation = bInAbsolute;
    UpdateComponentToWorld();
}

void USceneComponent::SetUsingAbsoluteScale(bool bInAbsolute)
{
    bAbsoluteScale = bInAbsolute;
    UpdateComponentToWorld();
}

void USceneComponent::SetupAttachment(USceneComponent* InParent, FName InSocketName)
{
    AttachToComponent(InParent, FAttachmentTransformRules::KeepRelativeTransform, InSocketName);
}

bool USceneComponent::IsAttachedTo(const USceneComponent* Other) const
{
    for (const USceneComponent* It = AttachParent; It; It = It->AttachParent)
    {
        if (It == Other)
        {
            return true;
        }
    }
    return false;
}

bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                                        FName InSocketName)
{
    // Attaching to itself or to one of its own descendants would close a loop, and both the parent
    // walk in IsAttachedTo and the downward update could run without end.
    if (!Parent || Parent == this || Parent->IsAttachedTo(this))
    {
        return false;
    }
    // Saved before the detach below, which keeps the relative values and so changes
    // ComponentToWorld: a world location of 110 under a parent at 100 becomes 10.
    const FTransform World = ComponentToWorld;
    if (AttachParent)
    {
        // Takes this component out of the old parent's list, so it is not left as a child of two.
        DetachFromComponent(FDetachmentTransformRules::KeepRelativeTransform);
    }
    AttachParent = Parent;
    Parent->AttachChildren.push_back(this);
    FTransform Relative = GetRelativeTransform();
    // Needs the new AttachParent set above, since WorldToRelative works against it.
    const FTransform KeptWorld = WorldToRelative(World);
    // Location, rotation and scale each follow their own rule; a rule matching neither branch
    // leaves the stored relative part.
    if (Rules.LocationRule == EAttachmentRule::KeepWorld)
    {
        Relative.SetTranslation(KeptWorld.GetLocation());
    }
    else if (Rules.LocationRule == EAttachmentRule::SnapToTarget)
    {
        Relative.SetTranslation(FVector());
    }
    if (Rules.RotationRule == EAttachmentRule::KeepWorld)
    {
        Relative.SetRotation(KeptWorld.GetRotation());
    }
    else if (Rules.RotationRule == EAttachmentRule::SnapToTarget)
    {
        Relative.SetRotation(FQuat::Identity);
    }
    if (Rules.ScaleRule == EAttachmentRule::KeepWorld)
    {
        Relative.SetScale3D(KeptWorld.GetScale3D());
    }
    else if (Rules.ScaleRule == EAttachmentRule::SnapToTarget)
    {
        Relative.SetScale3D(FVector(1.0));
    }
    SetRelativeTransformInternal(Relative.GetLocation(), Relative.Rotator(), Relative.GetScale3D(),
                                 ETeleportType::TeleportPhysics);
    return true;
}

void USceneComponent::DetachFromComponent(const FDetachmentTransformRules& Rules)
{
    if (!AttachParent)
    {
        return;
    }
    auto& Siblings = AttachParent->AttachChildren;
    Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    AttachParent = nullptr;
    if (Rules.Rule == EAttachmentRule::KeepWorld)
    {
        // ComponentToWorld has not been recomputed since the link was cut, so it still holds the
        // attached pose; with no parent, that becomes the relative one.
        SetRelativeTransformInternal(ComponentToWorld.GetLocation(), ComponentToWorld.Rotator(),
                                     ComponentToWorld.GetScale3D(), ETeleportType::TeleportPhysics);
    }
    else
    {
        // The unchanged relative numbers now count as world values, so the component usually
        // moves.
        UpdateComponentToWorld(ETeleportType::TeleportPhysics);
    }
}

void USceneComponent::DestroyComponent(bool bPromoteChildren)
{
    // The base has the same guard, but it would come too late: the children would already have
    // been detached a second time.
    if (IsBeingDestroyed())
    {
        return;
    }
    // Children stay where they are in the world, now without this parent (or under its parent).
    USceneComponent* NewParent = bPromoteChildren ? AttachParent : nullptr;
    // A copy, because each DetachFromComponent below erases the child from AttachChildren.
    const std::vector<USceneComponent*> Children = AttachChildren;
    for (USceneComponent* Child : Children)
    {
        Child->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
        if (NewParent)
        {
            Child->AttachToComponent(NewParent, FAttachmentTransformRules::KeepWorldTransform);
        }
    }
    DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    if (AActor* Owner = GetOwner(); Owner && Owner->GetRootComponent() == this)
    {
        Owner->SetRootComponent(nullptr);
    }
    // Last, because the base marks the component as garbage. EndPlay and OnUnregister therefore
    // run with it already detached from its parent.
    Super::DestroyComponent(bPromoteChildren);
}
