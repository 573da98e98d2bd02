#pragma once

// Collision vocabulary shared by components, queries and the physics scene.

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <array>

namespace EWorldType
{
enum Type : uint8
{
    None,
    Game,
    Editor,
    PIE,
    EditorPreview,
    GamePreview,
    Inactive,
};
}
DECLARE_ENUM(EWorldType::Type)

namespace ECollisionEnabled
{
enum Type : uint8
{
    NoCollision,
    // Traces and overlaps only; no contact with simulated bodies.
    QueryOnly,
    // Simulated contact only; invisible to traces.
    PhysicsOnly,
    QueryAndPhysics,
};
}
DECLARE_ENUM(ECollisionEnabled::Type)

// Whether a component may move after it is placed. Static scenery (a city's instances) says so; the
// renderer and physics treat every component alike, so it is a statement of intent kept with the
// level.
namespace EComponentMobility
{
enum Type : uint8
{
    Static,
    Stationary,
    Movable,
};
}
DECLARE_ENUM(EComponentMobility::Type)

inline bool CollisionEnabledHasPhysics(ECollisionEnabled::Type Enabled)
{
    return Enabled == ECollisionEnabled::PhysicsOnly || Enabled == ECollisionEnabled::QueryAndPhysics;
}
inline bool CollisionEnabledHasQuery(ECollisionEnabled::Type Enabled)
{
    return Enabled == ECollisionEnabled::QueryOnly || Enabled == ECollisionEnabled::QueryAndPhysics;
}

// Object types and trace channels share one numbering, as in the engine. The game channels are
// free for projects to name.
enum ECollisionChannel : uint8
{
    ECC_WorldStatic,
    ECC_WorldDynamic,
    ECC_Pawn,
    ECC_Visibility,
    ECC_Camera,
    ECC_PhysicsBody,
    ECC_Vehicle,
    ECC_Destructible,
    ECC_GameTraceChannel1,
    ECC_GameTraceChannel2,
    ECC_GameTraceChannel3,
    ECC_GameTraceChannel4,
    ECC_MAX,
};
DECLARE_ENUM(ECollisionChannel)

enum ECollisionResponse : uint8
{
    ECR_Ignore,
    ECR_Overlap,
    ECR_Block,
    ECR_MAX,
};
DECLARE_ENUM(ECollisionResponse)

// One response per channel. Reflected with one property per channel name ("WorldStatic", "Vehicle"
// ...), so level files list only the channels that differ from Block.
struct FCollisionResponseContainer
{
    DECLARE_STRUCT(FCollisionResponseContainer)

    std::array<ECollisionResponse, ECC_MAX> EnumArray;

    explicit FCollisionResponseContainer(ECollisionResponse Default = ECR_Block) { SetAllChannels(Default); }

    ECollisionResponse GetResponse(ECollisionChannel Channel) const
    {
        return Channel < ECC_MAX ? EnumArray[Channel] : ECR_Ignore;
    }
    void SetResponse(ECollisionChannel Channel, ECollisionResponse Response)
    {
        if (Channel < ECC_MAX)
        {
            EnumArray[Channel] = Response;
        }
    }
    void SetAllChannels(ECollisionResponse Response) { EnumArray.fill(Response); }

    bool operator==(const FCollisionResponseContainer& Other) const { return EnumArray == Other.EnumArray; }
};

enum class ETeleportType : uint8
{
    None,
    TeleportPhysics,
    ResetPhysics,
};

enum class EAttachmentRule : uint8
{
    KeepRelative,
    KeepWorld,
    SnapToTarget,
};

struct FAttachmentTransformRules
{
    static const FAttachmentTransformRules KeepRelativeTransform;
    static const FAttachmentTransformRules KeepWorldTransform;
    static const FAttachmentTransformRules SnapToTargetNotIncludingScale;

    EAttachmentRule LocationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule RotationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule ScaleRule = EAttachmentRule::KeepRelative;
};

struct FDetachmentTransformRules
{
    static const FDetachmentTransformRules KeepRelativeTransform;
    static const FDetachmentTransformRules KeepWorldTransform;

    EAttachmentRule Rule = EAttachmentRule::KeepRelative;
};

namespace EEndPlayReason
{
enum Type : uint8
{
    Destroyed,
    LevelTransition,
    EndPlayInEditor,
    RemovedFromWorld,
    Quit,
};
}
