#pragma once

// Shared helpers of the soft-body tests: the fixture car, small definitions built in code, and the
// check of the constraint colouring.

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <map>
#include <set>
#include <tuple>
#include <algorithm>

namespace VQSoftBodyTest
{
inline constexpr float Tol = 1.e-5f;

// The fixture car: a box chassis (nodes 0..7, reference nodes 0..3) on two suspension corners,
// front left (knuckle 8..11, steered, tie rod beam 44) and rear right (knuckle 18..21, no tie rod),
// and an antenna (node 28) on a single beam.
inline std::shared_ptr<FVQVehicleDef> LoadFixture()
{
    FString Error;
    std::shared_ptr<FVQVehicleDef> Def =
        LoadVehicleDefinition(VQ_TESTS_DIR "Physics/SoftBody/Fixtures/FixtureCar.vqbeam.json", Error);
    EXPECT_TRUE(Def) << Error;
    return Def;
}

inline std::unique_ptr<FVQSoftBody> BuildFixture(const FTransform& Spawn = FTransform::Identity)
{
    auto Body = std::make_unique<FVQSoftBody>();
    EXPECT_TRUE(Body->Build(LoadFixture(), Spawn));
    return Body;
}

// Fixture numbering.
namespace Fixture
{
inline constexpr int32 NumNodes = 29;
inline constexpr int32 NumBeams = 77;
inline constexpr int32 Antenna = 28;
inline constexpr int32 FrontArms[] = {40, 41, 42, 43};
inline constexpr int32 FrontTieRod = 44;
inline constexpr int32 FrontSpring = 45;
inline constexpr int32 FrontDamper = 46;
inline constexpr int32 FrontBumpStop = 47;
inline constexpr int32 FrontSupport = 48;
inline constexpr int32 FrontKnuckle[] = {8, 9, 10, 11};
} // namespace Fixture

// A definition assembled in code, for the cases a file cannot show compactly.
struct FDefBuilder
{
    std::shared_ptr<FVQVehicleDef> Def = std::make_shared<FVQVehicleDef>();

    int32 Node(float X, float Y, float Z, float Mass = 1.f, const char* Part = "")
    {
        FVQNodeDef Node;
        Node.pos = FVector3f(X, Y, Z);
        Node.mass = Mass;
        Node.part = FName(Part);
        Def->nodes.push_back(Node);
        return static_cast<int32>(Def->nodes.size()) - 1;
    }
    FVQBeamDef& Beam(int32 A, int32 B, EVQBeamType Type = EVQBeamType::Normal)
    {
        FVQBeamDef& Beam = Def->beams.emplace_back();
        Beam.a = A;
        Beam.b = B;
        Beam.type = static_cast<uint8>(Type);
        return Beam;
    }
    std::unique_ptr<FVQSoftBody> Build() const
    {
        auto Body = std::make_unique<FVQSoftBody>();
        EXPECT_TRUE(Body->Build(Def, FTransform::Identity));
        return Body;
    }
};

inline void ExpectNear(const FVector3f& Actual, const FVector3f& Expected, float Tolerance = Tol)
{
    EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
    EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
    EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}

// Per beam of the definition: the beam between the mirror images (y negated) of its ends, -1 for
// none or itself. Worked out from the node positions alone; node pairs joined by more than one beam
// are left out.
inline std::vector<int32> MirrorBeamsOf(const FVQVehicleDef& Def)
{
    std::map<std::tuple<float, float, float>, int32> NodeAt;
    for (size_t I = 0; I < Def.nodes.size(); ++I)
    {
        const FVector3f P = Def.nodes[I].pos;
        NodeAt.emplace(std::make_tuple(P.X, P.Y, P.Z), static_cast<int32>(I));
    }
    std::map<std::pair<int32, int32>, std::vector<int32>> BeamsBetween;
    for (size_t J = 0; J < Def.beams.size(); ++J)
    {
        const int32 A = Def.beams[J].a;
        const int32 B = Def.beams[J].b;
        BeamsBetween[{std::min(A, B), std::max(A, B)}].push_back(static_cast<int32>(J));
    }
    std::vector<int32> Mirrors(Def.beams.size(), -1);
    for (size_t J = 0; J < Def.beams.size(); ++J)
    {
        const auto Image = [&](int32 Node)
        {
            const FVector3f P = Def.nodes[static_cast<size_t>(Node)].pos;
            const auto Found = NodeAt.find(std::make_tuple(P.X, -P.Y, P.Z));
            return Found == NodeAt.end() ? -1 : Found->second;
        };
        const int32 A = Image(Def.beams[J].a);
        const int32 B = Image(Def.beams[J].b);
        const auto Beams = BeamsBetween.find({std::min(A, B), std::max(A, B)});
        if (A >= 0 && B >= 0 && Beams != BeamsBetween.end() && Beams->second.size() == 1 &&
            BeamsBetween[{std::min(Def.beams[J].a, Def.beams[J].b), std::max(Def.beams[J].a, Def.beams[J].b)}]
                    .size() == 1 &&
            Beams->second[0] != static_cast<int32>(J))
        {
            Mirrors[J] = Beams->second[0];
        }
    }
    return Mirrors;
}

// Checks the constraint list right after a rebuild: one record per unbroken Normal beam with that
// beam's nodes; colours ascending; within a colour (the overflow colour aside) no shared node but
// the A of a block's two records, the other records A ascending; a beam and its mirror image in one
// colour, as a block when they meet at a node; and every record with its image took the lowest
// colour it could, i.e. the two share a node with some record of every lower colour.
inline void ExpectValidColouring(const FVQSoftBody& Body)
{
    const int32 N = Body.NumNodes();
    std::set<int32> ExpectedBeams;
    for (int32 J = 0; J < Body.NumBeams(); ++J)
    {
        if (!Body.bBeamBroken[J] && Body.BeamType[J] == EVQBeamType::Normal)
        {
            ExpectedBeams.insert(J);
        }
    }
    std::set<int32> SeenBeams;
    for (const FVQDistanceConstraint& Record : Body.Constraints)
    {
        EXPECT_TRUE(SeenBeams.insert(Record.Beam).second) << "beam " << Record.Beam << " listed twice";
        EXPECT_EQ(std::minmax(Record.A, Record.B),
                  std::minmax(Body.BeamNodeA[Record.Beam], Body.BeamNodeB[Record.Beam]));
    }
    EXPECT_EQ(SeenBeams, ExpectedBeams);
    ASSERT_EQ(Body.ConstraintColourEnds.back(), static_cast<int32>(Body.Constraints.size()));

    const std::vector<int32> Mirrors = MirrorBeamsOf(*Body.Def);
    // Per beam: its colour and its record, -1 for none.
    std::vector<int32> ColourOfBeam(static_cast<size_t>(Body.NumBeams()), -1);
    std::vector<int32> RecordOf(static_cast<size_t>(Body.NumBeams()), -1);
    // NodesOfColour[c][node]: some record of colour c touches node.
    std::vector<std::vector<bool>> NodesOfColour(FVQSoftBody::NumConstraintColours,
                                                 std::vector<bool>(N, false));
    int32 Start = 0;
    for (int32 C = 0; C < FVQSoftBody::NumConstraintColours; ++C)
    {
        const int32 End = Body.ConstraintColourEnds[C];
        const int32 BlockStart = Body.ConstraintBlockStarts[C];
        ASSERT_LE(Start, BlockStart);
        ASSERT_LE(BlockStart, End);
        ASSERT_EQ((End - BlockStart) % 2, 0) << "colour " << C << " has half a block";
        for (int32 R = Start; R < End; ++R)
        {
            const FVQDistanceConstraint& Record = Body.Constraints[R];
            ColourOfBeam[Record.Beam] = C;
            RecordOf[Record.Beam] = R;
            const bool bSecondOfBlock = R >= BlockStart && (R - BlockStart) % 2 == 1;
            if (bSecondOfBlock)
            {
                const FVQDistanceConstraint& First = Body.Constraints[R - 1];
                EXPECT_EQ(Record.A, First.A) << "block at record " << R - 1 << " shares no A";
                if (Mirrors[Record.Beam] >= 0)
                {
                    EXPECT_EQ(Mirrors[Record.Beam], First.Beam)
                        << "block at record " << R - 1 << " is no mirror pair";
                }
            }
            if (C != FVQSoftBody::OverflowColour)
            {
                EXPECT_FALSE((NodesOfColour[C][Record.A] && !bSecondOfBlock) || NodesOfColour[C][Record.B])
                    << "colour " << C << " shares a node at record " << R;
            }
            if (R > Start && R < BlockStart)
            {
                EXPECT_LE(Body.Constraints[R - 1].A, Record.A) << "colour " << C << " not ordered by A";
            }
            NodesOfColour[C][Record.A] = true;
            NodesOfColour[C][Record.B] = true;
        }
        Start = End;
    }
    for (const FVQDistanceConstraint& Record : Body.Constraints)
    {
        const int32 C = ColourOfBeam[Record.Beam];
        const int32 Mirror = Mirrors[Record.Beam];
        const bool bPair = Mirror >= 0 && RecordOf[Mirror] >= 0;
        if (bPair && C != FVQSoftBody::OverflowColour)
        {
            EXPECT_EQ(ColourOfBeam[Mirror], C) << "beam " << Record.Beam << " and its image " << Mirror;
            const FVQDistanceConstraint& Image = Body.Constraints[RecordOf[Mirror]];
            const bool bMeet =
                Record.A == Image.A || Record.A == Image.B || Record.B == Image.A || Record.B == Image.B;
            const bool bBlock = RecordOf[Record.Beam] >= Body.ConstraintBlockStarts[C];
            EXPECT_EQ(bBlock, bMeet) << "beam " << Record.Beam << " and its image " << Mirror;
        }
        for (int32 Lower = 0; Lower < C; ++Lower)
        {
            bool bTaken = NodesOfColour[Lower][Record.A] || NodesOfColour[Lower][Record.B];
            if (bPair)
            {
                const FVQDistanceConstraint& Image = Body.Constraints[RecordOf[Mirror]];
                bTaken = bTaken || NodesOfColour[Lower][Image.A] || NodesOfColour[Lower][Image.B];
            }
            EXPECT_TRUE(bTaken) << "beam " << Record.Beam << " of colour " << C << " could have taken colour "
                                << Lower;
        }
    }
}
} // namespace VQSoftBodyTest
