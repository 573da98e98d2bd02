/*
 * Registers the engine's enums and the per-channel collision responses with reflection, defines
 * shared attachment, detachment and query constants, and implements the filters of collision
 * queries. A query collects ignored actors and components as unique ids, and IsIgnored later tests
 * a component against both lists. Object queries instead gather a set of channels chosen by a
 * preset.
 */
#include "Engine/EngineTypes.h"

#include "Engine/CollisionQueryParams.h"
#include "GameFramework/Actor.h"
#include "Components/PrimitiveComponent.h"
#include "UObject/Class.h"

#include <algorithm>

IMPLEMENT_ENUM(EWorldType::Type, "EWorldType",
               {{"None", EWorldType::None},
                {"Game", EWorldType::Game},
                {"Editor", EWorldType::Editor},
                {"PIE", EWorldType::PIE},
                {"EditorPreview", EWorldType::EditorPreview},
                {"GamePreview", EWorldType::GamePreview},
                {"Inactive", EWorldType::Inactive}})

IMPLEMENT_ENUM(EComponentMobility::Type, "EComponentMobility",
               {{"Static", EComponentMobility::Static},
                {"Stationary", EComponentMobility::Stationary},
                {"Movable", EComponentMobility::Movable}})

IMPLEMENT_ENUM(ECollisionEnabled::Type, "ECollisionEnabled",
               {{"NoCollision", ECollisionEnabled::NoCollision},
                {"QueryOnly", ECollisionEnabled::QueryOnly},
                {"PhysicsOnly", ECollisionEnabled::PhysicsOnly},
                {"QueryAndPhysics", ECollisionEnabled::QueryAndPhysics}})

IMPLEMENT_ENUM(ECollisionChannel, "ECollisionChannel",
               {{"ECC_WorldStatic", ECC_WorldStatic},
                {"ECC_WorldDynamic", ECC_WorldDynamic},
                {"ECC_Pawn", ECC_Pawn},
                {"ECC_Visibility", ECC_Visibility},
                {"ECC_Camera", ECC_Camera},
                {"ECC_PhysicsBody", ECC_PhysicsBody},
                {"ECC_Vehicle", ECC_Vehicle},
                {"ECC_Destructible", ECC_Destructible},
                {"ECC_GameTraceChannel1", ECC_GameTraceChannel1},
                {"ECC_GameTraceChannel2", ECC_GameTraceChannel2},
                {"ECC_GameTraceChannel3", ECC_GameTraceChannel3},
                {"ECC_GameTraceChannel4", ECC_GameTraceChannel4}})

IMPLEMENT_ENUM(ECollisionResponse, "ECollisionResponse",
               {{"ECR_Ignore", ECR_Ignore}, {"ECR_Overlap", ECR_Overlap}, {"ECR_Block", ECR_Block}})

IMPLEMENT_STRUCT(FCollisionResponseContainer, "Engine")
{
    // One property per channel, named as the channel without its prefix ("Vehicle").
    UEnum* Channels = StaticEnum<ECollisionChannel>();
    // Walks the registered channel table, so a channel added there gets its response property
    // without a change here.
    for (int32 I = 0; I < Channels->NumEnums(); ++I)
    {
        // The value, not the position in the table, selects the array element, so the table's
        // order does not matter. The lambda captures it by value because it is called after this
        // loop has ended.
        const int64 Channel = Channels->GetValueByIndex(I);
        // Drops the four characters of "ECC_", so "ECC_Vehicle" becomes "Vehicle". Every name in
        // the table must keep a prefix of that length, or its property name is cut wrongly.
        const FString ChannelName = Channels->GetNameStringByIndex(I).substr(4);
        Struct.AddProperty(FProperty::MakeCustom<ECollisionResponse>(
            FName(ChannelName),
            [Channel](void* Container)
            {
                // Gives the address of this channel's element inside the container passed in, so
                // the property reads and writes the array directly.
                return static_cast<void*>(
                    &static_cast<FCollisionResponseContainer*>(Container)->EnumArray[size_t(Channel)]);
            }));
    }
}

const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform{
    EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative};
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform{
    EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld};
// The rules stand for location, rotation and scale in that order. Keeping the world scale lets the
// child snap into place without being resized by its new parent.
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale{
    EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget, EAttachmentRule::KeepWorld};
const FDetachmentTransformRules FDetachmentTransformRules::KeepRelativeTransform{
    EAttachmentRule::KeepRelative};
const FDetachmentTransformRules FDetachmentTransformRules::KeepWorldTransform{EAttachmentRule::KeepWorld};

const FCollisionQueryParams FCollisionQueryParams::DefaultQueryParam;
const FCollisionResponseParams FCollisionResponseParams::DefaultResponseParam;

// A null actor is fine here, since AddIgnoredActor skips it and the list stays empty.
FCollisionQueryParams::FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex,
                                             const AActor* InIgnoreActor)
    : TraceTag(InTraceTag), bTraceComplex(bInTraceComplex)
{
    AddIgnoredActor(InIgnoreActor);
}

// Stores the id rather than the pointer, so the list neither keeps the actor alive nor reads it
// later. Adding an actor twice only makes the list longer.
void FCollisionQueryParams::AddIgnoredActor(const AActor* Actor)
{
    if (Actor)
    {
        IgnoredActors.push_back(Actor->GetUniqueID());
    }
}

void FCollisionQueryParams::AddIgnoredComponent(const UPrimitiveComponent* Component)
{
    if (Component)
    {
        IgnoredComponents.push_back(Component->GetUniqueID());
    }
}

// A null component counts as ignored. Both lists are searched from the front, so the cost of each
// test grows with the number of ignored entries.
bool FCollisionQueryParams::IsIgnored(const UPrimitiveComponent* Component) const
{
    if (!Component)
    {
        return true;
    }
    if (std::find(IgnoredComponents.begin(), IgnoredComponents.end(), Component->GetUniqueID()) !=
        IgnoredComponents.end())
    {
        return true;
    }
    // Ignoring an actor covers every component it owns. A component without an owner can only be
    // ignored through its own id.
    const AActor* Owner = Component->GetOwner();
    return Owner &&
           std::find(IgnoredActors.begin(), IgnoredActors.end(), Owner->GetUniqueID()) != IgnoredActors.end();
}

// Each preset adds its channels to the set one by one; a value that matches no case adds nothing.
FCollisionObjectQueryParams::FCollisionObjectQueryParams(InitType Type)
{
    switch (Type)
    {
    case AllObjects:
        // Counts through the channel values, including the visibility, camera and game trace
        // channels that the dynamic preset leaves out.
        for (int32 Channel = 0; Channel < ECC_MAX; ++Channel)
        {
            AddObjectTypesToQuery(static_cast<ECollisionChannel>(Channel));
        }
        break;
    case AllStaticObjects:
        AddObjectTypesToQuery(ECC_WorldStatic);
        break;
    // The dynamic channels are listed by hand, so a new kind of moving object must be added here
    // before this preset finds it.
    case AllDynamicObjects:
        AddObjectTypesToQuery(ECC_WorldDynamic);
        AddObjectTypesToQuery(ECC_Pawn);
        AddObjectTypesToQuery(ECC_PhysicsBody);
        AddObjectTypesToQuery(ECC_Vehicle);
        AddObjectTypesToQuery(ECC_Destructible);
        break;
    }
}
