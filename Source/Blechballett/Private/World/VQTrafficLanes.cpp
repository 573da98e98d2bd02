/*
 * Turns the roads of a network into directed lanes with offset polylines, running distances and
 * links to other lanes, and answers questions about them while cars drive. BuildLanes creates all
 * lanes first, then indexes their segments in a grid, and only then adds links, because links
 * store indices into the finished lane list. LanePointAt is the basis for the other queries:
 * CurvatureSpeed and ChooseNextLink compare the tangents it returns. Lane distances are horizontal
 * and in centimetres. The queries leave the lanes unchanged, though ChooseNextLink advances the
 * random stream it is given.
 */
#include "World/VQTrafficLanes.h"

#include "Logging/LogMacros.h"
#include "VQRoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

DEFINE_LOG_CATEGORY_STATIC(LogVQTrafficLanes, Log);

namespace VQTrafficLanes
{
namespace
{
// Points closer than 1e-4 give a zero vector instead of a division by almost nothing. Its dot
// product with anything is 0, which passes the direction tests used for links.
FVector HorizontalUnit(const FVector& From, const FVector& To)
{
    const FVector D(To.X - From.X, To.Y - From.Y, 0.0);
    const double Length = std::sqrt(D.X * D.X + D.Y * D.Y);
    return Length < 1e-4 ? FVector(0.0) : D / Length;
}

using VQRoadGeometry::HorizontalDistance;

double Dot2(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y;
}

// The closest point to P on segment A-B in the horizontal plane (Z interpolated along).
FVector ClosestOnSegment(const FVector& P, const FVector& A, const FVector& B)
{
    return A + (B - A) * VQRoadGeometry::SegmentParameter(P, A, B);
}

// Packs both cell indices into one key. The cast through uint32 stops a negative index from
// spreading its sign bits over the other half: (1, -1) becomes 0x00000001FFFFFFFF.
uint64 LinkCellKey(int32 Cx, int32 Cy)
{
    return (uint64(uint32(Cx)) << 32) | uint64(uint32(Cy));
}

uint64 LinkCellKey(double X, double Y)
{
    return LinkCellKey(AVQRoadNetwork::CellOf(X, LinkCellSize), AVQRoadNetwork::CellOf(Y, LinkCellSize));
}

// Every link cell that the segment's horizontal box, grown by 16 m, touches; false (none visited) for a
// segment whose box would fill more cells than one entry may.
template <typename TVisit> bool ForEachLinkCell(const FVector& A, const FVector& B, TVisit&& Visit)
{
    // The 16 m margin is larger than the 15 m reach of a link. A lookup in the single cell of a
    // point therefore finds every indexed segment within reach, without visiting neighbouring
    // cells.
    return AVQRoadNetwork::ForEachCellOfBox(
        std::min(A.X, B.X) - 1600.0, std::min(A.Y, B.Y) - 1600.0, std::max(A.X, B.X) + 1600.0,
        std::max(A.Y, B.Y) + 1600.0, LinkCellSize, [&](int32 X, int32 Y) { Visit(LinkCellKey(X, Y)); });
}

// The lane's polyline beside the road's centreline: each point moves along the normalised sum of the
// perpendiculars of its segments, which lies to the right of travel in the engine's axes.
void OffsetPolyline(const std::vector<FVector>& Centre, bool bLoop, double Offset, std::vector<FVector>& Out)
{
    // Needs at least two points; BuildLanes skips shorter roads. The output keeps the same number
    // of points, so indices match those of the centreline.
    const int32 Count = int32(Centre.size());
    auto Perpendicular = [&](int32 Segment)
    {
        const FVector D = HorizontalUnit(Centre[Segment], Centre[Segment + 1]);
        return FVector(-D.Y, D.X, 0.0);
    };
    Out.resize(Count);
    for (int32 I = 0; I < Count; ++I)
    {
        FVector N(0.0);
        // The first and last points of a loop are the same place, so both use the last and the
        // first segment. Otherwise the offset lane would have a gap or a kink at the seam.
        if (bLoop && (I == 0 || I == Count - 1))
        {
            N = Perpendicular(Count - 2) + Perpendicular(0);
        }
        else
        {
            if (I > 0)
            {
                N += Perpendicular(I - 1);
            }
            if (I + 1 < Count)
            {
                N += Perpendicular(I);
            }
        }
        const double Square = N.X * N.X + N.Y * N.Y;
        // At a full reversal the two perpendiculars cancel out and no side can be chosen, so the
        // point stays on the centreline.
        if (Square < 1e-8)
        {
            N = FVector(0.0);
        }
        else if (Square != 1.0)
        {
            N = N / std::sqrt(Square);
        }
        // Offset is measured along the averaged direction, so a lane moves closer to the
        // centreline at a bend: 337.5 at a right angle leaves about 239 to either segment.
        Out[I] = FVector(Centre[I].X + N.X * Offset, Centre[I].Y + N.Y * Offset, Centre[I].Z);
    }
}

// Adds the lane's end links; false when it had more candidates than MaxEndLinks and kept the nearest.
bool AddEndLinks(std::vector<FVQTrafficLane>& Lanes, int32 L,
                 const std::unordered_map<uint64, std::vector<std::pair<int32, int32>>>& Grid)
{
    FVQTrafficLane& Lane = Lanes[L];
    const int32 Count = int32(Lane.Points.size());
    const FVector& E = Lane.Points[Count - 1];
    const FVector EndDir = HorizontalUnit(Lane.Points[Count - 2], E);
    const auto Cell = Grid.find(LinkCellKey(E.X, E.Y));
    // An empty cell means there is no candidate, hence nothing was dropped and the result is true.
    if (Cell == Grid.end())
    {
        return true;
    }
    struct FCandidate
    {
        int32 Lane;
        double Distance;
        float To;
    };
    std::vector<FCandidate> Kept;
    for (const std::pair<int32, int32>& Entry : Cell->second)
    {
        // Plain variables, not a structured binding: the lambda below captures the lane.
        const int32 K = Entry.first;
        const int32 S = Entry.second;
        const FVQTrafficLane& Target = Lanes[K];
        // Skipping the whole road also excludes its opposite lanes, so an end link cannot turn a
        // car back onto the road it came from.
        if (K == L || Target.Road == Lane.Road)
        {
            continue;
        }
        const FVector C = ClosestOnSegment(E, Target.Points[S], Target.Points[S + 1]);
        const double D = HorizontalDistance(E, C);
        if (D > 1500.0)
        {
            continue;
        }
        const float T = Target.Distances[S] + float(HorizontalDistance(C, Target.Points[S]));
        // An open target must have at least 20 m left after the entry point. On a 5000 cm lane,
        // entry at 3000 is accepted and at 3500 refused. Open lanes shorter than 20 m are thus not
        // entered this way.
        if (T > Target.Length - 2000.f && !Target.bLoop)
        {
            continue;
        }
        // Refuses targets that run more than about 101 degrees away from the lane's final
        // direction, so right-angle turns stay possible while oncoming lanes drop out.
        if (Dot2(EndDir, HorizontalUnit(Target.Points[S], Target.Points[S + 1])) < -0.2)
        {
            continue;
        }
        // Several segments of one lane can lie in the cell. One candidate per lane is kept, with
        // its closest segment, in the place where the lane was first found.
        auto Existing =
            std::find_if(Kept.begin(), Kept.end(), [K](const FCandidate& C) { return C.Lane == K; });
        if (Existing == Kept.end())
        {
            Kept.push_back({K, D, T});
        }
        else if (D < Existing->Distance)
        {
            *Existing = {K, D, T};
        }
    }
    const bool bAll = Kept.size() <= size_t(MaxEndLinks);
    if (!bAll)
    {
        // The nearest, in the order they were found.
        std::vector<FCandidate> Nearest = Kept;
        std::stable_sort(Nearest.begin(), Nearest.end(),
                         [](const FCandidate& A, const FCandidate& B) { return A.Distance < B.Distance; });
        const double Farthest = Nearest[MaxEndLinks - 1].Distance;
        // Counts how many candidates at exactly the cut-off distance still fit. With a limit of 4
        // and distances 1, 2, 3, 3, 3, the cut-off is 3, two are nearer, and the first two at
        // distance 3 stay.
        int32 RoomAtFarthest = MaxEndLinks - int32(std::count_if(Kept.begin(), Kept.end(),
                                                                 [Farthest](const FCandidate& C)
                                                                 { return C.Distance < Farthest; }));
        std::erase_if(Kept,
                      [&](const FCandidate& C) {
                          // The counter is captured by reference, so it stays shared even if the
                          // algorithm copies the predicate. It drops only on an exact tie.
                          return !(C.Distance < Farthest || (C.Distance == Farthest && RoomAtFarthest-- > 0));
                      });
    }
    for (const FCandidate& Candidate : Kept)
    {
        // Starting at exactly Lane.Length is what marks an end link; ChooseNextLink recognises it
        // by that distance.
        Lane.Links.push_back({Lane.Length, Candidate.Lane, Candidate.To});
    }
    return bAll;
}

// Adds a link from somewhere along lane L to the start of lane J, if that start lies beside L.
// StartCell holds the segments of all lanes in the cell of J's start, so those of other owners are
// skipped.
void AddBranchLink(std::vector<FVQTrafficLane>& Lanes, int32 L, int32 J,
                   const std::vector<std::pair<int32, int32>>& StartCell)
{
    FVQTrafficLane& Lane = Lanes[L];
    const FVQTrafficLane& Branch = Lanes[J];
    const FVector& S = Branch.Points[0];
    int32 BestSegment = -1;
    // The search starts at the 15 m limit, so BestSegment stays -1 when no segment of L is nearer
    // than that.
    double BestDistance = 1500.0;
    FVector BestPoint;
    for (const auto& [Owner, Segment] : StartCell)
    {
        if (Owner != L)
        {
            continue;
        }
        const FVector C = ClosestOnSegment(S, Lane.Points[Segment], Lane.Points[Segment + 1]);
        const double D = HorizontalDistance(S, C);
        if (D < BestDistance)
        {
            BestDistance = D;
            BestSegment = Segment;
            BestPoint = C;
        }
    }
    if (BestSegment < 0)
    {
        return;
    }
    const float A =
        Lane.Distances[BestSegment] + float(HorizontalDistance(BestPoint, Lane.Points[BestSegment]));
    // Branches stay clear of the lane's first 15 m and, on an open lane, its last 25 m, where end
    // links take over. On a 6000 cm lane they can leave between 1500 and 3500. A loop has no end,
    // so only the lower bound applies.
    if (A < 1500.f || (!Lane.bLoop && A > Lane.Length - 2500.f))
    {
        return;
    }
    if (Dot2(HorizontalUnit(Lane.Points[BestSegment], Lane.Points[BestSegment + 1]),
             HorizontalUnit(Branch.Points[0], Branch.Points[1])) < -0.2)
    {
        return;
    }
    Lane.Links.push_back({A, J, 0.f});
}
} // namespace

// Replaces the contents of OutLanes and leaves it empty without a network. Indices into an earlier
// result no longer apply afterwards.
void BuildLanes(const AVQRoadNetwork* Network, std::vector<FVQTrafficLane>& OutLanes)
{
    OutLanes.clear();
    if (!Network)
    {
        return;
    }
    std::vector<FVector> Centre;
    for (int32 RoadIndex = 0; RoadIndex < int32(Network->Roads.size()); ++RoadIndex)
    {
        const FVQRoad& Road = Network->Roads[RoadIndex];
        if (Road.Class == EVQRoadClass::Track || Road.Points.size() < 2)
        {
            continue;
        }
        // A road is a loop when its ends lie less than 10 cm apart. The test for more than two
        // points keeps a tiny two-point road from counting as one.
        const bool bLoop = Road.Points.size() > 2 && FVector2D(Road.Points.front().X - Road.Points.back().X,
                                                               Road.Points.front().Y - Road.Points.back().Y)
                                                             .SizeSquared() < 100.0;
        std::vector<double> Offsets;
        if (Road.Class == EVQRoadClass::Highway)
        {
            // Highways get two lanes per direction at fixed offsets; Width and LanesPerDir are not
            // used for them.
            Offsets = {337.5, 712.5};
        }
        else
        {
            // Levels bound their lane counts as they are read; a network filled otherwise is held
            // to the same bound here.
            const int32 LanesPerDir = std::clamp(Road.LanesPerDir, 0, AVQRoadNetwork::MaxLanesPerDir);
            for (int32 I = 0; I < LanesPerDir; ++I)
            {
                // Puts each lane in the middle of its share of the half width. A width of 800 with
                // two lanes per direction gives 100 and 300. With no lanes the list stays empty
                // and the road carries no traffic.
                Offsets.push_back((I + 0.5) * Road.Width / (2.0 * LanesPerDir));
            }
        }
        for (const int32 Direction : {1, -1})
        {
            if (Direction < 0 && Road.bOneWay)
            {
                continue;
            }
            Centre = Road.Points;
            // Reversing the centreline lets the same positive offset place the lane on the right
            // for the opposite direction as well.
            if (Direction < 0)
            {
                std::reverse(Centre.begin(), Centre.end());
            }
            for (const double Offset : Offsets)
            {
                FVQTrafficLane Lane;
                OffsetPolyline(Centre, bLoop, Offset, Lane.Points);
                Lane.Distances.resize(Lane.Points.size());
                Lane.Distances[0] = 0.f;
                for (size_t I = 1; I < Lane.Points.size(); ++I)
                {
                    Lane.Distances[I] =
                        Lane.Distances[I - 1] + float(HorizontalDistance(Lane.Points[I - 1], Lane.Points[I]));
                }
                Lane.Length = Lane.Distances.back();
                // Lanes under 5 m are dropped, so a lane's index says nothing about its road;
                // Lane.Road keeps that connection.
                if (Lane.Length < 500.f)
                {
                    continue;
                }
                Lane.SpeedKmh = Road.SpeedKmh > 0.f ? Road.SpeedKmh : 130.f;
                Lane.Road = RoadIndex;
                Lane.Direction = Direction;
                Lane.bLoop = bLoop;
                // Searches from the end of the centreline, not of the offset lane, so all lanes of
                // a direction get the same junction.
                Lane.EndJunction = bLoop ? -1 : Network->FindJunction(Centre.back(), 600.f);
                OutLanes.push_back(std::move(Lane));
            }
        }
    }

    // Every lane segment goes into every cell its box, grown by 16 m, touches.
    std::unordered_map<uint64, std::vector<std::pair<int32, int32>>> Grid;
    int32 SkippedSegments = 0;
    for (int32 L = 0; L < int32(OutLanes.size()); ++L)
    {
        const std::vector<FVector>& Points = OutLanes[L].Points;
        for (int32 S = 0; S + 1 < int32(Points.size()); ++S)
        {
            // A segment refused for its size is missing from the grid, so no link can enter or
            // leave along it. It is counted for the warning below.
            if (!ForEachLinkCell(Points[S], Points[S + 1],
                                 [&](uint64 Cell) { Grid[Cell].emplace_back(L, S); }))
            {
                ++SkippedSegments;
            }
        }
    }
    if (SkippedSegments > 0)
    {
        UE_LOG(LogVQTrafficLanes, Warning,
               "Road network \"{}\": {} lane segments span more than {} cells and link to no other lane",
               Network->GetName(), SkippedSegments, AVQRoadNetwork::MaxCellsPerEntry);
    }

    // Branch candidates: the lanes that start in a cell, indexed once in lane order, so a lane only
    // looks at the starts lying in the cells its own segments reach.
    std::unordered_map<uint64, std::vector<int32>> StartsByCell;
    for (int32 J = 0; J < int32(OutLanes.size()); ++J)
    {
        // A loop has no start to branch off to. Open lanes can still reach it through their end
        // links.
        if (!OutLanes[J].bLoop)
        {
            StartsByCell[LinkCellKey(OutLanes[J].Points[0].X, OutLanes[J].Points[0].Y)].push_back(J);
        }
    }
    std::vector<uint64> LaneCells;
    std::vector<int32> Candidates;
    int32 CrowdedEnds = 0;
    for (int32 L = 0; L < int32(OutLanes.size()); ++L)
    {
        if (!OutLanes[L].bLoop && !AddEndLinks(OutLanes, L, Grid))
        {
            ++CrowdedEnds;
        }

        LaneCells.clear();
        Candidates.clear();
        const std::vector<FVector>& Points = OutLanes[L].Points;
        for (int32 S = 0; S + 1 < int32(Points.size()); ++S)
        {
            ForEachLinkCell(Points[S], Points[S + 1], [&](uint64 Cell) { LaneCells.push_back(Cell); });
        }
        // Neighbouring segments share cells. Since a lane starts in exactly one cell, removing
        // repeated cells also ensures that no branch is tried twice.
        std::sort(LaneCells.begin(), LaneCells.end());
        LaneCells.erase(std::unique(LaneCells.begin(), LaneCells.end()), LaneCells.end());
        for (const uint64 Cell : LaneCells)
        {
            if (const auto Found = StartsByCell.find(Cell); Found != StartsByCell.end())
            {
                Candidates.insert(Candidates.end(), Found->second.begin(), Found->second.end());
            }
        }
        // In lane order, as a scan over all lanes would meet them.
        std::sort(Candidates.begin(), Candidates.end());
        for (const int32 J : Candidates)
        {
            if (J == L || OutLanes[J].Road == OutLanes[L].Road)
            {
                continue;
            }
            // A start whose first segment was too large for the grid has no cell to look in.
            const FVector& Start = OutLanes[J].Points[0];
            if (const auto StartCell = Grid.find(LinkCellKey(Start.X, Start.Y)); StartCell != Grid.end())
            {
                AddBranchLink(OutLanes, L, J, StartCell->second);
            }
        }
        // DriveCar and ChooseNextLink refer to links by index, so the order must be final before
        // the first choice is made. The stable sort keeps end links, which share one distance, in
        // the order they were added.
        std::stable_sort(OutLanes[L].Links.begin(), OutLanes[L].Links.end(),
                         [](const FVQLaneLink& A, const FVQLaneLink& B)
                         { return A.FromDistance < B.FromDistance; });
    }
    if (CrowdedEnds > 0)
    {
        UE_LOG(LogVQTrafficLanes, Warning,
               "Road network \"{}\": {} lanes end near more than {} others and keep the nearest {} links",
               Network->GetName(), CrowdedEnds, MaxEndLinks, MaxEndLinks);
    }
}

FVector LanePointAt(const FVQTrafficLane& Lane, float Distance, FVector* OutTangent)
{
    const int32 Count = int32(Lane.Points.size());
    if (Count == 0)
    {
        if (OutTangent)
        {
            *OutTangent = FVector(0.0);
        }
        return FVector(0.0);
    }
    if (Count == 1)
    {
        if (OutTangent)
        {
            *OutTangent = FVector(0.0);
        }
        return Lane.Points[0];
    }
    float X = Distance;
    if (Lane.bLoop && Lane.Length > 0.f)
    {
        // fmod keeps the sign of its input, so a negative distance needs one more length: -200 on
        // a loop of 10000 becomes 9800.
        X = std::fmod(X, Lane.Length);
        if (X < 0.f)
        {
            X += Lane.Length;
        }
    }
    // On an open lane, distances before the start or past the end give the end points.
    const float A = std::clamp(X, 0.f, Lane.Length);
    const int32 AtOrBefore =
        int32(std::upper_bound(Lane.Distances.begin(), Lane.Distances.end(), A) - Lane.Distances.begin());
    // Picks the last point at or before A as the start of the segment. With distances 0, 1000,
    // 2500, a value of 1000 gives segment 1. The lane end at 2500 would give 2, and the clamp
    // brings it back to the last segment, 1.
    const int32 K = std::clamp(AtOrBefore - 1, 0, Count - 2);
    // The minimum divisor of 1 cm avoids dividing by zero when two points coincide.
    const float F = std::clamp(
        (A - Lane.Distances[K]) / std::max(Lane.Distances[K + 1] - Lane.Distances[K], 1.f), 0.f, 1.f);
    if (OutTangent)
    {
        *OutTangent = HorizontalUnit(Lane.Points[K], Lane.Points[K + 1]);
    }
    return Lane.Points[K] + (Lane.Points[K + 1] - Lane.Points[K]) * double(F);
}

float CurvatureSpeed(const FVQTrafficLane& Lane, float From, float Range)
{
    FVector T0;
    LanePointAt(Lane, From, &T0);
    if (Range < 500.f)
    {
        return 99.f;
    }
    float Largest = 0.f;
    for (float C = 500.f; C <= Range; C += 500.f)
    {
        FVector T;
        LanePointAt(Lane, From + C, &T);
        // The angle between tangents 5 m apart, times 0.2, is the curvature per metre. A bend of
        // 0.15 rad gives 0.03, and the square root of 3 / 0.03 gives 10 m/s, which is a sideways
        // acceleration of 3 m/s^2. The sharpest step in the range decides.
        const float Angle = std::acos(std::clamp(float(Dot2(T0, T)), -1.f, 1.f)) * 0.2f;
        Largest = std::max(Largest, Angle);
        T0 = T;
    }
    // An almost straight stretch gives 99, which in practice means no limit and avoids dividing by
    // zero.
    return Largest > 1e-4f ? std::sqrt(3.f / Largest) : 99.f;
}

int32 ChooseNextLink(const std::vector<FVQTrafficLane>& Lanes, int32 LaneIndex, float Distance,
                     FRandomStream& Random)
{
    if (LaneIndex < 0 || LaneIndex >= int32(Lanes.size()))
    {
        return -1;
    }
    const FVQTrafficLane& Lane = Lanes[LaneIndex];
    struct FWeighted
    {
        int32 Link;
        float Weight;
    };
    // The lane build keeps at most MaxEndLinks end links, so a small fixed buffer holds them and keeps
    // the drive step free of allocations.
    FWeighted Ends[MaxEndLinks];
    int32 EndCount = 0;
    for (int32 I = 0; I < int32(Lane.Links.size()); ++I)
    {
        const FVQLaneLink& Link = Lane.Links[I];
        // Leaves out links already passed and those less than 15 m ahead. Close to the lane end
        // this can leave nothing to choose, and the result is -1.
        if (Link.FromDistance < Distance + 1500.f)
        {
            continue;
        }
        if (Link.FromDistance >= Lane.Length - 1.f)
        {
            FVector Here, There;
            LanePointAt(Lane, Lane.Length - 100.f, &Here);
            LanePointAt(Lanes[Link.ToLane], Link.ToDistance + 200.f, &There);
            if (EndCount < MaxEndLinks)
            {
                // Favours going straight on: a straight continuation weighs 3, a right angle or
                // sharper 1. With one of each, the straight one is taken three times out of four.
                Ends[EndCount++] = {I, 2.f * std::max(0.f, float(Dot2(Here, There))) + 1.f};
            }
        }
        else if (Random.GetFraction() < 0.25f)
        {
            return I;
        }
    }
    if (EndCount == 0)
    {
        return -1;
    }
    float Sum = 0.f;
    for (int32 I = 0; I < EndCount; ++I)
    {
        Sum += Ends[I].Weight;
    }
    // Walks through the weights until the random share is used up. With weights 3 and 1 and a
    // fraction of 0.8, R starts at 3.2, falls to 0.2, then below zero at the second link.
    float R = Random.GetFraction() * Sum;
    for (int32 I = 0; I < EndCount; ++I)
    {
        R -= Ends[I].Weight;
        if (R <= 0.f)
        {
            return Ends[I].Link;
        }
    }
    // Reached when rounding leaves R slightly above zero after the last subtraction.
    return Ends[EndCount - 1].Link;
}
} // namespace VQTrafficLanes
