// The solver's prepared lists (graph-coloured distance constraints, support and explicit beams) and
// the connectivity of the unbroken structure. Both run again during stepping (after breakage, a
// repair or a change of sub-step length) and then use only buffers sized at build.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace
{
// A Normal beam's stiffness is a divisor of its constraint factors. A file can give 0 (or a
// negative value), which would put infinities and NaN into the records; below this floor the beam is
// treated as this soft. Every beam a car is built from is far stiffer, so valid files are unchanged.
constexpr float MinConstraintStiffness = 1.f;

// All colours below the overflow colour.
constexpr uint64 RegularColourBits = (uint64(1) << FVQSoftBody::OverflowColour) - 1;
} // namespace

void FVQSoftBody::RebuildSolverLists()
{
    Constraints.clear();
    SupportBeams.clear();
    ExplicitBeams.clear();
    UnsortedConstraints.clear();
    const float H = LastSubstepSeconds > 0.f ? LastSubstepSeconds : DefaultSubstepSeconds;
    const float H2 = H * H;

    for (int32 I = 0; I < NumBeams(); ++I)
    {
        if (bBeamBroken[I])
        {
            continue;
        }
        switch (BeamType[I])
        {
        case EVQBeamType::Support:
        case EVQBeamType::Steer:
            SupportBeams.push_back(I);
            break;
        case EVQBeamType::Spring:
        case EVQBeamType::Damper:
        case EVQBeamType::Bounded:
            ExplicitBeams.push_back(I);
            break;
        case EVQBeamType::Normal:
        {
            FVQDistanceConstraint& Record = UnsortedConstraints.emplace_back();
            Record.A = BeamNodeA[I];
            Record.B = BeamNodeB[I];
            // Max(NaN, floor) is the floor as well.
            Record.K = FMath::Max(BeamK[I], MinConstraintStiffness);
            Record.Gamma = BeamC[I] / (Record.K * H);
            Record.Factor = 1.f / ((InvMasses[Record.A] + InvMasses[Record.B]) * (Record.Gamma + 1.f) +
                                   1.f / (H2 * Record.K));
            Record.Rest = RestLength[I];
            Record.Lower = -(DeformScale * DeformTension[I] * H2);
            Record.Upper = DeformScale * Deform[I] * H2;
            Record.Beam = I;
            break;
        }
        }
    }

    const int32 NumSupport = static_cast<int32>(SupportBeams.size());
    SupportLanes.resize(static_cast<size_t>((NumSupport + 7) / 8));
    // The last whole window of four floats in the packed position arrays (with two nodes or more).
    const int32 LastWindow = 3 * NumNodes() - 4;
    for (int32 First = 0; First < NumSupport; First += 8)
    {
        FVQSupportLanes& Lanes = SupportLanes[static_cast<size_t>(First / 8)];
        Lanes.Count = FMath::Min(NumSupport - First, 8);
        Lanes.Supports = 0;
        Lanes.Unscreened = 0;
        for (int32 K = 0; K < 8; ++K)
        {
            const int32 Beam = SupportBeams[static_cast<size_t>(First + (K < Lanes.Count ? K : 0))];
            Lanes.Beams[K] = Beam;
            Lanes.A3[K] = 3 * BeamNodeA[Beam];
            Lanes.B3[K] = 3 * BeamNodeB[Beam];
            Lanes.WindowA[K] = FMath::Min(Lanes.A3[K], LastWindow);
            Lanes.WindowB[K] = FMath::Min(Lanes.B3[K], LastWindow);
            Lanes.MinLen[K] = MinLen[Beam];
            if (K >= Lanes.Count)
            {
                continue;
            }
            if (BeamType[Beam] == EVQBeamType::Support)
            {
                Lanes.Supports |= 1u << K;
            }
            if (Lanes.WindowA[K] != Lanes.A3[K] || Lanes.WindowB[K] != Lanes.B3[K])
            {
                Lanes.Unscreened |= 1u << K;
            }
        }
    }

    AntiRollBars.clear();
    if (Def)
    {
        for (const FVQAntiRollBarDef& Bar : Def->antiRollBars)
        {
            if (Bar.left >= 0 && Bar.right >= 0 && Bar.left < NumBeams() && Bar.right < NumBeams())
            {
                AntiRollBars.push_back({Bar.left, Bar.right, BeamNodeA[Bar.left], BeamNodeB[Bar.left],
                                        BeamNodeA[Bar.right], BeamNodeB[Bar.right], Bar.k});
            }
        }
    }

    const int32 NumExplicit = static_cast<int32>(ExplicitBeams.size());
    ExplicitLanes.resize(static_cast<size_t>((NumExplicit + 7) / 8));
    for (int32 First = 0; First < NumExplicit; First += 8)
    {
        FVQExplicitLanes& Lanes = ExplicitLanes[static_cast<size_t>(First / 8)];
        Lanes.Count = FMath::Min(NumExplicit - First, 8);
        Lanes.Springs = Lanes.Dampers = Lanes.Bounded = Lanes.Unscreened = 0;
        for (int32 K = 0; K < 8; ++K)
        {
            const int32 Beam = ExplicitBeams[static_cast<size_t>(First + (K < Lanes.Count ? K : 0))];
            Lanes.Beams[K] = Beam;
            Lanes.A[K] = BeamNodeA[Beam];
            Lanes.B[K] = BeamNodeB[Beam];
            Lanes.WindowA[K] = FMath::Min(3 * Lanes.A[K], LastWindow);
            Lanes.WindowB[K] = FMath::Min(3 * Lanes.B[K], LastWindow);
            Lanes.Preload[K] = Preload[Beam];
            Lanes.Min[K] = MinLen[Beam];
            Lanes.Max[K] = MaxLen[Beam];
            Lanes.BreakStrain[K] = BreakStrain[Beam];
            Lanes.InitialLength[K] = InitialLength[Beam];
            if (K >= Lanes.Count)
            {
                continue;
            }
            const uint32 Bit = 1u << K;
            Lanes.Springs |= BeamType[Beam] == EVQBeamType::Spring ? Bit : 0u;
            Lanes.Dampers |= BeamType[Beam] == EVQBeamType::Damper ? Bit : 0u;
            Lanes.Bounded |= BeamType[Beam] == EVQBeamType::Bounded ? Bit : 0u;
            if (Lanes.WindowA[K] != 3 * Lanes.A[K] || Lanes.WindowB[K] != 3 * Lanes.B[K])
            {
                Lanes.Unscreened |= Bit;
            }
        }
    }

    // Greedy colouring in beam order, a beam together with its mirror image: the pair takes the
    // lowest colour free at all its nodes, so that every colour is its own mirror image and one
    // pass over the colours treats both sides of a symmetric car alike. (Coloured one by one, the
    // left beam of a pair often came a colour before the right one, and the pass's residue pulled
    // the car to one side.) A node with more than 63 constraints shares the overflow colour without
    // regard to conflicts.
    const size_t Count = UnsortedConstraints.size();
    const int32 NumRecords = static_cast<int32>(Count);
    constexpr uint8 Uncoloured = 0xff;
    ColourMasks.assign(static_cast<size_t>(NumNodes()), 0);
    RecordColours.assign(Count, Uncoloured);
    bRecordInBlock.assign(Count, 0);
    RecordOfBeam.assign(static_cast<size_t>(NumBeams()), -1);
    for (int32 R = 0; R < NumRecords; ++R)
    {
        RecordOfBeam[UnsortedConstraints[static_cast<size_t>(R)].Beam] = R;
    }
    std::array<int32, NumConstraintColours> ColourCounts{};
    std::array<int32, NumConstraintColours> BlockCounts{};
    for (int32 R = 0; R < NumRecords; ++R)
    {
        if (RecordColours[static_cast<size_t>(R)] != Uncoloured)
        {
            continue;
        }
        FVQDistanceConstraint& Record = UnsortedConstraints[static_cast<size_t>(R)];
        // Only a pair of beams that are each other's image and both still standing.
        const int32 MirrorBeam = BeamMirrors.empty() ? -1 : BeamMirrors[Record.Beam];
        const int32 M = MirrorBeam >= 0 && MirrorBeam != Record.Beam && BeamMirrors[MirrorBeam] == Record.Beam
                            ? RecordOfBeam[MirrorBeam]
                            : -1;
        uint64 Used = ColourMasks[Record.A] | ColourMasks[Record.B];
        if (M >= 0)
        {
            const FVQDistanceConstraint& Image = UnsortedConstraints[static_cast<size_t>(M)];
            Used |= ColourMasks[Image.A] | ColourMasks[Image.B];
        }
        const uint64 Free = ~Used & RegularColourBits;
        const int32 Colour = Free != 0 ? std::countr_zero(Free) : OverflowColour;
        const uint64 Bit = uint64(1) << Colour;
        for (const int32 Which : {R, M})
        {
            if (Which < 0)
            {
                continue;
            }
            const FVQDistanceConstraint& Member = UnsortedConstraints[static_cast<size_t>(Which)];
            ColourMasks[Member.A] |= Bit;
            ColourMasks[Member.B] |= Bit;
            RecordColours[static_cast<size_t>(Which)] = static_cast<uint8>(Colour);
            ++ColourCounts[Colour];
        }
        if (M < 0 || Colour == OverflowColour)
        {
            continue;
        }
        // The two beams of a pair meet at most at one node, which lies on the centre plane: then
        // they are a block, with that node as the A of both (a record's ends may swap: its
        // projection is the same either way round).
        FVQDistanceConstraint& Image = UnsortedConstraints[static_cast<size_t>(M)];
        const int32 Shared = Record.A == Image.A || Record.A == Image.B   ? Record.A
                             : Record.B == Image.A || Record.B == Image.B ? Record.B
                                                                          : -1;
        if (Shared < 0)
        {
            continue;
        }
        for (FVQDistanceConstraint* Member : {&Record, &Image})
        {
            if (Member->B == Shared)
            {
                std::swap(Member->A, Member->B);
            }
        }
        bRecordInBlock[static_cast<size_t>(R)] = bRecordInBlock[static_cast<size_t>(M)] = 1;
        BlockCounts[Colour] += 2;
    }

    // Counting sort by colour, the blocks of each colour after its other records; then each part by
    // node A, so that the solver's pass touches a node at most once per colour and a block's two
    // records lie side by side.
    std::array<int32, NumConstraintColours> Next{};
    std::array<int32, NumConstraintColours> NextInBlock{};
    int32 Start = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        Next[C] = Start;
        NextInBlock[C] = Start + ColourCounts[C] - BlockCounts[C];
        ConstraintBlockStarts[C] = NextInBlock[C];
        Start += ColourCounts[C];
        ConstraintColourEnds[C] = Start;
    }
    Constraints.resize(Count);
    for (size_t R = 0; R < Count; ++R)
    {
        int32& Slot = bRecordInBlock[R] ? NextInBlock[RecordColours[R]] : Next[RecordColours[R]];
        Constraints[static_cast<size_t>(Slot++)] = UnsortedConstraints[R];
    }
    const auto ByNodeA = [](const FVQDistanceConstraint& L, const FVQDistanceConstraint& R)
    { return L.A < R.A || (L.A == R.A && L.Beam < R.Beam); };
    int32 ColourStart = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        std::sort(Constraints.begin() + ColourStart, Constraints.begin() + ConstraintBlockStarts[C], ByNodeA);
        std::sort(Constraints.begin() + ConstraintBlockStarts[C],
                  Constraints.begin() + ConstraintColourEnds[C], ByNodeA);
        ColourStart = ConstraintColourEnds[C];
    }
    bSolverListsStale = false;
    BuildBeamBatches();
    if (!Wheels.empty())
    {
        // The broken flags may have changed without BreakBeam counting them.
        Wheels[0].KnuckleChecksAt = -1;
    }
}

void FVQSoftBody::RefreshConnectivity()
{
    const int32 N = NumNodes();
    PartParents.resize(static_cast<size_t>(N));
    std::iota(PartParents.begin(), PartParents.end(), 0);
    // Path halving: every visited entry is pointed at its grandparent.
    const auto FindRoot = [this](int32 X)
    {
        while (PartParents[X] != X)
        {
            PartParents[X] = PartParents[PartParents[X]];
            X = PartParents[X];
        }
        return X;
    };

    // Support, Damper and Bounded beams do not hold parts together.
    for (int32 J = 0; J < NumBeams(); ++J)
    {
        const EVQBeamType Type = BeamType[J];
        if (bBeamBroken[J] ||
            (Type != EVQBeamType::Normal && Type != EVQBeamType::Spring && Type != EVQBeamType::Steer))
        {
            continue;
        }
        const int32 RootA = FindRoot(BeamNodeA[J]);
        const int32 RootB = FindRoot(BeamNodeB[J]);
        if (RootA != RootB)
        {
            PartParents[RootA] = RootB;
        }
    }
    for (int32 I = 0; I < N; ++I)
    {
        NodePart[I] = FindRoot(I);
    }

    BodyPart = 0;
    if (N > 0)
    {
        BodyPart = Def && !Def->refNodes.empty() ? NodePart[Def->refNodes[0]] : NodePart[0];
    }
    for (size_t W = 0; W < Wheels.size(); ++W)
    {
        Wheels[W].bDetached = NodePart[Def->wheels[W].H] != BodyPart;
    }
    RefreshDrivenWheels();
    bConnectivityDirty = false;
}
