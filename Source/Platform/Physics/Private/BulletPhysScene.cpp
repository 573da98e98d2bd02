/*
 * Keeps engine primitives and Bullet rigid bodies in step, and answers ray and overlap queries
 * against them. CreateBody turns a component's collision into shapes through BuildShape, poses the
 * objects through PlaceObjects, adds them to the dynamics world and stores the body in the
 * component's BodyInstance, where later calls find it. StepSimulation runs the solver, then writes
 * the poses of awake simulated bodies back to their components. Bullet objects point to their
 * FBodyPart, which leads the contact filter and the queries back to the component and its
 * collision settings. Bullet gets raw pointers throughout, so a body's objects must leave the
 * world before its memory is freed.
 */
#include "BulletPhysScene.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "GameFramework/Actor.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/Casts.h"

#include <algorithm>

namespace
{
// Lengths, velocities and linear impulses share this factor: 180 cm becomes 1.8 m.
constexpr double CmToM = 0.01;
constexpr double MToCm = 100.0;
// Bullet pads convex hulls by a margin (4 cm by default), which would lift bodies visibly off the
// ground and move trace hits; half a centimetre keeps contacts stable without that.
constexpr btScalar HullMargin = btScalar(0.005);
// Fixed internal step of the simulation; a frame runs as many as its time needs (up to the cap).
constexpr float FixedStep = 1.0f / 120.0f;
// Sixteen steps of 1/120 s cover about 0.133 s; StepSimulation cuts longer frames to that. A frame
// of 1/60 s needs two steps.
constexpr int MaxSubSteps = 16;

// Pass a Scale of 1.0 for values that are not lengths, such as angular velocities; the default
// would shrink them a hundredfold.
btVector3 ToBullet(const FVector& V, double Scale = CmToM)
{
    return btVector3(btScalar(V.X * Scale), btScalar(V.Y * Scale), btScalar(V.Z * Scale));
}

FVector FromBullet(const btVector3& V, double Scale = MToCm)
{
    return FVector(double(V.x()) * Scale, double(V.y()) * Scale, double(V.z()) * Scale);
}

btQuaternion ToBullet(const FQuat& Q)
{
    return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W));
}

// Normalised because Bullet's rotation is integrated step by step and may drift slightly from unit
// length.
FQuat FromBullet(const btQuaternion& Q)
{
    return FQuat(double(Q.x()), double(Q.y()), double(Q.z()), double(Q.w())).GetNormalized();
}

// The scale of T is dropped: a btTransform holds rotation and position, and the scale is baked
// into the shapes by BuildShape.
btTransform ToBullet(const FTransform& T)
{
    return btTransform(ToBullet(T.GetRotation()), ToBullet(T.GetLocation()));
}

// The cast relies on CreateBody, which sets the user pointer of the objects it makes to their
// FBodyPart.
FBulletPhysScene::FBodyPart* PartOf(const btCollisionObject* Object)
{
    return Object ? static_cast<FBulletPhysScene::FBodyPart*>(Object->getUserPointer()) : nullptr;
}

// Null while the component has no body: CreateBody sets the handle and DestroyBody clears it.
FBulletPhysScene::FBody* BodyOf(const FBodyInstance& Instance)
{
    return static_cast<FBulletPhysScene::FBody*>(Instance.PhysicsHandle);
}

// Gate for the velocity, impulse, force and sleep calls: a null result turns them into no-ops for
// static or missing bodies. The first object is enough, because a simulating body is never
// instanced and so has exactly one.
btRigidBody* DynamicObjectOf(const FBodyInstance& Instance)
{
    FBulletPhysScene::FBody* Body = BodyOf(Instance);
    return Body && Body->bSimulating && !Body->Objects.empty() ? Body->Objects.front().get() : nullptr;
}

// Simulated contact needs physics collision on both sides and a Block response each way.
class FContactFilter final : public btOverlapFilterCallback
{
public:
    // With this callback installed, Bullet asks it instead of comparing collision groups and masks
    // when it decides whether two overlapping boxes form a pair.
    bool needBroadphaseCollision(btBroadphaseProxy* Proxy0, btBroadphaseProxy* Proxy1) const override
    {
        const auto* Object0 = static_cast<const btCollisionObject*>(Proxy0->m_clientObject);
        const auto* Object1 = static_cast<const btCollisionObject*>(Proxy1->m_clientObject);
        if (!Object0 || !Object1 || (Object0->isStaticObject() && Object1->isStaticObject()))
        {
            return false;
        }
        const FBulletPhysScene::FBodyPart* Part0 = PartOf(Object0);
        const FBulletPhysScene::FBodyPart* Part1 = PartOf(Object1);
        // Objects of one component do not collide with one another, which also covers the
        // instances of an instanced mesh.
        if (!Part0 || !Part1 || Part0->Component == Part1->Component)
        {
            return false;
        }
        const FBodyInstance& A = Part0->Component->BodyInstance;
        const FBodyInstance& B = Part1->Component->BodyInstance;
        return CollisionEnabledHasPhysics(A.CollisionEnabled) &&
               CollisionEnabledHasPhysics(B.CollisionEnabled) &&
               A.GetResponseToChannel(B.ObjectType) == ECR_Block &&
               B.GetResponseToChannel(A.ObjectType) == ECR_Block;
    }
};

// Keeps the nearest hit among the components that pass the filter. Params and Accept are held by
// reference, so both must outlive the ray test.
class FRayCallback final : public btCollisionWorld::ClosestRayResultCallback
{
public:
    FRayCallback(const btVector3& From, const btVector3& To, const FCollisionQueryParams& InParams,
                 const std::function<bool(const UPrimitiveComponent&)>& InAccept)
        : ClosestRayResultCallback(From, To), Params(InParams), Accept(InAccept)
    {
    }

    // Filtering here, before the exact ray test, lets the ray go on through a refused component
    // and hit what lies behind it. The caller's Accept runs last, after the cheaper checks.
    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        const FBulletPhysScene::FBodyPart* Part =
            PartOf(static_cast<const btCollisionObject*>(Proxy->m_clientObject));
        if (!Part || !Part->Component)
        {
            return false;
        }
        const UPrimitiveComponent& Component = *Part->Component;
        return CollisionEnabledHasQuery(Component.GetCollisionEnabled()) && !Params.IsIgnored(&Component) &&
               Accept(Component);
    }

private:
    const FCollisionQueryParams& Params;
    const std::function<bool(const UPrimitiveComponent&)>& Accept;
};

// Stops at the first contact that truly penetrates the query shape.
class FOverlapCallback final : public btCollisionWorld::ContactResultCallback
{
public:
    FOverlapCallback(const FCollisionQueryParams& InParams,
                     const std::function<bool(const UPrimitiveComponent&)>& InAccept)
        : Params(InParams), Accept(InAccept)
    {
    }

    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        // One penetration settles the answer, so the remaining candidates are turned away before
        // their contact points are computed.
        if (bFound)
        {
            return false;
        }
        const FBulletPhysScene::FBodyPart* Part =
            PartOf(static_cast<const btCollisionObject*>(Proxy->m_clientObject));
        if (!Part || !Part->Component)
        {
            return false;
        }
        const UPrimitiveComponent& Component = *Part->Component;
        return CollisionEnabledHasQuery(Component.GetCollisionEnabled()) && !Params.IsIgnored(&Component) &&
               Accept(Component);
    }

    btScalar addSingleResult(btManifoldPoint& Point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // Bullet reports depth as a negative distance: -0.02 is 2 cm of penetration, while 0 is
        // mere touching and does not count.
        if (Point.getDistance() < 0)
        {
            bFound = true;
        }
        return 0;
    }

    bool bFound = false;

private:
    const FCollisionQueryParams& Params;
    const std::function<bool(const UPrimitiveComponent&)>& Accept;
};

// An override wins but is kept at 0.001 kg or more, since Bullet treats zero mass as static.
// Otherwise mass is volume times density: a 100 cm cube at density 1 has 1,000,000 cm^3 and weighs
// 1000 kg.
float ComputeMass(const UPrimitiveComponent& Component, const UBodySetup* Setup, const FVector& Scale)
{
    const FBodyInstance& Instance = Component.BodyInstance;
    if (Instance.bOverrideMass)
    {
        return FMath::Max(Instance.MassInKgOverride, 0.001f);
    }
    const UPhysicalMaterial* Material = Instance.GetSimplePhysicalMaterial();
    const double Density = Material ? Material->Density : 1.0;
    double Volume = Setup ? Setup->AggGeom.GetVolume(Scale) : 0.0;
    // Without simple shapes that have volume, the mesh's bounding box stands in. It is an upper
    // estimate, as the box also counts the space around the mesh.
    if (Volume <= 0.0)
    {
        if (const auto* MeshComponent = Cast<UStaticMeshComponent>(&Component);
            MeshComponent && MeshComponent->GetStaticMesh())
        {
            const FVector3f Size = MeshComponent->GetStaticMesh()->GetBoundingBox().GetSize();
            Volume = double(Size.X) * Size.Y * Size.Z * FMath::Abs(Scale.X * Scale.Y * Scale.Z);
        }
    }
    // cm^3 x g/cm^3 = g; a body without volume still gets a usable mass.
    return FMath::Max(static_cast<float>(Volume * Density / 1000.0), 1.0f);
}
} // namespace

// The world keeps raw pointers to the dispatcher, broadphase, solver and configuration, so they
// are made first. They are also declared before it in the class, so they are destroyed after it.
FBulletPhysScene::FBulletPhysScene(UWorld* InWorld) : World(InWorld)
{
    Configuration = std::make_unique<btDefaultCollisionConfiguration>();
    Dispatcher = std::make_unique<btCollisionDispatcher>(Configuration.get());
    Broadphase = std::make_unique<btDbvtBroadphase>();
    Solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    DynamicsWorld = std::make_unique<btDiscreteDynamicsWorld>(Dispatcher.get(), Broadphase.get(),
                                                              Solver.get(), Configuration.get());
    Filter = std::make_unique<FContactFilter>();
    DynamicsWorld->getPairCache()->setOverlapFilterCallback(Filter.get());
    // Bullet's own units: -9.8 m/s^2, which GetGravity reports as about -980 cm/s^2.
    DynamicsWorld->setGravity(btVector3(0, 0, btScalar(-9.8)));
}

// Empties the world while it still exists and clears the handles in the components. Every
// component that still has a body must therefore be alive here, as DestroyBody writes to it.
FBulletPhysScene::~FBulletPhysScene()
{
    while (!Bodies.empty())
    {
        DestroyBody(Bodies.back()->Component);
    }
}

// Returns a shape owned by Body, or null when there is nothing to collide with. Simple elements
// come first; otherwise a dynamic body gets one hull and a static body the triangle mesh. Scale is
// baked into the points and sizes, so a change of scale needs a new shape.
btCollisionShape* FBulletPhysScene::BuildShape(FBody& Body, UPrimitiveComponent* Component,
                                               const FVector& Scale, bool bDynamic)
{
    const UBodySetup* Setup = Component->GetBodySetup();
    const auto* MeshComponent = Cast<UStaticMeshComponent>(Component);
    const UStaticMesh* Mesh = MeshComponent ? MeshComponent->GetStaticMesh() : nullptr;
    const FStaticMeshRenderData* RenderData = Mesh ? Mesh->GetRenderData() : nullptr;
    const FStaticMeshLODResources* Lod0 =
        RenderData && !RenderData->LODResources.empty() ? &RenderData->LODResources.front() : nullptr;
    // Sizes use absolute scale, as a mirrored component has negative factors and a shape cannot
    // have a negative extent. Positions keep the signed scale, so elements land on the mirrored
    // side.
    const FVector AbsScale(FMath::Abs(Scale.X), FMath::Abs(Scale.Y), FMath::Abs(Scale.Z));
    const double MinScale = FMath::Min(AbsScale.X, FMath::Min(AbsScale.Y, AbsScale.Z));

    // Tapered capsules are not built below, so a setup made up of nothing else counts as having no
    // simple elements. The complex-as-simple flag is honoured for static bodies; a dynamic one
    // keeps its simple elements.
    const bool bUseSimple =
        Setup && Setup->AggGeom.GetElementCount() > int32(Setup->AggGeom.TaperedCapsuleElems.size()) &&
        !(Setup->CollisionTraceFlag == CTF_UseComplexAsSimple && !bDynamic);
    if (bUseSimple)
    {
        auto Compound = std::make_unique<btCompoundShape>();
        const FKAggregateGeom& Geom = Setup->AggGeom;
        auto AddChild =
            [&](std::unique_ptr<btCollisionShape> Shape, const FVector& Center, const FQuat& Rotation)
        {
            // The compound stores a bare pointer to the child, so the next line hands the child to
            // Body, which must live as long as the compound is in use.
            Compound->addChildShape(btTransform(ToBullet(Rotation), ToBullet(Center * Scale)), Shape.get());
            Body.Shapes.push_back(std::move(Shape));
        };
        for (const FKSphereElem& E : Geom.SphereElems)
        {
            // A sphere cannot stretch, so the smallest axis decides: radius 50 under scale (2, 1,
            // 3) stays 50 cm, or 0.5 m.
            AddChild(std::make_unique<btSphereShape>(btScalar(E.Radius * MinScale * CmToM)), E.Center,
                     FQuat::Identity);
        }
        for (const FKBoxElem& E : Geom.BoxElems)
        {
            // Elements store full edge lengths while Bullet wants half extents: an edge of 200 cm
            // at scale 1 gives 1 m.
            const btVector3 Half(btScalar(0.5 * E.X * AbsScale.X * CmToM),
                                 btScalar(0.5 * E.Y * AbsScale.Y * CmToM),
                                 btScalar(0.5 * E.Z * AbsScale.Z * CmToM));
            AddChild(std::make_unique<btBoxShape>(Half), E.Center, E.Rotation.Quaternion());
        }
        for (const FKSphylElem& E : Geom.SphylElems)
        {
            // Length is the straight part without the caps, as in Bullet. Radius 30 and length 100
            // under scale (1, 1, 2) give 0.3 m and 2 m, so the capsule is 2.6 m tall in all.
            AddChild(std::make_unique<btCapsuleShapeZ>(btScalar(E.Radius * MinScale * CmToM),
                                                       btScalar(E.Length * AbsScale.Z * CmToM)),
                     E.Center, E.Rotation.Quaternion());
        }
        for (const FKConvexElem& E : Geom.ConvexElems)
        {
            auto Hull = std::make_unique<btConvexHullShape>();
            for (const FVector& V : E.VertexData)
            {
                // The element's transform and the scale go into the points, which is why the child
                // is added at the origin. Passing false puts off the bounds update until all
                // points are in.
                Hull->addPoint(ToBullet(E.GetTransform().TransformPosition(V) * Scale), false);
            }
            // Fewer than four points cannot enclose a volume, so the element is skipped and the
            // others still count.
            if (Hull->getNumPoints() < 4)
            {
                continue;
            }
            // The margin is part of the cached bounds, so it has to be set before they are
            // recalculated.
            Hull->setMargin(HullMargin);
            Hull->recalcLocalAabb();
            AddChild(std::move(Hull), FVector(), FQuat::Identity);
        }
        // Every element was skipped. The result is null even if the mesh has triangles; there is
        // no fall back to them from here.
        if (Compound->getNumChildShapes() == 0)
        {
            return nullptr;
        }
        // Take the raw pointer before the move, which leaves Compound empty.
        btCollisionShape* Result = Compound.get();
        Body.Shapes.push_back(std::move(Compound));
        return Result;
    }
    if (!Lod0 || Lod0->GetNumVertices() == 0 || Lod0->GetNumTriangles() == 0)
    {
        return nullptr;
    }
    const FPositionVertexBuffer& Positions = Lod0->VertexBuffers.PositionVertexBuffer;
    if (bDynamic)
    {
        // A moving body cannot be a triangle soup: it simulates with the hull of the mesh's points.
        auto Hull = std::make_unique<btConvexHullShape>();
        for (uint32 I = 0; I < Positions.GetNumVertices(); ++I)
        {
            Hull->addPoint(ToBullet(FVector(Positions.VertexPosition(I)) * Scale), false);
        }
        Hull->setMargin(HullMargin);
        Hull->recalcLocalAabb();
        btCollisionShape* Result = Hull.get();
        Body.Shapes.push_back(std::move(Hull));
        return Result;
    }
    // The first flag selects 32-bit indices, needed once a mesh has more than 65,536 vertices; the
    // second stores three floats per vertex rather than four.
    auto Triangles = std::make_unique<btTriangleMesh>(true, false);
    const std::vector<uint32>& Indices = Lod0->IndexBuffer.GetIndices();
    const uint32 NumVertices = Positions.GetNumVertices();
    // The mesh's own vertices and indices, as they are: welding duplicates while adding (Bullet's
    // search of all earlier vertices) costs time quadratic in the vertex count, seconds for a
    // terrain.
    for (uint32 V = 0; V < NumVertices; ++V)
    {
        // Because nothing is merged, vertex V gets index V, and the mesh's own indices can be used
        // unchanged below.
        Triangles->findOrAddVertex(ToBullet(FVector(Positions.VertexPosition(V)) * Scale), false);
    }
    // Writing I + 2 < size drops an incomplete last triangle and avoids unsigned wraparound on
    // short lists: seven indices give the triangles at 0 and 3, and the seventh is ignored.
    for (size_t I = 0; I + 2 < Indices.size(); I += 3)
    {
        // A mesh file can name vertices it does not have: such a triangle is left out.
        if (Indices[I] >= NumVertices || Indices[I + 1] >= NumVertices || Indices[I + 2] >= NumVertices)
        {
            continue;
        }
        Triangles->addTriangleIndices(int(Indices[I]), int(Indices[I + 1]), int(Indices[I + 2]));
    }
    if (Triangles->getNumTriangles() == 0)
    {
        return nullptr;
    }
    // The shape reads the triangles in place instead of copying them, so Body.Meshes must keep
    // them for as long as the shape is used.
    auto Shape = std::make_unique<btBvhTriangleMeshShape>(Triangles.get(), true);
    btCollisionShape* Result = Shape.get();
    Body.Meshes.push_back(std::move(Triangles));
    Body.Shapes.push_back(std::move(Shape));
    return Result;
}

// Does nothing for a component that already has a body, so calling it twice is harmless. The
// handle is set at the very end: a component whose shapes all come out null is left without a
// body.
void FBulletPhysScene::CreateBody(UPrimitiveComponent* Component)
{
    if (!Component || Component->BodyInstance.IsValidBodyInstance() ||
        Component->GetCollisionEnabled() == ECollisionEnabled::NoCollision)
    {
        return;
    }
    FBodyInstance& Instance = Component->BodyInstance;
    // This local hides the scene's World member; in this function World is the component's
    // transform.
    const FTransform& World = Component->GetComponentTransform();
    auto* Instanced = Cast<UInstancedStaticMeshComponent>(Component);
    // Instances are static scenery; a simulating instanced component still gets static bodies.
    const bool bDynamic = Instance.bSimulatePhysics && !Instanced;

    auto Body = std::make_unique<FBody>();
    Body->Component = Component;
    // SetBodyTransform compares against this to tell a plain move from one that needs new shapes.
    Body->BuiltScale = World.GetScale3D();
    Body->bSimulating = bDynamic;
    const UPhysicalMaterial* Material = Instance.GetSimplePhysicalMaterial();
    const float Friction = Material ? Material->Friction : 0.7f;
    const float Restitution = Material ? Material->Restitution : 0.3f;

    std::vector<std::pair<int32, FTransform>> Placements;
    if (Instanced)
    {
        for (int32 I = 0; I < Instanced->GetInstanceCount(); ++I)
        {
            FTransform Local;
            // False asks for the transform relative to the component; PlaceObjects later combines
            // it with the component's world transform.
            Instanced->GetInstanceTransform(I, Local, false);
            Placements.emplace_back(I, Local);
        }
    }
    else
    {
        // INDEX_NONE marks the single object of a plain component, which PlaceObjects puts at the
        // component's own transform.
        Placements.emplace_back(INDEX_NONE, FTransform::Identity);
    }
    // Computed once from the component's scale, for static bodies too: GetBodyMass returns it
    // although Bullet is given zero for them.
    Body->Mass = ComputeMass(*Component, Component->GetBodySetup(), World.GetScale3D());
    for (const auto& [InstanceIndex, Local] : Placements)
    {
        // Instance and component scale multiply, so an instance scaled by 2 in a component scaled
        // by 3 gets shapes built at 6.
        const FVector Scale = Instanced ? (Local * World).GetScale3D() : World.GetScale3D();
        btCollisionShape* Shape = BuildShape(*Body, Component, Scale, bDynamic);
        // An instance without a shape is skipped, so a position in Objects may differ from the
        // instance number. Use the part's InstanceIndex for that.
        if (!Shape)
        {
            continue;
        }
        // Zero mass is how Bullet knows a static body.
        const btScalar Mass = bDynamic ? btScalar(Body->Mass) : btScalar(0);
        btVector3 Inertia(0, 0, 0);
        if (bDynamic)
        {
            Shape->calculateLocalInertia(Mass, Inertia);
        }
        // No motion state is given: poses are set directly in PlaceObjects and read straight from
        // the object after a step.
        btRigidBody::btRigidBodyConstructionInfo Info(Mass, nullptr, Shape, Inertia);
        Info.m_friction = btScalar(Friction);
        Info.m_rollingFriction = btScalar(0.0);
        Info.m_restitution = btScalar(Restitution);
        // Bullet takes damping as the share of velocity lost per second, hence the limit to 0..1.
        // A value of 0.1 leaves 90 percent after one second.
        Info.m_linearDamping = btScalar(FMath::Clamp(Instance.LinearDamping, 0.0f, 1.0f));
        Info.m_angularDamping = btScalar(FMath::Clamp(Instance.AngularDamping, 0.0f, 1.0f));
        auto Object = std::make_unique<btRigidBody>(Info);
        auto Part = std::make_unique<FBodyPart>();
        Part->Component = Component;
        Part->InstanceIndex = InstanceIndex;
        Part->InstanceTransform = Local;
        Object->setUserPointer(Part.get());
        // A body for queries alone still enters the world so that traces can find it, but it must
        // not push anything.
        if (!CollisionEnabledHasPhysics(Instance.CollisionEnabled))
        {
            Object->setCollisionFlags(Object->getCollisionFlags() |
                                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        // Parts and Objects grow together; PlaceObjects relies on equal indices belonging
        // together.
        Body->Parts.push_back(std::move(Part));
        Body->Objects.push_back(std::move(Object));
    }
    if (Body->Objects.empty())
    {
        return;
    }
    // Posing before adding lets the broadphase insert the object with its real bounds rather than
    // at the origin.
    PlaceObjects(*Body, World);
    for (const auto& Object : Body->Objects)
    {
        DynamicsWorld->addRigidBody(Object.get());
        // Must follow addRigidBody, which gives the body the world's gravity. The flag keeps a
        // later SetGravity from bringing it back, and the explicit zero removes what was just set.
        if (bDynamic && !Instance.bEnableGravity)
        {
            Object->setFlags(Object->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            Object->setGravity(btVector3(0, 0, 0));
        }
    }
    Instance.Scene = this;
    // The handle stays valid as Bodies grows, because the vector moves the owning pointers and not
    // the FBody itself.
    Instance.PhysicsHandle = Body.get();
    Bodies.push_back(std::move(Body));
}

// Moves all objects of a body without touching velocities or shapes. WorldTransform is the
// component's; an instance's own transform is applied first, then the component's.
void FBulletPhysScene::PlaceObjects(FBody& Body, const FTransform& WorldTransform)
{
    for (size_t I = 0; I < Body.Objects.size(); ++I)
    {
        const FBodyPart& Part = *Body.Parts[I];
        const FTransform Placement =
            Part.InstanceIndex == INDEX_NONE ? WorldTransform : Part.InstanceTransform * WorldTransform;
        btRigidBody& Object = *Body.Objects[I];
        Object.setWorldTransform(ToBullet(Placement));
        // Bullet keeps a second, predicted pose; left alone it would still describe the place the
        // body came from.
        Object.setInterpolationWorldTransform(Object.getWorldTransform());
        // An object not yet in the world has no broadphase handle. For the others, the bounds are
        // refreshed now so that a trace before the next step finds them at the new place.
        if (Object.getBroadphaseHandle())
        {
            DynamicsWorld->updateSingleAabb(&Object);
        }
    }
}

// Objects leave the world first, then the component's handle is cleared, and the erase frees the
// objects with their shapes and meshes. Pointers to the FBody are dead afterwards.
void FBulletPhysScene::DestroyBody(UPrimitiveComponent* Component)
{
    const auto It = std::find_if(Bodies.begin(), Bodies.end(),
                                 [Component](const std::unique_ptr<FBody>& Body)
                                 { return Body->Component == Component; });
    if (It == Bodies.end())
    {
        return;
    }
    for (const auto& Object : (*It)->Objects)
    {
        DynamicsWorld->removeRigidBody(Object.get());
    }
    if (Component)
    {
        Component->BodyInstance.Scene = nullptr;
        Component->BodyInstance.PhysicsHandle = nullptr;
    }
    Bodies.erase(It);
}

void FBulletPhysScene::SetBodyTransform(FBodyInstance& Instance, const FTransform& WorldTransform,
                                        ETeleportType Teleport)
{
    FBody* Body = BodyOf(Instance);
    if (!Body)
    {
        return;
    }
    // The tolerance keeps rounding noise in the scale from causing a costly rebuild on an ordinary
    // move.
    if (!WorldTransform.GetScale3D().Equals(Body->BuiltScale, 1.e-6))
    {
        // The shapes carry the scale: rebuild them, keeping the motion.
        UPrimitiveComponent* Component = Body->Component;
        // Read the velocities before DestroyBody frees the object that holds them. CreateBody
        // takes pose and scale from the component, so the component must already have its new
        // transform. Body dangles after this, hence the return; if no body results, the two
        // setters do nothing.
        const FVector Linear = GetLinearVelocity(Instance);
        const FVector Angular = GetAngularVelocity(Instance);
        DestroyBody(Component);
        CreateBody(Component);
        SetLinearVelocity(Instance, Linear);
        SetAngularVelocity(Instance, Angular);
        return;
    }
    PlaceObjects(*Body, WorldTransform);
    if (Body->bSimulating)
    {
        // A sleeping body would otherwise hang at its new place without falling or reacting.
        Body->Objects.front()->activate(true);
    }
}

float FBulletPhysScene::GetBodyMass(const FBodyInstance& Instance) const
{
    const FBody* Body = BodyOf(Instance);
    return Body ? Body->Mass : 0.0f;
}

bool FBulletPhysScene::IsBodySimulating(const FBodyInstance& Instance) const
{
    return DynamicObjectOf(Instance) != nullptr;
}

FVector FBulletPhysScene::GetLinearVelocity(const FBodyInstance& Instance) const
{
    const btRigidBody* Object = DynamicObjectOf(Instance);
    return Object ? FromBullet(Object->getLinearVelocity()) : FVector();
}

FVector FBulletPhysScene::GetAngularVelocity(const FBodyInstance& Instance) const
{
    const btRigidBody* Object = DynamicObjectOf(Instance);
    // Angular velocity is in radians per second, so no length conversion applies.
    return Object ? FromBullet(Object->getAngularVelocity(), 1.0) : FVector();
}

void FBulletPhysScene::SetLinearVelocity(FBodyInstance& Instance, const FVector& Velocity)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        Object->setLinearVelocity(ToBullet(Velocity));
        Object->activate(true);
    }
}

void FBulletPhysScene::SetAngularVelocity(FBodyInstance& Instance, const FVector& AngularVelocity)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        Object->setAngularVelocity(ToBullet(AngularVelocity, 1.0));
        Object->activate(true);
    }
}

// Works in engine units: a velocity change of 100 cm/s on a 50 kg body is 5000 kg*cm/s, or 50
// kg*m/s. Bullet divides by the mass and gets 1 m/s, the 100 cm/s asked for.
void FBulletPhysScene::AddImpulse(FBodyInstance& Instance, const FVector& Impulse, bool bVelChange)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        // kg*cm/s -> kg*m/s; a velocity change is an impulse of mass x change.
        const btVector3 Linear = ToBullet(bVelChange ? Impulse * double(BodyOf(Instance)->Mass) : Impulse);
        Object->applyCentralImpulse(Linear);
        Object->activate(true);
    }
}

void FBulletPhysScene::AddAngularImpulse(FBodyInstance& Instance, const FVector& AngularImpulse,
                                         bool bVelChange)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        if (bVelChange)
        {
            // Added straight to the velocity, so the body's inertia has no say in the result.
            Object->setAngularVelocity(Object->getAngularVelocity() + ToBullet(AngularImpulse, 1.0));
        }
        else
        {
            // kg*cm^2/s -> kg*m^2/s.
            Object->applyTorqueImpulse(ToBullet(AngularImpulse, CmToM * CmToM));
        }
        Object->activate(true);
    }
}

// Bullet gathers forces and clears them when its step call ends, so a lasting push has to be
// applied again before each StepSimulation.
void FBulletPhysScene::AddForce(FBodyInstance& Instance, const FVector& Force, bool bAccelChange)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        Object->applyCentralForce(ToBullet(bAccelChange ? Force * double(BodyOf(Instance)->Mass) : Force));
        Object->activate(true);
    }
}

void FBulletPhysScene::WakeBody(FBodyInstance& Instance)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        Object->activate(true);
    }
}

void FBulletPhysScene::SleepBody(FBodyInstance& Instance)
{
    if (btRigidBody* Object = DynamicObjectOf(Instance))
    {
        // Velocities are cleared first, so that a body woken later starts from rest instead of
        // resuming its old motion.
        Object->setLinearVelocity(btVector3(0, 0, 0));
        Object->setAngularVelocity(btVector3(0, 0, 0));
        Object->setActivationState(ISLAND_SLEEPING);
    }
}

bool FBulletPhysScene::IsBodyAwake(const FBodyInstance& Instance) const
{
    const btRigidBody* Object = DynamicObjectOf(Instance);
    return Object && Object->isActive();
}

// Advances the world, then carries poses from Bullet to the components. The negated test also
// turns away a NaN time, which a plain <= 0 check would let through.
void FBulletPhysScene::StepSimulation(float DeltaSeconds)
{
    if (!(DeltaSeconds > 0.0f))
    {
        return;
    }
    // A 0.5 s hitch simulates about 0.133 s and the rest is dropped, so the world slows down
    // instead of falling further behind. Time short of a whole step carries over: 0.01 s is 1.2
    // steps, so one runs and 0.2 is kept.
    DynamicsWorld->stepSimulation(btScalar(FMath::Min(DeltaSeconds, FixedStep * MaxSubSteps)), MaxSubSteps,
                                  btScalar(FixedStep));
    // Copy first: moving a component may rebuild bodies (for instance when its scale changes).
    std::vector<UPrimitiveComponent*> Moving;
    for (const auto& Body : Bodies)
    {
        // Reading the first object is fine here, since CreateBody does not register a body without
        // objects. Sleeping bodies have not moved and need no sync.
        if (Body->bSimulating && Body->Objects.front()->isActive())
        {
            Moving.push_back(Body->Component);
        }
    }
    for (UPrimitiveComponent* Component : Moving)
    {
        // Looked up again through the component, because syncing an earlier one may have rebuilt
        // or removed this body.
        const btRigidBody* Object = DynamicObjectOf(Component->BodyInstance);
        if (!Object)
        {
            continue;
        }
        // Pose is the result of the last whole step and refers into the Bullet object. Both parts
        // are converted before the call starts, so the call may move the body.
        const btTransform& Pose = Object->getWorldTransform();
        Component->SyncComponentToRBPhysics(FromBullet(Pose.getOrigin()), FromBullet(Pose.getRotation()));
    }
}

FVector FBulletPhysScene::GetGravity() const
{
    return FromBullet(DynamicsWorld->getGravity());
}

void FBulletPhysScene::SetGravity(const FVector& Gravity)
{
    DynamicsWorld->setGravity(ToBullet(Gravity));
}

// Shared by both line traces, which differ in Accept alone. Start and end are filled in even on a
// miss, and a line of practically no length is a miss without asking Bullet.
bool FBulletPhysScene::Trace(FHitResult& OutHit, const FVector& Start, const FVector& End,
                             const FCollisionQueryParams& Params,
                             const std::function<bool(const UPrimitiveComponent&)>& Accept) const
{
    OutHit.Reset();
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    if ((End - Start).IsNearlyZero(1.e-6))
    {
        return false;
    }
    const btVector3 From = ToBullet(Start), To = ToBullet(End);
    FRayCallback Callback(From, To, Params, Accept);
    DynamicsWorld->rayTest(From, To, Callback);
    if (!Callback.hasHit())
    {
        return false;
    }
    const FBodyPart* Part = PartOf(Callback.m_collisionObject);
    OutHit.bBlockingHit = true;
    // The fraction runs from 0 at Start to 1 at End: 0.25 on a 1000 cm line gives a distance of
    // 250 cm.
    OutHit.Time = float(Callback.m_closestHitFraction);
    OutHit.Location = FromBullet(Callback.m_hitPointWorld);
    // A line has no thickness, so the place where it stops and the point it touches are the same.
    OutHit.ImpactPoint = OutHit.Location;
    // A direction, not a length, so it is converted with scale 1.
    OutHit.Normal = FromBullet(Callback.m_hitNormalWorld, 1.0).GetSafeNormal();
    OutHit.ImpactNormal = OutHit.Normal;
    OutHit.Distance = (End - Start).Size() * double(Callback.m_closestHitFraction);
    if (Part)
    {
        OutHit.Component = Part->Component;
        OutHit.Actor = Part->Component->GetOwner();
        // The instance number for instanced meshes, INDEX_NONE for plain components.
        OutHit.Item = Part->InstanceIndex;
        OutHit.PhysMaterial = Part->Component->BodyInstance.GetSimplePhysicalMaterial();
    }
    return true;
}

// A hit needs Block both ways: the component's response to the trace channel and the query's
// response to the component's object type. Anything less lets the line pass on to the next
// candidate.
bool FBulletPhysScene::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                                ECollisionChannel TraceChannel,
                                                const FCollisionQueryParams& Params,
                                                const FCollisionResponseParams& ResponseParams) const
{
    return Trace(OutHit, Start, End, Params,
                 [&](const UPrimitiveComponent& Component)
                 {
                     return Component.GetCollisionResponseToChannel(TraceChannel) == ECR_Block &&
                            ResponseParams.CollisionResponse.GetResponse(
                                Component.GetCollisionObjectType()) == ECR_Block;
                 });
}

// Selects by object type and ignores the components' channel responses; query collision and the
// ignore list in Params still apply.
bool FBulletPhysScene::LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start,
                                                   const FVector& End,
                                                   const FCollisionObjectQueryParams& ObjectParams,
                                                   const FCollisionQueryParams& Params) const
{
    return Trace(OutHit, Start, End, Params,
                 [&](const UPrimitiveComponent& Component)
                 { return ObjectParams.HasObjectType(Component.GetCollisionObjectType()); });
}

// Tests a box with the half extents in Shape, given in cm, against the world. The query object
// lives on the stack and is never added to the world, so nothing has to be removed afterwards.
bool FBulletPhysScene::OverlapBlockingTestByChannel(const FVector& Position, const FQuat& Rotation,
                                                    ECollisionChannel TraceChannel,
                                                    const FCollisionShape& Shape,
                                                    const FCollisionQueryParams& Params,
                                                    const FCollisionResponseParams& ResponseParams) const
{
    btBoxShape Box(ToBullet(Shape.HalfExtent));
    btCollisionObject Query;
    Query.setCollisionShape(&Box);
    Query.setWorldTransform(btTransform(ToBullet(Rotation), ToBullet(Position)));
    // Kept in a named variable because the callback stores a reference: a lambda passed straight
    // to its constructor would become a temporary function that is gone before contactTest runs.
    const std::function<bool(const UPrimitiveComponent&)> Accept = [&](const UPrimitiveComponent& Component)
    {
        return Component.GetCollisionResponseToChannel(TraceChannel) == ECR_Block &&
               ResponseParams.CollisionResponse.GetResponse(Component.GetCollisionObjectType()) == ECR_Block;
    };
    FOverlapCallback Callback(Params, Accept);
    DynamicsWorld->contactTest(&Query, Callback);
    return Callback.bFound;
}
