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

    // Greedy colouring in beam order: the lowest colour free at both nodes. A node with more than 63
    // constraints shares the overflow colour without regard to conflicts.
    const size_t Count = UnsortedConstraints.size();
    ColourMasks.assign(static_cast<size_t>(NumNodes()), 0);
    RecordColours.resize(Count);
    std::array<int32, NumConstraintColours> ColourCounts{};
    for (size_t R = 0; R < Count; ++R)
    {
        const FVQDistanceConstraint& Record = UnsortedConstraints[R];
        const uint64 Free = ~(ColourMasks[Record.A] | ColourMasks[Record.B]) & RegularColourBits;
        const int32 Colour = Free != 0 ? std::countr_zero(Free) : OverflowColour;
        const uint64 Bit = uint64(1) << Colour;
        ColourMasks[Record.A] |= Bit;
        ColourMasks[Record.B] |= Bit;
        RecordColours[R] = static_cast<uint8>(Colour);
        ++ColourCounts[Colour];
    }

    // Counting sort by colour, then each colour by node A, so the solver's pass touches a node at
    // most once per colour.
    std::array<int32, NumConstraintColours> Next{};
    int32 Start = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        Next[C] = Start;
        Start += ColourCounts[C];
        ConstraintColourEnds[C] = Start;
    }
    Constraints.resize(Count);
    for (size_t R = 0; R < Count; ++R)
    {
        Constraints[static_cast<size_t>(Next[RecordColours[R]]++)] = UnsortedConstraints[R];
    }
    int32 ColourStart = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        std::sort(Constraints.begin() + ColourStart, Constraints.begin() + ConstraintColourEnds[C],
                  [](const FVQDistanceConstraint& L, const FVQDistanceConstraint& R)
                  { return L.A < R.A || (L.A == R.A && L.Beam < R.Beam); });
        ColourStart = ConstraintColourEnds[C];
    }

    // The mirrored order: in place of each record, its mirror image's (itself without one).
    RecordOfBeam.assign(static_cast<size_t>(NumBeams()), -1);
    for (size_t I = 0; I < Constraints.size(); ++I)
    {
        RecordOfBeam[Constraints[I].Beam] = static_cast<int32>(I);
    }
    MirrorOrder.resize(Constraints.size());
    for (size_t I = 0; I < Constraints.size(); ++I)
    {
        const int32 Beam = Constraints[I].Beam;
        const int32 MirrorBeam = BeamMirrors.empty() ? -1 : BeamMirrors[Beam];
        // Pairs only, so that the order stays a permutation of the records.
        const int32 Mirror =
            MirrorBeam >= 0 && BeamMirrors[MirrorBeam] == Beam ? RecordOfBeam[MirrorBeam] : -1;
        MirrorOrder[I] = Mirror >= 0 ? Mirror : static_cast<int32>(I);
    }
    bMirrorOrderValid = true;
    BuildBeamBatches();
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
    bConnectivityDirty = false;
}
