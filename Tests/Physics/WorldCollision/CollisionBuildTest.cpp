// Building the collision world from a level: which components take part, their friction, the shapes
// each kind of simple collision element gives, mesh triangles and proxies.

#include "WorldCollisionTestHelpers.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "GameFramework/Actor.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/BodySetup.h"
#include "Physics/PhysicsModule.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"

#include <cmath>
#include <vector>

using namespace VQCollisionTest;

namespace
{
// A mesh whose simple collision is one 100 cm box element.
UStaticMesh* MakeBoxMesh()
{
    // No render LOD is added, so the box element is the only collision such a mesh can give. A
    // test that counts ConvexShapes therefore sees exactly one shape per component that takes
    // part.
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->GetOrCreateBodySetup()->AggGeom.BoxElems.push_back(FKBoxElem(100.f, 100.f, 100.f));
    return Mesh;
}

// A render LOD of NumQuads quads side by side along X, each 100 cm wide, at height Z (cm), facing up.
void AddQuadStripLod(UStaticMesh& Mesh, int32 NumQuads, float Z = 0.f)
{
    // Each call appends one more LOD, so the order of calls sets the order of detail: the first
    // call gives LOD 0. Quads share no vertices, so a strip of N quads has 4N vertices and 2N
    // triangles.
    std::vector<FVector3f> Positions;
    std::vector<FVector3f> Normals;
    std::vector<uint32> Indices;
    for (int32 Quad = 0; Quad < NumQuads; ++Quad)
    {
        // Read before the four corners are pushed, so it is the index of this quad's first corner.
        // Quad 1 has Base 4 and gets the indices 4, 5, 6, 4, 6, 7.
        const uint32 Base = static_cast<uint32>(Positions.size());
        const float X = 100.f * static_cast<float>(Quad);
        for (const FVector3f& Corner : {V(X, 0, Z), V(X + 100, 0, Z), V(X + 100, 100, Z), V(X, 100, Z)})
        {
            Positions.push_back(Corner);
            Normals.push_back(V(0, 0, 1));
        }
        // Both triangles share the diagonal from corner 0 to corner 2. In this order the cross
        // product of their edges points along +Z, so index order and vertex normals agree here.
        for (uint32 Index : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            Indices.push_back(Base + Index);
        }
    }
    Mesh.AddLOD(std::move(Positions), std::move(Normals), std::move(Indices));
}

// Every test gets its own world and an empty Collision. Several tests call Build repeatedly on the
// same Collision and count the result, so they depend on each Build replacing what the last one
// left.
class CollisionBuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Simulating components need a physics scene to count as simulating.
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, FName("CollisionBuildTest"));
    }
    void TearDown() override
    {
        // The world goes first, so that its actors and components are no longer held by it when
        // the collection runs. The meshes and materials the test made are left to the same
        // collection.
        World->DestroyWorld();
        CollectGarbage();
    }

    // Returns the component rather than the actor, since the tests configure the component. They
    // reach the actor through GetOwner() when they have to destroy it between cases.
    UStaticMeshComponent* SpawnMesh(UStaticMesh* Mesh, const FTransform& Transform = FTransform::Identity)
    {
        AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(Transform);
        Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
        return Actor->GetStaticMeshComponent();
    }

    // A component of class T made the root of a fresh actor of class TActor.
    template <typename T, typename TActor = AActor>
    T* SpawnComponent(UStaticMesh* Mesh, const FTransform& Transform = FTransform::Identity)
    {
        // A plain actor has no root component to hold the spawn transform, so the transform is set
        // again once the new component is the root. Without that the component would stay at the
        // origin.
        TActor* Actor = World->SpawnActor<TActor>(Transform);
        T* Component = NewObject<T>(Actor);
        Actor->SetRootComponent(Component);
        Component->SetWorldTransform(Transform);
        Component->SetStaticMesh(Mesh);
        // Registration comes last, so the component already has its place and its mesh when the
        // engine creates its physics state.
        Component->RegisterComponent();
        return Component;
    }

    FVQWorldCollision Collision;
    // Not owned through this pointer: TearDown releases the world with DestroyWorld.
    UWorld* World = nullptr;
};
} // namespace

TEST_F(CollisionBuild, NullWorldEmptiesEverything)
{
    // One triangle, one dynamic body and a built hierarchy are put in first, so that each
    // container checked below had something to lose.
    AddFloorTriangle(Collision);
    Collision.DynamicBodies.emplace_back();
    Collision.RebuildBvh();
    Collision.Build(nullptr);
    EXPECT_TRUE(Collision.Triangles.empty());
    EXPECT_TRUE(Collision.PrimitiveRefs.empty());
    EXPECT_TRUE(Collision.Nodes.empty());
    EXPECT_TRUE(Collision.DynamicBodies.empty());
}

// A component takes part when its collision includes physics, it blocks vehicles or world dynamic
// objects (one is enough, and an overlap is no block), and its owner is neither a pawn nor tagged
// to be ignored. Each excluded case breaks just one of these conditions.
TEST_F(CollisionBuild, ComponentFilter)
{
    enum class EOwner
    {
        Actor,
        Pawn,
        IgnoredActor,
    };
    struct FCase
    {
        const char* Name;
        ECollisionEnabled::Type Enabled;
        ECollisionResponse Vehicle;
        ECollisionResponse WorldDynamic;
        EOwner Owner;
        bool bIncluded;
    };
    const FCase Cases[] = {
        {"blocks both", ECollisionEnabled::QueryAndPhysics, ECR_Block, ECR_Block, EOwner::Actor, true},
        {"physics only", ECollisionEnabled::PhysicsOnly, ECR_Block, ECR_Block, EOwner::Actor, true},
        {"blocks vehicles only", ECollisionEnabled::QueryAndPhysics, ECR_Block, ECR_Ignore, EOwner::Actor,
         true},
        {"blocks world dynamic, ignores vehicles", ECollisionEnabled::QueryAndPhysics, ECR_Ignore, ECR_Block,
         EOwner::Actor, true},
        {"overlaps vehicles, ignores world dynamic", ECollisionEnabled::QueryAndPhysics, ECR_Overlap,
         ECR_Ignore, EOwner::Actor, false},
        {"blocks neither", ECollisionEnabled::QueryAndPhysics, ECR_Ignore, ECR_Overlap, EOwner::Actor, false},
        {"query only", ECollisionEnabled::QueryOnly, ECR_Block, ECR_Block, EOwner::Actor, false},
        {"no collision", ECollisionEnabled::NoCollision, ECR_Block, ECR_Block, EOwner::Actor, false},
        {"owned by a pawn", ECollisionEnabled::QueryAndPhysics, ECR_Block, ECR_Block, EOwner::Pawn, false},
        {"owner tagged VQIgnore", ECollisionEnabled::QueryAndPhysics, ECR_Block, ECR_Block,
         EOwner::IgnoredActor, false},
    };
    UStaticMesh* Mesh = MakeBoxMesh();
    for (const FCase& Case : Cases)
    {
        UStaticMeshComponent* Component = Case.Owner == EOwner::Pawn
                                              ? SpawnComponent<UStaticMeshComponent, APawn>(Mesh)
                                              : SpawnComponent<UStaticMeshComponent>(Mesh);
        if (Case.Owner == EOwner::IgnoredActor)
        {
            // The tag is in lower case on purpose: FName compares without regard to case, so it
            // must match VQIgnore all the same.
            Component->GetOwner()->Tags.push_back(FName("vqignore"));
        }
        // These settings are made after registration, so the filter has to judge the component by
        // its state at the time of Build.
        Component->SetCollisionEnabled(Case.Enabled);
        Component->SetCollisionResponseToChannel(ECC_Vehicle, Case.Vehicle);
        Component->SetCollisionResponseToChannel(ECC_WorldDynamic, Case.WorldDynamic);
        Collision.Build(World);
        EXPECT_EQ(Collision.ConvexShapes.size(), Case.bIncluded ? 1u : 0u) << Case.Name;
        // Removed before the next case, or an included box would be counted again: the second case
        // would then find two shapes instead of one.
        Component->GetOwner()->Destroy();
    }
}

// Build must choose by registration and by world, not take every component object in memory. At
// the first Build two components with the same mesh exist, and neither may appear: one is
// unregistered, the other lives in the second world.
TEST_F(CollisionBuild, OnlyRegisteredComponentsOfThisWorldWithOrWithoutOwner)
{
    UStaticMesh* Mesh = MakeBoxMesh();
    UStaticMeshComponent* Unregistered = SpawnMesh(Mesh);
    Unregistered->UnregisterComponent();

    UWorld* Other = UWorld::CreateWorld(EWorldType::Game, FName("OtherWorld"));
    AStaticMeshActor* Elsewhere = Other->SpawnActor<AStaticMeshActor>(FTransform::Identity);
    Elsewhere->GetStaticMeshComponent()->SetStaticMesh(Mesh);

    Collision.Build(World);
    EXPECT_TRUE(Collision.ConvexShapes.empty());
    // The same Collision is now built from the other world, which shows that the component there
    // was left out above because of its world and not for some fault of its own.
    Collision.Build(Other);
    EXPECT_EQ(Collision.ConvexShapes.size(), 1u);
    Other->DestroyWorld();

    // A component without an owning actor takes part too.
    UStaticMeshComponent* Ownerless = NewObject<UStaticMeshComponent>(World);
    Ownerless->SetStaticMesh(Mesh);
    Ownerless->RegisterComponent();
    // Guards the premise of this part: with an owner, the count below would prove nothing about
    // ownerless components. A Build that did not check the owner for null would fail here.
    ASSERT_EQ(Ownerless->GetOwner(), nullptr);
    Collision.Build(World);
    EXPECT_EQ(Collision.ConvexShapes.size(), 1u);
}

TEST_F(CollisionBuild, FrictionFromThePhysicalMaterial)
{
    struct FCase
    {
        bool bMaterial;
        float Material;
        float Expected;
    };
    const FCase Cases[] = {{true, 3.0f, 1.5f}, {true, 0.01f, 0.05f}, {true, 0.9f, 0.9f}, {false, 0.f, 0.7f}};
    for (const FCase& Case : Cases)
    {
        // New meshes for every case, because the material is stored in the box mesh's body setup.
        // A shared mesh would carry it over into the last case, which needs a mesh without one.
        UStaticMesh* BoxMesh = MakeBoxMesh();
        UStaticMesh* TriangleMesh = NewObject<UStaticMesh>();
        AddQuadStripLod(*TriangleMesh, 1);
        UStaticMeshComponent* Box = SpawnMesh(BoxMesh);
        UStaticMeshComponent* Floor = SpawnMesh(TriangleMesh);
        if (Case.bMaterial)
        {
            UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>();
            Material->Friction = Case.Material;
            // Through the body setup for one, through the component's override for the other.
            BoxMesh->GetBodySetup()->PhysMaterial = Material;
            Floor->SetPhysMaterialOverride(Material);
        }
        Collision.Build(World);
        ASSERT_EQ(Collision.ConvexShapes.size(), 1u);
        ASSERT_EQ(Collision.Triangles.size(), 2u);
        EXPECT_FLOAT_EQ(Collision.ConvexShapes[0].Friction, Case.Expected) << Case.Material;
        EXPECT_FLOAT_EQ(Collision.Triangles[0].Friction, Case.Expected) << Case.Material;
        Box->GetOwner()->Destroy();
        Floor->GetOwner()->Destroy();
    }
}

TEST_F(CollisionBuild, StaticBoxElements)
{
    // A 100 cm cube at the origin: six planes half a metre out.
    UStaticMeshComponent* First = SpawnMesh(MakeBoxMesh());
    Collision.Build(World);
    ASSERT_EQ(Collision.ConvexShapes.size(), 1u);
    const FVQConvexShape& Cube = Collision.ConvexShapes[0];
    ASSERT_EQ(Cube.Planes.size(), 6u);
    for (const FPlane4f& Plane : Cube.Planes)
    {
        // PlaneDot is the normal times the point, minus W. The cube is centred on the origin, so W
        // is simply the half extent: 50 cm is 0.5 m.
        EXPECT_NEAR(Plane.W, 0.5f, 1.e-6f);
    }
    ExpectNear(Cube.Bounds.Min, V(-0.5f, -0.5f, -0.5f));
    ExpectNear(Cube.Bounds.Max, V(0.5f, 0.5f, 0.5f));
    // The first cube has to go, so that the next Build gives a single shape and index 0 is the
    // turned box.
    First->GetOwner()->Destroy();

    // An element 200 x 100 x 50 cm, raised 100 cm and turned 90 degrees about Z, inside a component
    // that is scaled (1, 2, 3), turned 90 degrees about Z itself and placed at (1000, 0, 0) cm.
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    FKBoxElem Elem(200.f, 100.f, 50.f);
    Elem.Center = FVector(0, 0, 100);
    Elem.Rotation = FRotator(0, 90, 0);
    Mesh->GetOrCreateBodySetup()->AggGeom.BoxElems.push_back(Elem);
    // The scale applies along the element's own axes, not the component's. The element's X axis
    // lies along the component's Y after its quarter turn, so scaling along component axes would
    // stretch its half extent of 1 m to 2 m; the test expects it to stay 1 m.
    SpawnMesh(Mesh, FTransform(FRotator(0, 90, 0), FVector(1000, 0, 0), FVector(1, 2, 3)));
    Collision.Build(World);
    ASSERT_EQ(Collision.ConvexShapes.size(), 1u);
    const FVQConvexShape& Turned = Collision.ConvexShapes[0];
    // After both quarter turns the element axes are u = -X, v = -Y, w = Z; the half extents
    // (1, 0.5, 0.25) m take the scale per axis: (1, 1, 0.75). The centre is the scaled offset, 3 m
    // above (10, 0, 0).
    ExpectNear(Turned.Bounds.Min, V(10 - 1.f, -1.f, 3 - 0.75f), 1.e-5f);
    ExpectNear(Turned.Bounds.Max, V(10 + 1.f, 1.f, 3 + 0.75f), 1.e-5f);
    ExpectNear(Turned.Planes[0].GetNormal(), V(-1, 0, 0));
    // Plane 0 is the element's +X face, which now looks along -X. Its W is the normal times the
    // centre plus the half extent, -10 + 1 = -9, which puts the face at x = 9 m.
    EXPECT_NEAR(Turned.Planes[0].W, -10.f + 1.f, 1.e-5f);
}

TEST_F(CollisionBuild, StaticSphereCapsuleAndConvexElements)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    FKAggregateGeom& Geom = Mesh->GetOrCreateBodySetup()->AggGeom;
    FKSphereElem Sphere(50.f);
    Sphere.Center = FVector(0, 0, 100);
    Geom.SphereElems.push_back(Sphere);
    // Radius and length of the cylindrical part, without the caps. With scale 2 they become 0.5 m
    // and 4 m, hence the half length of 2 m expected below.
    FKSphylElem Capsule(25.f, 200.f);
    Capsule.Center = FVector(300, 0, 0);
    Capsule.Rotation = FRotator(90, 0, 0); // axis along world X
    Geom.SphylElems.push_back(Capsule);
    FKConvexElem Convex;
    for (int32 Corner = 0; Corner < 8; ++Corner)
    {
        // The three low bits of Corner pick the sign on X, Y and Z, so all eight corners occur
        // once. Corner 5 (binary 101) gives (50, -50, 50).
        Convex.VertexData.push_back(
            FVector((Corner & 1) ? 50 : -50, (Corner & 2) ? 50 : -50, (Corner & 4) ? 50 : -50));
    }
    Convex.SetTransform(FTransform(FVector(0, 500, 0)));
    Geom.ConvexElems.push_back(Convex);
    // Boxes first, then spheres, capsules, convex elements: the order of ConvexShapes shows it.
    Geom.BoxElems.push_back(FKBoxElem(10.f, 10.f, 10.f));

    // Scale 2 everywhere, translated by (0, 0, 1000) cm.
    SpawnMesh(Mesh, FTransform(FQuat(), FVector(0, 0, 1000), FVector(2.0)));
    Collision.Build(World);
    ASSERT_EQ(Collision.ConvexShapes.size(), 4u);

    const FVQConvexShape& Box = Collision.ConvexShapes[0];
    // The 10 cm box doubles to 20 cm, so it reaches 0.1 m from its centre at z = 10 m. Finding it
    // at index 0, though it was added last, shows that boxes come first.
    ExpectNear(Box.Bounds.Min, V(-0.1f, -0.1f, 9.9f));

    // Sphere: radius 1 m about (0, 0, 12) m; a hull of more than three planes inside that radius.
    const FVQConvexShape& Ball = Collision.ConvexShapes[1];
    EXPECT_GT(Ball.Planes.size(), 3u);
    // The bounds are those of the full sphere, not of the smaller hull within it. The centre is at
    // (100 x 2 + 1000) cm = 12 m.
    ExpectNear(Ball.Bounds.Min, V(-1, -1, 11), 1.e-5f);
    ExpectNear(Ball.Bounds.Max, V(1, 1, 13), 1.e-5f);
    for (const FPlane4f& Plane : Ball.Planes)
    {
        // A value from -1 to 0 means the sphere's centre is behind the plane and at most one
        // radius from it, so the hull is closed round the centre and no face lies outside the
        // sphere.
        EXPECT_LE(Plane.PlaneDot(V(0, 0, 12)), 0.f);
        EXPECT_GE(Plane.PlaneDot(V(0, 0, 12)), -1.f);
    }

    // Capsule: radius 0.5 m, half length 2 m, along X about (6, 0, 10) m; the end rings reach
    // 0.35 m beyond the cylinder.
    const FVQConvexShape& Pill = Collision.ConvexShapes[2];
    ExpectNear(Pill.Bounds.Min, V(6 - 2.35f, -0.5f, 9.5f), 1.e-4f);
    ExpectNear(Pill.Bounds.Max, V(6 + 2.35f, 0.5f, 10.5f), 1.e-4f);
    // The probe sits 0.1 m below the top of the capsule and just short of the cylinder's end at x
    // = 8 m. The nearest way out must be upwards, not through the end.
    FVQContact Contact;
    EXPECT_TRUE(
        Collision.QueryNodeContact({FVQPrimitiveRef::KindConvex, 2}, V(7.9f, 0, 10.4f), 0.035f, Contact));
    EXPECT_GT(Contact.Normal.Z, 0.9f);

    // Convex element: a 100 cm cube moved by its own transform, then by the component's.
    const FVQConvexShape& Cube = Collision.ConvexShapes[3];
    EXPECT_EQ(Cube.Planes.size(), 6u);
    // The element's own offset is scaled too: 500 cm x 2 = 10 m along Y. The component's 1000 cm
    // lifts the cube to z = 10 m, and its half extent is 1 m.
    ExpectNear(Cube.Bounds.Min, V(-1, 9, 9), 1.e-5f);
    ExpectNear(Cube.Bounds.Max, V(1, 11, 11), 1.e-5f);
}

// Each mesh has both a render quad and a body setup, so the choice between them is what is tested.
// Elements replace the triangles unless the trace flag asks for complex collision.
TEST_F(CollisionBuild, WhichCollisionAMeshComponentContributes)
{
    struct FCase
    {
        const char* Name;
        bool bBoxElement;
        bool bTaperedOnly;
        ECollisionTraceFlag TraceFlag;
        size_t Shapes;
        size_t Triangles;
    };
    const FCase Cases[] = {
        {"simple elements win over the mesh", true, false, CTF_UseDefault, 1, 0},
        {"complex as simple takes the triangles", true, false, CTF_UseComplexAsSimple, 0, 2},
        {"no elements: the triangles", false, false, CTF_UseDefault, 0, 2},
        {"unsupported elements only: nothing at all", false, true, CTF_UseDefault, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        UStaticMesh* Mesh = NewObject<UStaticMesh>();
        AddQuadStripLod(*Mesh, 1);
        UBodySetup* Setup = Mesh->GetOrCreateBodySetup();
        Setup->CollisionTraceFlag = Case.TraceFlag;
        if (Case.bBoxElement)
        {
            Setup->AggGeom.BoxElems.push_back(FKBoxElem(100.f, 100.f, 100.f));
        }
        if (Case.bTaperedOnly)
        {
            // A default element is enough, since its mere presence matters: the aggregate is not
            // empty, so the triangles are not used as a fallback, yet the element gives no shape.
            Setup->AggGeom.TaperedCapsuleElems.emplace_back();
        }
        UStaticMeshComponent* Component = SpawnMesh(Mesh);
        Collision.Build(World);
        EXPECT_EQ(Collision.ConvexShapes.size(), Case.Shapes) << Case.Name;
        EXPECT_EQ(Collision.Triangles.size(), Case.Triangles) << Case.Name;
        Component->GetOwner()->Destroy();
    }
}

TEST_F(CollisionBuild, MeshTrianglesComeFromTheLowestDetailLod)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    // The LODs have 8, 4 and 2 triangles, and only the last is raised to 50 cm. Both the count and
    // the height below therefore tell which LOD was read.
    AddQuadStripLod(*Mesh, 4);
    AddQuadStripLod(*Mesh, 2);
    AddQuadStripLod(*Mesh, 1, 50.f);
    SpawnMesh(Mesh, FTransform(FQuat(), FVector(0, 0, 100), FVector(2.0)));
    Collision.Build(World);
    ASSERT_EQ(Collision.Triangles.size(), 2u);
    for (const FVQCollisionTriangle& Tri : Collision.Triangles)
    {
        EXPECT_FLOAT_EQ(Tri.Thickness, 0.25f);
        ExpectNear(Tri.Normal, V(0, 0, 1));
        // (50 cm x 2 + 100 cm) = 2 m up; 1 m quads scaled to 2 m.
        EXPECT_NEAR(Tri.A.Z, 2.f, 1.e-5f);
    }
    // B is the strip's second corner, at x = 100 cm in the mesh, so it also checks that the
    // triangle keeps the index order when its normal needs no turning.
    EXPECT_NEAR(Collision.Triangles[0].B.X, 2.f, 1.e-5f);
    // The static triangles are in the hierarchy.
    EXPECT_EQ(Collision.PrimitiveRefs.size(), 2u);
    EXPECT_FALSE(Collision.Nodes.empty());
}

// A triangle's front is the side its vertex normals point to. Index order decides only when there
// are no normals to read. This matters because the contact queries treat front and back
// differently.
TEST_F(CollisionBuild, TriangleWindingFollowsTheVertexNormals)
{
    struct FCase
    {
        const char* Name;
        bool bHighPrecision;
        bool bDropTangents;
        bool bMirror;
        float ExpectedNormalZ;
    };
    // The triangle's index order winds it facing down; its vertex normals point up.
    const FCase Cases[] = {
        {"8-bit normals turn it up", false, false, false, 1.f},
        {"16-bit normals turn it up", true, false, false, 1.f},
        {"without tangents the index order stands", false, true, false, -1.f},
        {"mirrored component: normals still decide", false, false, true, 1.f},
    };
    for (const FCase& Case : Cases)
    {
        UStaticMesh* Mesh = NewObject<UStaticMesh>();
        // The edges from the first corner are (0, 100, 0) and (100, 0, 0), whose cross product
        // points along -Z. Unless the normals are used, the triangle faces down.
        Mesh->AddLOD({V(0, 0, 0), V(0, 100, 0), V(100, 0, 0)}, {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)},
                     {0, 1, 2}, Case.bHighPrecision);
        if (Case.bDropTangents)
        {
            // Only the buffer that holds the normals is emptied; positions and indices stay, so
            // the triangle must still be built.
            Mesh->GetRenderData()->LODResources[0].VertexBuffers.StaticMeshVertexBuffer =
                FStaticMeshVertexBuffer();
        }
        // Mirroring X reverses the winding: the second edge becomes (-100, 0, 0) and the cross
        // product points up. Had the winding been corrected in mesh space and then mirrored, the
        // triangle would end up facing down, so the comparison has to be made after the transform.
        const FVector Scale = Case.bMirror ? FVector(-1, 1, 1) : FVector(1.0);
        UStaticMeshComponent* Component = SpawnMesh(Mesh, FTransform(FQuat(), FVector(0, 0, 0), Scale));
        Collision.Build(World);
        ASSERT_EQ(Collision.Triangles.size(), 1u) << Case.Name;
        EXPECT_NEAR(Collision.Triangles[0].Normal.Z, Case.ExpectedNormalZ, 1.e-5f) << Case.Name;
        Component->GetOwner()->Destroy();
    }
}

TEST_F(CollisionBuild, BrokenMeshesContributeNothing)
{
    // No LOD is ever added here, so Build meets a mesh without anything to read. The next mesh has
    // a LOD, but one with no vertices or indices.
    UStaticMesh* NoRenderData = NewObject<UStaticMesh>();
    SpawnMesh(NoRenderData);

    UStaticMesh* EmptyLod = NewObject<UStaticMesh>();
    EmptyLod->AddLOD({}, {}, {});
    SpawnMesh(EmptyLod);

    // An index past the vertex buffer loses its triangle, the others stay. (The buffer is spoilt after
    // the component made its engine body, which reads the same buffer.)
    UStaticMesh* StaleIndex = NewObject<UStaticMesh>();
    AddQuadStripLod(*StaleIndex, 1);
    SpawnMesh(StaleIndex);
    // The quad has vertices 0 to 3. Of these eight indices, (0, 1, 2) is valid, (0, 2, 9) points
    // past the end, and the last two do not make a whole triangle. One triangle remains.
    StaleIndex->GetRenderData()->LODResources[0].IndexBuffer.SetIndices({0, 1, 2, 0, 2, 9, 0, 2});

    Collision.Build(World);
    EXPECT_EQ(Collision.Triangles.size(), 1u);
}

TEST_F(CollisionBuild, InstancedMeshesAtEveryInstance)
{
    UStaticMesh* Mesh = MakeBoxMesh();
    // Its mesh has a box, but without instances it must give nothing, not even a shape at the
    // component's own place.
    UInstancedStaticMeshComponent* Empty = SpawnComponent<UInstancedStaticMeshComponent>(Mesh);
    UInstancedStaticMeshComponent* Posts =
        SpawnComponent<UInstancedStaticMeshComponent>(Mesh, FTransform(FVector(0, 0, 1000)));
    Posts->AddInstance(FTransform(FVector(100, 0, 0)));
    Posts->AddInstance(FTransform(FVector(500, 0, 0)));
    Collision.Build(World);
    ASSERT_EQ(Collision.ConvexShapes.size(), 2u);
    // Instance transforms are relative to the component.
    ExpectNear(Collision.ConvexShapes[0].Bounds.GetCenter(), V(1, 0, 10), 1.e-5f);
    // The instance's 500 cm along X and the component's 1000 cm along Z add up to (5, 0, 10) m.
    // The shapes keep the order in which the instances were added.
    ExpectNear(Collision.ConvexShapes[1].Bounds.GetCenter(), V(5, 0, 10), 1.e-5f);
    EXPECT_EQ(Empty->GetInstanceCount(), 0);
}

// A simulating component moves, so its shapes are kept in its own frame, with scale applied, as
// one dynamic body. They stay out of ConvexShapes and the static hierarchy.
TEST_F(CollisionBuild, SimulatingComponentsBecomeProxies)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    FKAggregateGeom& Geom = Mesh->GetOrCreateBodySetup()->AggGeom;
    FKBoxElem Box(100.f, 50.f, 50.f);
    Box.Center = FVector(0, 0, 50);
    Geom.BoxElems.push_back(Box);
    FKSphylElem Long(50.f, 400.f);
    Long.Center = FVector(100, 0, 0);
    Geom.SphylElems.push_back(Long);
    Geom.SphylElems.push_back(FKSphylElem(50.f, 0.f));
    FKSphereElem Ball(20.f);
    Ball.Center = FVector(0, 100, 0);
    Geom.SphereElems.push_back(Ball);

    UStaticMeshComponent* Crate =
        SpawnMesh(Mesh, FTransform(FQuat(), FVector(300, 0, 200), FVector(2, 1, 1)));
    // Far below the lower limit of the proxy's mass, so the body is expected to get 0.5 kg, and
    // with it an inverse mass of 2.
    Crate->SetMassOverrideInKg(NAME_None, 0.1f);
    Crate->SetSimulatePhysics(true);
    Collision.Build(World);

    EXPECT_TRUE(Collision.ConvexShapes.empty());
    EXPECT_TRUE(Collision.Nodes.empty());
    ASSERT_EQ(Collision.DynamicBodies.size(), 1u);
    const FVQDynamicBody& Body = Collision.DynamicBodies[0];
    EXPECT_TRUE(Body.Component == Crate);
    EXPECT_FLOAT_EQ(Body.Mass, 0.5f);
    EXPECT_FLOAT_EQ(Body.InverseMass, 2.f);
    EXPECT_FALSE(Body.bTouched);
    ExpectNear(Body.Position, V(3, 0, 2));
    EXPECT_TRUE(Body.Bounds.IsValid());

    // The box in the component frame with the component scale: half extents (1, 0.25, 0.25) and
    // the cube of the largest as bounds.
    ASSERT_EQ(Body.Hull.size(), 1u);
    // The largest half extent, 1 m, is used on all three axes about the box's centre at z = 0.5 m.
    // That gives -0.5 to 1.5 along Z, although the box itself is only 0.5 m high.
    ExpectNear(Body.Hull[0].Bounds.Min, V(-1, -1, -0.5f));
    ExpectNear(Body.Hull[0].Bounds.Max, V(1, 1, 1.5f));
    // Spheres: the plain sphere first, then 8 for the long capsule (1 + 4 / 0.5 = 9, capped) and
    // 2 at one spot for the capsule without length.
    ASSERT_EQ(Body.Spheres.size(), 1u + 8u + 2u);
    // A sphere is stored as its centre with the radius in W. The scale of 2 along X does not widen
    // it: 20 cm stays 0.2 m.
    EXPECT_TRUE(Body.Spheres[0].Equals(FVector4f(0, 1, 0, 0.2f), 1.e-6f));
    // The eight spheres run from one end of the capsule's axis to the other, z = -2 to 2 m, which
    // places them 4 / 7 = 0.57 m apart. The centre's 100 cm along X doubles to 2 m.
    EXPECT_TRUE(Body.Spheres[1].Equals(FVector4f(2, 0, -2, 0.5f), 1.e-5f));
    EXPECT_TRUE(Body.Spheres[8].Equals(FVector4f(2, 0, 2, 0.5f), 1.e-5f));
    EXPECT_TRUE(Body.Spheres[9].Equals(Body.Spheres[10]));
    EXPECT_TRUE(Body.Spheres[9].Equals(FVector4f(0, 0, 0, 0.5f), 1.e-6f));

    // The proxy pushes a node out of its box part.
    FVQContact Contact;
    // In the body's frame the node is at (0.5, 0, 0.72), which is 3 cm under the box's top at z =
    // 0.75 m. None of the spheres reaches it, so the contact can come only from the hull.
    EXPECT_TRUE(Collision.QueryDynamicBodyContact(0, V(3.5f, 0, 2.72f), 0.035f, Contact));
    EXPECT_EQ(Contact.BodyIndex, 0);
    ExpectNear(Contact.Normal, V(0, 0, 1));
}

// The mesh has render triangles and an element that gives no shape. Neither may turn into a proxy
// or into static triangles: a body without shapes could not be touched, and static triangles would
// stay behind when the prop moves.
TEST_F(CollisionBuild, SimulatingComponentWithoutShapesIsIgnored)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    AddQuadStripLod(*Mesh, 1);
    Mesh->GetOrCreateBodySetup()->AggGeom.TaperedCapsuleElems.emplace_back();
    UStaticMeshComponent* Prop = SpawnMesh(Mesh);
    Prop->SetSimulatePhysics(true);
    Collision.Build(World);
    EXPECT_TRUE(Collision.DynamicBodies.empty());
    EXPECT_TRUE(Collision.Triangles.empty());
}
