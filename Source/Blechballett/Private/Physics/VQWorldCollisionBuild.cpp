// Building the collision world from a level: which components take part, the convex shapes of their
// simple collision, the triangles of their lowest-detail mesh LOD, and the proxies of simulating
// bodies. Runs once per level on the game thread.

#include "Physics/VQWorldCollision.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshResources.h"
#include "GameFramework/Actor.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "Math/MathUtility.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/Casts.h"
#include "UObject/UObjectIterator.h"

#include <cmath>

namespace
{
// Fills the static collision geometry and the dynamic proxies from the components of one world,
// converting centimetres to metres on the way. Build filters the components and then splits them.
// A simulating body gets a proxy whose shapes stay in its own scaled frame, while the others are
// baked in world space as convex shapes or, failing simple shapes, as mesh triangles. The
// bounding-volume hierarchy refers to those shapes and triangles by index, so it is rebuilt after
// the last one has been added.
constexpr double CmToM = 0.01;
// Lightest proxy mass: keeps the cars from flinging weightless props about.
constexpr float MinProxyMass = 0.5f;
// Capsule proxies are chains of 2..8 spheres.
constexpr int32 MinCapsuleSpheres = 2;
// Past this cap the spheres stand further apart than one radius. An axis of 1 m with a radius of
// 0.1 m asks for 11 spheres, gets 8, and they sit about 0.14 m apart.
constexpr int32 MaxCapsuleSpheres = 8;

FVector3f ToMetres(const FVector& Centimetres)
{
    // The scaling is done in double precision and only the result is narrowed to float.
    return FVector3f(Centimetres * CmToM);
}

// Passes components that are registered in this world, have physics collision enabled and block
// vehicles or dynamic objects. Pawns and actors tagged VQIgnore are refused, while a component
// without an owner is accepted.
bool IsPartOfCollisionWorld(const UPrimitiveComponent& Component, const UWorld* World)
{
    if (Component.GetWorld() != World || !Component.IsRegistered() || Component.IsBeingDestroyed())
    {
        return false;
    }
    const ECollisionEnabled::Type Enabled = Component.GetCollisionEnabled();
    if (Enabled == ECollisionEnabled::NoCollision || Enabled == ECollisionEnabled::QueryOnly)
    {
        return false;
    }
    // Blocking either channel is enough; a component is turned away when it blocks neither.
    if (Component.GetCollisionResponseToChannel(ECC_Vehicle) != ECR_Block &&
        Component.GetCollisionResponseToChannel(ECC_WorldDynamic) != ECR_Block)
    {
        return false;
    }
    // Cars (and every other pawn) collide with each other through their own contacts, not as level.
    const AActor* Owner = Component.GetOwner();
    static const FName IgnoreTag("VQIgnore");
    return Owner == nullptr || (Cast<APawn>(Owner) == nullptr && !Owner->ActorHasTag(IgnoreTag));
}

// Yields one clamped value for the whole component, which its simple shapes or its triangles then
// share. Without a physical material the default applies.
float GetComponentFriction(const UPrimitiveComponent& Component)
{
    const UPhysicalMaterial* Material = Component.GetBodyInstance()->GetSimplePhysicalMaterial();
    return Material ? FVQWorldCollision::ClampFriction(Material->Friction)
                    : FVQWorldCollision::DefaultFriction;
}
} // namespace

// With a Proxy, shapes go into it in the component's frame with scale applied but without its
// rotation and translation. With null they are added to the world in world space. An element whose
// hull cannot be built is left out.
void FVQWorldCollision::BuildCollisionShapes(const FKAggregateGeom& Geom, const FTransform& Transform,
                                             float Friction, FVQDynamicBody* Proxy)
{
    const FVector Scale = Transform.GetScale3D();
    const FVector AbsScale = Scale.GetAbs();
    // Spheres and capsules must stay round under uneven scale, so their radius follows the
    // smallest axis: scale (2, 1, 3) leaves a 50 cm radius at 0.5 m.
    const double MinScale = AbsScale.GetMin();

    for (const FKBoxElem& Box : Geom.BoxElems)
    {
        // Box.X, Y and Z are full edge lengths, hence the half: a 200 cm edge gives 1 m.
        const FVector HalfExtents = FVector(Box.X, Box.Y, Box.Z) * (0.5 * CmToM);
        if (Proxy)
        {
            // The centre takes the signed scale so that mirroring moves it to the other side,
            // while the extents take the absolute scale so that they stay positive.
            Proxy->Hull.push_back(MakeBoxShape(ToMetres(Box.Center * Scale), FQuat4f(FQuat(Box.Rotation)),
                                               FVector3f(HalfExtents * AbsScale), Friction,
                                               EVQBoxBounds::Cube));
        }
        else
        {
            // The left transform is applied first: box to component, then component to world.
            const FTransform BoxToWorld = Box.GetTransform() * Transform;
            AddBoxShape(ToMetres(BoxToWorld.GetTranslation()), FQuat4f(BoxToWorld.GetRotation()),
                        FVector3f(HalfExtents * BoxToWorld.GetScale3D().GetAbs()), Friction);
        }
    }

    for (const FKSphereElem& Sphere : Geom.SphereElems)
    {
        const double Radius = Sphere.Radius * MinScale * CmToM;
        if (Proxy)
        {
            Proxy->Spheres.emplace_back(ToMetres(Sphere.Center * Scale), static_cast<float>(Radius));
            continue;
        }
        // The 26 directions to the corners, edge midpoints and face centres of a cube.
        const FVector Centre = Transform.TransformPosition(Sphere.Center) * CmToM;
        // Three steps on each of three axes make 27 combinations, and skipping the middle one
        // leaves exactly 26.
        FVector3f Points[26];
        int32 NumPoints = 0;
        for (int32 I = -1; I <= 1; ++I)
        {
            for (int32 J = -1; J <= 1; ++J)
            {
                for (int32 K = -1; K <= 1; ++K)
                {
                    if (I == 0 && J == 0 && K == 0)
                    {
                        // The zero vector has no direction, and a 27th point would run past the
                        // array.
                        continue;
                    }
                    // Normalising puts corners and edge midpoints at the same distance as face
                    // centres, so (1, 1, 0) becomes about (0.71, 0.71, 0).
                    const FVector Direction = FVector(I, J, K).GetSafeNormal();
                    Points[NumPoints++] = FVector3f(Centre + Direction * Radius);
                }
            }
        }
        FVQConvexShape Shape;
        if (BuildConvexHull(std::span<const FVector3f>(Points, NumPoints), {}, Friction, Shape))
        {
            ConvexShapes.push_back(std::move(Shape));
        }
    }

    for (const FKSphylElem& Capsule : Geom.SphylElems)
    {
        const double Radius = Capsule.Radius * MinScale * CmToM;
        // A mirrored component (negative Z scale) has the same capsule, not an inverted one.
        const double HalfLength = Capsule.Length * 0.5 * AbsScale.Z * CmToM;
        const FQuat ElementRotation(Capsule.Rotation);
        // The element's centre in the component frame, m; radius and length are already scaled.
        const FVector Centre = Capsule.Center * Scale * CmToM;
        if (Proxy)
        {
            // Aims at a spacing of at most one radius. A half length of 0.5 m and a radius of 0.25
            // m give 1 + 4 = 5 spheres, 0.25 m apart. The floor of 0.01 avoids dividing by a zero
            // radius, and the minimum of two keeps Count - 1 below from being zero.
            const int32 Count =
                FMath::Clamp(1 + FMath::CeilToInt(2.0 * HalfLength / FMath::Max(Radius, 0.01)),
                             MinCapsuleSpheres, MaxCapsuleSpheres);
            for (int32 Index = 0; Index < Count; ++Index)
            {
                // Runs from one end of the axis to the other; five spheres over a half length of
                // 0.5 m sit at -0.5, -0.25, 0, 0.25 and 0.5.
                const double Offset = -HalfLength + 2.0 * HalfLength * Index / (Count - 1);
                const FVector Local = ElementRotation.RotateVector(FVector(0.0, 0.0, Offset)) + Centre;
                Proxy->Spheres.emplace_back(FVector3f(Local), static_cast<float>(Radius));
            }
            continue;
        }
        // Twelve spokes at four heights: the two rims of the cylinder and a narrower ring beyond each
        // end that stands in for the half spheres.
        const double Heights[4] = {-HalfLength - 0.7 * Radius, -HalfLength, HalfLength,
                                   HalfLength + 0.7 * Radius};
        // A point 0.7 radii out and 0.7 radii beyond the end lies about 0.99 radii from the end's
        // centre, so just inside the half sphere.
        const double Rings[4] = {0.7 * Radius, Radius, Radius, 0.7 * Radius};
        // Scale is already contained in the radius, the half length and Centre. The points below
        // therefore get just rotation and translation, as the full transform would scale them
        // twice.
        const FVector Translation = Transform.GetTranslation() * CmToM;
        // Twelve spokes times four heights.
        FVector3f Points[48];
        int32 NumPoints = 0;
        for (int32 Spoke = 0; Spoke < 12; ++Spoke)
        {
            const double Angle = Spoke * UE_DOUBLE_PI / 6.0;
            for (int32 Height = 0; Height < 4; ++Height)
            {
                const FVector InElement(Rings[Height] * std::cos(Angle), Rings[Height] * std::sin(Angle),
                                        Heights[Height]);
                const FVector InComponent = ElementRotation.RotateVector(InElement) + Centre;
                Points[NumPoints++] =
                    FVector3f(Transform.GetRotation().RotateVector(InComponent) + Translation);
            }
        }
        FVQConvexShape Shape;
        if (BuildConvexHull(std::span<const FVector3f>(Points, NumPoints), {}, Friction, Shape))
        {
            ConvexShapes.push_back(std::move(Shape));
        }
    }

    std::vector<FVector3f> Points;
    for (const FKConvexElem& Convex : Geom.ConvexElems)
    {
        Points.clear();
        Points.reserve(Convex.VertexData.size());
        const FTransform& ElementTransform = Convex.GetTransform();
        for (const FVector& Vertex : Convex.VertexData)
        {
            // Vertices are stored in the element's own frame, so they move to the body's frame
            // before the component's scale or transform is applied.
            const FVector InBody = ElementTransform.TransformPosition(Vertex);
            Points.push_back(Proxy ? FVector3f(InBody * Scale * CmToM)
                                   : FVector3f(Transform.TransformPosition(InBody) * CmToM));
        }
        FVQConvexShape Shape;
        if (BuildConvexHull(Points, Convex.IndexData, Friction, Shape))
        {
            (Proxy ? Proxy->Hull : ConvexShapes).push_back(std::move(Shape));
        }
    }
}

void FVQWorldCollision::AddMeshTriangles(const UStaticMesh& Mesh, const FTransform& Transform, float Friction)
{
    const FStaticMeshRenderData* RenderData = Mesh.GetRenderData();
    if (!RenderData || RenderData->LODResources.empty())
    {
        return;
    }
    const FStaticMeshLODResources& Lod = RenderData->LODResources.back();
    const FPositionVertexBuffer& Positions = Lod.VertexBuffers.PositionVertexBuffer;
    const uint32 NumVertices = Positions.GetNumVertices();
    if (NumVertices == 0 || Positions.GetVertexData() == nullptr)
    {
        return;
    }
    const FStaticMeshVertexBuffer& Tangents = Lod.VertexBuffers.StaticMeshVertexBuffer;
    // Indices are checked against the position count alone, so normals are used only when their
    // buffer has the same length.
    const bool bUseNormals = Tangents.GetNumVertices() == NumVertices && Tangents.GetTangentData() != nullptr;

    std::vector<uint32> Indices;
    Lod.IndexBuffer.GetCopy(Indices);
    const FQuat& Rotation = Transform.GetRotation();
    const auto Corner = [&](uint32 Index)
    { return FVector3f(Transform.TransformPosition(FVector(Positions.VertexPosition(Index))) * CmToM); };
    const auto Normal = [&](uint32 Index)
    {
        const FVector4f Packed = Tangents.VertexTangentZ(Index);
        return FVector3f(Packed.X, Packed.Y, Packed.Z);
    };
    // Adding 3 on the left avoids the unsigned wrap that size() - 3 would have on a short list.
    // Leftover indices are ignored: 7 indices give two triangles.
    for (size_t Tri = 0; Tri + 3 <= Indices.size(); Tri += 3)
    {
        const uint32 I0 = Indices[Tri];
        const uint32 I1 = Indices[Tri + 1];
        const uint32 I2 = Indices[Tri + 2];
        // An index past the vertex buffer would read outside it; such a triangle is left out.
        if (I0 >= NumVertices || I1 >= NumVertices || I2 >= NumVertices)
        {
            continue;
        }
        const FVector3f A = Corner(I0);
        const FVector3f B = Corner(I1);
        const FVector3f C = Corner(I2);
        if (bUseNormals)
        {
            const FVector3f NormalSum =
                FVector3f(Rotation.RotateVector(FVector(Normal(I0) + Normal(I1) + Normal(I2))));
            // The winding should agree with the vertex normals, and only the sign matters, so
            // their sum needs no normalising. With A (0,0,0), B (1,0,0), C (0,1,0) the cross
            // product points to +Z; a sum of (0,0,-3) gives -3, and swapping B and C turns the
            // face round. A zero sum keeps the stored order.
            if ((((B - A) ^ (C - A)) | NormalSum) < 0.f)
            {
                AddTriangle(A, C, B, TriangleThickness, Friction);
                continue;
            }
        }
        AddTriangle(A, B, C, TriangleThickness, Friction);
    }
}

void FVQWorldCollision::Build(UWorld* World)
{
    // Comes before the null check, so a call without a world still discards the previous level.
    Reset();
    if (!World)
    {
        return;
    }

    // The iterator walks loaded objects regardless of their world, which is why the filter
    // compares worlds.
    for (TObjectIterator<UPrimitiveComponent> It; It; ++It)
    {
        UPrimitiveComponent* Component = *It;
        if (!Component || !IsPartOfCollisionWorld(*Component, World))
        {
            continue;
        }
        const float Friction = GetComponentFriction(*Component);
        const UBodySetup* BodySetup = Component->GetBodySetup();

        if (Component->IsSimulatingPhysics())
        {
            if (!BodySetup)
            {
                continue;
            }
            FVQDynamicBody Body;
            BuildCollisionShapes(BodySetup->AggGeom, Component->GetComponentTransform(), Friction, &Body);
            // A proxy without any shape has nothing to collide with and is dropped.
            if (Body.Hull.empty() && Body.Spheres.empty())
            {
                continue;
            }
            Body.Component = Component;
            // The floor also keeps the inverse finite: a 0.1 kg prop counts as 0.5 kg, with an
            // inverse mass of 2.
            Body.Mass = FMath::Max(Component->GetMass(), MinProxyMass);
            Body.InverseMass = 1.f / Body.Mass;
            DynamicBodies.push_back(std::move(Body));
            // Keeps a simulating body out of the static geometry, where it would leave a fixed
            // copy at its starting place.
            continue;
        }

        // A body set to use its complex mesh as simple collision takes the triangle route even if
        // it has simple shapes.
        const bool bSimpleShapes = BodySetup &&
                                   BodySetup->GetCollisionTraceFlag() != CTF_UseComplexAsSimple &&
                                   BodySetup->AggGeom.GetElementCount() > 0;
        const UStaticMeshComponent* MeshComponent = Cast<UStaticMeshComponent>(Component);
        const UStaticMesh* Mesh = MeshComponent ? MeshComponent->GetStaticMesh() : nullptr;
        // A component with neither simple shapes nor a static mesh adds nothing.
        const auto AddAt = [&](const FTransform& Transform)
        {
            if (bSimpleShapes)
            {
                BuildCollisionShapes(BodySetup->AggGeom, Transform, Friction, nullptr);
            }
            else if (Mesh)
            {
                AddMeshTriangles(*Mesh, Transform, Friction);
            }
        };

        if (const UInstancedStaticMeshComponent* Instanced = Cast<UInstancedStaticMeshComponent>(Component))
        {
            for (int32 Index = 0; Index < Instanced->GetInstanceCount(); ++Index)
            {
                FTransform InstanceTransform;
                // The final true asks for the instance transform in world space, which the static
                // shapes need; an instance without one is skipped.
                if (Instanced->GetInstanceTransform(Index, InstanceTransform, true))
                {
                    AddAt(InstanceTransform);
                }
            }
        }
        else
        {
            AddAt(Component->GetComponentTransform());
        }
    }

    RebuildBvh();
    RefreshDynamicBodies();
}
