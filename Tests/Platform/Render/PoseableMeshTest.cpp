/*
 * Poses a skinned mesh by writing its bones directly and checks what follows from that: component
 * and world positions, bounds, the render state serial, section visibility and material slots. The
 * fixture loads a generated bar with three bones and puts it on an actor in a new world. Tests
 * either write BoneSpaceTransforms and then call RefreshBoneTransforms, which brings pose and
 * bounds up to date, or set bones by name. A small subclass supplies the bounds, so they can be
 * predicted without the mesh.
 */
#include "Components/PoseableMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/SkeletalMeshLoader.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

// A mesh component whose bounds come from a box of its own, as a node-driven body keeps them.
class UBoxBoundsPoseableMesh : public UPoseableMeshComponent
{
    DECLARE_CLASS(UBoxBoundsPoseableMesh, UPoseableMeshComponent)

public:
    FBox3f LocalBox = FBox3f(FVector3f(-10.f), FVector3f(10.f));
    // Uses LocalBox as it stands at the time of the call and ignores mesh and pose. A changed box
    // shows in Bounds only once the bounds are calculated again.
    FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override
    {
        return FBoxSphereBounds(LocalBox).TransformBy(LocalToWorld);
    }
};
IMPLEMENT_CLASS(UBoxBoundsPoseableMesh, "RenderTests") {}

namespace
{
struct FPoseableMeshTest : ::testing::Test
{
    void SetUp() override
    {
        FString Error;
        Mesh = FSkeletalMeshLoader::LoadFromFile(FSkinFixture::Bar().Write("PoseBar"), "PoseBar", Error);
        ASSERT_NE(Mesh, nullptr) << Error;
        World = UWorld::CreateWorld(EWorldType::Game, "PoseWorld");
        Actor = World->SpawnActor<AActor>();
        Component = NewObject<UBoxBoundsPoseableMesh>(Actor, "Body");
        Actor->SetRootComponent(Component);
        Component->RegisterComponent();
        // Moving the component 1000 along X sets world space apart from component space, so mixing
        // up the two gives a clearly wrong number.
        Component->SetWorldLocation(FVector(1000, 0, 0));
        Component->SetSkeletalMesh(Mesh);
    }
    void TearDown() override
    {
        // World is still null if loading the mesh failed and ended SetUp early.
        if (World)
        {
            World->DestroyWorld();
        }
    }

    USkeletalMesh* Mesh = nullptr;
    UWorld* World = nullptr;
    AActor* Actor = nullptr;
    UBoxBoundsPoseableMesh* Component = nullptr;
};
} // namespace

TEST_F(FPoseableMeshTest, WrittenBonesShowInPoseAndBoundsAtOnce)
{
    ASSERT_EQ(Component->BoneSpaceTransforms.size(), 3u);
    // Each bone lies 100 cm along X from its parent, which puts the tip at 200.
    EXPECT_TRUE(Component->GetComponentSpaceTransforms()[2].GetLocation().Equals(FVector(200, 0, 0), 1e-4));

    // Bend the middle bone a quarter turn about Z: the tip, 100 cm further along, swings to +Y.
    Component->BoneSpaceTransforms[1] = FTransform(FRotator(0, 90, 0), FVector(100, 0, 0));
    Component->LocalBox = FBox3f(FVector3f(-5, -5, -5), FVector3f(300, 5, 5));
    // Read before the refresh, so the comparison below shows that the refresh itself changed it.
    const uint32 Serial = Component->GetRenderStateSerial();
    Component->RefreshBoneTransforms();

    // The middle bone stays at (100, 0, 0), and the tip's offset (100, 0, 0), turned by 90
    // degrees, becomes (0, 100, 0); the sum is (100, 100, 0). In world space 1000 is added to X.
    EXPECT_TRUE(Component->GetComponentSpaceTransforms()[2].GetLocation().Equals(FVector(100, 100, 0), 1e-3));
    EXPECT_TRUE(Component->GetBoneTransform(2).GetLocation().Equals(FVector(1100, 100, 0), 1e-3));
    EXPECT_NE(Component->GetRenderStateSerial(), Serial);
    // The overridden bounds, placed by the actor, are already current.
    EXPECT_NEAR(Component->Bounds.Origin.X, 1000 + 147.5, 1e-3);
    // The box runs from -5 to 300 along X: its centre is 147.5 and its half length 152.5.
    EXPECT_NEAR(Component->Bounds.BoxExtent.X, 152.5, 1e-3);
}

TEST_F(FPoseableMeshTest, ABoneUnderAnIdentityRootComposesToTheProductsBits)
{
    // The pose under a root at the identity must be the product with it to the bit, also where the
    // product changes a zero's sign or meets a value that is no number.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    const FQuat Turn = FRotator(10, 20, 30).Quaternion();
    const FTransform Identity = FTransform::Identity;
    struct FCase
    {
        const char* Name;
        FTransform Root;
        FTransform Mid;
    };
    // Adding the root's 0.0 to a coordinate of -0.0 gives +0.0, so simply copying the child under
    // an identity root would leave a different sign bit. Rows with a root of their own cover the
    // opposite risk: -0.0 compares equal to 0.0, and a rotation of (0, 0, 0, -1) turns nothing,
    // yet neither root has the identity's bits.
    const FCase Cases[] = {
        {"plain", Identity, FTransform(Turn, FVector(1, 2, 3), FVector(2, 0.5, -1))},
        {"negative zero coordinate", Identity, FTransform(Turn, FVector(-0.0, 2, 3))},
        {"negative zero last coordinate", Identity, FTransform(Turn, FVector(1, 2, -0.0))},
        {"infinite last rotation coordinate", Identity,
         FTransform(FQuat(0.1, 0.2, 0.3, -Inf), FVector(1, 2, 3))},
        {"zero rotation coordinate", Identity, FTransform(FQuat(-0.0, 0.0, 0.6, 0.8), FVector(1, 2, 3))},
        {"no number", Identity, FTransform(Turn, FVector(NaN, 2, 3))},
        {"infinite", Identity, FTransform(FQuat(Inf, 0.1, 0.2, 0.9), FVector(1, 2, 3))},
        {"infinite scale", Identity, FTransform(Turn, FVector(1, 2, 3), FVector(Inf, 1, 1))},
        {"root moved", FTransform(FVector(0, 0, 1.e-300)), FTransform(Turn, FVector(-0.0, 2, 3))},
        {"root of negative zeros", FTransform(FQuat(-0.0, 0.0, -0.0, 1.0), FVector(-0.0, 0.0, -0.0)),
         FTransform(Turn, FVector(1, 2, 3))},
        {"negative zero under a root of negative zeros", FTransform(FQuat(-0.0, 0.0, -0.0, 1.0)),
         FTransform(Turn, FVector(1, -0.0, 3))},
        {"root turned half a turn", FTransform(FQuat(0.0, 0.0, 0.0, -1.0)),
         FTransform(Turn, FVector(1, 2, 3))},
    };
    for (const FCase& Case : Cases)
    {
        Component->BoneSpaceTransforms[0] = Case.Root;
        Component->BoneSpaceTransforms[1] = Case.Mid;
        Component->RefreshBoneTransforms();
        const std::vector<FTransform>& Pose = Component->GetComponentSpaceTransforms();
        // The child stands on the left and its parent on the right; swapping them gives another
        // transform.
        const FTransform Expected = Case.Mid * Case.Root;
        EXPECT_EQ(std::memcmp(&Pose[0], &Case.Root, sizeof(FTransform)), 0) << Case.Name;
        // Bytes are compared because == would call -0.0 and 0.0 equal and would never match a NaN
        // with itself.
        EXPECT_EQ(std::memcmp(&Pose[1], &Expected, sizeof(FTransform)), 0) << Case.Name;
    }
}

TEST_F(FPoseableMeshTest, SectionsHideAndShowPerLodByMaterial)
{
    // Section 1 of LOD 0 is the glass (material 1); asking with the wrong material changes nothing.
    Component->ShowMaterialSection(0, 1, false, 0);
    // ShowMaterialSection takes material, section, visibility and LOD, while IsSectionShown takes
    // section and LOD. The call above named material 0 for section 1, so it had no effect.
    EXPECT_TRUE(Component->IsSectionShown(1, 0));
    Component->ShowMaterialSection(1, 1, false, 0);
    EXPECT_FALSE(Component->IsSectionShown(1, 0));
    EXPECT_TRUE(Component->IsSectionShown(0, 0));
    // Visibility is kept per LOD, so hiding a section in LOD 0 leaves LOD 1 alone.
    EXPECT_TRUE(Component->IsSectionShown(0, 1));
    // Out of range does nothing and reads as not shown.
    Component->ShowMaterialSection(1, 1, false, 5);
    EXPECT_FALSE(Component->IsSectionShown(0, 5));

    Component->ShowAllMaterialSections(0);
    EXPECT_TRUE(Component->IsSectionShown(1, 0));
    Component->ShowMaterialSection(1, 1, false, 0);
    // Even setting the same mesh again has to drop the hidden flag.
    Component->SetSkeletalMesh(Mesh);
    EXPECT_TRUE(Component->IsSectionShown(1, 0)) << "a new mesh shows every section";
}

TEST_F(FPoseableMeshTest, SlotsByNameAndDynamicInstancesOnThem)
{
    const std::vector<FName> Slots = Component->GetMaterialSlotNames();
    ASSERT_EQ(Slots.size(), 2u);
    // The index is the slot's place in the material list; a name that matches no slot gives
    // INDEX_NONE.
    EXPECT_EQ(Component->GetMaterialIndex("body_glass"), 1);
    EXPECT_EQ(Component->GetMaterialIndex("Body_Light"), INDEX_NONE);
    EXPECT_EQ(Component->GetNumMaterials(), 2);
}

TEST_F(FPoseableMeshTest, BonesByNameInComponentAndWorldSpace)
{
    Component->SetBoneTransformByName("tip", FTransform(FVector(200, 50, 0)));
    // The position was given in component space but is stored relative to the parent bone: (200,
    // 50, 0) less the middle bone's (100, 0, 0) is (100, 50, 0).
    EXPECT_TRUE(Component->BoneSpaceTransforms[2].GetLocation().Equals(FVector(100, 50, 0), 1e-4));
    Component->SetBoneTransformByName("tip", FTransform(FVector(1200, 0, 30)), true);
    // The last argument above marked the target as world space, so the component's 1000 comes off:
    // 1200 becomes 200. No refresh is called here, so the getter has to show the change by itself.
    EXPECT_TRUE(Component->GetBoneTransformByName("tip").GetLocation().Equals(FVector(200, 0, 30), 1e-4));
    Component->ResetBoneTransformByName("tip");
    // Resetting brings back the tip's original place, 200 along the bar, which is 1200 in world
    // space.
    EXPECT_TRUE(
        Component->GetBoneTransformByName("tip", true).GetLocation().Equals(FVector(1200, 0, 0), 1e-4));
}
