// The crush report's part groups and lines.

#include "Physics/VQVehicleDef.h"
#include "Tests/VQCrushReport.h"

#include <gtest/gtest.h>

namespace
{
// Builds a node on the centre line, with Y at 0. A null Tag leaves the name empty, and the default
// Z keeps the node below the height the roof case uses.
FVQNodeDef Node(const char* Part, const char* Tag, float X, float Z = 0.5f)
{
    FVQNodeDef Out;
    Out.part = FName(Part);
    Out.tag = Tag ? FName(Tag) : FName();
    Out.pos = FVector3f(X, 0.f, Z);
    return Out;
}
} // namespace

// Checks membership at the borders between groups, where a node could easily fall into the wrong
// one.
TEST(CrushReport, GroupRulesAtTheirEdges)
{
    const auto InGroup = [](const char* Label, const FVQNodeDef& N)
    {
        for (const FVQPartGroup& Group : GetCrushPartGroups())
        {
            if (Group.Label == Label)
            {
                return Group.Contains(N);
            }
        }
        // An unknown label fails the test by itself; returning false alone would let the
        // EXPECT_FALSE checks pass after a group was renamed.
        ADD_FAILURE() << Label;
        return false;
    };
    const char* Pillar = "shell x 0.4..0.8 (A-pillar/dash)";
    EXPECT_TRUE(InGroup(Pillar, Node("body", nullptr, 0.6f)));
    // Both ends of the range are exclusive: 0.6 is inside, 0.8 and 0.4 are not. A firewall tag
    // also takes a node out of this group.
    EXPECT_FALSE(InGroup(Pillar, Node("body", nullptr, 0.8f)));
    EXPECT_FALSE(InGroup(Pillar, Node("body", nullptr, 0.4f)));
    EXPECT_FALSE(InGroup(Pillar, Node("body", "firewall", 0.6f)));
    // At height 1.3 the same tag does not keep the node out of the roof, and the upper-case part
    // name still matches.
    EXPECT_TRUE(InGroup("roof", Node("BODY", "firewall", 0.6f, 1.3f)));
    EXPECT_TRUE(InGroup("front knuckles", Node("knuckle_FR", nullptr, 1.3f)));
    EXPECT_TRUE(InGroup("bumper beam", Node("bumper_f", "BEAM_F", 2.f)));
}

TEST(CrushReport, MeanRearwardMovePerGroupInOrderAndOnlyGroupsWithNodes)
{
    FVQVehicleDef Def;
    Def.nodes = {Node("engine", nullptr, 1.2f), Node("engine", nullptr, 1.2f), Node("body", "floor", 0.f)};
    const std::vector<FVector> Before = {FVector(120.0, 0, 0), FVector(120.0, 0, 0), FVector(0.0)};
    // Rearward is towards negative X. The engine nodes move 20 and 10, a mean of 15; in Now they
    // are 15 and 5 behind their start, a mean of 10. The floor node gives 2 and 1.
    const std::vector<FVector> AtMax = {FVector(100.0, 0, 0), FVector(110.0, 0, 0), FVector(-2.0, 0, 0)};
    const std::vector<FVector> Now = {FVector(105.0, 0, 0), FVector(115.0, 0, 0), FVector(-1.0, 0, 0)};
    const std::vector<FString> Lines = BuildCrushReport(Def, Before, AtMax, Now);
    ASSERT_EQ(Lines.size(), 2u) << "no bumper beam, rails or other group without nodes";
    // The whole line is compared, so the column padding is part of what is checked.
    EXPECT_EQ(
        Lines[0],
        "    moved back: engine                                15 cm at max crush,    10 cm after (2 nodes)");
    EXPECT_EQ(
        Lines[1],
        "    moved back: floor                                  2 cm at max crush,     1 cm after (1 nodes)");
    // Snapshots that do not match the three nodes, or each other, give no lines at all.
    EXPECT_TRUE(BuildCrushReport(Def, {}, {}, {}).empty());
    EXPECT_TRUE(BuildCrushReport(Def, Before, {FVector(0.0)}, Now).empty())
        << "snapshots of different lengths";
}
