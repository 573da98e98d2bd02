#pragma once

// The level's road data: roads as polylines with width, lanes, speed limit and class; junctions
// with optional traffic signals; building footprints, green areas and land areas for the minimap;
// its display name and colours. The city builders are subclasses that fill it; levels store it.
// A grid of 200 m cells over the x-y plane answers the point queries of the drive HUD, the traffic
// and the test harness.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Math/Box2D.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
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

    // Side of one grid cell, cm.
    static constexpr double GridCellSize = 20000.0;

    // Fills the three grids from the arrays. Whoever changes the arrays directly calls this (or clears
    // bGridBuilt) before the next query, so no query follows an entry that no longer exists.
    void RebuildSpatialIndex();
    bool IsGridBuilt() const { return bGridBuilt; }
    // Also empties the grids, so a query made before the rebuild finds nothing instead of following
    // entries of arrays that have since been emptied.
    void InvalidateSpatialIndex()
    {
        bGridBuilt = false;
        RoadGrid.clear();
        FootprintGrid.clear();
        LandGrid.clear();
    }

    // The road whose paved edge is closest to Point (x, y) within MaxDistance beyond the edge, looking
    // only at the point's own cell; -1 when none. OutDistance is the distance to the centreline.
    int32 FindNearestRoad(const FVector& Point, float MaxDistance, float* OutDistance = nullptr,
                          int32* OutSegment = nullptr) const;
    // km/h of the road under or beside Point (up to 3 m beyond its edge), -1 when none.
    float GetSpeedLimitAt(const FVector& Point) const;
    // The first junction (in array order) whose area, grown by Margin, holds Point; -1 when none.
    int32 FindJunction(const FVector& Point, float Margin) const;
    // One 24 s cycle: travel along x is green for 0..10 s, along y for 12..22 s. Unknown junctions and
    // junctions without signals are green.
    bool IsSignalGreen(int32 JunctionIndex, const FVector2D& Direction, double TimeSeconds) const;

    // Candidate sets near Centre (no distance test), each item once, in discovery order. The out
    // arrays keep their storage.
    void QueryRoadSegments(const FVector2D& Centre, float Radius,
                           std::vector<std::pair<int32, int32>>& OutSegments) const;
    void QueryFootprints(const FVector2D& Centre, float Radius, std::vector<int32>& OutFootprints) const;
    void QueryLandAreas(const FVector2D& Centre, float Radius, std::vector<int32>& OutAreas) const;
    // The footprint's corners, rotated about its centre when FootprintYaw is in step.
    void GetFootprintCorners(int32 FootprintIndex, FVector2D OutCorners[4]) const;

    static int32 CellOf(double Coordinate);

protected:
    void BeginPlay() override;

private:
    // Cell (x, y) packed into one key.
    static uint64 CellKey(int32 CellX, int32 CellY)
    {
        return (uint64(uint32(CellX)) << 32) | uint64(uint32(CellY));
    }
    bool IsYawInStep() const { return FootprintYaw.size() == Footprints.size(); }

    // Entries per cell keep the order they were added in, so queries discover items in a fixed order.
    std::unordered_map<uint64, std::vector<std::pair<int32, int32>>> RoadGrid;
    std::unordered_map<uint64, std::vector<int32>> FootprintGrid;
    std::unordered_map<uint64, std::vector<int32>> LandGrid;
    bool bGridBuilt = false;
    // The queries' set of entries already returned, kept so a query allocates nothing once warm.
    mutable std::vector<uint64> QuerySeen;
};
