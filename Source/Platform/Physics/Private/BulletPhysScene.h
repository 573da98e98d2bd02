#pragma once

// The world's rigid-body scene on Bullet. Bullet works in metres: engine values are scaled by 0.01
// on the way in and by 100 on the way out. Each registered primitive with collision gets one body
// per instance (one for plain components): a compound of its simple elements with the component's
// scale baked in, or its LOD 0 triangles when it has no simple elements (or uses complex as simple).
// Contacts between two bodies happen when both have physics collision and each blocks the other's
// object type.

#include "Physics/PhysScene.h"

#include <btBulletDynamicsCommon.h>

#include <functional>
#include <memory>
#include <vector>

class UPrimitiveComponent;

class FBulletPhysScene final : public FPhysScene
{
public:
    explicit FBulletPhysScene(UWorld* InWorld);
    ~FBulletPhysScene() override;

    void CreateBody(UPrimitiveComponent* Component) override;
    void DestroyBody(UPrimitiveComponent* Component) override;
    void SetBodyTransform(FBodyInstance& Body, const FTransform& WorldTransform,
                          ETeleportType Teleport) override;

    float GetBodyMass(const FBodyInstance& Body) const override;
    bool IsBodySimulating(const FBodyInstance& Body) const override;
    FVector GetLinearVelocity(const FBodyInstance& Body) const override;
    FVector GetAngularVelocity(const FBodyInstance& Body) const override;
    void SetLinearVelocity(FBodyInstance& Body, const FVector& Velocity) override;
    void SetAngularVelocity(FBodyInstance& Body, const FVector& AngularVelocity) override;
    void AddImpulse(FBodyInstance& Body, const FVector& Impulse, bool bVelChange) override;
    void AddAngularImpulse(FBodyInstance& Body, const FVector& AngularImpulse, bool bVelChange) override;
    void AddForce(FBodyInstance& Body, const FVector& Force, bool bAccelChange) override;
    void WakeBody(FBodyInstance& Body) override;
    void SleepBody(FBodyInstance& Body) override;
    bool IsBodyAwake(const FBodyInstance& Body) const override;

    void StepSimulation(float DeltaSeconds) override;
    FVector GetGravity() const override;
    void SetGravity(const FVector& Gravity) override;

    bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                  ECollisionChannel TraceChannel, const FCollisionQueryParams& Params,
                                  const FCollisionResponseParams& ResponseParams) const override;
    bool LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                     const FCollisionObjectQueryParams& ObjectParams,
                                     const FCollisionQueryParams& Params) const override;

    // One Bullet object of a body (user pointer of every collision object).
    struct FBodyPart
    {
        UPrimitiveComponent* Component = nullptr;
        int32 InstanceIndex = INDEX_NONE;
        FTransform InstanceTransform;
    };

    struct FBody
    {
        UPrimitiveComponent* Component = nullptr;
        std::vector<std::unique_ptr<FBodyPart>> Parts;
        std::vector<std::unique_ptr<btRigidBody>> Objects;
        std::vector<std::unique_ptr<btCollisionShape>> Shapes;
        std::vector<std::unique_ptr<btTriangleMesh>> Meshes;
        FVector BuiltScale = FVector(1.0);
        float Mass = 0.0f;
        bool bSimulating = false;
    };

    bool OverlapBlockingTestByChannel(const FVector& Position, const FQuat& Rotation,
                                      ECollisionChannel TraceChannel, const FCollisionShape& Shape,
                                      const FCollisionQueryParams& Params,
                                      const FCollisionResponseParams& ResponseParams) const override;

private:
    bool Trace(FHitResult& OutHit, const FVector& Start, const FVector& End,
               const FCollisionQueryParams& Params,
               const std::function<bool(const UPrimitiveComponent&)>& Accept) const;
    btCollisionShape* BuildShape(FBody& Body, UPrimitiveComponent* Component, const FVector& Scale,
                                 bool bDynamic);
    void PlaceObjects(FBody& Body, const FTransform& WorldTransform);

    UWorld* World = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> Configuration;
    std::unique_ptr<btCollisionDispatcher> Dispatcher;
    std::unique_ptr<btBroadphaseInterface> Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> DynamicsWorld;
    std::unique_ptr<btOverlapFilterCallback> Filter;
    std::vector<std::unique_ptr<FBody>> Bodies;
};
