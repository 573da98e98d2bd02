/*
 * Writes damaged material and mesh files into a temporary project folder, loads them by their
 * normal asset paths and compares the results with the captured log. SetUp writes the files before
 * it points the project directory at them and empties the asset cache; TearDown lets go of world
 * and cache before it restores the directory and deletes the folder. The material test runs a
 * table of cases, each with an empty cache and a level of its own, so that no case depends on what
 * an earlier one loaded.
 */
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Engine/SkeletalMesh.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Support/VQLogCapture.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

// Asset files a modder broke: a material that names itself as its parent, two that name each other,
// one cut off mid-file, a skinned mesh that is not one. None may crash or stop the level that uses
// it; each is named in the log, once.

namespace
{
class BrokenAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UMaterial::StaticClass();
        UMaterialInstance::StaticClass();
        SavedProjectDir = FPaths::ProjectDir();
        // The process id keeps test programs running side by side out of each other's folder,
        // which TearDown deletes whole. The slash at the end is needed because file names are
        // simply appended.
        Dir = (std::filesystem::temp_directory_path() / ("vq_broken_assets_" + std::to_string(getpid())))
                  .string() +
              "/";
        std::filesystem::create_directories(Dir + "Content/Materials");
        std::filesystem::create_directories(Dir + "Content/Meshes");
        // The JSON stops inside the meshes array, so it cannot be parsed.
        ASSERT_TRUE(FFileHelper::SaveStringToFile("{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [{",
                                                  Dir + "Content/Meshes/SK_Broken.gltf"));
        const auto Instance = [](const char* Parent)
        {
            return FString(R"({"Class": "/Script/Engine.MaterialInstance", "Properties": {"Parent": ")") +
                   Parent + R"(", "ScalarParameterValues": []}})";
        };
        // MI_Self is a loop of one, MI_A and MI_B form a loop of two, and MI_OnLoop leads into
        // that loop without being part of it.
        Write("MI_Self", Instance("/Game/Materials/MI_Self"));
        Write("MI_A", Instance("/Game/Materials/MI_B"));
        Write("MI_B", Instance("/Game/Materials/MI_A"));
        Write("MI_OnLoop", Instance("/Game/Materials/MI_A"));
        Write("M_Truncated",
              "{\n  \"Class\": \"/Script/Engine.Material\",\n  \"Properties\": {\"Shader\": \"Li");
        Write("M_Good", R"({"Class": "/Script/Engine.Material", "Properties": {"Shader": "Lit"}})");
        FPaths::SetProjectDir(Dir);
        ResetAssetCache();
    }
    void TearDown() override
    {
        // World is set here only if an assertion left a test before its own cleanup.
        if (World)
        {
            World->DestroyWorld();
        }
        ResetAssetCache();
        FPaths::SetProjectDir(SavedProjectDir);
        std::filesystem::remove_all(Dir);
    }
    void Write(const char* Name, const FString& Text)
    {
        ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, Dir + "Content/Materials/" + Name + ".json"));
    }

    FString SavedProjectDir;
    FString Dir;
    UWorld* World = nullptr;
};

// One row of the material table. An initializer_list does not own its strings' array, which lives
// as long as the Cases table it is written in, so a row must not be copied to outlive that table.
struct FBrokenMaterialCase
{
    const char* Material;
    // What the log must say about it.
    std::initializer_list<FStringView> Message;
    // False for an instance whose parent is the broken one: it loads, parentless, as the plain material.
    bool bRefused = true;
};

TEST_F(BrokenAssetTest, BrokenMaterialsAreRefusedWithAMessageAndTheLevelLoadsOnWithThePlainMaterial)
{
    // The loop is expected as lower-case paths from the first repeated asset back to itself. For
    // MI_OnLoop the report therefore names only A -> B -> A. M_Truncated breaks off inside a
    // string on its third line, which is where the message must point.
    const FBrokenMaterialCase Cases[] = {
        {"MI_Self", {"refers to itself", "/game/materials/mi_self -> /game/materials/mi_self"}},
        {"MI_A",
         {"refers to itself", "/game/materials/mi_a -> /game/materials/mi_b -> /game/materials/mi_a"}},
        {"MI_OnLoop",
         {"refers to itself", "/game/materials/mi_a -> /game/materials/mi_b -> /game/materials/mi_a"},
         false},
        {"M_Truncated", {"M_Truncated.json", "line 3, column"}},
    };
    for (const FBrokenMaterialCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Material);
        ResetAssetCache();
        const FString Path = FString("/Game/Materials/") + Case.Material;
        // The broken material is put in the first slot and a good one in the second, so the loader
        // has to get past the failure.
        const FString Level =
            R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.StaticMeshActor",
               "Name": "Block", "Components": [{"Name": "StaticMeshComponent0", "Properties": {
               "StaticMesh": "/Engine/BasicShapes/Cube", "OverrideMaterials": [")" +
            Path + R"(", "/Game/Materials/M_Good"]}}]}]})";
        // Capturing starts before the level is loaded, since the messages come from that load.
        FVQLogCapture Log;
        FString Error;
        World = FLevelLoader::LoadLevelFromString(Level, "Broken.json", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        EXPECT_NE(Log.Find(Case.Message), nullptr) << Log.All();
        UMaterialInterface* Material = LoadObject<UMaterialInterface>(nullptr, Path);
        if (Case.bRefused)
        {
            EXPECT_NE(Log.Find({"plain material stands in", Path}), nullptr) << Log.All();
            EXPECT_EQ(Material, nullptr);
        }
        else
        {
            ASSERT_NE(Material, nullptr);
            // The instance itself exists, but with its parent refused there is no base material at
            // the end of its chain.
            EXPECT_EQ(Material->GetMaterial(), nullptr);
        }
        EXPECT_NE(LoadObject<UMaterialInterface>(nullptr, "/Game/Materials/M_Good"), nullptr);
        World->DestroyWorld();
        // Cleared so that TearDown does not destroy the same world again.
        World = nullptr;
    }
}
TEST_F(BrokenAssetTest, ABrokenSkinnedMeshIsReportedOnce)
{
    FVQLogCapture Log;
    EXPECT_EQ(LoadObject<USkeletalMesh>(nullptr, "/Game/Meshes/SK_Broken"), nullptr);
    int32 Reports = 0;
    for (const FString& Message : Log.Messages)
    {
        // Adds 1 for each message that names the mesh, leaving out those that say "no asset". A
        // total of 1 rules out both silence and repetition.
        Reports += Message.find("SK_Broken") != FString::npos && Message.find("no asset") == FString::npos;
    }
    EXPECT_EQ(Reports, 1) << Log.All();
}
} // namespace
