// Levels written back: what the loader reads from the written text is the same world, value for value,
// and writing it again gives the same text.

#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/LevelWriter.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Materials/MaterialInterface.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "UObject/UObjectIterator.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Keeps the worlds that a test makes or loads in one list, so that several can be alive side by
// side for comparison. TearDown destroys them all before it collects garbage once.
class LevelWriter : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (UWorld* World : Worlds)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }
    // Loads the text into a new game world and lists it for TearDown. A failed load marks the test
    // as failed but does not end it, so a caller that goes on to use the world needs its own
    // assert against null.
    UWorld* Load(const FString& Text)
    {
        FString Error;
        UWorld* World = FLevelLoader::LoadLevelFromString(Text, "written", EWorldType::Game, Error);
        EXPECT_NE(World, nullptr) << Error;
        if (World)
        {
            Worlds.push_back(World);
        }
        return World;
    }
    // Looks only at actors of class T and returns the first one with exactly this name, or null.
    template <typename T> T* Find(UWorld* World, const char* Name)
    {
        for (TActorIterator<T> It(World); It; ++It)
        {
            if (It->GetName() == Name)
            {
                return *It;
            }
        }
        return nullptr;
    }
    std::vector<UWorld*> Worlds;
};
} // namespace

TEST_F(LevelWriter, AWorldWrittenAndReadAgainIsTheSameToTheLastBit)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor);
    Worlds.push_back(World);
    FActorSpawnParameters Parameters;
    // Actors spawned with default parameters are transient and would be left out of the written
    // level, so the flags are cleared for the actors that should be saved.
    Parameters.ObjectFlags = RF_NoFlags;
    Parameters.Name = "Start";
    auto* Start = World->SpawnActor<APlayerStart>(APlayerStart::StaticClass(), nullptr, Parameters);
    // The letters outside ASCII show that names survive both the writing and the parsing.
    Start->PlayerStartTag = "Küstenstraße";
    Start->Tags = {"A", "B"};
    // Neither 0.1 nor -1/3 has a finite binary form, so a writer that prints too few digits would
    // bring back a different number. The 1e-7 would turn into zero if the text had a fixed, small
    // number of decimals.
    Start->GetRootComponent()->SetRelativeLocation(FVector(0.1, -1.0 / 3.0, 1e-7));
    Start->GetRootComponent()->SetRelativeRotation(FRotator(0.0, 69.51237, 0.0));

    Parameters.Name = "Scenery";
    auto* Scenery = World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), nullptr, Parameters);
    auto* Kerbs = NewObject<UInstancedStaticMeshComponent>(Scenery, FName("Kerbs"));
    Kerbs->AttachToComponent(Scenery->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
    Kerbs->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
    Kerbs->SetCollisionProfileName("NoCollision");
    Kerbs->SetCastShadow(false);
    Kerbs->SetCullDistances(0, 60000);
    Kerbs->SetNumCustomDataFloats(3);
    // The component is not one that the actor's class creates, so it has to be listed with the
    // actor. The actor that is read back is expected to list exactly one as well.
    Scenery->AddInstanceComponent(Kerbs);
    Kerbs->RegisterComponent();
    // A tilted rotation that no rotator reproduces exactly, and instances whose order matters.
    const FQuat Tilt = FQuat::MakeFromXZ(FVector(1, 0, 0), FVector(0, 0.2580603, 0.9661296).GetSafeNormal());
    Kerbs->AddInstances(
        {FTransform(Tilt, FVector(1.5, 2.25, 6.0 - 4.0 * 0.9661296), FVector(100.6, 0.3105, 0.08)),
         FTransform(FQuat::Identity, FVector(-7, 3, 0.1), FVector(1, 1, 1))},
        false, true);
    Kerbs->SetCustomDataValue(0, 0, 0.05f * 1.f);
    // With three floats per instance, slot 2 of instance 1 is entry 1 * 3 + 2 = 5, the last of
    // six. The slots between the two set values stay at zero and have to come back as zeros.
    Kerbs->SetCustomDataValue(1, 2, 0.1f / 3.f);

    const FString Text = FLevelWriter::WriteLevelToString(World, "Written");
    UWorld* Read = Load(Text);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->GetMapName(), "Written");
    // Equal texts show that writing is stable, including properties that are not checked one by
    // one. Digits already lost in the first text would go unnoticed here, which is why the values
    // are also compared with the source world below.
    EXPECT_EQ(FLevelWriter::WriteLevelToString(Read, "Written"), Text);

    auto* ReadStart = Find<APlayerStart>(Read, "Start");
    ASSERT_NE(ReadStart, nullptr);
    EXPECT_EQ(ReadStart->PlayerStartTag, FName("Küstenstraße"));
    EXPECT_EQ(ReadStart->Tags, Start->Tags);
    EXPECT_EQ(ReadStart->GetActorLocation(), Start->GetActorLocation());
    // Compared without a tolerance, like the other values here: the yaw of 69.51237 must return as
    // the very same number.
    EXPECT_EQ(ReadStart->GetActorRotation().Yaw, Start->GetActorRotation().Yaw);

    auto* ReadScenery = Find<AStaticMeshActor>(Read, "Scenery");
    ASSERT_NE(ReadScenery, nullptr);
    auto* ReadKerbs = Cast<UInstancedStaticMeshComponent>(ReadScenery->FindComponentByName("Kerbs"));
    ASSERT_NE(ReadKerbs, nullptr);
    ASSERT_EQ(ReadScenery->GetInstanceComponents().size(), 1u) << "made from the file: an instance component";
    EXPECT_EQ(ReadKerbs->GetStaticMesh(), Kerbs->GetStaticMesh());
    EXPECT_EQ(ReadKerbs->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
    EXPECT_FALSE(ReadKerbs->CastShadow);
    EXPECT_EQ(ReadKerbs->InstanceEndCullDistance, 60000);
    ASSERT_EQ(ReadKerbs->GetInstanceCount(), 2);
    for (int32 I = 0; I < 2; ++I)
    {
        // Instances are matched by index, so a changed order fails as well. The rotation is
        // compared number by number, because going through a rotator would come close to the tilt
        // without reproducing it.
        const FTransform& A = Kerbs->PerInstanceSMData[size_t(I)].Transform;
        const FTransform& B = ReadKerbs->PerInstanceSMData[size_t(I)].Transform;
        EXPECT_EQ(A.GetLocation(), B.GetLocation());
        EXPECT_EQ(A.GetScale3D(), B.GetScale3D());
        EXPECT_EQ(A.GetRotation().X, B.GetRotation().X);
        EXPECT_EQ(A.GetRotation().Y, B.GetRotation().Y);
        EXPECT_EQ(A.GetRotation().Z, B.GetRotation().Z);
        EXPECT_EQ(A.GetRotation().W, B.GetRotation().W);
    }
    EXPECT_EQ(ReadKerbs->PerInstanceSMCustomData, Kerbs->PerInstanceSMCustomData);
}

TEST_F(LevelWriter, OnlyChangedPropertiesAreWrittenAndTransientActorsNot)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor);
    Worlds.push_back(World);
    // Spawned with default parameters, so this actor is transient and gets a generated name. It is
    // the one that must not appear in the text.
    World->SpawnActor<APlayerStart>(APlayerStart::StaticClass());
    FActorSpawnParameters Parameters;
    Parameters.ObjectFlags = RF_NoFlags;
    Parameters.Name = "Plain";
    World->SpawnActor<APlayerStart>(APlayerStart::StaticClass(), nullptr, Parameters);
    const FString Text = FLevelWriter::WriteLevelToString(World, "Plain");
    EXPECT_NE(Text.find("\"Plain\""), FString::npos);
    // The actor left its tag and location at their defaults, so neither property name may appear
    // anywhere in the text.
    EXPECT_EQ(Text.find("PlayerStartTag"), FString::npos) << Text;
    EXPECT_EQ(Text.find("RelativeLocation"), FString::npos) << Text;
    // The underscore matters: the class path of the saved actor ends in PlayerStart too, but only
    // a generated name goes on with an underscore.
    EXPECT_EQ(Text.find("PlayerStart_"), FString::npos)
        << "a spawned, transient actor is not part of the level";
}

TEST_F(LevelWriter, SavingWritesTheFileAndReportsAFolderItCannotWrite)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor);
    Worlds.push_back(World);
    const FString File = (std::filesystem::temp_directory_path() / "vq_written_level.json").string();
    FString Error;
    ASSERT_TRUE(FLevelWriter::SaveLevel(World, "Saved", File, Error)) << Error;
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, File));
    // The file must hold exactly what the string version returns, with nothing added on the way to
    // disk.
    EXPECT_EQ(Text, FLevelWriter::WriteLevelToString(World, "Saved"));
    std::filesystem::remove(File);
    // On Linux no folder can be created under /proc, whatever rights the user has, so this save
    // fails for root as well. The message has to contain the path that was asked for.
    EXPECT_FALSE(FLevelWriter::SaveLevel(World, "Saved", "/proc/no/such/folder/level.json", Error));
    EXPECT_NE(Error.find("/proc/no/such/folder/level.json"), FString::npos);
    // A null world is refused although the file name is one that has just worked.
    EXPECT_FALSE(FLevelWriter::SaveLevel(nullptr, "Saved", File, Error));
}

TEST(PackageName, ContentFilesAndBasicShapesExistOthersNot)
{
    struct FCase
    {
        const char* Path;
        bool bExists;
    };
    // The pairs show what a lookup accepts: letter case does not matter, and an object name after
    // the dot is allowed. A known folder is not enough if the asset itself is absent, and neither
    // a path with ".." nor an empty one counts as existing.
    for (const FCase& Case :
         {FCase{"/Game/World/Kit/SM_Kit_LampArm", true}, FCase{"/game/world/kit/sm_kit_lamparm", true},
          FCase{"/Game/World/Kit/SM_Kit_CrownA.SM_Kit_CrownA", true}, FCase{"/Engine/BasicShapes/Cube", true},
          FCase{"/Engine/BasicShapes/Torus", false}, FCase{"/Game/World/Kit/NoSuchMesh", false},
          FCase{"/Game/../Source/CMakeLists", false}, FCase{"", false}})
    {
        EXPECT_EQ(FPackageName::DoesPackageExist(Case.Path), Case.bExists) << Case.Path;
    }
}
