#pragma once

// The level's road data: roads as polylines with width, lanes, speed limit and class; junctions
// with optional traffic signals; building footprints, green areas and land areas for the minimap;
// its display name and colours. The city builders are subclasses that fill it; levels store it.
// A grid of 200 m cells over the x-y plane answers the point queries of the drive HUD, the traffic
// and the test harness.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Math/Box2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class UWorld;

// Plane geometry of road data (x-y only), shared by the road grid's queries and the traffic.
namespace VQRoadGeometry
{
inline double HorizontalDistance(const FVector& A, const FVector& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y));
}
// Where along segment A-B (0 at A, 1 at B) the point closest to P lies, in the x-y plane; 0 for a
// segment of no length.
inline double SegmentParameter(const FVector& P, const FVector& A, const FVector& B)
{
    const double Dx = B.X - A.X, Dy = B.Y - A.Y;
    const double LengthSquared = Dx * Dx + Dy * Dy;
    return LengthSquared > 0.0 ? std::clamp(((P.X - A.X) * Dx + (P.Y - A.Y) * Dy) / LengthSquared, 0.0, 1.0)
                               : 0.0;
}
} // namespace VQRoadGeometry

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

    // What a level may give a road network. No real content comes near these; beyond them the grids
    // and the lane build would leave the integer range or fill the memory.
    // Coordinates, cm from the origin (1000 km).
    static constexpr double MaxCoordinate = 1.e8;
    // Road width, cm.
    static constexpr float MaxRoadWidth = 1.e4f;
    static constexpr int32 MaxLanesPerDir = 16;
    // Most grid cells one segment, footprint or area may fill; a larger one is left out of its grid.
    static constexpr int64 MaxCellsPerEntry = int64(1) << 16;

    // Brings every coordinate, width and lane count into the bounds above (NaN to 0), with one
    // warning naming the actor for each kind of value changed. Levels call it as they are read.
    void BoundLevelData();
    void PostLoad() override;

    // The cell of a coordinate for cells of CellSize, clamped into a range that packs into a key
    // (NaN gives cell 0).
    static int32 CellOf(double Coordinate, double CellSize = GridCellSize);
    // Calls Visit(CellX, CellY) for every cell of CellSize that the box touches. False, visiting
    // nothing, when that would be more than MaxCellsPerEntry cells.
    template <typename TVisit>
    static bool ForEachCellOfBox(double MinX, double MinY, double MaxX, double MaxY, double CellSize,
                                 TVisit&& Visit)
    {
        const int32 X0 = CellOf(MinX, CellSize), X1 = CellOf(MaxX, CellSize);
        const int32 Y0 = CellOf(MinY, CellSize), Y1 = CellOf(MaxY, CellSize);
        if (X1 < X0 || Y1 < Y0)
        {
            return true;
        }
        if ((int64(X1) - X0 + 1) * (int64(Y1) - Y0 + 1) > MaxCellsPerEntry)
        {
            return false;
        }
        for (int32 X = X0; X <= X1; ++X)
        {
            for (int32 Y = Y0; Y <= Y1; ++Y)
            {
                Visit(X, Y);
            }
        }
        return true;
    }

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
