// The world builder on small city description files: the file's keys, defaults and clamps, what each
// entry builds, and the files it refuses without touching the city.

#include "VQWorldBuilder.h"

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Misc/FileHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Each test gets a fresh world with one builder in it. A test writes its city as JSON through
// Build, then reads the result from the builder's public arrays and, by key, from its instanced
// mesh components. The builder lives for the whole test, so a second Build shows what replaces, or
// survives from, the first.
class WorldBuilder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Editor);
        Builder = World->SpawnActor<AVQWorldBuilder>(AVQWorldBuilder::StaticClass());
        ASSERT_NE(Builder, nullptr);
    }
    // GoogleTest runs this even when the assertion in SetUp fails; World is set before that
    // assertion, so it can still be destroyed here.
    void TearDown() override
    {
        World->DestroyWorld();
        std::filesystem::remove(File);
    }
    // Overwrites the one fixture file and returns the builder's own verdict, so a test can expect
    // either success or refusal. A failed write is reported separately and does not stop the build
    // call.
    bool Build(const FString& Json, const FString& Root = "/Game/World")
    {
        EXPECT_TRUE(FFileHelper::SaveStringToFile(Json, File));
        return Builder->BuildFromJson(File, Root);
    }
    // Component names are the key with "I_" in front, so "Wall_Brick" is looked up as
    // "I_Wall_Brick". Gives null when there is no such component or it is of another class.
    UHierarchicalInstancedStaticMeshComponent* Component(const FString& Key) const
    {
        return Cast<UHierarchicalInstancedStaticMeshComponent>(
            Builder->FindComponentByName(FName("I_" + Key)));
    }
    // A missing component counts as 0, so a test can state that nothing was placed without a null
    // check.
    int32 Instances(const FString& Key) const
    {
        const auto* Found = Component(Key);
        return Found ? Found->GetInstanceCount() : 0;
    }

    const FString File = (std::filesystem::temp_directory_path() / "vq_city_fixture.json").string();
    UWorld* World = nullptr;
    AVQWorldBuilder* Builder = nullptr;
};

// One entry of each kind, so a refused file that cleared or added anything would move a count away
// from 1.
constexpr const char* Valid = R"({"name": "Probe", "roads": [{"points": [[0, 0, 0], [1000, 0, 0]]}],
    "junctions": [{"pos": [0, 0, 0]}], "landQuads": [[0, 0, 100, 100]],
    "buildings": [{"pos": [0, 0, 0], "size": [1000, 800, 900], "tint": [1, 0.5, 0.25], "facade": "Putz"}],
    "spawns": [{"name": "Here", "pos": [10, 20, 30], "yaw": 90}]})";
} // namespace

TEST_F(WorldBuilder, RoadsTakeDefaultsClampsAndFileOrder)
{
    // Six entries, of which the third and the sixth are dropped. The survivors keep file order, so
    // Roads[2] is the fourth entry and Roads[3] the fifth.
    ASSERT_TRUE(Build(R"({"roads": [
        {"points": [[0, 0, 0], [100, 0, 0]]},
        {"points": [[0, 0, 0], [100, 0, 0]], "cls": 9, "lanes": 0.7},
        {"points": [[5, 5, 5]]},
        {"points": [[0, 0, 0], [100, 0, 0]], "cls": -3, "lanes": 2.9, "width": 2400, "speed": 120},
        {"points": [[7], [8, 9]]}, "not a road"]})"));
    ASSERT_EQ(Builder->Roads.size(), 4u) << "the single-point road and the string are dropped";
    const FVQRoad& Plain = Builder->Roads[0];
    EXPECT_FLOAT_EQ(Plain.Width, 700.f);
    EXPECT_EQ(Plain.LanesPerDir, 1);
    EXPECT_FLOAT_EQ(Plain.SpeedKmh, 50.f);
    EXPECT_EQ(Plain.Class, EVQRoadClass::Street);
    EXPECT_FALSE(Plain.bMedian);
    // Class numbers outside the range go to its ends: 9 becomes Track here and -3 becomes Highway
    // below.
    EXPECT_EQ(Builder->Roads[1].Class, EVQRoadClass::Track);
    // Lane counts are cut to whole numbers and then held to at least 1: 0.7 would be 0 and is
    // raised to 1, while 2.9 further down gives 2.
    EXPECT_EQ(Builder->Roads[1].LanesPerDir, 1);
    EXPECT_EQ(Builder->Roads[2].Class, EVQRoadClass::Highway);
    // The file has no key for a median; the builder decides it from the rest of the road.
    EXPECT_TRUE(Builder->Roads[2].bMedian);
    EXPECT_EQ(Builder->Roads[2].LanesPerDir, 2);
    EXPECT_FLOAT_EQ(Builder->Roads[2].SpeedKmh, 120.f);
    // Short point arrays read their missing numbers as 0.
    EXPECT_EQ(Builder->Roads[3].Points[0], FVector(7, 0, 0));
    EXPECT_EQ(Builder->Roads[3].Points[1], FVector(8, 9, 0));
    for (const FVQRoad& Road : Builder->Roads)
    {
        EXPECT_FALSE(Road.bOneWay);
    }
}

TEST_F(WorldBuilder, TheMapTakesTheFileNameSeaAndColoursAndShortArraysReadAsZero)
{
    // Set beforehand so that the empty name below proves a file without a name clears the old one
    // instead of keeping it.
    Builder->MapDisplayName = "Old";
    ASSERT_TRUE(Build(R"({"junctions": [{"pos": [1, 2]}, {"pos": [1, 2, 3], "radius": 450}],
        "landQuads": [[1, 2, 3]], "spawns": [{"pos": [5, 6, 7]}],
        "buildings": [{"pos": [0, 0, 0], "size": [400], "tint": []}]})"));
    EXPECT_EQ(Builder->MapDisplayName, "");
    EXPECT_TRUE(Builder->bHasSea);
    EXPECT_EQ(Builder->MinimapGround, FLinearColor(0.115f, 0.135f, 0.115f, 1.f));
    ASSERT_EQ(Builder->Junctions.size(), 2u);
    EXPECT_EQ(Builder->Junctions[0].Location, FVector::ZeroVector) << "a position needs three numbers";
    EXPECT_FLOAT_EQ(Builder->Junctions[0].Radius, 800.f);
    EXPECT_EQ(Builder->Junctions[1].Location, FVector(1, 2, 3));
    EXPECT_FALSE(Builder->Junctions[1].bSignal);
    ASSERT_EQ(Builder->LandAreas.size(), 1u);
    // The missing fourth number reads as 0, and the corner is taken as it stands: Max.Y stays 0
    // although the second number is 2.
    EXPECT_EQ(Builder->LandAreas[0].Max, FVector2D(3, 0));
    // A spawn without a name is kept under an empty one, so names and transforms stay paired by
    // index.
    ASSERT_EQ(Builder->SpawnNames, std::vector<FString>{""});
    EXPECT_EQ(Builder->SpawnTransforms[0].GetLocation(), FVector(5, 6, 7));
    ASSERT_EQ(Instances("Wall_"), 1);
    FTransform Wall;
    Component("Wall_")->GetInstanceTransform(0, Wall, true);
    // Scale is size over 100, the missing sizes being 0: 400 gives 4. The wall is placed even with
    // no extent in the other two axes, and with no facade its key ends at the underscore.
    EXPECT_EQ(Wall.GetScale3D(), FVector(4, 0, 0));
}

TEST_F(WorldBuilder, BuildingsWallsRoofsFootprintsAndTheirNineFloats)
{
    ASSERT_TRUE(Build(R"({"buildings": [
        {"pos": [100, 200, 50], "size": [1000, 800, 900], "yaw": 30, "facade": "Brick", "tint": [0.1, 0.2, 0.3],
         "roof": "GABLE", "roofMat": "Ziegel", "roofH": 300, "shop": true, "shutters": true, "floors": 4, "ground": 2},
        {"pos": [0, 0, 0], "size": [500, 500, 500], "facade": "brick", "tint": [1, 1, 1], "roof": "gable",
         "roofMat": "Ziegel", "roofH": 10},
        {"pos": [0, 0, 0], "size": [500, 500, 500], "facade": "Putz", "tint": [1, 1, 1], "roof": "gable",
         "roofMat": "Ziegel", "roofH": 200, "noFootprint": true},
        {"pos": [0, 0, 0], "size": [500, 500, 500], "facade": "Brick", "tint": [1, 1, 1], "roof": "hip",
         "roofMat": "Ziegel", "roofH": 200},
        {"pos": [0, 0, 0], "size": [500, 500, 500], "facade": "Putz", "tint": [1, 1, 1], "roof": "Hip",
         "roofMat": "Ziegel", "roofH": 200},
        {"pos": [0, 0, 0], "size": [500, 500, 500], "facade": "Putz", "tint": [1, 1, 1], "roof": "dome",
         "roofMat": "Ziegel", "roofH": 200}]})"));
    EXPECT_EQ(Instances("Wall_Brick"), 3) << "facades that differ in case share one wall component";
    EXPECT_EQ(Instances("Wall_Putz"), 3);
    EXPECT_EQ(Instances("Gable_Ziegel_Brick"), 1) << "a roof 10 cm high is no roof";
    EXPECT_EQ(Instances("Gable_Ziegel_Putz"), 1);
    EXPECT_EQ(Instances("Hip_Ziegel"), 2) << "a hip roof's key names the roof style only";
    // Six buildings less the one marked noFootprint; the yaw array must grow in step with the
    // boxes.
    EXPECT_EQ(Builder->Footprints.size(), 5u);
    EXPECT_EQ(Builder->FootprintYaw.size(), 5u);
    EXPECT_FLOAT_EQ(Builder->FootprintYaw[0], 30.f);
    // The box is the unturned one, with yaw held apart in FootprintYaw: 100 - 1000 / 2 = -400 and
    // 200 - 800 / 2 = -200.
    EXPECT_EQ(Builder->Footprints[0].Min, FVector2D(-400, -200));

    const auto* Walls = Component("Wall_Brick");
    ASSERT_EQ(Walls->NumCustomDataFloats, 9);
    // Custom data is one flat array with nine floats per instance, so the first nine belong to the
    // first building in the file.
    const std::vector<float> First(Walls->PerInstanceSMCustomData.begin(),
                                   Walls->PerInstanceSMCustomData.begin() + 9);
    // In order: the tint, the two horizontal sizes, the base height 50, 4 floors, 3 for a building
    // with both shop and shutters, and 2 from "ground". Anything that reads these floats by
    // position depends on this order.
    EXPECT_EQ(First, (std::vector<float>{0.1f, 0.2f, 0.3f, 1000.f, 800.f, 50.f, 4.f, 3.f, 2.f}));
    FTransform Wall;
    Walls->GetInstanceTransform(0, Wall, true);
    // The wall's origin is its middle: base 50 plus half of the height 900 gives 500.
    EXPECT_EQ(Wall.GetLocation(), FVector(100, 200, 500));
    EXPECT_NEAR(Wall.Rotator().Yaw, 30.0, 1e-4);
    FTransform Roof;
    Component("Gable_Ziegel_Brick")->GetInstanceTransform(0, Roof, true);
    // The roof sits on top of the wall, at 50 + 900 = 950, and its height scale comes from roofH:
    // 300 / 100 = 3.
    EXPECT_EQ(Roof.GetLocation(), FVector(100, 200, 950));
    EXPECT_TRUE(Roof.GetScale3D().Equals(FVector(10, 8, 3), 1e-6));
    EXPECT_EQ(Component("Gable_Ziegel_Brick")->GetStaticMesh(),
              LoadObject<UStaticMesh>(nullptr, "/Game/World/Kit/SM_Kit_RoofGable"));
}

TEST_F(WorldBuilder, PartsNeedTheirMeshDeclaredAndEightNumbers)
{
    ASSERT_TRUE(Build(R"({"parts": [[0, 0, 0, 0, 0, 1, 1, 1]]})"));
    EXPECT_TRUE(Builder->GetInstanceComponents().empty()) << "parts without part meshes place nothing";
    // A part row starts with an index into partMeshes, then location and, as its sixth to eighth
    // numbers, scale; a colour may follow. Rows one and three land on the barrier and row two on
    // the rail. Indices 2 and -1 name no mesh and the last row has only seven numbers, so those
    // three are skipped without failing the build.
    ASSERT_TRUE(Build(R"({"partMeshes": [{"name": "SM_Kit_Barrier", "collide": true, "cull": 5000.9},
                                          {"name": "SM_Kit_Rail", "shadow": false}],
        "parts": [[0, 10, 20, 30, 90, 1, 2, 3], [1, 0, 0, 0, 0, 1, 1, 1, 0.5, 0.25], [0, 0, 0, 0, 0, 1, 1, 1, 0.1, 0.2, 0.3, 9],
                  [2, 0, 0, 0, 0, 1, 1, 1], [-1, 0, 0, 0, 0, 1, 1, 1], [0, 0, 0, 0, 0, 1, 1]]})"));
    const auto* Barriers = Component("Part_SM_Kit_Barrier");
    ASSERT_NE(Barriers, nullptr);
    ASSERT_EQ(Barriers->GetInstanceCount(), 2);
    // Three floats per instance: white for the row without a colour, then the given colour. The
    // twelfth number, 9, is ignored.
    EXPECT_EQ(Barriers->PerInstanceSMCustomData, (std::vector<float>{1, 1, 1, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(Barriers->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_TRUE(Barriers->CastShadow);
    // The fraction of 5000.9 is cut off, not rounded up.
    EXPECT_EQ(Barriers->InstanceEndCullDistance, 5000);
    EXPECT_EQ(Barriers->Mobility, EComponentMobility::Static);
    EXPECT_EQ(Builder->GetRootComponent()->Mobility, EComponentMobility::Static);
    FTransform First;
    Barriers->GetInstanceTransform(0, First, true);
    EXPECT_EQ(First.GetLocation(), FVector(10, 20, 30));
    EXPECT_EQ(First.GetScale3D(), FVector(1, 2, 3));
    const auto* Rails = Component("Part_SM_Kit_Rail");
    ASSERT_EQ(Rails->GetInstanceCount(), 1);
    EXPECT_EQ(Rails->PerInstanceSMCustomData, (std::vector<float>{1, 1, 1})) << "ten numbers: no colour";
    // Without the keys, collision is off and the cull distance is 0, whereas shadows are on unless
    // the file says otherwise, as the barrier shows.
    EXPECT_EQ(Rails->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
    EXPECT_FALSE(Rails->CastShadow);
    EXPECT_EQ(Rails->InstanceEndCullDistance, 0);

    // A second city: the first one's components go; a part mesh of the same name keeps the settings
    // it was first registered with.
    ASSERT_TRUE(Build(
        R"({"partMeshes": [{"name": "SM_Kit_Barrier", "collide": false}], "parts": [[0, 0, 0, 0, 0, 1, 1, 1]]})"));
    EXPECT_EQ(Component("Part_SM_Kit_Rail"), nullptr);
    ASSERT_EQ(Instances("Part_SM_Kit_Barrier"), 1);
    EXPECT_EQ(Component("Part_SM_Kit_Barrier")->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
}

TEST_F(WorldBuilder, PropsPillarsAndTheKitTheyFindUnderTheRootOrTheSharedKit)
{
    const FString Props = R"({"props": [{"pos": [0, 0, 100], "kind": "LAMP", "yaw": 90}, {"kind": "bench"},
        {"pos": [500, 0, 0], "kind": "tree", "variant": 7, "scale": 2}, {"kind": "bush", "variant": 1},
        {"kind": "bush", "variant": 2}], "pillars": [{"pos": [0, 0, -800], "height": 1000}]})";
    ASSERT_TRUE(Build(Props));
    EXPECT_EQ(Instances("LampPole"), 1);
    EXPECT_EQ(Instances("LampArm"), 1) << "the root's kit has the lamp arm";
    EXPECT_EQ(Instances("LampHead"), 0);
    EXPECT_EQ(Instances("Trunk"), 1);
    EXPECT_EQ(Instances("Crown_2"), 1) << "variant 7 is clamped to 2";
    // Bush variant 1 is drawn with mesh 0, while variant 2 keeps its own.
    EXPECT_EQ(Instances("Bush_0"), 1);
    EXPECT_EQ(Instances("Bush_2"), 1);
    FTransform Crown;
    Component("Crown_2")->GetInstanceTransform(0, Crown, true);
    // The crown's height grows with the prop's scale: 2 * 70 * 1.8 = 252 above the tree's
    // position.
    EXPECT_TRUE(Crown.GetLocation().Equals(FVector(500, 0, 2 * 70 * 1.8), 1e-4));
    FTransform Pillar;
    Component("Pillar")->GetInstanceTransform(0, Pillar, true);
    // A pillar's position is its foot: -800 + 1000 / 2 = -300 is the middle. Only the vertical
    // scale, 1000 / 100 = 10, follows from the file, which gives no other size.
    EXPECT_EQ(Pillar.GetLocation(), FVector(0, 0, -300));
    EXPECT_TRUE(Pillar.GetScale3D().Equals(FVector(1.8, 8, 10), 1e-6));

    // Another root without a kit: the lamp gets its head box (the arm is the root's alone); roofs and
    // crowns fall back to the shared kit.
    ASSERT_TRUE(Build(R"({"props": [{"pos": [0, 0, 100], "kind": "lamp"}, {"kind": "tree", "variant": 1}],
        "buildings": [{"size": [100, 100, 100], "tint": [1, 1, 1], "roof": "hip", "roofH": 100}]})",
                      "/Game/NoSuchCity"));
    EXPECT_EQ(Instances("LampHead"), 1);
    FTransform Head;
    Component("LampHead")->GetInstanceTransform(0, Head, true);
    // With yaw 0 the head hangs 70 out along X and 805 above the lamp's foot at 100.
    EXPECT_TRUE(Head.GetLocation().Equals(FVector(70, 0, 905), 1e-4));
    EXPECT_EQ(Instances("Crown_1"), 1);
    // The building names no roofMat, so the key ends at the underscore; its roofH of 100 is enough
    // for a roof, unlike the 10 in the buildings test.
    EXPECT_EQ(Instances("Hip_"), 1);
}

TEST_F(WorldBuilder, AFileThatIsNoCityLeavesTheLastCityAsItWas)
{
    ASSERT_TRUE(Build(Valid));
    const size_t Components = Builder->GetInstanceComponents().size();
    // Two ways to be wrong: valid JSON whose top level is not an object (the array and the
    // string), and text that does not parse (the cut-off object and the empty file).
    for (const char* Bad : {"[1, 2, 3]", "{ \"roads\": [ ", "", "\"city\""})
    {
        EXPECT_FALSE(Build(Bad)) << Bad;
        EXPECT_EQ(Builder->Roads.size(), 1u);
        EXPECT_EQ(Builder->Junctions.size(), 1u);
        EXPECT_EQ(Builder->LandAreas.size(), 1u);
        EXPECT_EQ(Builder->Footprints.size(), 1u);
        EXPECT_EQ(Builder->MapDisplayName, "Probe");
        // Compared with the count taken after the good build, so components torn down before the
        // file was checked would show here.
        EXPECT_EQ(Builder->GetInstanceComponents().size(), Components);
        std::vector<FString> Names;
        std::vector<FTransform> Transforms;
        Builder->GetSpawns(Names, Transforms);
        EXPECT_EQ(Names, std::vector<FString>{"Here"});
        ASSERT_EQ(Transforms.size(), 1u);
        EXPECT_EQ(Transforms[0].GetLocation(), FVector(10, 20, 30));
    }
    // Called directly because Build would first write a file; this covers a path that cannot be
    // read at all.
    EXPECT_FALSE(Builder->BuildFromJson("/no/such/city.json", "/Game/World"));
    EXPECT_EQ(Builder->Roads.size(), 1u);
}
