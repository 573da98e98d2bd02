#include "VQWorldBuilder.h"

IMPLEMENT_CLASS(AVQWorldBuilder, "Blechballett")
{
    Class.AddProperty("SpawnNames", &AVQWorldBuilder::SpawnNames);
    Class.AddProperty("SpawnTransforms", &AVQWorldBuilder::SpawnTransforms);
}

AVQWorldBuilder::AVQWorldBuilder() = default;

// Reading a city description comes with the world builder; until then a build does nothing and
// reports failure, so no caller mistakes it for a built city.
bool AVQWorldBuilder::BuildFromJson(FString JsonPath, FString Assets)
{
    return false;
}

void AVQWorldBuilder::GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const
{
    Names = SpawnNames;
    Transforms = SpawnTransforms;
}
