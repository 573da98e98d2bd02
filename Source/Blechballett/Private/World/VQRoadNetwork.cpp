/*
 * Holds the level's roads, junctions, building footprints and areas, and answers spatial questions
 * about them. Loaded data is first brought within bounds; then RebuildSpatialIndex sorts road
 * segments, footprints and land areas into grids of cells that hold array indices. The grid
 * queries read those grids and do not rebuild them, so after a change to the arrays the index has
 * to be rebuilt, either directly or through Get, which does it when bGridBuilt is false. Junctions
 * are searched without a grid, and their signal state is worked out from the time passed in.
 */
#include "VQRoadNetwork.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "Logging/LogMacros.h"

#include <algorithm>
#include <cmath>
#include <limits>

DEFINE_LOG_CATEGORY_STATIC(LogVQRoadNetwork, Log);

// AddRoadSimple clamps a plain number to the range from 0 to Track and casts it, so Track has to
// keep the highest value.
IMPLEMENT_PACKAGE_ENUM(
    EVQRoadClass, "EVQRoadClass", "Blechballett",
    {{"Highway", 0}, {"Main", 1}, {"Street", 2}, {"Country", 3}, {"Ramp", 4}, {"Track", 5}})

IMPLEMENT_STRUCT(FVQRoad, "Blechballett")
{
    Struct.AddProperty("Points", &FVQRoad::Points);
    Struct.AddProperty("Width", &FVQRoad::Width);
    Struct.AddProperty("LanesPerDir", &FVQRoad::LanesPerDir);
    Struct.AddProperty("SpeedKmh", &FVQRoad::SpeedKmh);
    Struct.AddProperty("Class", &FVQRoad::Class);
    Struct.AddProperty("bOneWay", &FVQRoad::bOneWay);
    Struct.AddProperty("bMedian", &FVQRoad::bMedian);
}

IMPLEMENT_STRUCT(FVQJunction, "Blechballett")
{
    Struct.AddProperty("Location", &FVQJunction::Location);
    Struct.AddProperty("Radius", &FVQJunction::Radius);
    Struct.AddProperty("bSignal", &FVQJunction::bSignal);
    Struct.AddProperty("PhaseOffset", &FVQJunction::PhaseOffset);
}

IMPLEMENT_CLASS(AVQRoadNetwork, "Blechballett")
{
    // Edit together with EditConst shows a property without letting it be changed by hand. Only
    // the display name and the two minimap properties below are editable.
    constexpr EPropertyFlags Visible = CPF_Edit | CPF_EditConst;
    Class.AddProperty("Roads", &AVQRoadNetwork::Roads).SetPropertyFlags(Visible);
    Class.AddProperty("Junctions", &AVQRoadNetwork::Junctions).SetPropertyFlags(Visible);
    Class.AddProperty("Footprints", &AVQRoadNetwork::Footprints).SetPropertyFlags(Visible);
    Class.AddProperty("FootprintYaw", &AVQRoadNetwork::FootprintYaw).SetPropertyFlags(Visible);
    Class.AddProperty("GreenAreas", &AVQRoadNetwork::GreenAreas).SetPropertyFlags(Visible);
    Class.AddProperty("LandAreas", &AVQRoadNetwork::LandAreas).SetPropertyFlags(Visible);
    Class.AddProperty("bHasSea", &AVQRoadNetwork::bHasSea).SetPropertyFlags(Visible);
    Class.AddProperty("MapDisplayName", &AVQRoadNetwork::MapDisplayName).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("MinimapGround", &AVQRoadNetwork::MinimapGround).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("MinimapWater", &AVQRoadNetwork::MinimapWater).SetPropertyFlags(CPF_Edit);
}

AVQRoadNetwork::AVQRoadNetwork()
{
    USceneComponent* Root = CreateDefaultSubobject<USceneComponent>("Root");
    SetRootComponent(Root);
    PrimaryActorTick.bCanEverTick = false;
}

// Returns the first live network in the world, or null if there is none. Callers that fetch the
// network here after adding roads or footprints get an up-to-date index, because the additions
// clear bGridBuilt.
AVQRoadNetwork* AVQRoadNetwork::Get(UWorld* World)
{
    if (!World)
    {
        return nullptr;
    }
    // The actor iterator's walk (live actors in spawn order, those being destroyed left out) without
    // its copy of the actor list: the drive HUD asks every frame.
    for (AActor* Actor : World->GetActors())
    {
        AVQRoadNetwork* Network = Cast<AVQRoadNetwork>(Actor);
        if (!Network || !IsValid(Network))
        {
            continue;
        }
        if (!Network->bGridBuilt)
        {
            Network->RebuildSpatialIndex();
        }
        return Network;
    }
    return nullptr;
}

void AVQRoadNetwork::BeginPlay()
{
    Super::BeginPlay();
    RebuildSpatialIndex();
}

namespace
{
// Cells stay well inside the 32 bits of a key half, so neighbouring cells of an edge cell exist too.
constexpr double MaxCell = double(1 << 28);

// Not-a-number needs its own case, since clamp compares and would hand it back unchanged.
// Infinities end up at the bounds.
double BoundCoordinate(double Value)
{
    return std::isnan(Value)
               ? 0.0
               : std::clamp(Value, -AVQRoadNetwork::MaxCoordinate, AVQRoadNetwork::MaxCoordinate);
}

// Bounds Value in place; true when it changed.
bool Bound(double& Value)
{
    const double Bounded = BoundCoordinate(Value);
    const bool bChanged = Bounded != Value || std::isnan(Value);
    Value = Bounded;
    return bChanged;
}

bool Bound(FVector& Point)
{
    // The calls are joined with |= and not ||, which would stop at the first change and leave the
    // other coordinates unbounded.
    bool bChanged = Bound(Point.X);
    bChanged |= Bound(Point.Y);
    bChanged |= Bound(Point.Z);
    return bChanged;
}

bool Bound(FBox2D& Box)
{
    bool bChanged = Bound(Box.Min.X);
    bChanged |= Bound(Box.Min.Y);
    bChanged |= Bound(Box.Max.X);
    bChanged |= Bound(Box.Max.Y);
    return bChanged;
}

bool Bound(std::vector<FBox2D>& Boxes)
{
    bool bChanged = false;
    for (FBox2D& Box : Boxes)
    {
        bChanged |= Bound(Box);
    }
    return bChanged;
}

// Like Bound, but for any number type and range. Not-a-number becomes Low, so a broken width turns
// into 0; the cast to double lets the same test take whole numbers.
template <typename T> bool BoundTo(T& Value, T Low, T High)
{
    const T Bounded = std::isnan(double(Value)) ? Low : std::clamp(Value, Low, High);
    const bool bChanged = Bounded != Value || std::isnan(double(Value));
    Value = Bounded;
    return bChanged;
}
} // namespace

int32 AVQRoadNetwork::CellOf(double Coordinate, double CellSize)
{
    // Floor, not truncation: coordinates just below zero belong to cell -1, where truncation would
    // merge them into cell 0 and make that one twice as wide.
    const double Cell = std::floor(Coordinate / CellSize);
    // Clamping has to come before the cast, as converting a double outside the int32 range is
    // undefined.
    return std::isnan(Cell) ? 0 : static_cast<int32>(std::clamp(Cell, -MaxCell, MaxCell));
}

void AVQRoadNetwork::PostLoad()
{
    Super::PostLoad();
    BoundLevelData();
}

// Repairs the data in place and gives at most one warning per sort of problem, however many values
// were changed.
void AVQRoadNetwork::BoundLevelData()
{
    bool bPoints = false, bWidths = false, bLanes = false;
    for (FVQRoad& Road : Roads)
    {
        for (FVector& Point : Road.Points)
        {
            bPoints |= Bound(Point);
        }
        bWidths |= BoundTo(Road.Width, 0.f, MaxRoadWidth);
        bLanes |= BoundTo(Road.LanesPerDir, 0, MaxLanesPerDir);
    }
    for (FVQJunction& Junction : Junctions)
    {
        bPoints |= Bound(Junction.Location);
        bWidths |= BoundTo(Junction.Radius, 0.f, MaxRoadWidth);
    }
    bPoints |= Bound(Footprints);
    bPoints |= Bound(GreenAreas);
    bPoints |= Bound(LandAreas);
    for (float& Yaw : FootprintYaw)
    {
        // Only finiteness matters for a yaw, as it goes through sine and cosine; an angle of 400
        // degrees stays as it is. A repair is reported with the coordinates.
        if (!std::isfinite(Yaw))
        {
            Yaw = 0.f;
            bPoints = true;
        }
    }
    if (bPoints)
    {
        // Coordinates are in cm, so dividing by 100000 gives km.
        UE_LOG(LogVQRoadNetwork, Warning,
               "Road network \"{}\": coordinates beyond {} km or not numbers were brought within bounds",
               GetName(), MaxCoordinate / 1.e5);
    }
    if (bWidths)
    {
        UE_LOG(LogVQRoadNetwork, Warning,
               "Road network \"{}\": road widths or junction radii outside 0 to {} m were brought within "
               "bounds",
               GetName(), MaxRoadWidth / 100.f);
    }
    if (bLanes)
    {
        UE_LOG(LogVQRoadNetwork, Warning,
               "Road network \"{}\": lane counts outside 0 to {} per direction were brought within bounds",
               GetName(), MaxLanesPerDir);
    }
    // Moved points or changed widths no longer match the cells they were sorted into.
    bGridBuilt = false;
}

// Enters each item in every cell its bounding box touches, so a lookup needs only the cells around
// a point. The grids store indices, not copies, and hold good only until the arrays change. Items
// that span too many cells are skipped, and the grid queries won't find them.
void AVQRoadNetwork::RebuildSpatialIndex()
{
    RoadGrid.clear();
    FootprintGrid.clear();
    LandGrid.clear();

    // Counts the entries too large for their grid, for one warning per grid.
    auto AddToCells =
        [](auto& Grid, double MinX, double MinY, double MaxX, double MaxY, const auto& Entry, int32& Skipped)
    {
        if (!ForEachCellOfBox(MinX, MinY, MaxX, MaxY, GridCellSize,
                              [&](int32 X, int32 Y) { Grid[CellKey(X, Y)].push_back(Entry); }))
        {
            ++Skipped;
        }
    };
    auto WarnOfSkipped = [this](int32 Skipped, const char* What)
    {
        if (Skipped > 0)
        {
            UE_LOG(LogVQRoadNetwork, Warning,
                   "Road network \"{}\": {} {} span more than {} grid cells and are left out of the grid",
                   GetName(), Skipped, What, MaxCellsPerEntry);
        }
    };

    int32 SkippedSegments = 0;
    for (int32 RoadIndex = 0; RoadIndex < int32(Roads.size()); ++RoadIndex)
    {
        const FVQRoad& Road = Roads[RoadIndex];
        // The box grows by the full width, not half of it, so a point beside the road's edge still
        // finds the road in its own cell.
        const double Grow = Road.Width;
        // A segment is entered as its road's index and the index of its first point. Roads with
        // fewer than two points add nothing.
        for (int32 J = 0; J + 1 < int32(Road.Points.size()); ++J)
        {
            const FVector& A = Road.Points[J];
            const FVector& B = Road.Points[J + 1];
            AddToCells(RoadGrid, std::min(A.X, B.X) - Grow, std::min(A.Y, B.Y) - Grow,
                       std::max(A.X, B.X) + Grow, std::max(A.Y, B.Y) + Grow, std::make_pair(RoadIndex, J),
                       SkippedSegments);
        }
    }
    WarnOfSkipped(SkippedSegments, "road segments");

    int32 SkippedFootprints = 0;

    for (int32 Index = 0; Index < int32(Footprints.size()); ++Index)
    {
        FVector2D Corners[4];
        GetFootprintCorners(Index, Corners);
        FBox2D Bounds;
        // The box is taken around the corners after rotation: a square of 1000 by 1000 turned by
        // 45 degrees needs a box about 1414 wide.
        for (const FVector2D& Corner : Corners)
        {
            Bounds += Corner;
        }
        AddToCells(FootprintGrid, Bounds.Min.X, Bounds.Min.Y, Bounds.Max.X, Bounds.Max.Y, Index,
                   SkippedFootprints);
    }
    WarnOfSkipped(SkippedFootprints, "footprints");

    int32 SkippedAreas = 0;

    for (int32 Index = 0; Index < int32(LandAreas.size()); ++Index)
    {
        const FBox2D& Area = LandAreas[Index];
        AddToCells(LandGrid, Area.Min.X, Area.Min.Y, Area.Max.X, Area.Max.Y, Index, SkippedAreas);
    }
    WarnOfSkipped(SkippedAreas, "land areas");
    bGridBuilt = true;
}

void AVQRoadNetwork::AddFootprint(FVector2D Min, FVector2D Max, bool bGreen)
{
    if (bGreen)
    {
        GreenAreas.emplace_back(Min, Max);
    }
    else
    {
        // An empty yaw array means "all unrotated" and stays empty; one in step stays in step.
        const bool bKeepYawInStep = !FootprintYaw.empty() && FootprintYaw.size() == Footprints.size();
        // The step check above must run before this line, because adding the footprint changes the
        // size it compares.
        Footprints.emplace_back(Min, Max);
        if (bKeepYawInStep)
        {
            FootprintYaw.push_back(0.f);
        }
    }
    bGridBuilt = false;
}

// Appends a road made from plain values. The one-way and median flags keep their defaults, and the
// road isn't in the grid until the next rebuild.
void AVQRoadNetwork::AddRoadSimple(const std::vector<FVector>& Points, float WidthCm, float SpeedKmh,
                                   int32 ClassIndex, int32 LanesPerDir)
{
    FVQRoad& Road = Roads.emplace_back();
    Road.Points = Points;
    Road.Width = WidthCm;
    Road.SpeedKmh = SpeedKmh;
    // An index of 9 becomes Track and -1 becomes Highway.
    Road.Class = static_cast<EVQRoadClass>(std::clamp(ClassIndex, 0, int32(EVQRoadClass::Track)));
    Road.LanesPerDir = LanesPerDir;
    bGridBuilt = false;
}

// Looks only in the point's own cell, so a road not entered there is missed however large
// MaxDistance is. OutDistance is measured to the centre line, not the edge, and both outputs stay
// untouched when -1 is returned.
int32 AVQRoadNetwork::FindNearestRoad(const FVector& Point, float MaxDistance, float* OutDistance,
                                      int32* OutSegment) const
{
    const auto Found = RoadGrid.find(CellKey(CellOf(Point.X), CellOf(Point.Y)));
    if (Found == RoadGrid.end())
    {
        return -1;
    }
    int32 BestRoad = -1;
    float BestScore = std::numeric_limits<float>::max();
    for (const auto& [RoadIndex, Segment] : Found->second)
    {
        const FVQRoad& Road = Roads[RoadIndex];
        const FVector2D A(Road.Points[Segment].X, Road.Points[Segment].Y);
        const FVector2D B(Road.Points[Segment + 1].X, Road.Points[Segment + 1].Y);
        const FVector2D P(Point.X, Point.Y);
        const FVector2D AB = B - A;
        const double T =
            VQRoadGeometry::SegmentParameter(Point, Road.Points[Segment], Road.Points[Segment + 1]);
        const float Distance = static_cast<float>((A + AB * T - P).Size());
        const float Half = Road.Width * 0.5f;
        // MaxDistance counts from the road's edge, so half the width is added to compare it with a
        // distance from the centre line.
        if (Distance > Half + MaxDistance)
        {
            continue;
        }
        // Ranks roads by distance to their edge, negative when inside. At 900 cm from the middle
        // of a road 2000 wide the score is -100, which beats 50 for a road 600 wide whose middle
        // is 350 away. On a tie the first entry stays.
        const float Score = Distance - Half;
        if (Score < BestScore)
        {
            BestScore = Score;
            BestRoad = RoadIndex;
            if (OutDistance)
            {
                *OutDistance = Distance;
            }
            if (OutSegment)
            {
                *OutSegment = Segment;
            }
        }
    }
    return BestRoad;
}

float AVQRoadNetwork::GetSpeedLimitAt(const FVector& Point) const
{
    // A point up to 300 cm beyond a road's edge still gets that road's limit; with no road found
    // the result is -1.
    const int32 Road = FindNearestRoad(Point, 300.f);
    return Road >= 0 ? Roads[Road].SpeedKmh : -1.f;
}

// Returns the first match by index, not the nearest, so where junctions overlap the lower index
// wins. Height is ignored.
int32 AVQRoadNetwork::FindJunction(const FVector& Point, float Margin) const
{
    for (int32 Index = 0; Index < int32(Junctions.size()); ++Index)
    {
        const FVector& Centre = Junctions[Index].Location;
        const double Distance = FVector2D(Point.X - Centre.X, Point.Y - Centre.Y).Size();
        if (Distance < double(Margin) + double(Junctions[Index].Radius))
        {
            return Index;
        }
    }
    return -1;
}

bool AVQRoadNetwork::IsSignalGreen(int32 JunctionIndex, const FVector2D& Direction, double TimeSeconds) const
{
    // An unknown junction, or one without a signal, counts as green, so traffic there isn't held
    // up.
    if (JunctionIndex < 0 || JunctionIndex >= int32(Junctions.size()) || !Junctions[JunctionIndex].bSignal)
    {
        return true;
    }
    // Within the 24 s cycle X has green from 0 to 10 and Y from 12 to 22, with 2 s after each when
    // neither has. With an offset of 6 at time 20 the phase is 2, so X is green. Tick sets the
    // lamps by the same times.
    const double Phase = std::fmod(double(Junctions[JunctionIndex].PhaseOffset) + TimeSeconds, 24.0);
    // Only the larger component counts, not its sign; an exact diagonal is treated as X.
    if (std::abs(Direction.X) >= std::abs(Direction.Y))
    {
        return Phase < 10.0;
    }
    return Phase >= 12.0 && Phase < 22.0;
}

namespace
{
uint64 SeenKey(int32 Index)
{
    return uint64(uint32(Index));
}
uint64 SeenKey(const std::pair<int32, int32>& Entry)
{
    // The road fills the upper half and the segment the lower. Going through uint32 keeps a
    // negative index from spreading its sign bits into the other half.
    return (uint64(uint32(Entry.first)) << 32) | uint64(uint32(Entry.second));
}

// Appends every entry of the cells in the block once, in discovery order. Seen is a sorted set of
// the entries met so far, storage reused between calls.
template <typename TGrid, typename TEntry>
void GatherCells(const TGrid& Grid, int32 MinX, int32 MinY, int32 MaxX, int32 MaxY, std::vector<TEntry>& Out,
                 std::vector<uint64>& Seen, auto&& CellKeyOf)
{
    Out.clear();
    Seen.clear();
    for (int32 X = MinX; X <= MaxX; ++X)
    {
        for (int32 Y = MinY; Y <= MaxY; ++Y)
        {
            const auto Found = Grid.find(CellKeyOf(X, Y));
            if (Found == Grid.end())
            {
                continue;
            }
            for (const TEntry& Entry : Found->second)
            {
                const uint64 Key = SeenKey(Entry);
                // An item that spans several cells turns up in each of them. The binary search
                // finds either its key or the place where it belongs, and inserting there keeps
                // the set sorted for the next search.
                const auto Where = std::lower_bound(Seen.begin(), Seen.end(), Key);
                if (Where != Seen.end() && *Where == Key)
                {
                    continue;
                }
                Seen.insert(Where, Key);
                Out.push_back(Entry);
            }
        }
    }
}
} // namespace

void AVQRoadNetwork::QueryRoadSegments(const FVector2D& Centre, float Radius,
                                       std::vector<std::pair<int32, int32>>& OutSegments) const
{
    // Rounded up so that the block covers the whole radius: 1.5 cells give N = 2 and a block of 5
    // by 5, and radius 0 only the centre's cell. Segments aren't tested for distance, so the
    // result can include some beyond Radius.
    const int32 N = static_cast<int32>(std::ceil(Radius / GridCellSize));
    const int32 X = CellOf(Centre.X);
    const int32 Y = CellOf(Centre.Y);
    GatherCells(RoadGrid, X - N, Y - N, X + N, Y + N, OutSegments, QuerySeen, CellKey);
}

void AVQRoadNetwork::QueryFootprints(const FVector2D& Centre, float Radius,
                                     std::vector<int32>& OutFootprints) const
{
    const int32 N = static_cast<int32>(std::ceil(Radius / GridCellSize));
    const int32 X = CellOf(Centre.X);
    const int32 Y = CellOf(Centre.Y);
    // Replaces what OutFootprints held. QuerySeen is scratch shared with the other queries and
    // carries nothing from one call to the next.
    GatherCells(FootprintGrid, X - N, Y - N, X + N, Y + N, OutFootprints, QuerySeen, CellKey);
}

void AVQRoadNetwork::QueryLandAreas(const FVector2D& Centre, float Radius, std::vector<int32>& OutAreas) const
{
    // Takes the cells from the edges of the square around the centre, not a rounded number of
    // cells. A radius of half a cell touches at most 2 by 2 cells here, against 3 by 3 with the
    // rounding used above.
    GatherCells(LandGrid, CellOf(Centre.X - Radius), CellOf(Centre.Y - Radius), CellOf(Centre.X + Radius),
                CellOf(Centre.Y + Radius), OutAreas, QuerySeen, CellKey);
}

// FootprintIndex must be valid, since the box is read before any test; the range check below only
// guards the yaw.
void AVQRoadNetwork::GetFootprintCorners(int32 FootprintIndex, FVector2D OutCorners[4]) const
{
    const FBox2D& Box = Footprints[FootprintIndex];
    const double X0 = Box.Min.X, Y0 = Box.Min.Y, X1 = Box.Max.X, Y1 = Box.Max.Y;
    if (IsYawInStep() && FootprintIndex >= 0 && FootprintIndex < int32(FootprintYaw.size()))
    {
        const FVector2D C((X0 + X1) / 2, (Y0 + Y1) / 2);
        const double Hx = (X1 - X0) / 2, Hy = (Y1 - Y0) / 2;
        const float Theta = FootprintYaw[FootprintIndex] * (UE_PI / 180.f);
        const float Cos = std::cos(Theta), Sin = std::sin(Theta);
        const FVector2D Local[4] = {{-Hx, -Hy}, {Hx, -Hy}, {Hx, Hy}, {-Hx, Hy}};
        for (int32 I = 0; I < 4; ++I)
        {
            // Turns each corner about the box's centre. For a box from (0, 0) to (400, 200) and a
            // yaw of 90 degrees, the first corner moves from (0, 0) to (300, -100).
            OutCorners[I] =
                C + FVector2D(Local[I].X * Cos - Local[I].Y * Sin, Local[I].X * Sin + Local[I].Y * Cos);
        }
        return;
    }
    // Without a yaw the corners come in the same order as in the rotated case, so callers can rely
    // on it either way.
    OutCorners[0] = {X0, Y0};
    OutCorners[1] = {X1, Y0};
    OutCorners[2] = {X1, Y1};
    OutCorners[3] = {X0, Y1};
}
