#pragma once

// The level's road data: roads as polylines with width, lanes, speed limit and class; junctions
// with optional traffic signals; building footprints, green areas and land areas for the minimap;
// its display name and colours. The city builders are subclasses that fill it; levels store it.
// The spatial queries over it come with the road network's own behaviour.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Math/Box2D.h"

#include <vector>

class UWorld;

UENUM()
enum class EVQRoadClass : uint8
{
    Highway,
    Main,
    Street,
    Country,
    Ramp,
    Track
};
DECLARE_ENUM(EVQRoadClass)

USTRUCT()
struct FVQRoad
{
    DECLARE_STRUCT(FVQRoad)

    // Centreline in world space, cm; segment j joins points j and j + 1.
    UPROPERTY()
    std::vector<FVector> Points;
    // Full paved width, cm.
    UPROPERTY()
    float Width = 1200.f;
    UPROPERTY()
    int32 LanesPerDir = 1;
    UPROPERTY()
    float SpeedKmh = 50.f;
    UPROPERTY()
    EVQRoadClass Class = EVQRoadClass::Street;
    UPROPERTY()
    bool bOneWay = false;
    UPROPERTY()
    bool bMedian = false;
};

USTRUCT()
struct FVQJunction
{
    DECLARE_STRUCT(FVQJunction)

    UPROPERTY()
    FVector Location = FVector::ZeroVector;
    // cm.
    UPROPERTY()
    float Radius = 800.f;
    UPROPERTY()
    bool bSignal = false;
    // Shift of the signal cycle, s.
    UPROPERTY()
    float PhaseOffset = 0.f;
};

UCLASS(config = Engine)
class AVQRoadNetwork : public AActor
{
    DECLARE_CLASS(AVQRoadNetwork, AActor)

public:
    AVQRoadNetwork();

    // The first road network among the world's actors (subclasses included), or null.
    static AVQRoadNetwork* Get(UWorld* World);

    UPROPERTY(VisibleAnywhere)
    std::vector<FVQRoad> Roads;
    UPROPERTY(VisibleAnywhere)
    std::vector<FVQJunction> Junctions;
    // Building footprints; FootprintYaw[i] (degrees) rotates footprint i about its centre when the
    // two arrays are in step.
    UPROPERTY(VisibleAnywhere)
    std::vector<FBox2D> Footprints;
    UPROPERTY(VisibleAnywhere)
    std::vector<float> FootprintYaw;
    UPROPERTY(VisibleAnywhere)
    std::vector<FBox2D> GreenAreas;
    UPROPERTY(VisibleAnywhere)
    std::vector<FBox2D> LandAreas;
    UPROPERTY(VisibleAnywhere)
    bool bHasSea = false;
    UPROPERTY(EditAnywhere)
    FString MapDisplayName;
    UPROPERTY(EditAnywhere)
    FLinearColor MinimapGround = FLinearColor(0.1f, 0.16f, 0.09f, 1.f);
    UPROPERTY(EditAnywhere)
    FLinearColor MinimapWater = FLinearColor(0.05f, 0.11f, 0.19f, 1.f);

    // Reflected adders for the editor and scripts; their behaviour comes with the road network.
    UFUNCTION(BlueprintCallable)
    void AddFootprint(FVector2D Min, FVector2D Max, bool bGreen = false);
    UFUNCTION(BlueprintCallable)
    void AddRoadSimple(const std::vector<FVector>& Points, float WidthCm, float SpeedKmh, int32 ClassIndex,
                       int32 LanesPerDir);

protected:
    void BeginPlay() override;
};
