#include "VQCityGenerator.h"

IMPLEMENT_CLASS(AVQCityGenerator, "Blechballett")
{
    Class.AddProperty("Seed", &AVQCityGenerator::Seed).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("LampJunction", &AVQCityGenerator::LampJunction);
    Class.AddProperty("LampAlongX", &AVQCityGenerator::LampAlongX);
    Class.AddProperty("LampSlot", &AVQCityGenerator::LampSlot);
    Class.AddProperty("SpawnNames", &AVQCityGenerator::SpawnNames);
    Class.AddProperty("SpawnTransforms", &AVQCityGenerator::SpawnTransforms);
}

AVQCityGenerator::AVQCityGenerator()
{
    PrimaryActorTick.bCanEverTick = true;
    MapDisplayName = "Großstadt";
}

// Building the city and its lamps comes with the city generator; these are the declared entry
// points that scripts and the editor name.
void AVQCityGenerator::Build() {}

void AVQCityGenerator::Clear() {}

void AVQCityGenerator::GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const
{
    Names = SpawnNames;
    Transforms = SpawnTransforms;
}

void AVQCityGenerator::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
}
