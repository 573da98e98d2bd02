#pragma once

// The procedural city: a road network that builds its streets, blocks and scenery from a seed when
// its reflected Build is called (editor or script), and at game time only recolours its signal lamps.

#include "CoreMinimal.h"
#include "VQRoadNetwork.h"

#include <vector>

UCLASS(config = Engine)
class AVQCityGenerator : public AVQRoadNetwork
{
    DECLARE_CLASS(AVQCityGenerator, AVQRoadNetwork)

public:
    AVQCityGenerator();

    UPROPERTY(EditAnywhere)
    int32 Seed = 1337;
    // Per signal-lamp instance: its junction index, 1 when it serves traffic along x (0 along y),
    // and its slot (0 red, 1 amber, 2 green).
    UPROPERTY()
    std::vector<int32> LampJunction;
    UPROPERTY()
    std::vector<uint8> LampAlongX;
    UPROPERTY()
    std::vector<uint8> LampSlot;
    // Spawn points in creation order; the transforms run parallel to the names.
    UPROPERTY()
    std::vector<FString> SpawnNames;
    UPROPERTY()
    std::vector<FTransform> SpawnTransforms;

    UFUNCTION(BlueprintCallable)
    void Build();
    UFUNCTION(BlueprintCallable)
    void Clear();
    UFUNCTION(BlueprintPure)
    void GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const;

    void Tick(float DeltaSeconds) override;

protected:
    // Seconds since the last lamp update.
    float LampTimer = 0.f;
};
