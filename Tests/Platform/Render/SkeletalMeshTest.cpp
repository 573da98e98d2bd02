/*
 * Loads small generated glTF files and compares the skeleton, vertices and sections with values
 * known from the fixture. Most tests start from FSkinFixture::Bar, change the property in
 * question, write the file and load it back from disk. Where both loaders must agree, the static
 * mesh loader reads the same file as a cross-check. The files share one folder, so each test needs
 * file names of its own. Broken input has to give a null mesh, in most cases with a matching error
 * text.
 */
#include "Engine/SkeletalMesh.h"
#include "Engine/SkeletalMeshLoader.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshLoader.h"
#include "Materials/MaterialInterface.h"

#include "SkinFixture.h"

#include <gtest/gtest.h>

namespace
{
// Name serves both as the file's name and as the name of the loaded mesh. Error is passed through
// so that callers can print or search it.
USkeletalMesh* Load(const FSkinFixture& Fixture, const std::string& Name, FString& Error)
{
    return FSkeletalMeshLoader::LoadFromFile(Fixture.Write(Name), FName(Name), Error);
}
} // namespace

TEST(SkeletalMesh, SkinBecomesParentFirstSkeletonInEngineAxes)
{
    FSkinFixture Fixture = FSkinFixture::Bar();
    // The file lists the tip first: the skeleton must still put every parent before its children.
    Fixture.SkinOrder = {2, 0, 1};
    FString Error;
    USkeletalMesh* Mesh = Load(Fixture, "Reordered", Error);
    ASSERT_NE(Mesh, nullptr) << Error;

    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    ASSERT_EQ(Skeleton.GetNum(), 3);
    EXPECT_EQ(Skeleton.GetBoneName(0), FName("root"));
    EXPECT_EQ(Skeleton.GetParentIndex(0), INDEX_NONE);
    // The joint is called "mid" in the file, so this also shows that the lookup ignores case.
    EXPECT_EQ(Skeleton.FindBoneIndex("MID"), 1);
    EXPECT_EQ(Skeleton.GetParentIndex(1), 0);
    EXPECT_EQ(Skeleton.GetParentIndex(2), 1);
    // 1 m along glTF +Z is 100 cm along the engine's X.
    EXPECT_TRUE(Skeleton.GetRefBonePose()[2].GetLocation().Equals(FVector(100, 0, 0), 1e-4));
    // The reference pose above is relative to the parent bone, while this one adds up along the
    // chain: 100 for mid plus 100 for tip.
    EXPECT_TRUE(Mesh->GetComponentSpaceRefPose()[2].GetLocation().Equals(FVector(200, 0, 0), 1e-4));

    // Vertices keep their joints through the reordering: the tip vertex is bound to the tip bone.
    const FSkeletalMeshLODRenderData& Lod = Mesh->GetResourceForRendering()->LODRenderData[0];
    EXPECT_TRUE(Lod.Positions[2].Equals(FVector3f(200, 0, 0), 1e-3f));
    // In the file, vertex 2 names joint 0, the tip's place in the reordered list, and vertex 1
    // names joint 2. The loader has to turn these into bones 2 and 1.
    EXPECT_EQ(Lod.SkinWeights[2].InfluenceBones[0], 2);
    EXPECT_EQ(Lod.SkinWeights[1].InfluenceBones[0], 1);
    EXPECT_FLOAT_EQ(Lod.SkinWeights[1].InfluenceWeights[0], 1.f);
}

TEST(SkeletalMesh, VerticesMatchTheStaticLoaderAndFaceTheirNormals)
{
    const std::string File = FSkinFixture::Bar().Write("SameAsStatic");
    FString Error;
    USkeletalMesh* Skinned = FSkeletalMeshLoader::LoadFromFile(File, "Skinned", Error);
    ASSERT_NE(Skinned, nullptr) << Error;
    UStaticMesh* Static = FStaticMeshLoader::LoadFromFile(File, "Static", Error);
    ASSERT_NE(Static, nullptr) << Error;

    // Both loaders read the same file into the same engine-space triangles.
    const FSkeletalMeshLODRenderData& Lod = Skinned->GetResourceForRendering()->LODRenderData[0];
    const FStaticMeshLODResources& StaticLod = Static->GetRenderData()->LODResources[0];
    ASSERT_EQ(Lod.Indices.size(), size_t(StaticLod.IndexBuffer.GetNumIndices()));
    // Positions are compared corner by corner through the indices, so the loaders need not store
    // their vertices in the same order.
    for (size_t I = 0; I < Lod.Indices.size(); ++I)
    {
        const FVector3f A = Lod.Positions[Lod.Indices[I]];
        const FVector3f B = StaticLod.VertexBuffers.PositionVertexBuffer.VertexPosition(
            StaticLod.IndexBuffer.GetIndex(int32(I)));
        EXPECT_TRUE(A.Equals(B, 1e-3f)) << "index " << I;
    }
    // The cross product of two edges gives the side the winding faces, and a positive dot product
    // means the normal lies on that side. Mirroring the axes without also reversing the winding
    // would make it negative.
    for (size_t I = 0; I + 2 < Lod.Indices.size(); I += 3)
    {
        const FVector3f P0 = Lod.Positions[Lod.Indices[I]];
        const FVector3f Face =
            (Lod.Positions[Lod.Indices[I + 1]] - P0) ^ (Lod.Positions[Lod.Indices[I + 2]] - P0);
        EXPECT_GT(Face | Lod.Normals[Lod.Indices[I]], 0.f) << "triangle " << I / 3;
    }
}

TEST(SkeletalMesh, PrimitivesBecomeSectionsOfNamedSlotsPerLodInBothLoaders)
{
    FSkinFixture Fixture = FSkinFixture::Bar();
    // MeshNodes[1] is Body_LOD1. Its new primitive has no material, which makes the loaders add a
    // third slot, "Default", behind the two from the file.
    Fixture.MeshNodes[1].Primitives.push_back({-1, {0, 3, 2}});
    // Only the second material names an asset, so slot 0 must stay without a material.
    Fixture.MaterialAssets = {"", "/Game/Materials/M_Glass"};
    FString Error;
    const std::string File = Fixture.Write("Sections");
    USkeletalMesh* Mesh = FSkeletalMeshLoader::LoadFromFile(File, "Sections", Error);
    ASSERT_NE(Mesh, nullptr) << Error;
    EXPECT_EQ(Mesh->GetMaterials()[0].MaterialInterface, nullptr);
    ASSERT_NE(Mesh->GetMaterials()[1].MaterialInterface, nullptr) << "the slot's material from the extras";
    EXPECT_EQ(Mesh->GetMaterials()[1].MaterialInterface->GetName(), "M_Glass");

    // The static loader reads the same slots and sections from the file.
    UStaticMesh* Static = FStaticMeshLoader::LoadFromFile(File, "StaticSections", Error);
    ASSERT_NE(Static, nullptr) << Error;
    ASSERT_EQ(Static->GetStaticMaterials().size(), 3u);
    EXPECT_EQ(Static->GetStaticMaterials()[2].MaterialSlotName, FName("Default"));
    EXPECT_EQ(Static->GetStaticMaterials()[1].MaterialInterface, Mesh->GetMaterials()[1].MaterialInterface);
    // Slot, first index and triangle count must agree section by section. The sizes are asserted
    // first because the inner loop indexes both lists.
    for (int32 LodIndex = 0; LodIndex < 2; ++LodIndex)
    {
        const auto& Skinned = Mesh->GetResourceForRendering()->LODRenderData[size_t(LodIndex)].RenderSections;
        const auto& Sections = Static->GetRenderData()->LODResources[size_t(LodIndex)].Sections;
        ASSERT_EQ(Sections.size(), Skinned.size()) << "LOD " << LodIndex;
        for (size_t S = 0; S < Sections.size(); ++S)
        {
            EXPECT_EQ(Sections[S].MaterialIndex, Skinned[S].MaterialIndex);
            EXPECT_EQ(Sections[S].FirstIndex, Skinned[S].BaseIndex);
            EXPECT_EQ(Sections[S].NumTriangles, Skinned[S].NumTriangles);
        }
    }

    ASSERT_EQ(Mesh->GetMaterials().size(), 3u);
    EXPECT_EQ(Mesh->GetMaterials()[0].MaterialSlotName, FName("Body_Paint"));
    EXPECT_EQ(Mesh->GetMaterials()[1].MaterialSlotName, FName("Body_Glass"));
    EXPECT_EQ(Mesh->GetMaterials()[2].MaterialSlotName, FName("Default"));
    ASSERT_EQ(Mesh->GetLODNum(), 2);
    const auto& Lod0 = Mesh->GetResourceForRendering()->LODRenderData[0].RenderSections;
    const auto& Lod1 = Mesh->GetResourceForRendering()->LODRenderData[1].RenderSections;
    ASSERT_EQ(Lod0.size(), 2u);
    EXPECT_EQ(Lod0[1].MaterialIndex, 1);
    // The first primitive takes indices 0 to 2, so the second starts at 3.
    EXPECT_EQ(Lod0[1].BaseIndex, 3u);
    EXPECT_EQ(Lod0[1].NumTriangles, 1u);
    ASSERT_EQ(Lod1.size(), 2u);
    // The primitive without a material points to the added slot, not to slot 0.
    EXPECT_EQ(Lod1[1].MaterialIndex, 2);
}

TEST(SkeletalMesh, VerticesAreBroughtIntoTheRestPoseByTheirBindMatrices)
{
    // Without inverse bind matrices a vertex at the origin bound to the tip sits at the tip.
    FSkinFixture Fixture = FSkinFixture::Bar();
    // Normally the tip's bind matrix takes off 2 m and its rest pose adds them again, so positions
    // come out unchanged. Without the matrix only the 2 m remain, which gives 200 cm.
    Fixture.bInverseBind = false;
    Fixture.Positions[2] = {0, 0, 0};
    FString Error;
    USkeletalMesh* Mesh = Load(Fixture, "IdentityBind", Error);
    ASSERT_NE(Mesh, nullptr) << Error;
    EXPECT_TRUE(
        Mesh->GetResourceForRendering()->LODRenderData[0].Positions[2].Equals(FVector3f(200, 0, 0), 1e-3f));
}

TEST(SkeletalMesh, BrokenFilesAreRefusedWithAReason)
{
    // One way to damage the fixture and a fragment that the loader's message must contain. The
    // lambdas capture nothing, so they convert to the plain function pointer.
    struct FCase
    {
        const char* Name;
        void (*Break)(FSkinFixture&);
        const char* Reason;
    };
    // Cutting the tip loose leaves two joints without a parent. Joint 7 is not among the three,
    // and ToJson writes it unchanged because it finds no match. Index 40 lies beyond the four
    // vertices, and renaming LOD1 to LOD2 leaves a gap after LOD 0.
    const FCase Cases[] = {
        {"TwoRoots", [](FSkinFixture& F) { F.Joints[2].Parent = -1; }, "more than one root"},
        {"JointOutOfRange", [](FSkinFixture& F) { F.VertexJoints[1][0] = 7; },
         "joint the skin does not have"},
        {"IndexPastVertices", [](FSkinFixture& F) { F.MeshNodes[0].Primitives[0].Indices[2] = 40; },
         "index past"},
        {"LodGap", [](FSkinFixture& F) { F.MeshNodes[1].Name = "Body_LOD2"; }, "LOD 1 is missing"},
    };
    for (const FCase& Case : Cases)
    {
        // A new fixture for each case keeps the damage from adding up.
        FSkinFixture Fixture = FSkinFixture::Bar();
        Case.Break(Fixture);
        FString Error;
        EXPECT_EQ(Load(Fixture, Case.Name, Error), nullptr) << Case.Name;
        EXPECT_NE(Error.find(Case.Reason), FString::npos) << Case.Name << ": " << Error;
    }

    FString Error;
    // This text is well-formed and has a node and a scene, so the missing skin is what the loader
    // has to report.
    const std::string NoSkin = FSkinFixture::WriteText(
        "NoSkin", R"({"asset": {"version": "2.0"}, "nodes": [{"name": "a"}], "scenes": [{"nodes": [0]}]})");
    EXPECT_EQ(FSkeletalMeshLoader::LoadFromFile(NoSkin, "NoSkin", Error), nullptr);
    EXPECT_NE(Error.find("no skin"), FString::npos) << Error;
    // The first 300 characters end in the middle of the JSON, so it cannot be parsed. For this
    // file and the missing one only the null result is checked.
    const std::string Truncated =
        FSkinFixture::WriteText("Truncated", FSkinFixture::Bar().ToJson().substr(0, 300));
    EXPECT_EQ(FSkeletalMeshLoader::LoadFromFile(Truncated, "Truncated", Error), nullptr);
    EXPECT_EQ(FSkeletalMeshLoader::LoadFromFile("/nonexistent/x.gltf", "Missing", Error), nullptr);
}
