// Turning a parsed vehicle definition into a ready-to-step soft body: the node and beam arrays, glass
// and break groups, the stability clamp of the force-based beams, neighbours, wheel knuckle frames and
// suspension references, damage mode, drivetrain start state and the placement at the spawn point.

#include "Physics/VQSoftBody.h"
#include "Physics/VQVectorLoads.h"

#include "Logging/LogMacros.h"
#include "Math/MathUtility.h"
#include "Misc/StringUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

DEFINE_LOG_CATEGORY_STATIC(LogVQSoftBody, Log);

namespace
{
// The parser floors node masses at this; a definition built in code gets the same floor here.
constexpr float MinNodeMass = 0.05f;
constexpr float MinKnuckleMass = 0.001f;
// A steering lever shorter than this is no lever; the wheel then steers with the default one.
constexpr float MinSteerLever = 0.001f;
constexpr float DefaultSteerLever = 0.1f;

template <typename T> void Refill(std::vector<T>& Array, size_t Count, const T& Value = T())
{
    Array.assign(Count, Value);
}

bool Contains(const FVQIndexArray8& Array, int32 Value)
{
    return std::find(Array.begin(), Array.end(), Value) != Array.end();
}

void BuildWheel(const FVQSoftBody& Body, const FVQWheelDef& W, FVQWheelState& State)
{
    const std::vector<FVector3f>& P = Body.RestPositions;
    const FVector3f& Lbj = P[W.LBJ];
    const FVector3f& Ubj = P[W.UBJ];
    const FVector3f& Tr = P[W.TR];

    State = FVQWheelState();

    const FVQKnuckleFrame Frame = FVQKnuckleFrame::FromJoints(Lbj, Ubj, Tr);
    const FVector3f& E1 = Frame.X;
    const FVector3f D = Tr - Lbj;
    State.HubCentreLocal = Frame.ToLocalPoint(W.center);
    // The design-space y axis (the axle at rest) expressed in the knuckle frame.
    State.AxleLocal = Frame.ToLocalVector(FVector3f(0.f, 1.f, 0.f));

    if (W.tierodBeam >= 0)
    {
        const int32 NodeA = Body.BeamNodeA[W.tierodBeam];
        const int32 Other = NodeA == W.TR ? Body.BeamNodeB[W.tierodBeam] : NodeA;
        const FVector3f T = (Tr - P[Other]).GetSafeNormal(1.e-8f);
        // How fast the tie-rod joint moves along the tie rod when the knuckle turns about e1.
        const float Lever = (E1 ^ D) | T;
        State.SteerLever = FMath::Abs(Lever) < MinSteerLever ? DefaultSteerLever : Lever;
        if (FMath::Abs(Lever) >= MinSteerLever)
        {
            State.bSteerGeometry = true;
            State.SteerAxis = E1;
            State.SteerArm = D;
            State.SteerInner = P[Other] - Lbj;
        }
    }
    if (W.springBeam >= 0)
    {
        State.SpringRest = Body.RestLength[W.springBeam];
    }

    const std::array<int32, 4> Knuckle = {W.H, W.LBJ, W.UBJ, W.TR};
    float KnuckleMass = 0.f;
    FVector3f Weighted(0.f);
    for (int32 Node : Knuckle)
    {
        KnuckleMass += Body.Masses[Node];
        Weighted += P[Node] * Body.Masses[Node];
    }
    const FVector3f KnuckleCentre = Weighted / FMath::Max(KnuckleMass, MinKnuckleMass);
    double MatchMass = 0.0;
    for (int32 Node : Knuckle)
    {
        MatchMass += Body.Masses[Node];
    }
    FVQKnuckleMatchMass& Match = State.KnuckleMatchMass;
    Match.DriftMass = FMath::Max(MatchMass, FVQKnuckleMatchMass::MinDriftMass);
    Match.CentreMass = FMath::Max(float(MatchMass), FVQKnuckleMatchMass::MinMass);
    Match.MomentMass = FMath::Max(KnuckleMass, FVQKnuckleMatchMass::MinMass);
    // KnuckleMass is the tyre's float sum: the same masses in the same order.
    Match.bTyreCentre =
        KnuckleMass > 0.f && float(MatchMass) == KnuckleMass && Match.CentreMass == KnuckleMass;
    for (int32 I = 0; I < 4; ++I)
    {
        State.KnuckleRest[I] = P[Knuckle[I]] - KnuckleCentre;
    }

    const auto IsKnuckleNode = [&Knuckle](int32 Node)
    { return std::find(Knuckle.begin(), Knuckle.end(), Node) != Knuckle.end(); };
    for (int32 L = 0; L < Body.NumBeams(); ++L)
    {
        const int32 A = Body.BeamNodeA[L];
        const int32 B = Body.BeamNodeB[L];
        const bool bA = IsKnuckleNode(A);
        const bool bB = IsKnuckleNode(B);
        if (bA && bB)
        {
            State.KnuckleBeams.Add(L);
            continue;
        }
        if (!bA && !bB)
        {
            continue;
        }
        const int32 KnuckleEnd = bA ? A : B;
        const int32 OuterEnd = bA ? B : A;
        if (Body.BeamType[L] == EVQBeamType::Normal && (KnuckleEnd == W.LBJ || KnuckleEnd == W.UBJ))
        {
            State.ArmBeams.Add(L);
            if (!Contains(State.ArmNodes, OuterEnd))
            {
                State.ArmNodes.Add(OuterEnd);
            }
        }
    }
    if (W.springBeam >= 0)
    {
        const int32 NodeA = Body.BeamNodeA[W.springBeam];
        const int32 SpringTop = NodeA == W.LBJ ? Body.BeamNodeB[W.springBeam] : NodeA;
        if (!Contains(State.ArmNodes, SpringTop))
        {
            State.ArmNodes.Add(SpringTop);
        }
    }

    FVector3f ArmCentroid(0.f);
    for (int32 Node : State.ArmNodes)
    {
        ArmCentroid += P[Node];
    }
    ArmCentroid /= static_cast<float>(FMath::Max(State.ArmNodes.Num(), 1));
    for (int32 Node : State.ArmNodes)
    {
        State.ArmRest.Add(P[Node] - ArmCentroid);
    }
    State.UbjRest = Ubj - ArmCentroid;
    State.InboardSign = ArmCentroid.Y > Ubj.Y ? 1.f : -1.f;
}
} // namespace

void FVQSoftBody::FindBeamMirrors()
{
    // Nodes by rest position; the k-th node at a position mirrors the k-th node at its image.
    std::map<std::array<float, 3>, std::vector<int32>> NodesAt;
    for (int32 I = 0; I < NumNodes(); ++I)
    {
        const FVector3f& P = RestPositions[I];
        NodesAt[{P.X, P.Y, P.Z}].push_back(I);
    }
    NodeMirrors.assign(static_cast<size_t>(NumNodes()), -1);
    for (const auto& [Position, Nodes] : NodesAt)
    {
        const auto Image = NodesAt.find({Position[0], -Position[1], Position[2]});
        if (Image == NodesAt.end())
        {
            continue;
        }
        for (size_t K = 0; K < Nodes.size() && K < Image->second.size(); ++K)
        {
            NodeMirrors[static_cast<size_t>(Nodes[K])] = Image->second[K];
        }
    }
    // Beams by their end nodes, likewise.
    const auto Ends = [](int32 A, int32 B) { return std::make_pair(FMath::Min(A, B), FMath::Max(A, B)); };
    std::map<std::pair<int32, int32>, std::vector<int32>> BeamsBetween;
    for (int32 J = 0; J < NumBeams(); ++J)
    {
        BeamsBetween[Ends(BeamNodeA[J], BeamNodeB[J])].push_back(J);
    }
    BeamMirrors.assign(static_cast<size_t>(NumBeams()), -1);
    for (const auto& [Pair, Beams] : BeamsBetween)
    {
        const int32 MirrorA = NodeMirrors[static_cast<size_t>(Pair.first)];
        const int32 MirrorB = NodeMirrors[static_cast<size_t>(Pair.second)];
        if (MirrorA < 0 || MirrorB < 0 || Ends(MirrorA, MirrorB) == Pair)
        {
            continue;
        }
        const auto Image = BeamsBetween.find(Ends(MirrorA, MirrorB));
        if (Image == BeamsBetween.end())
        {
            continue;
        }
        // Each beam takes the first beam at the image that is built as it is and not yet taken (two
        // beams between the same nodes, say a roof member and a glass edge, are told apart so).
        const auto Alike = [this](int32 J, int32 I)
        {
            return BeamType[J] == BeamType[I] && BeamK[J] == BeamK[I] && BeamC[J] == BeamC[I] &&
                   Deform[J] == Deform[I] && DeformTension[J] == DeformTension[I] &&
                   Strength[J] == Strength[I] && BreakStrain[J] == BreakStrain[I];
        };
        for (const int32 J : Beams)
        {
            if (BeamMirrors[J] >= 0)
            {
                continue;
            }
            for (const int32 I : Image->second)
            {
                const bool bTaken = std::find(Beams.begin(), Beams.end(), BeamMirrors[I]) != Beams.end();
                if (!bTaken && Alike(J, I))
                {
                    BeamMirrors[static_cast<size_t>(J)] = I;
                    BeamMirrors[static_cast<size_t>(I)] = J;
                    break;
                }
            }
        }
    }
}

void FVQSoftBody::BuildSwingParts()
{
    // A bolt-on part is a node part of the file that a break group's beam leaves; its anchors are
    // the nodes of other parts those beams reach.
    SwingParts.clear();
    TOrderedMap<FName, int32> PartIndex;
    const auto PartOf = [this](int32 Node) { return Def->nodes[static_cast<size_t>(Node)].part; };
    for (int32 J = 0; J < NumBeams(); ++J)
    {
        if (BeamBreakGroup[J] < 0)
        {
            continue;
        }
        const int32 A = BeamNodeA[J];
        const int32 B = BeamNodeB[J];
        if (PartOf(A) == PartOf(B))
        {
            continue;
        }
        // The group is named after the part it holds on: that end is the part, the other the anchor.
        const FString Group = Def->beams[static_cast<size_t>(J)].breakGroup.ToString();
        const bool bPartAtA = FStringUtil::StartsWith(Group, PartOf(A).ToString(), true);
        const int32 PartNode = bPartAtA ? A : B;
        const int32 Anchor = bPartAtA ? B : A;
        int32* Found = PartIndex.Find(PartOf(PartNode));
        if (!Found)
        {
            Found = &PartIndex.Add(PartOf(PartNode), static_cast<int32>(SwingParts.size()));
            SwingParts.emplace_back();
            for (int32 I = 0; I < NumNodes(); ++I)
            {
                if (PartOf(I) == PartOf(PartNode))
                {
                    SwingParts.back().Nodes.push_back(I);
                }
            }
        }
        SwingParts[static_cast<size_t>(*Found)].Attachments.push_back(J);
        std::vector<int32>& Anchors = SwingParts[static_cast<size_t>(*Found)].Anchors;
        if (std::find(Anchors.begin(), Anchors.end(), Anchor) == Anchors.end())
        {
            Anchors.push_back(Anchor);
        }
    }
}

// Positions, masses and the per-node lists, from the definition's nodes.
void FVQSoftBody::BuildNodes()
{
    const FVQVehicleDef& D = *Def;
    const size_t N = Def->nodes.size();
    Refill(Positions, N);
    Refill(Velocities, N);
    Refill(Forces, N);
    Refill(PrevPositions, N);
    Refill(RestPositions, N);
    Refill(Masses, N);
    Refill(InvMasses, N);
    Refill(NodeFriction, N);
    Refill(bNodeCollide, N);
    Refill(NodePart, N);
    Refill(bNodeFixed, N);
    Refill(NodeRotations, N);
    Refill(NodeCandidates, N);
    // The nodes with candidates are listed again by the next pre-step; none of the old body's stay.
    CandidateNodes.clear();
    Refill(BeamNodes, N + 1);
    Refill(PositionResidues, N, FVector3f(0.f));
    Refill(NodeWaves, N);
    Refill(NodeStamps, N, -1);
    CollisionNodes.clear();
    BodyMass = 0.f;
    for (size_t I = 0; I < N; ++I)
    {
        const FVQNodeDef& Node = D.nodes[I];
        RestPositions[I] = Node.pos;
        // Max(NaN, floor) gives the floor, so a nonsense mass cannot reach the inverse.
        Masses[I] = FMath::Max(Node.mass, MinNodeMass);
        NodeFriction[I] = Node.friction;
        bNodeCollide[I] = Node.collide ? 1 : 0;
        if (Node.collide)
        {
            CollisionNodes.push_back(static_cast<int32>(I));
        }
        BodyMass += Masses[I];
    }
    for (size_t I = 0; I < N; ++I)
    {
        InvMasses[I] = 1.f / Masses[I];
    }
    // Room for the lists the frame fills, so that stepping allocates nothing.
    CandidateNodes.reserve(CollisionNodes.size());
    CrossDamping.Reserve(N, Def->beams.size());
    BodySums.bMade = false;
    BodySums.Parts.reserve(size_t(N));
    BodySums.Visits.reserve(size_t(N));
}

// The per-beam arrays with their lengths at rest, and the glass groups.
void FVQSoftBody::BuildBeams()
{
    const FVQVehicleDef& D = *Def;
    const size_t M = Def->beams.size();
    Refill(BeamNodeA, M);
    Refill(BeamNodeB, M);
    Refill(BeamType, M);
    Refill(bBeamBroken, M);
    Refill(BeamK, M);
    Refill(BeamC, M);
    Refill(BeamCRebound, M);
    Refill(RestLength, M);
    Refill(InitialLength, M);
    Refill(Deform, M);
    Refill(DeformTension, M);
    Refill(Strength, M);
    Refill(BreakStrain, M);
    Refill(Preload, M);
    Refill(MinLen, M);
    Refill(MaxLen, M);
    Refill(SteerOffset, M);
    Refill(bBeamDeformed, M);
    Refill(bBeamLever, M);
    GlassGroups.Empty();
    CollisionBeams.clear();
    for (size_t J = 0; J < M; ++J)
    {
        const FVQBeamDef& Beam = D.beams[J];
        BeamNodeA[J] = Beam.a;
        BeamNodeB[J] = Beam.b;
        static const FName BodyPartName("body");
        bBeamLever[J] = D.nodes[Beam.a].part == BodyPartName && D.nodes[Beam.b].part == BodyPartName;
        // Types outside the known range behave as Normal beams, as the file format reads them.
        BeamType[J] = Beam.type <= static_cast<uint8>(EVQBeamType::Steer)
                          ? static_cast<EVQBeamType>(Beam.type)
                          : EVQBeamType::Normal;
        BeamK[J] = Beam.k;
        BeamC[J] = Beam.c;
        BeamCRebound[J] = Beam.cRebound > 0.f ? Beam.cRebound : Beam.c;
        InitialLength[J] = RestLength[J] = FVector3f::Dist(RestPositions[Beam.a], RestPositions[Beam.b]);
        Deform[J] = Beam.deform;
        DeformTension[J] = Beam.deformTension > 0.f ? Beam.deformTension : Beam.deform;
        Strength[J] = Beam.strength;
        BreakStrain[J] = Beam.breakStrain;
        Preload[J] = Beam.preload;
        MinLen[J] = BeamType[J] == EVQBeamType::Support ? -Beam.slack : Beam.minLen;
        MaxLen[J] = Beam.maxLen;
        if (bNodeCollide[Beam.a] && bNodeCollide[Beam.b])
        {
            CollisionBeams.push_back(static_cast<int32>(J));
        }
        if (!Beam.group.IsNone() && FStringUtil::StartsWith(Beam.group.ToString(), "glass", true))
        {
            GlassGroups.FindOrAdd(Beam.group).push_back(static_cast<int32>(J));
        }
    }
}

// Break groups, numbered in order of first appearance.
void FVQSoftBody::BuildBreakGroups()
{
    const FVQVehicleDef& D = *Def;
    const size_t M = Def->beams.size();
    Refill(BeamBreakGroup, M, -1);
    BreakGroups.clear();
    {
        TOrderedMap<FName, int32> GroupIndex;
        for (size_t J = 0; J < M; ++J)
        {
            const FName Group = D.beams[J].breakGroup;
            if (Group.IsNone())
            {
                continue;
            }
            int32* Found = GroupIndex.Find(Group);
            if (!Found)
            {
                Found = &GroupIndex.Add(Group, static_cast<int32>(BreakGroups.size()));
                BreakGroups.emplace_back();
            }
            BeamBreakGroup[J] = *Found;
            BreakGroups[*Found].push_back(static_cast<int32>(J));
        }
    }
}

// Wheel states with their knuckle frames and suspension references, and the wear and impact marks.
void FVQSoftBody::BuildWheels()
{
    const FVQVehicleDef& D = *Def;
    const size_t N = Def->nodes.size();
    Wheels.assign(D.wheels.size(), FVQWheelState());
    const FString& Differential = D.drivetrain.differential.type;
    DifferentialKind = FStringUtil::EqualsIgnoreCase(Differential, "lsd") ? EDifferentialKind::LimitedSlip
                       : FStringUtil::EqualsIgnoreCase(Differential, "locked") ? EDifferentialKind::Locked
                                                                               : EDifferentialKind::Open;
    for (size_t K = 0; K < D.wheels.size(); ++K)
    {
        BuildWheel(*this, D.wheels[K], Wheels[K]);
    }
    KnuckleRestLanes.assign(Wheels.size() / 4, FVQKnuckleRestLanes());
    for (size_t K = 0; K < KnuckleRestLanes.size() * 4; ++K)
    {
        FVQKnuckleRestLanes& Lanes = KnuckleRestLanes[K / 4];
        const FVQWheelDef& Wheel = D.wheels[K];
        const std::array<int32, 4> Knuckle = {Wheel.H, Wheel.LBJ, Wheel.UBJ, Wheel.TR};
        for (int32 I = 0; I < 4; ++I)
        {
            const FVector3f& Rest = Wheels[K].KnuckleRest[I];
            Lanes.X[I][K % 4] = Rest.X;
            Lanes.Y[I][K % 4] = Rest.Y;
            Lanes.Z[I][K % 4] = Rest.Z;
            Lanes.Mass[I][K % 4] = Masses[Knuckle[I]];
        }
    }
    BuildTyreDefLanes();

    Refill(Wear, N);
    WearSum = 0.f;
    Refill(ImpactMark, N);
    Refill(bNodeMarked, N);
}

namespace
{
// Neighbour cells are NeighbourRadius wide, so every node within the radius of a node lies in its cell
// or one of the 26 around it. Cells are clamped to 21 bits per axis; far-off nodes then share an edge
// cell, which only adds candidates that the distance test drops.
constexpr int32 NeighbourCellBias = 1 << 20;
constexpr float NeighbourMaxCell = float(NeighbourCellBias - 2);

int32 NeighbourCellOf(float Coordinate)
{
    return static_cast<int32>(FMath::Clamp(std::floor(Coordinate / FVQSoftBody::NeighbourRadius),
                                           -NeighbourMaxCell, NeighbourMaxCell));
}

int64 PackNeighbourCell(int32 X, int32 Y, int32 Z)
{
    return (int64(X + NeighbourCellBias) << 42) | (int64(Y + NeighbourCellBias) << 21) |
           int64(Z + NeighbourCellBias);
}
} // namespace

// Neighbours within NeighbourRadius at rest, nearest first (ties by node index), once per build. The
// candidates come from a grid of the rest positions, so a car of many nodes builds in time linear in
// their number; a node whose rest position is not finite has no neighbours and is none.
void FVQSoftBody::BuildNeighbours()
{
    const size_t N = Def->nodes.size();
    Neighbours.assign(N, {});
    // (cell, node), sorted: the nodes of one cell lie side by side, in node order.
    std::vector<std::pair<int64, int32>> Cells;
    Cells.reserve(N);
    for (size_t K = 0; K < N; ++K)
    {
        const FVector3f& P = RestPositions[K];
        if (std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z))
        {
            Cells.emplace_back(
                PackNeighbourCell(NeighbourCellOf(P.X), NeighbourCellOf(P.Y), NeighbourCellOf(P.Z)),
                static_cast<int32>(K));
        }
    }
    std::sort(Cells.begin(), Cells.end());
    for (const auto& [Cell, Node] : Cells)
    {
        const FVector3f& P = RestPositions[Node];
        const int32 CX = NeighbourCellOf(P.X), CY = NeighbourCellOf(P.Y), CZ = NeighbourCellOf(P.Z);
        std::vector<FVQNodeNeighbour>& List = Neighbours[Node];
        for (int32 DX = -1; DX <= 1; ++DX)
        {
            for (int32 DY = -1; DY <= 1; ++DY)
            {
                for (int32 DZ = -1; DZ <= 1; ++DZ)
                {
                    const int64 Key = PackNeighbourCell(CX + DX, CY + DY, CZ + DZ);
                    auto It = std::lower_bound(Cells.begin(), Cells.end(), std::make_pair(Key, int32(0)));
                    for (; It != Cells.end() && It->first == Key; ++It)
                    {
                        if (It->second == Node)
                        {
                            continue;
                        }
                        const float Distance = FVector3f::Dist(P, RestPositions[It->second]);
                        if (Distance < NeighbourRadius)
                        {
                            List.push_back({It->second, Distance});
                        }
                    }
                }
            }
        }
        std::sort(List.begin(), List.end(),
                  [](const FVQNodeNeighbour& A, const FVQNodeNeighbour& B) {
                      return A.RestDistance < B.RestDistance ||
                             (A.RestDistance == B.RestDistance && A.Node < B.Node);
                  });
        if (List.size() > static_cast<size_t>(MaxNeighbours))
        {
            List.resize(MaxNeighbours);
        }
        List.shrink_to_fit();
    }
}

// The drivetrain at rest in first gear with the engine at idle.
void FVQSoftBody::ResetDrivetrainState()
{
    const FVQVehicleDef& D = *Def;
    Gear = TargetGear = 1;
    ShiftTimer = 0.f;
    EffectiveThrottle = 0.f;
    EngineTorque = 0.f;
    ClutchTorque = 0.f;
    ReverseTimer = 0.f;
    TcsFactor = 1.f;
    EngineAngularVelocity = D.drivetrain.engine.idleRpm * (UE_TWO_PI / 60.f);
}

// The per-frame and per-sub-step lists get their full capacity now, so that stepping never grows
// them: every collision node can touch its 10 + 2 candidates and each wheel's knuckle its 4 nodes;
// a beam breaks at most once.
void FVQSoftBody::ReserveFrameLists()
{
    const size_t M = Def->beams.size();
    Contacts.clear();
    Contacts.reserve(CollisionNodes.size() * (FVQNodeCandidates::MaxStatic + FVQNodeCandidates::MaxDynamic) +
                     Wheels.size() * 4 + 2 * MaxBeamCandidates);
    BeamCandidates.clear();
    BeamCandidates.reserve(MaxBeamCandidates);
    EffectEvents.clear();
    EffectEvents.reserve(MaxEffectEventsPerFrame);
    BrokenThisFrame.clear();
    BrokenThisFrame.reserve(M);
    ShatteredThisFrame.clear();
    ShatteredThisFrame.reserve(static_cast<size_t>(GlassGroups.Num()));
    ShatteredGlass.reserve(static_cast<size_t>(GlassGroups.Num()));
    // The frame's static candidates and their boxes, at the cut the pre-step holds them to: a car
    // driving into denser geometry would otherwise grow them in the middle of the game.
    Primitives.Reserve(MaxFramePrimitives);
    PrimitiveBoxes.reserve(static_cast<size_t>(MaxFramePrimitives));
}

bool FVQSoftBody::Build(std::shared_ptr<const FVQVehicleDef> InDef, const FTransform& Spawn)
{
    if (!InDef)
    {
        Def.reset();
        return false;
    }
    // The arrays are indexed with every node and beam index the definition holds; one outside its
    // array would read or write past the end, so such a definition is not built at all.
    FString Reason;
    if (InDef->nodes.empty())
    {
        Reason = "it has no nodes";
    }
    if (!Reason.empty() || !ValidateVehicleDefinitionIndices(*InDef, Reason))
    {
        UE_LOG(LogVQSoftBody, Warning, "Vehicle definition \"{}\" cannot be built: {}", InDef->name, Reason);
        return false;
    }
    Def = std::move(InDef);
    // A body rebuilt in place is a new body to the car-to-car pair caches.
    PairSerial.Renew();
    ScrapeRandomState = ScrapeRandomSeed;
    BuildNodes();
    BuildBeams();
    BuildBreakGroups();
    ClampExplicitBeams(DefaultSubstepSeconds);
    BuildSkinningNeighbours();
    BuildSwingParts();
    FindBeamMirrors();
    // A body rebuilt in place sizes its beam batches for its new records.
    BeamBatches = {};
    BeamBatchRuns = {};
    RebuildSolverLists();
    BuildWheels();
    BuildNeighbours();
    ApplyDamageModeScales();
    RebuildSolverLists();
    ResetDrivetrainState();
    ReserveFrameLists();
    ResetToTransform(Spawn, false);
    return true;
}

void FVQSoftBody::ClampExplicitBeams(float H)
{
    const int32 N = NumNodes();
    const int32 M = NumBeams();
    std::vector<double> SumK(static_cast<size_t>(N), 0.0);
    std::vector<double> SumC(static_cast<size_t>(N), 0.0);
    const auto IsExplicit = [](EVQBeamType Type)
    { return Type == EVQBeamType::Spring || Type == EVQBeamType::Damper || Type == EVQBeamType::Bounded; };

    for (int32 J = 0; J < M; ++J)
    {
        if (!IsExplicit(BeamType[J]))
        {
            continue;
        }
        const double C = FMath::Max(BeamC[J], BeamCRebound[J]);
        SumK[BeamNodeA[J]] += BeamK[J];
        SumK[BeamNodeB[J]] += BeamK[J];
        SumC[BeamNodeA[J]] += C;
        SumC[BeamNodeB[J]] += C;
    }

    // Reuse the sums as the per-node scales.
    for (int32 I = 0; I < N; ++I)
    {
        const double LimitK = 2.2 * Masses[I] / (double(H) * H);
        const double LimitC = 0.9 * Masses[I] / double(H);
        SumK[I] = SumK[I] > LimitK ? LimitK / SumK[I] : 1.0;
        SumC[I] = SumC[I] > LimitC ? LimitC / SumC[I] : 1.0;
    }

    for (int32 J = 0; J < M; ++J)
    {
        if (!IsExplicit(BeamType[J]))
        {
            continue;
        }
        const float ScaleK = static_cast<float>(FMath::Min(SumK[BeamNodeA[J]], SumK[BeamNodeB[J]]));
        const float ScaleC = static_cast<float>(FMath::Min(SumC[BeamNodeA[J]], SumC[BeamNodeB[J]]));
        if (ScaleK < 1.f)
        {
            BeamK[J] *= ScaleK;
        }
        BeamC[J] *= ScaleC;
        BeamCRebound[J] *= ScaleC;
    }
}

void FVQSoftBody::BuildSkinningNeighbours()
{
    const int32 N = NumNodes();
    SkinNeighbours.assign(static_cast<size_t>(N), {});
    if (!Def || static_cast<int32>(Def->nodes.size()) != N)
    {
        return;
    }
    for (int32 J = 0; J < NumBeams(); ++J)
    {
        const int32 A = BeamNodeA[J];
        const int32 B = BeamNodeB[J];
        if (BeamType[J] != EVQBeamType::Normal || Def->nodes[A].part != Def->nodes[B].part)
        {
            continue;
        }
        SkinNeighbours[A].push_back(B);
        SkinNeighbours[B].push_back(A);
    }
    for (int32 I = 0; I < N; ++I)
    {
        std::vector<int32>& List = SkinNeighbours[I];
        const FVector3f& Self = RestPositions[I];
        std::sort(List.begin(), List.end(),
                  [this, &Self](int32 L, int32 R)
                  {
                      const float DL = FVector3f::DistSquared(Self, RestPositions[L]);
                      const float DR = FVector3f::DistSquared(Self, RestPositions[R]);
                      return DL < DR || (DL == DR && L < R);
                  });
        if (List.size() > static_cast<size_t>(MaxSkinNeighbours))
        {
            List.resize(MaxSkinNeighbours);
        }
        List.shrink_to_fit();
    }
    SkinListStart.assign(static_cast<size_t>(N) + 1, 0);
    SkinListNodes.clear();
    for (int32 I = 0; I < N; ++I)
    {
        for (const int32 J : SkinNeighbours[I])
        {
            SkinListNodes.push_back(VQVectorLoads::VectorOffset(J));
        }
        SkinListStart[static_cast<size_t>(I) + 1] = static_cast<int32>(SkinListNodes.size());
    }
}
