#pragma once

// The procedural city: a road network that builds its streets, blocks and scenery from a seed when
// its reflected Build is called (editor or script), and at game time only recolours its signal lamps.

#include "CoreMinimal.h"
#include "Math/RandomStream.h"
#include "VQRoadNetwork.h"

#include <map>
#include <vector>

// The instances of one mesh kind during a build.
struct FVQCityBatch
{
    std::vector<FTransform> Transforms;
    std::vector<float> CustomData;
    // Floats given with the most recent instance.
    int32 NumCustomData = 0;
};

// One row of the fixed table of the city's mesh kinds.
struct FVQCityMeshKind
{
    const char* Kind;
    const char* Shape;
    const char* Material;
    bool bCollide;
    int32 NumCustomData;
    bool bShadow;
};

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

    // The mesh kinds in table order.
    static const std::vector<FVQCityMeshKind>& GetCityMeshKinds();

    // ---- Instances (the kinds' meshes are 100 cm across, centred on their origin) ----
    void AddCityInstance(FName Kind, const FVector& Centre, const FVector& Size, float Yaw,
                         const std::vector<float>& CustomFloats = {});
    // The same with a full rotation (a kerb's top is tilted).
    void AddCityInstance(FName Kind, const FVector& Centre, const FVector& Size, const FQuat& Rotation,
                         const std::vector<float>& CustomFloats = {});
    void CreateCityComponents();
    void AddJunctionSignals(const FVector& JunctionLocation, int32 JunctionIndex, float HalfWidthX,
                            float HalfWidthY);
    const std::map<FName, FVQCityBatch>& GetCityBatches() const { return CityBatches; }

    // ---- Road dressing ----
    void DressRoad(const FVQRoad& Road, float SurfaceHeight, float StartTrim, float EndTrim);
    void AddLineMarking(const FVector& P, const FVector& Q, float Offset, float Dash, float Gap, float Z,
                        FName Kind, float LineWidth);
    void AddStreetLamps(const FVector& P, const FVector& Q, float Offset);
    void AddBarrierLine(const std::vector<FVector>& Points, float Offset,
                        const std::vector<FVector2D>& GapPoints);

    // ---- Blocks ----
    void FillBlock(float X0, float Y0, float X1, float Y1, FRandomStream& Stream);
    void AddKerb(const FVector& A, const FVector& B, const FVector2D& Normal);

    void AddCityRoad(const std::vector<FVector>& Points, float Width, int32 LanesPerDir, float Speed,
                     EVQRoadClass Class, bool bMedian);
    void AddSpawn(const FString& Name, const FVector& Location, float Yaw);

protected:
    // Seconds since the last lamp update.
    float LampTimer = 0.f;

private:
    std::map<FName, FVQCityBatch> CityBatches;
};
