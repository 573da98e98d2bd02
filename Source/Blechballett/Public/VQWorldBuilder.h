#pragma once

// The city from a description file: a road network that builds roads, buildings, kit meshes and
// street furniture from a JSON city description when its reflected BuildFromJson is called (editor
// or script). The game never calls it; levels keep what it made.

#include "CoreMinimal.h"
#include "VQRoadNetwork.h"

#include <unordered_map>
#include <vector>

class FJsonObject;
class UStaticMesh;

// One kind of instanced mesh the builder places.
struct FVQBuilderMesh
{
    // A basic shape ("Cube", "Cylinder", "Sphere") or the content path of a static mesh.
    FString MeshPath;
    // Slot 0, 1, ...: a content path ("/...") or a material name in the content root.
    std::vector<FString> Materials;
    int32 NumCustomData = 0;
    bool bCollide = true;
    bool bShadow = true;
    // cm; 0 never culls.
    float CullDistance = 0.f;
};

// The instances of one key during a build.
struct FVQBuilderBatch
{
    std::vector<FTransform> Transforms;
    std::vector<float> CustomData;
};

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

    // JsonPath: the description file; Assets: the content root its names are relative to. False
    // (and the city as it was) when the file cannot be read or is not a JSON object.
    UFUNCTION(BlueprintCallable)
    bool BuildFromJson(FString JsonPath, FString Assets);
    UFUNCTION(BlueprintPure)
    void GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const;

    // Registers Desc under Key unless the key has one (keys ignore letter case), then adds the
    // instance and its floats to the key's batch.
    void AddBuilderInstance(const FString& Key, const FVQBuilderMesh& Desc, const FTransform& Transform,
                            const std::vector<float>& Floats);
    // One component per batch, then empties the batches.
    void CreateInstancedComponents(const FString& ContentRoot);
    static UStaticMesh* ResolveMeshPath(const FVQBuilderMesh& Desc);
    // (x, y, z) of an array of numbers; missing numbers read as 0, anything else gives (0, 0, 0).
    static FVector ReadJsonVector(const FJsonObject& Object, const FString& Key);
    // Root and Name joined into a material path with its object name ("/Game/World/MI_Concrete.MI_Concrete").
    static FString JoinMaterialPath(const FString& Root, const FString& Name);

private:
    void BuildCity(const FJsonObject& City, const FString& Assets);

    // Keyed by the lower-case key; each keeps the key's first spelling for its component's name.
    std::unordered_map<FString, std::pair<FString, FVQBuilderMesh>> MeshDescs;
    std::vector<FString> BatchOrder;
    std::unordered_map<FString, FVQBuilderBatch> Batches;
};
