// Bakes the city levels: for each game map an empty level with a world builder that builds the map's
// city description by name, a player start per spawn point (tagged with its name in ASCII, as the
// map table writes it), and the sea; and the development level of the city generator. Each level is
// written to Content/Maps/<Name>.json.
//
//   CityBake [--only NAME] [--out DIR]

#include "CoreMinimal.h"
#include "Engine/LevelWriter.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Materials/MaterialInterface.h"
#include "Misc/Paths.h"
#include "UObject/ReflectedFunction.h"
#include "VQCityGenerator.h"
#include "Game/VQTypeRegistration.h"
#include "VQWorldBuilder.h"

#include <cstdio>
#include <cstring>

namespace
{
struct FCityLevel
{
    const char* Name;
    // The city description under Content/, or null for the generated city.
    const char* CityFile;
    const char* ContentRoot;
};

const FCityLevel Levels[] = {
    {"Harbor", "World/Cities/Harbor.json", "/Game/World"},
    {"Islands", "World/Cities/Islands.json", "/Game/World"},
    {"CityDev", nullptr, nullptr},
};

// The map table's tags are ASCII: umlauts and sharp s spelt out.
FString AsciiTag(const FString& Name)
{
    static const std::pair<const char*, const char*> Folds[] = {
        {"ß", "ss"}, {"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}};
    FString Out = Name;
    for (const auto& [From, To] : Folds)
    {
        for (size_t At = Out.find(From); At != FString::npos; At = Out.find(From, At))
        {
            Out.replace(At, std::strlen(From), To);
            At += std::strlen(To);
        }
    }
    return Out;
}

template <typename T> T* Spawn(UWorld* World, const FString& Name)
{
    FActorSpawnParameters Parameters;
    Parameters.Name = FName(Name);
    // Spawned actors are transient unless told otherwise; these belong to the level.
    Parameters.ObjectFlags = RF_NoFlags;
    return World->SpawnActor<T>(T::StaticClass(), nullptr, Parameters);
}

void AddPlayerStarts(UWorld* World, const std::vector<FString>& Names,
                     const std::vector<FTransform>& Transforms)
{
    for (size_t I = 0; I < Names.size() && I < Transforms.size(); ++I)
    {
        const FString Tag = AsciiTag(Names[I]);
        auto* Start = Spawn<APlayerStart>(World, "PlayerStart_" + Tag);
        Start->PlayerStartTag = FName(Tag);
        Start->GetRootComponent()->SetRelativeLocation(Transforms[I].GetLocation());
        Start->GetRootComponent()->SetRelativeRotation(FRotator(0.0, Transforms[I].Rotator().Yaw, 0.0));
    }
}

// A flat mesh actor drawn and not collided with (the sea), or a solid one (the boundary walls).
void AddBlock(UWorld* World, const FString& Name, const char* Shape, const char* Material,
              const FVector& Location, const FVector& Scale, bool bSolid)
{
    auto* Actor = Spawn<AStaticMeshActor>(World, Name);
    UStaticMeshComponent* Mesh = Actor->GetStaticMeshComponent();
    Mesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, FString("/Engine/BasicShapes/") + Shape));
    if (Material)
    {
        Mesh->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, Material));
    }
    Mesh->SetRelativeLocation(Location);
    Mesh->SetRelativeScale3D(Scale);
    if (!bSolid)
    {
        Mesh->SetCollisionProfileName("NoCollision");
        Actor->Tags.push_back("VQIgnore");
    }
}

bool Bake(const FCityLevel& Level, const FString& OutDir)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor);
    World->SetMapName(Level.Name);
    std::vector<FString> Names;
    std::vector<FTransform> Transforms;
    FString Result;
    FString Error;
    if (Level.CityFile)
    {
        auto* Builder = Spawn<AVQWorldBuilder>(World, "WorldBuilder");
        const FString Command = "BuildFromJson " +
                                FPropertyText::QuoteString(FPaths::ProjectContentDir() + Level.CityFile) +
                                " " + FPropertyText::QuoteString(Level.ContentRoot);
        if (!CallFunctionByNameWithArguments(Builder, Command, Result, Error) || Result != "True")
        {
            std::fprintf(stderr, "%s: the build failed %s\n", Level.Name, Error.c_str());
            return false;
        }
        Builder->GetSpawns(Names, Transforms);
        AddPlayerStarts(World, Names, Transforms);
        // The sea reaches past the horizon; the islands' shores rise out of it.
        AddBlock(World, "Sea", "Plane", "/Game/World/M_Water", FVector(0, 0, -40), FVector(8000, 8000, 1),
                 false);
    }
    else
    {
        auto* Generator = Spawn<AVQCityGenerator>(World, "CityGenerator");
        if (!CallFunctionByNameWithArguments(Generator, "Build", Result, Error))
        {
            std::fprintf(stderr, "%s: %s\n", Level.Name, Error.c_str());
            return false;
        }
        Generator->GetSpawns(Names, Transforms);
        AddPlayerStarts(World, Names, Transforms);
        // The generated ground ends 4.5 km out: walls along its edges keep every car on it.
        constexpr double Edge = 449000.0;
        AddBlock(World, "EdgeNorth", "Cube", "/Game/City/MI_Barrier", FVector(0, Edge, 200),
                 FVector(9000, 20, 4), true);
        AddBlock(World, "EdgeSouth", "Cube", "/Game/City/MI_Barrier", FVector(0, -Edge, 200),
                 FVector(9000, 20, 4), true);
        AddBlock(World, "EdgeEast", "Cube", "/Game/City/MI_Barrier", FVector(Edge, 0, 200),
                 FVector(20, 9000, 4), true);
        AddBlock(World, "EdgeWest", "Cube", "/Game/City/MI_Barrier", FVector(-Edge, 0, 200),
                 FVector(20, 9000, 4), true);
    }
    const FString File = OutDir + Level.Name + ".json";
    if (!FLevelWriter::SaveLevel(World, Level.Name, File, Error))
    {
        std::fprintf(stderr, "%s: %s\n", Level.Name, Error.c_str());
        return false;
    }
    std::printf("%s: %zu spawn points -> %s\n", Level.Name, Names.size(), File.c_str());
    World->DestroyWorld();
    return true;
}
} // namespace

int main(int ArgC, char** ArgV)
{
    FString Only;
    FString OutDir = FPaths::ProjectContentDir() + "Maps/";
    for (int I = 1; I < ArgC; ++I)
    {
        if (std::strcmp(ArgV[I], "--only") == 0 && I + 1 < ArgC)
        {
            Only = ArgV[++I];
        }
        else if (std::strcmp(ArgV[I], "--out") == 0 && I + 1 < ArgC)
        {
            OutDir = FString(ArgV[++I]) + "/";
        }
        else
        {
            std::fprintf(stderr, "Usage: CityBake [--only NAME] [--out DIR]\n");
            return 1;
        }
    }
    FVQTypeRegistration::RegisterAll();
    bool bOk = true;
    for (const FCityLevel& Level : Levels)
    {
        if (Only.empty() || Only == Level.Name)
        {
            bOk = Bake(Level, OutDir) && bOk;
        }
    }
    return bOk ? 0 : 1;
}
