/*
 * Works out how far parts of the car were pushed back in a crash by comparing node snapshots. A
 * group is a label with a test on node definitions; BuildCrushReport averages the X move of the
 * nodes that pass, and ReportPartCrush feeds it the test runner's snapshots and logs the lines.
 * The node index ties the definition and the snapshots together, so their order must agree.
 */
#include "Tests/VQCrushReport.h"

#include "Physics/VQVehicleDef.h"
#include "Tests/VQTestText.h"
#include "VQTestRunner.h"
#include "VQVehicle.h"

namespace
{
bool TagIs(const FVQNodeDef& Node, const char* Tag)
{
    return Node.tag == FName(Tag);
}

bool PartIs(const FVQNodeDef& Node, const char* Part)
{
    return Node.part == FName(Part);
}
} // namespace

const std::vector<FVQPartGroup>& GetCrushPartGroups()
{
    // Built once, at the first call. The shell and roof groups pick body nodes by position with
    // open limits, so a node at exactly x 0.4 is not in the shell group.
    static const std::vector<FVQPartGroup> Groups = {
        {"bumper beam", [](const FVQNodeDef& N) { return TagIs(N, "beam_f"); }},
        {"front rails", [](const FVQNodeDef& N) { return TagIs(N, "rail_f"); }},
        {"radiator support", [](const FVQNodeDef& N) { return TagIs(N, "radsupport"); }},
        {"engine", [](const FVQNodeDef& N) { return PartIs(N, "engine"); }},
        {"front knuckles",
         [](const FVQNodeDef& N) { return PartIs(N, "knuckle_fl") || PartIs(N, "knuckle_fr"); }},
        {"firewall", [](const FVQNodeDef& N) { return TagIs(N, "firewall"); }},
        {"shell x 0.4..0.8 (A-pillar/dash)", [](const FVQNodeDef& N)
         { return PartIs(N, "body") && N.tag.IsNone() && N.pos.X > 0.4f && N.pos.X < 0.8f; }},
        {"roof", [](const FVQNodeDef& N) { return PartIs(N, "body") && N.pos.Z > 1.25f; }},
        {"floor", [](const FVQNodeDef& N) { return TagIs(N, "floor"); }},
    };
    return Groups;
}

std::vector<FString> BuildCrushReport(const FVQVehicleDef& Def, const std::vector<FVector>& Before,
                                      const std::vector<FVector>& MaxCrush, const std::vector<FVector>& Now)
{
    std::vector<FString> Lines;
    const size_t Count = Def.nodes.size();
    if (Before.empty() || Before.size() != MaxCrush.size() || Before.size() != Now.size() ||
        Before.size() != Count)
    {
        return Lines;
    }
    for (const FVQPartGroup& Group : GetCrushPartGroups())
    {
        int32 N = 0;
        double AtMax = 0.0;
        double After = 0.0;
        for (size_t Node = 0; Node < Count; ++Node)
        {
            if (!Group.Contains(Def.nodes[Node]))
            {
                continue;
            }
            ++N;
            // X points forward, so a rearward move is negative and the sign is turned for
            // printing: a node going from 200 to 150 adds -50 and shows as 50 cm.
            AtMax += MaxCrush[Node].X - Before[Node].X;
            After += Now[Node].X - Before[Node].X;
        }
        // A group without nodes gets no line, which also avoids a division by zero.
        if (N > 0)
        {
            Lines.push_back(
                TestPrintf("    moved back: %-34s %5.0f cm at max crush, %5.0f cm after (%d nodes)",
                           Group.Label.c_str(), -AtMax / N, -After / N, N));
        }
    }
    return Lines;
}

void AVQTestRunner::ReportPartCrush()
{
    if (!Car || !Car->SoftBody || !Car->SoftBody->Def)
    {
        return;
    }
    std::vector<FVector> Now;
    CaptureNodePositions(Now);
    // BeforeCrash and MaxCrush have to be filled before this call; if their lengths do not fit,
    // the report is empty and nothing is logged.
    for (const FString& Line : BuildCrushReport(*Car->SoftBody->Def, BeforeCrash, MaxCrush, Now))
    {
        Log(Line);
    }
}
