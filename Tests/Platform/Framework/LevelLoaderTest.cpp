/*
 * Loads levels from a content path and from JSON text, then checks the world that results or the
 * error that is reported instead. Tests on the fixture keep the world they expect in its World
 * member, and TearDown destroys it. Inline text is used where a test needs one exact property,
 * mistake or odd value, while the crash test map is checked as a whole. Failure is checked from
 * both sides: the message must name the source and the place, and nothing of the failed level may
 * remain in the world.
 */
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/BodySetup.h"
#include "Logging/LogMacros.h"
#include "UObject/UObjectIterator.h"

#include <gtest/gtest.h>

namespace
{
class LevelLoader : public ::testing::Test
{
protected:
    // World stays null in tests that only expect failed loads, hence the check. Garbage is
    // collected after the world is destroyed, so that its objects can go in the same pass.
    void TearDown() override
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    // Returns the mesh component of the first static mesh actor with exactly this name, or null
    // when there is none. Actors of other classes are not looked at, even if the name fits.
    UStaticMeshComponent* MeshOf(const char* ActorName) const
    {
        for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
        {
            if (It->GetName() == ActorName)
            {
                return It->GetStaticMeshComponent();
            }
        }
        return nullptr;
    }

    UWorld* World = nullptr;
};
} // namespace

TEST_F(LevelLoader, CrashTestPlacesItsActorsWithMeshesCollisionAndTags)
{
    FString Error;
    World = FLevelLoader::LoadLevel("/Game/maps/crashtest", EWorldType::Game, Error);
    ASSERT_NE(World, nullptr) << Error;
    // The path was given in lower case, yet the map name is expected with its capitals, so the
    // name cannot simply be a copy of the request.
    EXPECT_EQ(World->GetMapName(), "CrashTest");
    EXPECT_EQ(World->WorldType, EWorldType::Game);

    std::vector<FString> Tagged;
    for (TActorIterator<APlayerStart> It(World); It; ++It)
    {
        if (It->PlayerStartTag == FName("startbahn"))
        {
            Tagged.push_back(It->GetName());
        }
    }
    // Comparing whole vectors pins the order as well as the names: the iterator has to reach
    // PlayerStart_A before PlayerStart_B, and no third start may carry the tag.
    EXPECT_EQ(Tagged, (std::vector<FString>{"PlayerStart_A", "PlayerStart_B"}));

    UStaticMeshComponent* Ground = MeshOf("Ground");
    ASSERT_NE(Ground, nullptr);
    EXPECT_TRUE(Ground->IsRegistered());
    // The ground answers simple queries with its own triangles, whereas the ramp, the pole and the
    // kerb below each carry exactly one simple shape: a convex hull, a capsule and a box.
    EXPECT_EQ(Ground->GetBodySetup()->CollisionTraceFlag, CTF_UseComplexAsSimple);
    EXPECT_NEAR(Ground->GetStaticMesh()->GetBoundingBox().GetSize().X, 60000.0f, 1.0f);

    UStaticMeshComponent* Ramp = MeshOf("Ramp");
    ASSERT_NE(Ramp, nullptr);
    EXPECT_EQ(Ramp->GetBodySetup()->AggGeom.ConvexElems.size(), 1u);
    EXPECT_EQ(MeshOf("Pole")->GetBodySetup()->AggGeom.SphylElems.size(), 1u);
    EXPECT_EQ(MeshOf("Kerb")->GetBodySetup()->AggGeom.BoxElems.size(), 1u);
    // Exact comparison works here because 0.5, 10 and 2 have exact binary forms.
    EXPECT_EQ(MeshOf("BarrierWall")->GetComponentScale(), FVector(0.5, 10.0, 2.0));

    UStaticMeshComponent* Crate = MeshOf("Crate");
    ASSERT_NE(Crate, nullptr);
    EXPECT_TRUE(Crate->IsSimulatingPhysics());
    EXPECT_FLOAT_EQ(Crate->GetMass(), 40.0f);
    EXPECT_EQ(Crate->GetCollisionObjectType(), ECC_PhysicsBody);
    EXPECT_TRUE(MeshOf("Barrel")->IsSimulatingPhysics());
    // The kerb is the counterpart to the crate and the barrel: it has a collision shape too, but
    // must stay where the level put it.
    EXPECT_FALSE(MeshOf("Kerb")->IsSimulatingPhysics());

    EXPECT_TRUE(MeshOf("DecorationMarker")->GetOwner()->ActorHasTag("VQIgnore"));
    const UPhysicalMaterial* Slippery = MeshOf("LowFrictionPatch")->BodyInstance.GetSimplePhysicalMaterial();
    ASSERT_NE(Slippery, nullptr);
    EXPECT_FLOAT_EQ(Slippery->Friction, 0.2f);
    // The patch gets its friction from a material on its own body instance. The ground has none
    // there, so null is the expected answer and not a failed lookup.
    EXPECT_EQ(Ground->BodyInstance.GetSimplePhysicalMaterial(), nullptr);

    // The level's components are what the collision world iterates over.
    int32 InWorld = 0;
    // The object iterator is not tied to a world, so each component is compared with this one
    // before it counts. The total below is the sum of the four groups, 11 + 10 + 10 + 11 = 42, and
    // has to change together with the map.
    for (TObjectIterator<UPrimitiveComponent> It; It; ++It)
    {
        InWorld += It->GetWorld() == World ? 1 : 0;
    }
    // The apron's ground, ramp, kerb, wall, offset barrier, two poles, crate, barrel, marker and patch
    // (11); the island's grass, the sea and the eight sides of the sea wall (10); the four roads'
    // asphalt and lines and the skid pad's surface and circle (10); three hangars with their doors,
    // three concrete walls, the jump ramp and the cones (11).
    EXPECT_EQ(InWorld, 42);

    // The trace drops straight down from Z 300 to Z -300, so a hit at Z 0 is halfway along. It
    // shows that the ground can be hit by queries in the loaded world, and that no other component
    // lies above it at this spot.
    FHitResult Hit;
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(-8000.0, 0.0, 300.0),
                                                FVector(-8000.0, 0.0, -300.0), ECC_Visibility));
    EXPECT_EQ(Hit.GetComponent(), Ground);
    EXPECT_NEAR(Hit.Location.Z, 0.0, 0.1);
}

// Follows each kind of property from the text into the component: transforms, attachment, asset
// references, enums, collision responses and instances.
TEST_F(LevelLoader, ComponentsAreCreatedAttachedAndConfigured)
{
    // The text mixes the accepted spellings on purpose. A vector is an array or an object with
    // named axes, where a missing axis stays at zero, and an enum value may be written short
    // ("Ignore"), with its prefix ("ECR_Overlap") or with its type in front. Top names no parent
    // and so goes under the root, while Rows asks for Top.
    const char* Text = R"({"Format": "VQLevel", "Version": 1, "Actors": [
        {"Class": "/Script/Engine.Actor", "Name": "Stack", "Tags": ["A", "B"],
         "Components": [
            {"Name": "Base", "Class": "/Script/Engine.SceneComponent", "Root": true,
             "Properties": {"RelativeLocation": [100, 0, 0], "RelativeRotation": [0, 90, 0]}},
            {"Name": "Top", "Class": "/Script/Engine.StaticMeshComponent",
             "Properties": {"RelativeLocation": {"X": 50}, "StaticMesh": "/Engine/BasicShapes/Cube",
                            "BodyInstance": {"CollisionEnabled": "ECollisionEnabled::QueryOnly",
                                             "CollisionResponses": {"Vehicle": "Ignore", "Pawn": "ECR_Overlap"}}}},
            {"Name": "Rows", "Class": "/Script/Engine.InstancedStaticMeshComponent", "AttachParent": "Top",
             "Properties": {"StaticMesh": "/Engine/BasicShapes/Cube",
                            "PerInstanceSMData": [{"Transform": {"Location": [0, 0, 200]}}, {"Transform": {}}]}}]}]})";
    FString Error;
    World = FLevelLoader::LoadLevelFromString(Text, "inline", EWorldType::Editor, Error);
    ASSERT_NE(World, nullptr) << Error;
    ASSERT_EQ(World->GetActors().size(), 1u);
    AActor* Actor = World->GetActors()[0];
    // The tag was written as "B"; names compare without regard to case, so "b" finds it.
    EXPECT_TRUE(Actor->ActorHasTag("b"));
    EXPECT_FALSE(Actor->ActorHasTag("C"));
    auto* Top = Cast<UStaticMeshComponent>(Actor->FindComponentByName("Top"));
    auto* Rows = Cast<UInstancedStaticMeshComponent>(Actor->FindComponentByName("Rows"));
    ASSERT_TRUE(Top && Rows);
    EXPECT_EQ(Top->GetAttachParent(), Actor->GetRootComponent());
    EXPECT_EQ(Rows->GetAttachParent(), Top);
    // Yawed 90 degrees: the child's +X offset points along world +Y.
    EXPECT_TRUE(Top->GetComponentLocation().Equals(FVector(100.0, 50.0, 0.0), 1e-6));
    EXPECT_EQ(Top->GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
    EXPECT_EQ(Top->GetCollisionResponseToChannel(ECC_Vehicle), ECR_Ignore);
    EXPECT_EQ(Top->GetCollisionResponseToChannel(ECC_Pawn), ECR_Overlap);
    // The text names only the Vehicle and Pawn channels, so this one shows that the others are not
    // reset by a partial list.
    EXPECT_EQ(Top->GetCollisionResponseToChannel(ECC_WorldDynamic), ECR_Block);
    ASSERT_EQ(Rows->GetInstanceCount(), 2);
    FTransform Instance;
    // The last argument asks for world space: the instance sits 200 above Top, which is at (100,
    // 50, 0), and that gives (100, 50, 200).
    ASSERT_TRUE(Rows->GetInstanceTransform(0, Instance, true));
    EXPECT_TRUE(Instance.GetLocation().Equals(FVector(100.0, 50.0, 200.0), 1e-6));
    // Valid indices are 0 and 1, so 2 is the first one past the end and must be refused.
    EXPECT_FALSE(Rows->GetInstanceTransform(2, Instance, true));
}

// Each row holds one mistake and the part of the message that has to point to it.
TEST_F(LevelLoader, BadLevelsGiveAClearErrorAndNoWorld)
{
    struct FCase
    {
        const char* Text;
        const char* ErrorPart;
    };
    // The rows run roughly from the outside in: the document, its header, the actor list, single
    // actors, then components and property values. A mesh component is a real class but not an
    // actor, so it gets the same message as a class that does not exist. Actors are counted from
    // 0, which is why the second "X" is reported as actor 1.
    const FCase Cases[] = {
        {"", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {R"({"Version": 1, "Actors": []})", "not a level file"},
        {R"({"Format": "VQLevel", "Version": 9, "Actors": []})", "Version"},
        {R"({"Format": "VQLevel", "Version": 1})", "\"Actors\" must be an array"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [3]})", "actor 0: must be an object"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Nothing"}]})",
         "is not an actor class"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.StaticMeshComponent"}]})",
         "is not an actor class"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Actor", "Name": "X"},
                                                          {"Class": "/Script/Engine.Actor", "Name": "X"}]})",
         "actor 1 (\"X\"): could not be spawned"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.StaticMeshActor", "Name": "M",
            "Components": [{"Name": "StaticMeshComponent0", "Properties": {"StaticMesh": "/Game/Nope"}}]}]})",
         "StaticMesh: no StaticMesh at \"/Game/Nope\""},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.StaticMeshActor",
            "Components": [{"Name": "StaticMeshComponent0", "Properties": {"Speed": 3}}]}]})",
         "\"Speed\" is not a property of StaticMeshComponent"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.StaticMeshActor",
            "Components": [{"Name": "StaticMeshComponent0",
                            "Properties": {"BodyInstance": {"CollisionEnabled": "Sometimes"}}}]}]})",
         "BodyInstance: CollisionEnabled: \"Sometimes\" is not a value of ECollisionEnabled"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Actor",
            "Components": [{"Name": "C", "Class": "/Script/Engine.SceneComponent",
                            "Properties": {"RelativeLocation": [1, 2]}}]}]})",
         "RelativeLocation: expected [X, Y, Z]"},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Actor",
            "Components": [{"Name": "C"}]}]})",
         "new component \"C\" needs a \"Class\""},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Actor",
            "Components": [{"Name": "C", "Class": "/Script/Engine.SceneComponent", "AttachParent": "D"}]}]})",
         "no scene component \"D\""},
        {R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.PlayerStart",
            "Properties": {"PlayerStartTag": 5}}]})",
         "PlayerStartTag: expected a string, found a number"},
    };
    for (const FCase& Case : Cases)
    {
        FString Error;
        UWorld* Bad = FLevelLoader::LoadLevelFromString(Case.Text, "Bad.json", EWorldType::Game, Error);
        EXPECT_EQ(Bad, nullptr) << Case.Text;
        EXPECT_NE(Error.find(Case.ErrorPart), FString::npos) << Case.Text << "\n  error: " << Error;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the source name.
        EXPECT_EQ(Error.rfind("Bad.json: ", 0), 0u) << Error;
    }
    FString Error;
    // A level of more actors than the cap is refused before any is spawned, so it cannot take minutes.
    FString Crowded = R"({"Format": "VQLevel", "Version": 1, "Actors": [)";
    // The loop includes 10000 and so writes 10001 entries, one more than the cap.
    for (int32 I = 0; I <= 10000; ++I)
    {
        Crowded += I == 0 ? "{}" : ", {}";
    }
    EXPECT_EQ(FLevelLoader::LoadLevelFromString(Crowded + "]}", "Crowded.json", EWorldType::Game, Error),
              nullptr);
    // The whole message is compared, so the count and the limit in it are fixed as well.
    EXPECT_EQ(Error, "Crowded.json: 10001 actors are more than a level may hold (10000)");
    EXPECT_EQ(FLevelLoader::LoadLevel("/Game/Maps/NoSuchMap", EWorldType::Game, Error), nullptr);
    EXPECT_NE(Error.find("no level file"), FString::npos) << Error;
    // A path that steps up with ".." gives no world either; here only the result is checked and
    // not the message.
    EXPECT_EQ(FLevelLoader::LoadLevel("/Game/../Maps/CrashTest", EWorldType::Game, Error), nullptr);
}

// A scale of zero, below zero or beyond 1e4 loads as written, with a warning that names the actor.
TEST_F(LevelLoader, OddScalesAreLoadedWithAWarningNamingTheActor)
{
    // Builds the JSON of one actor. Both arguments are pasted in as they are, so Name must need no
    // escaping and Scale must already be a JSON array.
    const auto Actor = [](const char* Name, const char* Scale)
    {
        return FString(R"({"Class": "/Script/Engine.StaticMeshActor", "Name": ")") + Name +
               R"(", "Components": [{"Name": "StaticMeshComponent0", "Properties": {"RelativeScale3D": )" +
               Scale + "}}]}";
    };
    // Three actors have one odd scale each: zero, negative and too large. "Fine" sits exactly on
    // the upper limit of 10000 and must give no warning.
    const FString Text = FString(R"({"Format": "VQLevel", "Version": 1, "Actors": [)") +
                         Actor("Flat", "[1, 0, 1]") + ", " + Actor("Inverted", "[-1, 1, 1]") + ", " +
                         Actor("Huge", "[1, 1, 20000]") + ", " + Actor("Fine", "[4, 0.3, 10000]") + "]}";
    std::vector<FString> Warnings;
    // The sink collects warnings in a local vector by reference and ignores other verbosities.
    // SetSink hands back the sink it replaces, which is kept so that it can be restored.
    const FLog::FSink Previous = FLog::SetSink(
        [&Warnings](const FLogCategory&, ELogVerbosity Verbosity, const FString& Message)
        {
            if (Verbosity == ELogVerbosity::Warning)
            {
                Warnings.push_back(Message);
            }
        });
    FString Error;
    World = FLevelLoader::LoadLevelFromString(Text, "Scales.json", EWorldType::Game, Error);
    // The old sink goes back before the asserts, because a failing assert returns at once and
    // would leave a sink that refers to a vector that no longer exists.
    FLog::SetSink(Previous);
    ASSERT_NE(World, nullptr) << Error;
    // Exactly three warnings, in the order of the actors in the text, which the indices below rely
    // on.
    ASSERT_EQ(Warnings.size(), 3u);
    EXPECT_NE(Warnings[0].find("Scales.json: actor \"Flat\""), FString::npos) << Warnings[0];
    EXPECT_NE(Warnings[1].find("\"Inverted\""), FString::npos) << Warnings[1];
    EXPECT_NE(Warnings[2].find("\"Huge\""), FString::npos) << Warnings[2];
}

// Broken JSON is found by its line and column.
TEST_F(LevelLoader, InvalidJsonSaysWhere)
{
    FString Error;
    // In the third line the stray 2 comes after two spaces, the nine characters of "Version" with
    // its quotes, a colon, a space, the 1 and another space. That is 15 characters, so the error
    // is at column 16.
    EXPECT_EQ(FLevelLoader::LoadLevelFromString("{\n  \"Format\": \"VQLevel\",\n  \"Version\": 1 2\n}",
                                                "Typo.json", EWorldType::Game, Error),
              nullptr);
    EXPECT_EQ(Error.rfind("Typo.json: not a JSON object: line 3, column 16: ", 0), 0u) << Error;
}

// The first actor is valid and the second is not, so the load fails when there is already
// something to take back. The world was made by the test and outlives the failure, which is how
// the leftovers can be looked for.
TEST_F(LevelLoader, FailedLevelLeavesNoActorsBehind)
{
    World = UWorld::CreateWorld(EWorldType::Game);
    FString Error;
    EXPECT_FALSE(FLevelLoader::AddLevelToWorld(
        World,
        R"({"Format": "VQLevel", "Version": 1, "Actors": [{"Class": "/Script/Engine.Actor", "Name": "Kept"},
                   {"Class": "/Script/Engine.Nothing"}]})",
        "Partial.json", Error));
    EXPECT_TRUE(World->GetActors().empty());
}

// Closing the window or ending the process during a long load stops it between actors, and what was
// added is taken away again.
TEST(LevelLoaderStop, ALoadStopsWhenTheCheckSaysSo)
{
    FString Text = R"({"Format": "VQLevel", "Version": 1, "Actors": [)";
    for (int32 I = 0; I < 200; ++I)
    {
        Text += FString(I == 0 ? "" : ", ") + R"({"Class": "/Script/Engine.Actor"})";
    }
    Text += "]}";
    int32 Checks = 0;
    // The check says no on its first and second call and yes on the third, so the load is under
    // way when it stops.
    FLevelLoader::SetStopCheck([&Checks] { return ++Checks > 2; });
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "StoppedLoad");
    FString Error;
    EXPECT_FALSE(FLevelLoader::AddLevelToWorld(World, Text, "Long.json", Error));
    // Cleared before the second load, which has to run to its end. The check also refers to the
    // local counter and must not outlive this test.
    FLevelLoader::SetStopCheck({});
    EXPECT_EQ(Error, "Long.json: loading was stopped");
    // Exactly three calls: the loader does not ask again once it has been told to stop.
    EXPECT_EQ(Checks, 3);
    int32 Left = 0;
    // Only valid actors count, so entries that are destroyed but still listed do not fail the
    // test.
    for (AActor* Actor : World->GetActors())
    {
        Left += IsValid(Actor) ? 1 : 0;
    }
    EXPECT_EQ(Left, 0);
    // The same text loads into the same world once nothing stops it, so the broken-off load left
    // nothing in its way.
    EXPECT_TRUE(FLevelLoader::AddLevelToWorld(World, Text, "Long.json", Error)) << Error;
    // This test has no fixture, so it destroys its world itself.
    World->DestroyWorld();
}
