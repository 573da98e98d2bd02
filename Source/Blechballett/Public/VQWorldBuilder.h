#pragma once

// The city from a description file: a road network that builds roads, buildings, kit meshes and
// street furniture from a JSON city description when its reflected BuildFromJson is called (editor
// or script). The game never calls it; levels keep what it made.

#include "CoreMinimal.h"
#include "VQRoadNetwork.h"

#include <vector>

UCLASS(config = Engine)
class AVQWorldBuilder : public AVQRoadNetwork
{
    DECLARE_CLASS(AVQWorldBuilder, AVQRoadNetwork)

public:
    AVQWorldBuilder();

    UPROPERTY()
    std::vector<FString> SpawnNames;
    UPROPERTY()
    std::vector<FTransform> SpawnTransforms;

    // JsonPath: the description file; Assets: the content root its names are relative to.
    UFUNCTION(BlueprintCallable)
    bool BuildFromJson(FString JsonPath, FString Assets);
    UFUNCTION(BlueprintPure)
    void GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const;
};
