// Car against car: every node of either car is a sphere, and overlapping spheres of different cars
// are pushed apart by inverse mass, lose their approach velocity with Coulomb friction, and leave
// impact events, impact marks and wear when they hit hard.
//
// The candidate node pairs come from a spatial hash of the second car's nodes near the first car's
// nodes: every pair closer than the contact distance plus a slack. They are kept, and tested again at
// each call, until the two cars' nodes may have moved by the slack relative to each other (each
// call measures how far they have, less their common shift), and each call tests only those that
// were close enough for that move to have brought them into contact. The hash is a sorted array of
// (cell, node) kept in the pair's cache, so a refresh allocates nothing once the pair has reached
// its working size.
//
// Nodes alone let a striking car's nodes slip between the struck car's, which lie decimetres apart, so
// the beams of the two cars collide too: two beam centre lines closer than the contact distance are
// pushed apart at their closest points, the push shared out over the four end nodes as on levers. The
// beam pairs are refreshed with the node pairs, from a grid of the second car's beams.
//
// Everything happens in the first car's frame: the second car's positions are shifted by the
// difference of the two origins.

#include "Physics/VQPairCache.h"
#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Candidates are kept within the contact distance plus this, m: they are made again once the nodes
// of the two cars may together have moved this far relative to each other (less a share against
// rounding).
constexpr float CandidateSlack = 0.06f;
constexpr float SlackRounding = 1.e-3f;
// A candidate farther than the contact distance plus this beyond how far the nodes may have moved
// since is not in contact, whatever the rounding, m.
constexpr float ContactRounding = 1.e-4f;
// Squared distance below which two nodes are taken as coincident and left alone, m^2.
constexpr float MinDistanceSquared = 1.e-10f;
constexpr float Friction = 0.5f;
// Tangential speeds below this have no direction, m/s.
constexpr float MinTangentialSpeed = 1.e-5f;
// Approach speeds above which a hit leaves marks, and above which it also makes an impact event, m/s.
constexpr float MarkSpeed = 2.5f;
constexpr float EventSpeed = 3.f;
// Wear per contact: from sliding above 1 m/s and from approach above 2 m/s, at most 0.25.
constexpr float SlideWearSpeed = 1.f;
constexpr float SlideWearRate = 0.004f;
constexpr float HitWearSpeed = 2.f;
constexpr float HitWearRate = 0.02f;
constexpr float MaxWearPerContact = 0.25f;
// Cells of the beam grid, m.
constexpr float BeamCellSize = 0.3f;
// The beams' box tests reach this many times the distance they stand for (far beyond rounding).
constexpr float ReachMargin = 1.01f;
// How far the colliding nodes of two cars may move together before their near beam pairs are
// looked for again, m, and the share of it (and of the radius) kept back against rounding.
constexpr float NearMargin = 0.08f;
constexpr float NearMarginRounding = 1.e-3f;
// Closest points within this share of a beam's ends are its end node, which the node pairs handle.
constexpr float BeamEndShare = 1.e-3f;
// Lower bound of the inverse-mass sum (two fixed nodes).
constexpr float MinInverseMassSum = 1.e-12f;

// Grid cells are packed into one key of 21 bits per axis; cells beyond the range (nodes hundreds
// of kilometres from the origin) share the outermost cell, which only adds candidates that the
// distance test then drops.
constexpr int32 CellBias = 1 << 20;
constexpr int32 MaxCell = CellBias - 2;

int32 CellOf(float Coordinate, float InvCellSize)
{
    const float Cell = std::floor(Coordinate * InvCellSize);
    return static_cast<int32>(FMath::Clamp(Cell, static_cast<float>(-MaxCell), static_cast<float>(MaxCell)));
}

int64 PackCell(int32 X, int32 Y, int32 Z)
{
    return (int64(X + CellBias) << 42) | (int64(Y + CellBias) << 21) | int64(Z + CellBias);
}

// The box of a body's nodes (shifted by Offset), leaving out undefined positions.
FBox3f NodeBox(const FVQSoftBody& Body, const FVector3f& Offset)
{
    FBox3f Box;
    for (const FVector3f& P : Body.Positions)
    {
        if (std::isfinite(P.X + P.Y + P.Z))
        {
            Box += P + Offset;
        }
    }
    return Box;
}

void RefreshCandidates(const FVQSoftBody& A, const FVQSoftBody& B, const FVector3f& Offset, float Radius,
                       FVQPairCache& Cache)
{
    Cache.Candidates.clear();
    Cache.CandidateDistances.clear();
    Cache.Grid.clear();
    // The boxes of where the nodes are now: the frame's bounds are as old as the frame's pre-step,
    // and cars closing fast cover more than the candidate radius within one frame. A node can have
    // a partner within Radius only inside the other car's box grown by Radius (strictly inside, so a
    // NaN position never takes part).
    const FBox3f BoxA = NodeBox(A, FVector3f(0.f));
    const FBox3f BoxB = NodeBox(B, Offset);
    if (!BoxA.IsValid() || !BoxB.IsValid())
    {
        return;
    }
    const FBox3f FilterA = BoxB.ExpandBy(Radius);
    const FBox3f FilterB = BoxA.ExpandBy(Radius);
    if (!FilterA.Intersect(BoxA))
    {
        return;
    }
    const float InvCellSize = 1.f / Radius;
    const float RadiusSquared = Radius * Radius;

    const int32 NumB = B.NumNodes();
    for (int32 Node = 0; Node < NumB; ++Node)
    {
        const FVector3f Q = B.Positions[Node] + Offset;
        if (FilterB.IsInside(Q))
        {
            Cache.Grid.emplace_back(
                PackCell(CellOf(Q.X, InvCellSize), CellOf(Q.Y, InvCellSize), CellOf(Q.Z, InvCellSize)), Node);
        }
    }
    if (Cache.Grid.empty())
    {
        return;
    }
    // Nodes of a cell in ascending order, as they were inserted.
    std::sort(Cache.Grid.begin(), Cache.Grid.end());

    const int32 NumA = A.NumNodes();
    for (int32 NodeA = 0; NodeA < NumA; ++NodeA)
    {
        const FVector3f P = A.Positions[NodeA];
        if (!FilterA.IsInside(P))
        {
            continue;
        }
        const int32 CX = CellOf(P.X, InvCellSize);
        const int32 CY = CellOf(P.Y, InvCellSize);
        const int32 CZ = CellOf(P.Z, InvCellSize);
        const size_t First = Cache.Candidates.size();
        for (int32 DX = -1; DX <= 1; ++DX)
        {
            for (int32 DY = -1; DY <= 1; ++DY)
            {
                for (int32 DZ = -1; DZ <= 1; ++DZ)
                {
                    const int64 Key = PackCell(CX + DX, CY + DY, CZ + DZ);
                    auto It = std::lower_bound(Cache.Grid.begin(), Cache.Grid.end(),
                                               std::pair<int64, int32>(Key, 0));
                    for (; It != Cache.Grid.end() && It->first == Key; ++It)
                    {
                        const FVector3f Q = B.Positions[It->second] + Offset;
                        const float DistanceSquared = (Q - P).SizeSquared();
                        if (DistanceSquared < RadiusSquared)
                        {
                            Cache.Candidates.emplace_back(NodeA, It->second);
                            Cache.CandidateDistances.push_back(std::sqrt(DistanceSquared));
                        }
                    }
                }
            }
        }
        // A node's partners by their index, not by the cells they stood in: the order the pushes
        // are made in must not depend on when the list was made.
        for (size_t I = First + 1; I < Cache.Candidates.size(); ++I)
        {
            for (size_t J = I; J > First && Cache.Candidates[J - 1].second > Cache.Candidates[J].second; --J)
            {
                std::swap(Cache.Candidates[J - 1], Cache.Candidates[J]);
                std::swap(Cache.CandidateDistances[J - 1], Cache.CandidateDistances[J]);
            }
        }
    }
    Cache.Grid.clear();
}

// The cell range a box covers.
struct FCellRange
{
    int32 Min[3];
    int32 Max[3];
};

FCellRange CellsOf(const FBox3f& Box, float InvCellSize)
{
    return {{CellOf(Box.Min.X, InvCellSize), CellOf(Box.Min.Y, InvCellSize), CellOf(Box.Min.Z, InvCellSize)},
            {CellOf(Box.Max.X, InvCellSize), CellOf(Box.Max.Y, InvCellSize), CellOf(Box.Max.Z, InvCellSize)}};
}

FBox3f BeamBox(const FVQSoftBody& Body, int32 Beam, const FVector3f& Offset, float Grow)
{
    FBox3f Box;
    Box += Body.Positions[Body.BeamNodeA[Beam]] + Offset;
    Box += Body.Positions[Body.BeamNodeB[Beam]] + Offset;
    return Box.ExpandBy(Grow);
}

// Two segments closer than Reach have boxes within Reach of each other on every axis; true when the
// boxes of P0-P1 and Q0-Q1 show that they are farther apart. With the margin in Reach over rounding it
// is true of no pair that the exact distance test would keep. Inlined: it runs for every cached pair
// in every sub-step.
[[gnu::always_inline]] inline bool AreBoxesApart(const FVector3f& P0, const FVector3f& P1,
                                                 const FVector3f& Q0, const FVector3f& Q1, float Reach)
{
    return FMath::Max(Q0.X, Q1.X) + Reach < FMath::Min(P0.X, P1.X) ||
           FMath::Min(Q0.X, Q1.X) - Reach > FMath::Max(P0.X, P1.X) ||
           FMath::Max(Q0.Y, Q1.Y) + Reach < FMath::Min(P0.Y, P1.Y) ||
           FMath::Min(Q0.Y, Q1.Y) - Reach > FMath::Max(P0.Y, P1.Y) ||
           FMath::Max(Q0.Z, Q1.Z) + Reach < FMath::Min(P0.Z, P1.Z) ||
           FMath::Min(Q0.Z, Q1.Z) - Reach > FMath::Max(P0.Z, P1.Z);
}

// The products two segments P0-P1 and Q0-Q1 are compared by: their directions' and the start
// offset's.
struct FSegmentTerms
{
    FVector3f D1;
    FVector3f D2;
    FVector3f R;
    float A; // D1 . D1
    float B; // D1 . D2
    float C; // D1 . R
    float E; // D2 . D2
    float F; // D2 . R
};

FSegmentTerms SegmentTerms(const FVector3f& P0, const FVector3f& P1, const FVector3f& Q0, const FVector3f& Q1)
{
    FSegmentTerms Terms;
    Terms.D1 = P1 - P0;
    Terms.D2 = Q1 - Q0;
    Terms.R = P0 - Q0;
    Terms.A = Terms.D1 | Terms.D1;
    Terms.B = Terms.D1 | Terms.D2;
    Terms.C = Terms.D1 | Terms.R;
    Terms.E = Terms.D2 | Terms.D2;
    Terms.F = Terms.D2 | Terms.R;
    return Terms;
}

// Closest points of the segments P0-P1 and Q0-Q1 as shares S and T along them.
void ClosestSegmentPoints(const FVector3f& P0, const FVector3f& P1, const FVector3f& Q0, const FVector3f& Q1,
                          float& S, float& T)
{
    const auto [D1, D2, R, A, B, C, E, F] = SegmentTerms(P0, P1, Q0, Q1);
    constexpr float Tiny = 1.e-12f;
    if (A <= Tiny && E <= Tiny)
    {
        S = T = 0.f;
        return;
    }
    if (A <= Tiny)
    {
        S = 0.f;
        T = FMath::Clamp(F / E, 0.f, 1.f);
        return;
    }
    if (E <= Tiny)
    {
        T = 0.f;
        S = FMath::Clamp(-C / A, 0.f, 1.f);
        return;
    }
    const float Denominator = A * E - B * B;
    S = Denominator > Tiny ? FMath::Clamp((B * F - C * E) / Denominator, 0.f, 1.f) : 0.f;
    T = (B * S + F) / E;
    if (T < 0.f)
    {
        T = 0.f;
        S = FMath::Clamp(-C / A, 0.f, 1.f);
    }
    else if (T > 1.f)
    {
        T = 1.f;
        S = FMath::Clamp((B - C) / A, 0.f, 1.f);
    }
}

// The beams of Body (not broken unless bWithBroken, both ends defined, their boxes grown by Grow
// meeting Filter) with their ends and the box of their centre line, in the order of the body's
// collision beams.
void CollectBeamSpans(const FVQSoftBody& Body, const FVector3f& Offset, float Grow, const FBox3f& Filter,
                      bool bWithBroken, std::vector<FVQPairCache::FBeamSpan>& Spans)
{
    Spans.clear();
    for (const int32 Beam : Body.CollisionBeams)
    {
        if (!bWithBroken && Body.bBeamBroken[Beam])
        {
            continue;
        }
        const FVector3f P0 = Body.Positions[Body.BeamNodeA[Beam]] + Offset;
        const FVector3f P1 = Body.Positions[Body.BeamNodeB[Beam]] + Offset;
        // An undefined end never passes the distance test; leaving it out keeps the sweep's order defined.
        if (!std::isfinite(P0.X + P0.Y + P0.Z + P1.X + P1.Y + P1.Z))
        {
            continue;
        }
        const FBox3f Box = BeamBox(Body, Beam, Offset, Grow);
        if (!Box.Intersect(Filter))
        {
            continue;
        }
        Spans.push_back({P0, P1, P0.ComponentMin(P1), P0.ComponentMax(P1), Beam});
    }
}

float PointSegmentDistance(const FVector3f& P, const FVector3f& Q0, const FVector3f& Q1)
{
    const FVector3f D = Q1 - Q0;
    const float E = D | D;
    const float T = E > 1.e-12f ? FMath::Clamp(((P - Q0) | D) / E, 0.f, 1.f) : 0.f;
    return (Q0 + D * T - P).Size();
}

// A lower bound of the distance of the segments P0-P1 and Q0-Q1 that holds whatever the rounding:
// the closest points lie at an end of one segment, or inside both, where they are as far apart as the
// two lines and the lines' own closest points lie inside both segments (a tenth of a length of slack
// covers the rounding of where). Segments too near parallel for that to be worked out give 0.
float LowerSegmentDistance(const FVector3f& P0, const FVector3f& P1, const FVector3f& Q0, const FVector3f& Q1)
{
    const float Ends =
        FMath::Min(FMath::Min(PointSegmentDistance(P0, Q0, Q1), PointSegmentDistance(P1, Q0, Q1)),
                   FMath::Min(PointSegmentDistance(Q0, P0, P1), PointSegmentDistance(Q1, P0, P1)));
    const auto [D1, D2, R, A, B, C, E, F] = SegmentTerms(P0, P1, Q0, Q1);
    const float Denominator = A * E - B * B;
    float Low = Ends;
    if (!(Denominator > 1.e-4f * A * E))
    {
        Low = 0.f;
    }
    else
    {
        const float S = (B * F - C * E) / Denominator;
        const float T = (A * F - B * C) / Denominator;
        constexpr float Slack = 0.1f;
        if (S > -Slack && S < 1.f + Slack && T > -Slack && T < 1.f + Slack)
        {
            const FVector3f N = D1 ^ D2;
            Low = FMath::Min(Low, std::abs(R | N) / std::sqrt(N | N));
        }
    }
    // Far beyond the rounding of the sums above.
    return Low * (1.f - 1.e-4f) - 1.e-5f;
}

// Sorts Spans along the axis on which they spread most against their length and the reach; returns
// that axis and the longest span along it.
int32 SortForSweep(std::vector<FVQPairCache::FBeamSpan>& Spans, float Reach, float& Longest)
{
    FVector3f Low = Spans[0].Low;
    FVector3f High = Spans[0].High;
    FVector3f Lengths(0.f);
    for (const FVQPairCache::FBeamSpan& Span : Spans)
    {
        Low = Low.ComponentMin(Span.Low);
        High = High.ComponentMax(Span.High);
        Lengths = Lengths.ComponentMax(Span.High - Span.Low);
    }
    const FVector3f Spread = High - Low;
    const FVector3f Window = Lengths + FVector3f(Reach);
    int32 Sweep = 0;
    for (int32 Axis = 1; Axis < 3; ++Axis)
    {
        if (Spread[Axis] * Window[Sweep] > Spread[Sweep] * Window[Axis])
        {
            Sweep = Axis;
        }
    }
    std::sort(Spans.begin(), Spans.end(),
              [Sweep](const FVQPairCache::FBeamSpan& L, const FVQPairCache::FBeamSpan& R)
              { return L.Low[Sweep] < R.Low[Sweep]; });
    Longest = Lengths[Sweep];
    return Sweep;
}

// Rebuilds the near-pair list for pairs within Radius + Margin and takes the nodes' places.
void BuildNearBeams(const FVQSoftBody& A, const FVQSoftBody& B, const FVector3f& Offset, float Reach,
                    const FBox3f& BoxA, const FBox3f& BoxB, FVQPairCache& Cache)
{
    Cache.NearBeams.clear();
    Cache.NearFromA.assign(A.Positions.begin(), A.Positions.end());
    Cache.NearFromB.resize(B.Positions.size());
    for (size_t Node = 0; Node < B.Positions.size(); ++Node)
    {
        Cache.NearFromB[Node] = B.Positions[Node] + Offset;
    }
    // Broken beams are kept: the list does not know when a car is mended.
    CollectBeamSpans(B, Offset, 0.5f * Reach, BoxA.ExpandBy(Reach), true, Cache.SpansB);
    CollectBeamSpans(A, FVector3f(0.f), 0.5f * Reach, BoxB.ExpandBy(Reach), true, Cache.SpansA);
    if (Cache.SpansB.empty())
    {
        return;
    }
    const float BoxReach = Reach * ReachMargin;
    float Longest = 0.f;
    const int32 Sweep = SortForSweep(Cache.SpansB, BoxReach, Longest);
    // A beam of the second car whose box ends within reach of one starting at Start starts after
    // Start less its longest length and the reach; the slack covers the rounding of that sum.
    const float Back = Longest + 2.f * BoxReach;
    for (const FVQPairCache::FBeamSpan& SpanA : Cache.SpansA)
    {
        const float From = SpanA.Low[Sweep] - Back;
        auto It = std::lower_bound(Cache.SpansB.begin(), Cache.SpansB.end(), From,
                                   [Sweep](const FVQPairCache::FBeamSpan& Span, float Value)
                                   { return Span.Low[Sweep] < Value; });
        for (; It != Cache.SpansB.end() && !(It->Low[Sweep] - BoxReach > SpanA.High[Sweep]); ++It)
        {
            if (AreBoxesApart(SpanA.P0, SpanA.P1, It->P0, It->P1, BoxReach))
            {
                continue;
            }
            const float Low = LowerSegmentDistance(SpanA.P0, SpanA.P1, It->P0, It->P1);
            if (Low < Reach)
            {
                Cache.NearBeams.push_back(
                    {SpanA.Beam, It->Beam, B.BeamNodeA[It->Beam], B.BeamNodeB[It->Beam], Low});
            }
        }
    }
    Cache.SpansA.clear();
    Cache.SpansB.clear();
}

// The mean shift of the colliding nodes since the near list was made (a shift of both cars together
// changes no distance between them); adds to Sum and Count.
void SumShifts(const FVQSoftBody& Body, const FVector3f& Offset, const std::vector<FVector3f>& From,
               FVector3f& Sum, int32& Count)
{
    const size_t NumNodes = Body.Positions.size();
    for (size_t Node = 0; Node < NumNodes; ++Node)
    {
        if (Body.bNodeCollide[Node])
        {
            Sum += Body.Positions[Node] + Offset - From[Node];
            ++Count;
        }
    }
}

// How far each node has moved since the near list was made, less the common shift; returns the
// farthest of the colliding nodes (NaN when one of them is undefined).
float MeasureMoves(const FVQSoftBody& Body, const FVector3f& Offset, const FVector3f& Shift,
                   const std::vector<FVector3f>& From, std::vector<float>& Moved)
{
    const size_t NumNodes = Body.Positions.size();
    Moved.resize(NumNodes);
    float Farthest = 0.f;
    for (size_t Node = 0; Node < NumNodes; ++Node)
    {
        const float Distance = (Body.Positions[Node] + Offset - From[Node] - Shift).Size();
        Moved[Node] = Distance;
        if (Body.bNodeCollide[Node] && !(Distance <= Farthest))
        {
            Farthest = std::isnan(Distance) ? Distance : FMath::Max(Farthest, Distance);
        }
    }
    return Farthest;
}

// The beam pairs of the two cars whose centre lines lie closer than Radius. A pair is a candidate
// when the cells of its two beams' boxes (grown by half the radius) meet, each box meets the other
// car's box grown by the radius, and the exact distance is within the radius. The pairs are sorted by
// the first car's beam (in the order of its collision beams), then by the second car's beam, so that
// the pushes add up in the same order whatever finds the pairs and whenever.
//
// Only the near list's pairs are looked at. It is made again when the colliding nodes of the two cars
// have moved, together, by most of the margin since it was made, or when a car changed under it.
void RefreshBeamCandidates(const FVQSoftBody& A, const FVQSoftBody& B, const FVector3f& Offset, float Radius,
                           FVQPairCache& Cache)
{
    Cache.BeamCandidates.clear();
    Cache.BeamCandidateDistances.clear();
    const FBox3f BoxA = NodeBox(A, FVector3f(0.f));
    const FBox3f BoxB = NodeBox(B, Offset);
    if (!BoxA.IsValid() || !BoxB.IsValid() || !BoxA.ExpandBy(Radius).Intersect(BoxB))
    {
        return;
    }
    bool bBuild = Cache.NearFromA.size() != A.Positions.size() ||
                  Cache.NearFromB.size() != B.Positions.size() || Cache.NearBeamsOfA != A.NumBeams() ||
                  Cache.NearBeamsOfB != B.NumBeams();
    if (!bBuild)
    {
        FVector3f Shift(0.f);
        int32 Count = 0;
        SumShifts(A, FVector3f(0.f), Cache.NearFromA, Shift, Count);
        SumShifts(B, Offset, Cache.NearFromB, Shift, Count);
        Shift = Count > 0 ? Shift / static_cast<float>(Count) : Shift;
        const float Moved = MeasureMoves(A, FVector3f(0.f), Shift, Cache.NearFromA, Cache.MovedA) +
                            MeasureMoves(B, Offset, Shift, Cache.NearFromB, Cache.MovedB);
        bBuild = !(Moved < NearMargin * (1.f - NearMarginRounding));
    }
    if (bBuild)
    {
        BuildNearBeams(A, B, Offset, Radius + NearMargin, BoxA, BoxB, Cache);
        Cache.MovedA.assign(A.Positions.size(), 0.f);
        Cache.MovedB.assign(B.Positions.size(), 0.f);
        Cache.NearBeamsOfA = A.NumBeams();
        Cache.NearBeamsOfB = B.NumBeams();
        Cache.CellsOfB.assign(static_cast<size_t>(B.NumBeams()), FVQPairCache::FBeamCells{});
    }
    if (++Cache.RefreshStamp == 0)
    {
        // Stamps have come round: none may pass for this refresh's.
        Cache.CellsOfB.assign(Cache.CellsOfB.size(), FVQPairCache::FBeamCells{});
        Cache.RefreshStamp = 1;
    }
    const uint32 Stamp = Cache.RefreshStamp;

    const FBox3f FilterA = BoxB.ExpandBy(Radius);
    const FBox3f FilterB = BoxA.ExpandBy(Radius);
    const float InvCellSize = 1.f / BeamCellSize;
    const float Reach = Radius * ReachMargin;
    const float RadiusSquared = Radius * Radius;
    // A pair whose bound less its ends' moves stays beyond this is farther than the radius.
    const float Beyond = Radius * (1.f + NearMarginRounding);
    const size_t NumNear = Cache.NearBeams.size();
    for (size_t First = 0; First < NumNear;)
    {
        const int32 BeamA = Cache.NearBeams[First].BeamA;
        size_t End = First;
        Cache.Matches.clear();
        const int32 A0 = A.BeamNodeA[BeamA];
        const int32 A1 = A.BeamNodeB[BeamA];
        const float MovedA =
            FMath::Max(Cache.MovedA[static_cast<size_t>(A0)], Cache.MovedA[static_cast<size_t>(A1)]);
        const bool bUsableA = !A.bBeamBroken[BeamA];
        bool bBoxA = false;
        FCellRange CellsA{};
        for (; End < NumNear && Cache.NearBeams[End].BeamA == BeamA; ++End)
        {
            const FVQPairCache::FNearBeams& Near = Cache.NearBeams[End];
            const int32 B0 = Near.NodeB0;
            const int32 B1 = Near.NodeB1;
            const float MovedB =
                FMath::Max(Cache.MovedB[static_cast<size_t>(B0)], Cache.MovedB[static_cast<size_t>(B1)]);
            if (!bUsableA || Near.Low - MovedA - MovedB > Beyond || B.bBeamBroken[Near.BeamB])
            {
                continue;
            }
            const FVector3f P0 = A.Positions[A0];
            const FVector3f P1 = A.Positions[A1];
            const FVector3f Q0 = B.Positions[B0] + Offset;
            const FVector3f Q1 = B.Positions[B1] + Offset;
            if (AreBoxesApart(P0, P1, Q0, Q1, Reach))
            {
                continue;
            }
            if (!bBoxA)
            {
                const FBox3f Box = BeamBox(A, BeamA, FVector3f(0.f), 0.5f * Radius);
                if (!Box.Intersect(FilterA))
                {
                    break;
                }
                CellsA = CellsOf(Box, InvCellSize);
                bBoxA = true;
            }
            FVQPairCache::FBeamCells& CellsB = Cache.CellsOfB[static_cast<size_t>(Near.BeamB)];
            if (CellsB.Stamp != Stamp)
            {
                const FBox3f Box = BeamBox(B, Near.BeamB, Offset, 0.5f * Radius);
                CellsB.Stamp = Stamp;
                CellsB.bNear = Box.Intersect(FilterB);
                if (CellsB.bNear)
                {
                    const FCellRange Cells = CellsOf(Box, InvCellSize);
                    std::copy(Cells.Min, Cells.Min + 3, CellsB.Min);
                    std::copy(Cells.Max, Cells.Max + 3, CellsB.Max);
                }
            }
            if (!CellsB.bNear || CellsB.Max[0] < CellsA.Min[0] || CellsB.Min[0] > CellsA.Max[0] ||
                CellsB.Max[1] < CellsA.Min[1] || CellsB.Min[1] > CellsA.Max[1] ||
                CellsB.Max[2] < CellsA.Min[2] || CellsB.Min[2] > CellsA.Max[2])
            {
                continue;
            }
            float S = 0.f;
            float T = 0.f;
            ClosestSegmentPoints(P0, P1, Q0, Q1, S, T);
            const float DistanceSquared = (Q0 + (Q1 - Q0) * T - (P0 + (P1 - P0) * S)).SizeSquared();
            if (DistanceSquared < RadiusSquared)
            {
                Cache.Matches.push_back({std::sqrt(DistanceSquared), Near.BeamB, BeamA});
            }
        }
        while (End < NumNear && Cache.NearBeams[End].BeamA == BeamA)
        {
            ++End;
        }
        First = End;
        std::sort(Cache.Matches.begin(), Cache.Matches.end(),
                  [](const FVQPairCache::FBeamMatch& L, const FVQPairCache::FBeamMatch& R)
                  { return L.BeamB < R.BeamB; });
        for (const FVQPairCache::FBeamMatch& Match : Cache.Matches)
        {
            Cache.BeamCandidates.emplace_back(Match.BeamA, Match.BeamB);
            Cache.BeamCandidateDistances.push_back(Match.Distance);
        }
    }
    Cache.Matches.clear();
}

// The farthest any node of Body has moved since From, less Shift (NaN when a position is undefined).
float FarthestMove(const FVQSoftBody& Body, const FVector3f& Offset, const FVector3f& Shift,
                   const std::vector<FVector3f>& From)
{
    float Farthest = 0.f;
    const size_t NumNodes = Body.Positions.size();
    for (size_t Node = 0; Node < NumNodes; ++Node)
    {
        const float Distance = (Body.Positions[Node] + Offset - From[Node] - Shift).SizeSquared();
        Farthest = std::isnan(Distance) ? Distance : FMath::Max(Farthest, Distance);
        if (std::isnan(Farthest))
        {
            return Farthest;
        }
    }
    return std::sqrt(Farthest);
}

// How far the two cars' nodes may have come closer to each other since the candidates were made: the
// farthest move of a node of each car, after taking out the colliding nodes' common shift (a shift of
// both cars together changes no distance between them). NaN or infinite when the candidates must be
// made again whatever the moves.
float MoveSinceCandidates(const FVQSoftBody& A, const FVQSoftBody& B, const FVector3f& Offset,
                          const FVQPairCache& Cache)
{
    if (Cache.bRefreshEveryCall || Cache.MadeFromA.size() != A.Positions.size() ||
        Cache.MadeFromB.size() != B.Positions.size())
    {
        return std::numeric_limits<float>::infinity();
    }
    FVector3f Shift(0.f);
    int32 Count = 0;
    SumShifts(A, FVector3f(0.f), Cache.MadeFromA, Shift, Count);
    SumShifts(B, Offset, Cache.MadeFromB, Shift, Count);
    Shift = Count > 0 ? Shift / static_cast<float>(Count) : Shift;
    return FarthestMove(A, FVector3f(0.f), Shift, Cache.MadeFromA) +
           FarthestMove(B, Offset, Shift, Cache.MadeFromB);
}

void AddWear(FVQSoftBody& Body, int32 Node, float Amount)
{
    if (Node < 0 || Node >= static_cast<int32>(Body.Wear.size()))
    {
        return;
    }
    float& Wear = Body.Wear[Node];
    const float Before = Wear;
    Wear = FMath::Min(1.f, Wear + Amount);
    Body.WearSum += Wear - Before;
}
} // namespace

void FVQSoftBody::CollideWith(FVQSoftBody& Other, FVQPairCache& Cache, float H, float NodeRadius)
{
    const float ContactDistance = 2.f * NodeRadius;
    const float ContactDistanceSquared = ContactDistance * ContactDistance;
    const FVector3f Offset(Other.Origin - Origin);
    // Every pair within the radius when the candidates were made is a candidate, and a pair's distance
    // shrinks by at most how far its nodes have moved since; so while they have moved less than the
    // slack, every pair in contact is still a candidate, and a candidate farther than the contact
    // distance plus that move cannot be in contact. The pushes are made in an order that does not
    // depend on when the candidates were made, so the contacts come out the same as with candidates
    // made at every call.
    float Moved = MoveSinceCandidates(*this, Other, Offset, Cache);
    if (!(Moved < CandidateSlack * (1.f - SlackRounding)))
    {
        RefreshCandidates(*this, Other, Offset, ContactDistance + CandidateSlack, Cache);
        RefreshBeamCandidates(*this, Other, Offset, ContactDistance + CandidateSlack, Cache);
        Cache.MadeFromA.assign(Positions.begin(), Positions.end());
        Cache.MadeFromB.resize(Other.Positions.size());
        for (size_t Node = 0; Node < Other.Positions.size(); ++Node)
        {
            Cache.MadeFromB[Node] = Other.Positions[Node] + Offset;
        }
        ++Cache.Refreshes;
        Moved = 0.f;
    }
    const float InReach = ContactDistance + ContactRounding + Moved;

    const FVector3f OriginF(Origin);
    const int32 NumA = NumNodes();
    const int32 NumB = Other.NumNodes();
    const size_t NumCandidates = Cache.Candidates.size();
    for (size_t Candidate = 0; Candidate < NumCandidates; ++Candidate)
    {
        const auto [I, J] = Cache.Candidates[Candidate];
        // Cached pairs of a body that changed under the cache are skipped.
        if (!(Cache.CandidateDistances[Candidate] < InReach) || I >= NumA || J >= NumB)
        {
            continue;
        }
        FVector3f& PA = Positions[I];
        FVector3f& PB = Other.Positions[J];
        const FVector3f Delta = PB + Offset - PA;
        const float DistanceSquared = Delta.SizeSquared();
        if (!(DistanceSquared < ContactDistanceSquared) || DistanceSquared < MinDistanceSquared)
        {
            continue;
        }

        // Positions apart to the contact distance, shared by inverse mass.
        const float WA = InvMasses[I];
        const float WB = Other.InvMasses[J];
        const float U = 1.f / FMath::Max(WA + WB, MinInverseMassSum);
        const float Distance = std::sqrt(DistanceSquared);
        const FVector3f Normal = Delta / Distance;
        const FVector3f Push = Normal * ((ContactDistance - Distance) * U);
        PA -= Push * WA;
        PB += Push * WB;

        FVector3f& VA = Velocities[I];
        FVector3f& VB = Other.Velocities[J];
        const FVector3f Relative = VB - VA;
        const float Approach = Normal | Relative;
        if (!(Approach < 0.f))
        {
            continue;
        }

        // The approach is removed; the sliding is opposed by at most half the normal impulse.
        const float NormalImpulse = -Approach * U;
        const FVector3f Tangential = Relative - Normal * Approach;
        const float Sliding = Tangential.Size();
        FVector3f Impulse = Normal * NormalImpulse;
        if (Sliding > MinTangentialSpeed)
        {
            Impulse -= (Tangential / Sliding) * FMath::Min(U * Sliding, Friction * NormalImpulse);
        }
        VA -= Impulse * WA;
        VB += Impulse * WB;

        const float HitSpeed = -Approach;
        if (HitSpeed > EventSpeed)
        {
            if (static_cast<int32>(EffectEvents.size()) < MaxEffectEventsPerFrame)
            {
                EffectEvents.push_back({OriginF + PA, -Normal, HitSpeed, FVQEffectEvent::KindImpact});
            }
            MarkImpact(I, HitSpeed);
            Other.MarkImpact(J, HitSpeed);
        }
        else if (HitSpeed > MarkSpeed)
        {
            MarkImpact(I, HitSpeed);
            Other.MarkImpact(J, HitSpeed);
        }

        const float WearAmount =
            FMath::Min(MaxWearPerContact, FMath::Max(Sliding - SlideWearSpeed, 0.f) * SlideWearRate +
                                              FMath::Max(HitSpeed - HitWearSpeed, 0.f) * HitWearRate);
        if (WearAmount > 0.f)
        {
            AddWear(*this, I, WearAmount);
            AddWear(Other, J, WearAmount);
        }
    }
    CollideBeamsWith(Other, Cache, Offset, ContactDistance, InReach);
}

void FVQSoftBody::CollideBeamsWith(FVQSoftBody& Other, const FVQPairCache& Cache, const FVector3f& Offset,
                                   float ContactDistance, float InReach)
{
    const int32 NumBeamsA = NumBeams();
    const int32 NumBeamsB = Other.NumBeams();
    const float ContactDistanceSquared = ContactDistance * ContactDistance;
    const float Reach = ContactDistance * ReachMargin;
    const size_t NumCandidates = Cache.BeamCandidates.size();
    for (size_t Candidate = 0; Candidate < NumCandidates; ++Candidate)
    {
        const auto [BeamA, BeamB] = Cache.BeamCandidates[Candidate];
        if (!(Cache.BeamCandidateDistances[Candidate] < InReach) || BeamA >= NumBeamsA ||
            BeamB >= NumBeamsB || bBeamBroken[BeamA] || Other.bBeamBroken[BeamB])
        {
            continue;
        }
        const int32 A0 = BeamNodeA[BeamA];
        const int32 A1 = BeamNodeB[BeamA];
        const int32 B0 = Other.BeamNodeA[BeamB];
        const int32 B1 = Other.BeamNodeB[BeamB];
        const FVector3f Q0 = Other.Positions[B0] + Offset;
        const FVector3f Q1 = Other.Positions[B1] + Offset;
        // Most cached pairs are not in contact in a given sub-step; their boxes tell that before the
        // closest points do.
        if (AreBoxesApart(Positions[A0], Positions[A1], Q0, Q1, Reach))
        {
            continue;
        }
        float S = 0.f;
        float T = 0.f;
        ClosestSegmentPoints(Positions[A0], Positions[A1], Q0, Q1, S, T);
        const bool bEndA = S < BeamEndShare || S > 1.f - BeamEndShare;
        const bool bEndB = T < BeamEndShare || T > 1.f - BeamEndShare;
        if (bEndA && bEndB)
        {
            continue;
        }
        const FVector3f PointA = Positions[A0] + (Positions[A1] - Positions[A0]) * S;
        const FVector3f PointB = Q0 + (Q1 - Q0) * T;
        const FVector3f Delta = PointB - PointA;
        const float DistanceSquared = Delta.SizeSquared();
        if (!(DistanceSquared < ContactDistanceSquared) || DistanceSquared < MinDistanceSquared)
        {
            continue;
        }
        // Each end's lever share times its inverse mass, and the pair's effective inverse mass.
        const float WA0 = (1.f - S) * InvMasses[A0];
        const float WA1 = S * InvMasses[A1];
        const float WB0 = (1.f - T) * Other.InvMasses[B0];
        const float WB1 = T * Other.InvMasses[B1];
        const float W = (1.f - S) * WA0 + S * WA1 + (1.f - T) * WB0 + T * WB1;
        if (!(W > MinInverseMassSum))
        {
            continue;
        }
        const float Distance = std::sqrt(DistanceSquared);
        const FVector3f Normal = Delta / Distance;
        const FVector3f Push = Normal * ((ContactDistance - Distance) / W);
        Positions[A0] -= Push * WA0;
        Positions[A1] -= Push * WA1;
        Other.Positions[B0] += Push * WB0;
        Other.Positions[B1] += Push * WB1;

        const FVector3f Relative = (Other.Velocities[B0] * (1.f - T) + Other.Velocities[B1] * T) -
                                   (Velocities[A0] * (1.f - S) + Velocities[A1] * S);
        const float Approach = Normal | Relative;
        if (!(Approach < 0.f))
        {
            continue;
        }
        // The approach is removed; the sliding is opposed by at most half the normal impulse.
        const float NormalImpulse = -Approach / W;
        const FVector3f Tangential = Relative - Normal * Approach;
        const float Sliding = Tangential.Size();
        FVector3f Impulse = Normal * NormalImpulse;
        if (Sliding > MinTangentialSpeed)
        {
            Impulse -= (Tangential / Sliding) * FMath::Min(Sliding / W, Friction * NormalImpulse);
        }
        Velocities[A0] -= Impulse * WA0;
        Velocities[A1] -= Impulse * WA1;
        Other.Velocities[B0] += Impulse * WB0;
        Other.Velocities[B1] += Impulse * WB1;
    }
}