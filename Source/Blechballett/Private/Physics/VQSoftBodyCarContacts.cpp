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
}
