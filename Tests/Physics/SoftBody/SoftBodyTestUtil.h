#pragma once

// Shared helpers of the soft-body tests: the fixture car, small definitions built in code, and the
// check of the constraint colouring.

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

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

// Checks the constraint list right after a rebuild: one record per unbroken Normal beam with that
// beam's nodes; colours ascending; within a colour (the overflow colour aside) no shared node and A
// ascending; and every record took the lowest colour it could, i.e. it shares a node with some
// record of every lower colour.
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
        EXPECT_EQ(Record.A, Body.BeamNodeA[Record.Beam]);
        EXPECT_EQ(Record.B, Body.BeamNodeB[Record.Beam]);
    }
    EXPECT_EQ(SeenBeams, ExpectedBeams);
    ASSERT_EQ(Body.ConstraintColourEnds.back(), static_cast<int32>(Body.Constraints.size()));

    // NodesOfColour[c][node]: some record of colour c touches node.
    std::vector<std::vector<bool>> NodesOfColour(FVQSoftBody::NumConstraintColours,
                                                 std::vector<bool>(N, false));
    int32 Start = 0;
    for (int32 C = 0; C < FVQSoftBody::NumConstraintColours; ++C)
    {
        const int32 End = Body.ConstraintColourEnds[C];
        ASSERT_LE(Start, End);
        for (int32 R = Start; R < End; ++R)
        {
            const FVQDistanceConstraint& Record = Body.Constraints[R];
            if (C != FVQSoftBody::OverflowColour)
            {
                EXPECT_FALSE(NodesOfColour[C][Record.A] || NodesOfColour[C][Record.B])
                    << "colour " << C << " shares a node at record " << R;
            }
            if (R > Start)
            {
                EXPECT_LE(Body.Constraints[R - 1].A, Record.A) << "colour " << C << " not ordered by A";
            }
            NodesOfColour[C][Record.A] = true;
            NodesOfColour[C][Record.B] = true;
        }
        Start = End;
    }
    Start = 0;
    for (int32 C = 0; C < FVQSoftBody::NumConstraintColours; ++C)
    {
        for (int32 R = Start; R < Body.ConstraintColourEnds[C]; ++R)
        {
            const FVQDistanceConstraint& Record = Body.Constraints[R];
            for (int32 Lower = 0; Lower < C; ++Lower)
            {
                EXPECT_TRUE(NodesOfColour[Lower][Record.A] || NodesOfColour[Lower][Record.B])
                    << "record " << R << " of colour " << C << " could have taken colour " << Lower;
            }
        }
        Start = Body.ConstraintColourEnds[C];
    }
}
} // namespace VQSoftBodyTest
