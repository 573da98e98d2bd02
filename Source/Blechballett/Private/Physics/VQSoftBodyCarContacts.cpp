// Car against car: every node of either car is a sphere, and overlapping spheres of different cars
// are pushed apart by inverse mass, lose their approach velocity with Coulomb friction, and leave
// impact events, impact marks and wear when they hit hard.
//
// The candidate node pairs come from a spatial hash of the second car's nodes near the first car's
// nodes. It is built only every fourth call; in between the cached pairs are tested again, which is
// safe because the candidate radius exceeds the contact distance by the distance nodes close in four
// sub-steps (up to 30 m/s). The hash is a sorted array of (cell, node) kept in the pair's
// cache, so a refresh allocates nothing once the pair has reached its working size.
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

namespace
{
// Candidates are kept within the contact distance plus this, m.
constexpr float CandidateSlack = 0.06f;
// Calls between two refreshes of the candidates.
constexpr int32 RefreshInterval = 4;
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
                        if ((Q - P).SizeSquared() < RadiusSquared)
                        {
                            Cache.Candidates.emplace_back(NodeA, It->second);
                        }
                    }
                }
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

// Closest points of the segments P0-P1 and Q0-Q1 as shares S and T along them.
void ClosestSegmentPoints(const FVector3f& P0, const FVector3f& P1, const FVector3f& Q0, const FVector3f& Q1,
                          float& S, float& T)
{
    const FVector3f D1 = P1 - P0;
    const FVector3f D2 = Q1 - Q0;
    const FVector3f R = P0 - Q0;
    const float A = D1 | D1;
    const float E = D2 | D2;
    const float F = D2 | R;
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
    const float C = D1 | R;
    if (E <= Tiny)
    {
        T = 0.f;
        S = FMath::Clamp(-C / A, 0.f, 1.f);
        return;
    }
    const float B = D1 | D2;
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

void RefreshBeamCandidates(const FVQSoftBody& A, const FVQSoftBody& B, const FVector3f& Offset, float Radius,
                           FVQPairCache& Cache)
{
    Cache.BeamCandidates.clear();
    Cache.BeamGrid.clear();
    const FBox3f BoxA = NodeBox(A, FVector3f(0.f));
    const FBox3f BoxB = NodeBox(B, Offset);
    if (!BoxA.IsValid() || !BoxB.IsValid() || !BoxA.ExpandBy(Radius).Intersect(BoxB))
    {
        return;
    }
    // Only beams within reach of the other car's box take part.
    const FBox3f FilterA = BoxB.ExpandBy(Radius);
    const FBox3f FilterB = BoxA.ExpandBy(Radius);
    const float InvCellSize = 1.f / BeamCellSize;
    for (const int32 Beam : B.CollisionBeams)
    {
        if (B.bBeamBroken[Beam])
        {
            continue;
        }
        const FBox3f Box = BeamBox(B, Beam, Offset, 0.5f * Radius);
        if (!Box.Intersect(FilterB))
        {
            continue;
        }
        const FCellRange Cells = CellsOf(Box, InvCellSize);
        for (int32 X = Cells.Min[0]; X <= Cells.Max[0]; ++X)
        {
            for (int32 Y = Cells.Min[1]; Y <= Cells.Max[1]; ++Y)
            {
                for (int32 Z = Cells.Min[2]; Z <= Cells.Max[2]; ++Z)
                {
                    Cache.BeamGrid.emplace_back(PackCell(X, Y, Z), Beam);
                }
            }
        }
    }
    if (Cache.BeamGrid.empty())
    {
        return;
    }
    std::sort(Cache.BeamGrid.begin(), Cache.BeamGrid.end());
    Cache.BeamStamps.assign(static_cast<size_t>(B.NumBeams()), -1);
    const float RadiusSquared = Radius * Radius;
    for (const int32 BeamA : A.CollisionBeams)
    {
        if (A.bBeamBroken[BeamA])
        {
            continue;
        }
        const FBox3f Box = BeamBox(A, BeamA, FVector3f(0.f), 0.5f * Radius);
        if (!Box.Intersect(FilterA))
        {
            continue;
        }
        const FVector3f P0 = A.Positions[A.BeamNodeA[BeamA]];
        const FVector3f P1 = A.Positions[A.BeamNodeB[BeamA]];
        const FCellRange Cells = CellsOf(Box, InvCellSize);
        for (int32 X = Cells.Min[0]; X <= Cells.Max[0]; ++X)
        {
            for (int32 Y = Cells.Min[1]; Y <= Cells.Max[1]; ++Y)
            {
                for (int32 Z = Cells.Min[2]; Z <= Cells.Max[2]; ++Z)
                {
                    const int64 Key = PackCell(X, Y, Z);
                    auto It = std::lower_bound(Cache.BeamGrid.begin(), Cache.BeamGrid.end(),
                                               std::pair<int64, int32>(Key, 0));
                    for (; It != Cache.BeamGrid.end() && It->first == Key; ++It)
                    {
                        const int32 BeamB = It->second;
                        if (Cache.BeamStamps[static_cast<size_t>(BeamB)] == BeamA)
                        {
                            continue;
                        }
                        Cache.BeamStamps[static_cast<size_t>(BeamB)] = BeamA;
                        const FVector3f Q0 = B.Positions[B.BeamNodeA[BeamB]] + Offset;
                        const FVector3f Q1 = B.Positions[B.BeamNodeB[BeamB]] + Offset;
                        float S = 0.f;
                        float T = 0.f;
                        ClosestSegmentPoints(P0, P1, Q0, Q1, S, T);
                        if ((Q0 + (Q1 - Q0) * T - (P0 + (P1 - P0) * S)).SizeSquared() < RadiusSquared)
                        {
                            Cache.BeamCandidates.emplace_back(BeamA, BeamB);
                        }
                    }
                }
            }
        }
    }
    Cache.BeamGrid.clear();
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
    if (Cache.RefreshCountdown <= 0)
    {
        RefreshCandidates(*this, Other, Offset, ContactDistance + CandidateSlack, Cache);
        RefreshBeamCandidates(*this, Other, Offset, ContactDistance + CandidateSlack, Cache);
        Cache.RefreshCountdown = RefreshInterval;
    }
    --Cache.RefreshCountdown;

    const FVector3f OriginF(Origin);
    const int32 NumA = NumNodes();
    const int32 NumB = Other.NumNodes();
    for (const auto& [I, J] : Cache.Candidates)
    {
        // Cached pairs of a body that changed under the cache are skipped.
        if (I >= NumA || J >= NumB)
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
    CollideBeamsWith(Other, Cache, Offset, ContactDistance);
}

void FVQSoftBody::CollideBeamsWith(FVQSoftBody& Other, const FVQPairCache& Cache, const FVector3f& Offset,
                                   float ContactDistance)
{
    const int32 NumBeamsA = NumBeams();
    const int32 NumBeamsB = Other.NumBeams();
    const float ContactDistanceSquared = ContactDistance * ContactDistance;
    for (const auto& [BeamA, BeamB] : Cache.BeamCandidates)
    {
        if (BeamA >= NumBeamsA || BeamB >= NumBeamsB || bBeamBroken[BeamA] || Other.bBeamBroken[BeamB])
        {
            continue;
        }
        const int32 A0 = BeamNodeA[BeamA];
        const int32 A1 = BeamNodeB[BeamA];
        const int32 B0 = Other.BeamNodeA[BeamB];
        const int32 B1 = Other.BeamNodeB[BeamB];
        const FVector3f Q0 = Other.Positions[B0] + Offset;
        const FVector3f Q1 = Other.Positions[B1] + Offset;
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