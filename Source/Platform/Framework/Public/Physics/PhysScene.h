#pragma once

// The interface of a world's rigid-body scene. The physics module implements it; the framework only
// talks to it through this interface, so the framework does not depend on the physics library.
// A world gets its scene when it is initialised, from the factory that the physics module installs.
// Engine units everywhere: centimetres, kilograms, seconds, radians for angular values.

#include "CoreMinimal.h"
#include "Engine/CollisionQueryParams.h"
#include "Engine/CollisionShape.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"

#include <functional>
#include <memory>

class UPrimitiveComponent;
class UWorld;
struct FBodyInstance;

class FPhysScene
{
public:
    virtual ~FPhysScene() = default;

    // Bodies. Components call these from their physics-state changes; CreateBody fills the body
    // instance's Scene and PhysicsHandle and DestroyBody clears them.
    virtual void CreateBody(UPrimitiveComponent* Component) = 0;
    virtual void DestroyBody(UPrimitiveComponent* Component) = 0;
    // The component moved by other means than the simulation: move the body to its new pose (and
    // keep its velocities).
    virtual void SetBodyTransform(FBodyInstance& Body, const FTransform& WorldTransform,
                                  ETeleportType Teleport) = 0;

    virtual float GetBodyMass(const FBodyInstance& Body) const = 0;
    virtual bool IsBodySimulating(const FBodyInstance& Body) const = 0;
    virtual FVector GetLinearVelocity(const FBodyInstance& Body) const = 0;
    virtual FVector GetAngularVelocity(const FBodyInstance& Body) const = 0;
    virtual void SetLinearVelocity(FBodyInstance& Body, const FVector& Velocity) = 0;
    virtual void SetAngularVelocity(FBodyInstance& Body, const FVector& AngularVelocity) = 0;
    virtual void AddImpulse(FBodyInstance& Body, const FVector& Impulse, bool bVelChange) = 0;
    virtual void AddAngularImpulse(FBodyInstance& Body, const FVector& AngularImpulse, bool bVelChange) = 0;
    virtual void AddForce(FBodyInstance& Body, const FVector& Force, bool bAccelChange) = 0;
    virtual void WakeBody(FBodyInstance& Body) = 0;
    virtual void SleepBody(FBodyInstance& Body) = 0;
    virtual bool IsBodyAwake(const FBodyInstance& Body) const = 0;

    // Advances the simulation and writes the bodies' poses back to their components. The engine
    // loop calls this once per frame.
    virtual void StepSimulation(float DeltaSeconds) = 0;

    // cm/s^2; (0, 0, -980) by default.
    virtual FVector GetGravity() const = 0;
    virtual void SetGravity(const FVector& Gravity) = 0;

    // First blocking hit along the segment. By channel: components whose response to TraceChannel is
    // Block. By object type: components whose object type is in the set.
    virtual bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                          ECollisionChannel TraceChannel, const FCollisionQueryParams& Params,
                                          const FCollisionResponseParams& ResponseParams) const = 0;
    virtual bool LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                             const FCollisionObjectQueryParams& ObjectParams,
                                             const FCollisionQueryParams& Params) const = 0;

    // Whether the shape, placed at Position with Rotation, overlaps a query-enabled component whose
    // response to TraceChannel is Block (shapes that only touch do not count).
    virtual bool OverlapBlockingTestByChannel(const FVector& Position, const FQuat& Rotation,
                                              ECollisionChannel TraceChannel, const FCollisionShape& Shape,
                                              const FCollisionQueryParams& Params,
                                              const FCollisionResponseParams& ResponseParams) const = 0;

    // Installed by the physics module; worlds made before it is installed get no scene.
    using FFactory = std::function<std::unique_ptr<FPhysScene>(UWorld* World)>;
    static void SetFactory(FFactory Factory);
    static std::unique_ptr<FPhysScene> CreateForWorld(UWorld* World);
};
