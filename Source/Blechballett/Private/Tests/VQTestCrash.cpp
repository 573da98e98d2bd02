// The crash scenarios: frontal barrier ("crash..."), offset barrier ("overlap...") and side pole
// ("pole", "polewheel"), with the pulse, intrusion, torn-off parts, suspension, crush and strain
// reports.

#include "Camera/CameraActor.h"
#include "Misc/StringUtil.h"
#include "Tests/VQTestText.h"
#include "VQTestRunner.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// 1 / 3.6.
constexpr float KmhToMs = 0.2777778f;
// 1 / 9.81, which turns m/s² into multiples of g.
constexpr float ToG = 0.101936795f;

// Reference is the square of the impact speed in m/s divided by 9.81. For 50 km/h that is 13.89² /
// 9.81 = 19.66, and dividing it by twice the crush length gives the mean deceleration in g. The
// two fields must therefore be changed together.
struct FImpact
{
    float SpeedKmh = 50.f;
    float Reference = 19.663734f;
};

// Names without a row of their own, such as "crash" and "polewheel", get the 50 km/h defaults.
FImpact ImpactFor(const FString& Name)
{
    if (TestNameIs(Name, "overlap80") || TestNameIs(Name, "crash80"))
    {
        return {80.f, 50.339165f};
    }
    if (TestNameIs(Name, "overlap"))
    {
        return {64.f, 32.217064f};
    }
    if (TestNameIs(Name, "crash56"))
    {
        return {56.f, 24.66619f};
    }
    if (TestNameIs(Name, "pole"))
    {
        return {32.f, 8.054266f};
    }
    return {};
}

// The key of a beam end for the strain groups: part, or part/tag.
FString EndKey(const FVQNodeDef& Node)
{
    return Node.tag.IsNone() ? NameOrNone(Node.part) : NameOrNone(Node.part) + "/" + Node.tag.ToString();
}
} // namespace

// Runs once per frame and keeps its progress in S. Phase 0 waits and then launches the car and
// records the undamaged shape; the later frames track peaks and times until 2.5 s after the
// launch, and the rest of the method then writes the reports. False means that the name belongs to
// no crash scenario and nothing was touched.
bool AVQTestRunner::RunCrashTest(FVQDriveInput& Input)
{
    const FString& T = CurrentTest;
    const bool bPole = TestNameBegins(T, "pole");
    const bool bOverlap = TestNameBegins(T, "overlap");
    if (!(TestNameBegins(T, "crash") || bPole || bOverlap))
    {
        return false;
    }
    FVQSoftBody& Body = *Car->SoftBody;
    const FVQVehicleDef& Def = *Body.Def;
    const FImpact Impact = ImpactFor(T);
    const bool bExactPole = TestNameIs(T, "pole");
    const float Dt = FrameSeconds;
    // The connected piece that holds the reference node. It is looked up again each frame, and
    // nodes with another piece number count as torn away from the car.
    const int32 RefPiece = Body.NodePart[size_t(ReferenceNode(Body))];

    if (S.Phase == 0)
    {
        if (TestTime <= 1.5f)
        {
            return true;
        }
        LaunchCar(Impact.SpeedKmh);
        if (bPole)
        {
            // This replaces the forward launch with a slide to the right. Every node gets the same
            // velocity, so the launch itself puts no strain into the beams.
            const FVector3f Side = FVector3f(Car->GetActorRightVector()) * (Impact.SpeedKmh * KmhToMs);
            for (FVector3f& V : Body.Velocities)
            {
                V = Side;
            }
            for (FVQWheelState& Wheel : Body.Wheels)
            {
                // A car that moves purely sideways has no rolling speed at its wheels.
                Wheel.Spin = 0.f;
            }
        }
        if (bExactPole)
        {
            // The outermost node on the right, the side that meets the pole, sets the depth of the
            // measuring strip below.
            float YMax = -1e30f;
            for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
            {
                YMax = std::max(YMax, float(LocalNodePosition(Node).Y));
            }
            for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
            {
                const FVector Local = LocalNodePosition(Node);
                const FString Part = NameOrNone(Def.nodes[size_t(Node)].part);
                const bool bShell = TestNameIs(Part, "body") || TestNameBegins(Part, "door");
                // This keeps body and door nodes within 35 cm of the outermost point, less than 45
                // cm ahead of or behind the driver's eye and more than 15 cm up in the car's
                // frame.
                if (bShell && Local.Y > YMax - 35.f && std::abs(Local.X - DriverEyeXCm) < 45.0 &&
                    Local.Z > 15.0)
                {
                    S.MeasureNodes.emplace_back(Node, float(Local.Y));
                }
            }
            S.LargestIntrusion = 0.f;
            S.LargestRoll = 0.f;
            // A negative value means that no contact has been seen yet; ContactTime and
            // StandstillTime below use the same mark.
            S.LateralAtContact = -1.f;
        }
        S.Phase = 1;
        S.LaunchTime = TestTime;
        // The car runs at the launch speed from here on: taking the speed from before the launch
        // would make this frame's deceleration hugely negative and miss a contact in it.
        S.PrevSpeedKmh = Impact.SpeedKmh;
        S.InitialExtent = LocalExtentX(false);
        S.MinBodyLength = MeasureBodyLength();
        S.ContactTime = -1.f;
        S.StandstillTime = -1.f;
        // Starting at 0 means that a car which never rolls back reports no rebound.
        S.LowestForward = 0.f;
        CaptureNodePositions(BeforeCrash);
        // If the body never gets shorter, the shape of greatest crush stays equal to the one
        // before the crash.
        MaxCrush = BeforeCrash;
        TakeTestShot("before");
        return true;
    }

    // The speed lost in this frame, in g. Going from 50 to 40 km/h in 0.01 s is 2.78 m/s / 0.01 s
    // = 278 m/s², or about 28 g.
    const float Decel = (S.PrevSpeedKmh - SpeedKmh) * KmhToMs / std::max(Dt, 0.0001f) * ToG;
    S.PeakDecel = std::max(S.PeakDecel, Decel);
    S.PrevSpeedKmh = SpeedKmh;
    // Unlike a plain speed this has a sign, so rolling back from the barrier shows as a negative
    // value.
    const float Forward = (Velocity | FVector3f(Car->GetActorForwardVector())) * 3.6f;
    const float Lateral = (Velocity | FVector3f(Car->GetActorRightVector())) * 3.6f;
    const auto IntrusionNow = [&]
    {
        float Largest = 0.f;
        for (const auto& [Node, StartY] : S.MeasureNodes)
        {
            // The struck side lies at positive Y, so a node pushed inwards has a smaller Y than at
            // the start. Nodes that moved outwards cannot bring the result below 0.
            Largest = std::max(Largest, StartY - float(LocalNodePosition(Node).Y));
        }
        return Largest;
    };
    if (bExactPole && !S.MeasureNodes.empty())
    {
        const float Intrusion = IntrusionNow();
        S.LargestIntrusion = std::max(S.LargestIntrusion, Intrusion);
        S.LargestRoll = std::max(S.LargestRoll, std::abs(float(Car->GetActorRotation().Roll)));
        // Contact with the pole is the first frame in which a measured node has moved in by more
        // than 1 cm.
        if (Intrusion > 1.f && S.LateralAtContact < 0.f)
        {
            S.LateralAtContact = Lateral;
        }
    }
    if (!bPole)
    {
        const float Length = MeasureBodyLength();
        if (Length < S.MinBodyLength)
        {
            S.MinBodyLength = Length;
            // The shape is stored at the shortest length so far, before the body springs back.
            CaptureNodePositions(MaxCrush);
        }
        if (S.ContactTime < 0.f && Decel > 2.f)
        {
            // The deceleration built up during the frame that has just ended, so contact is dated
            // to the start of that frame.
            S.ContactTime = TestTime - Dt;
        }
        if (S.ContactTime >= 0.f)
        {
            if (S.StandstillTime < 0.f && Forward <= 0.f)
            {
                S.StandstillTime = TestTime;
            }
            // Only the first 0.6 s after contact count as rebound; later rolling is ignored.
            if (TestTime - S.ContactTime < 0.6f)
            {
                S.LowestForward = std::min(S.LowestForward, Forward);
            }
        }
    }
    if (TestTime - S.LaunchTime > 0.18f)
    {
        TakeTestShotOnce("impact");
    }
    if (TestTime - S.LaunchTime <= 2.5f)
    {
        return true;
    }

    // ---- End of the test ----
    const float FinalLength = MeasureBodyLength();
    std::set<int32> Pieces(Body.NodePart.begin(), Body.NodePart.end());
    // One piece is the car itself, so three distinct pieces mean two islands.
    const int32 Islands = std::max(int32(Pieces.size()) - 1, 0);
    TakeTestShot("after");
    if (bExactPole && !S.MeasureNodes.empty())
    {
        Log(TestPrintf("  side pole: lateral speed at first contact %.0f km/h, intrusion at the driver %.0f "
                       "cm dynamic / "
                       "%.0f cm residual (%d nodes), max roll %.0f deg",
                       S.LateralAtContact, S.LargestIntrusion, std::max(IntrusionNow(), 0.f),
                       int32(S.MeasureNodes.size()), S.LargestRoll));
    }
    FString Torn;
    const auto AddTorn = [&](const FString& Entry) { AppendJoined(Torn, ", ", Entry); };
    for (const auto& [Part, Nodes] : Def.partNodes)
    {
        // The body is what the other parts are torn from. A part without nodes must be skipped
        // because its threshold below would be 0 and it would count as torn off.
        if (Part == FName("body") || Nodes.empty())
        {
            continue;
        }
        int32 Away = 0;
        for (const int32 Node : Nodes)
        {
            Away += Body.NodePart[size_t(Node)] != RefPiece ? 1 : 0;
        }
        // At least 80 % of the nodes, rounded up, must be on other pieces: 8 of 10, but all 4 of
        // 4.
        if (Away >= int32(std::ceil(0.8 * double(Nodes.size()))))
        {
            AddTorn(Part.ToString());
        }
    }
    for (size_t Wheel = 0; Wheel < Body.Wheels.size() && Wheel < Def.wheels.size(); ++Wheel)
    {
        if (Body.Wheels[Wheel].bDetached)
        {
            AddTorn("wheel " + NameOrNone(Def.wheels[Wheel].name));
        }
    }
    Log("  torn off: " + (Torn.empty() ? FString("nothing") : Torn));
    if (bOverlap || TestNameIs(T, "polewheel"))
    {
        // The pole scenario reports the front right corner and the offset barrier the front left
        // one. The suffix selects both the beam groups and the wheel.
        const FString Corner = TestNameIs(T, "polewheel") ? "fr" : "fl";
        const FName SuspGroup(FString("susp_") + Corner);
        const FName MountGroup(FString("mount_") + Corner);
        FString Entries;
        int32 Mounts = 0;
        int32 MountsBroken = 0;
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            const FName Group = Def.beams[size_t(Beam)].group;
            const float L0 = std::max(Body.InitialLength[size_t(Beam)], 1e-6f);
            if (Group == SuspGroup)
            {
                const float Length = (Body.Positions[size_t(Body.BeamNodeA[size_t(Beam)])] -
                                      Body.Positions[size_t(Body.BeamNodeB[size_t(Beam)])])
                                         .Size();
                // The first percentage is the lasting change of the rest length, the second the
                // present length with its elastic part. For 0.50 m as built, a rest length of 0.45
                // m and a length of 0.48 m, it prints -10% and -4%.
                Entries += TestPrintf("[t%d %s L0 %+.0f%% L %+.0f%%] ", int32(Body.BeamType[size_t(Beam)]),
                                      Body.bBeamBroken[size_t(Beam)] ? "BROKEN" : "ok",
                                      (Body.RestLength[size_t(Beam)] / L0 - 1.f) * 100.f,
                                      (Length / L0 - 1.f) * 100.f);
            }
            if (Group == MountGroup)
            {
                ++Mounts;
                MountsBroken += Body.bBeamBroken[size_t(Beam)] ? 1 : 0;
            }
        }
        Log(TestPrintf("  suspension %s: %s| mount beams broken %d/%d", Corner.c_str(), Entries.c_str(),
                       MountsBroken, Mounts));
        if (Cam)
        {
            for (size_t Wheel = 0; Wheel < Def.wheels.size() && Wheel < Body.Wheels.size(); ++Wheel)
            {
                if (Def.wheels[Wheel].name == FName(Corner))
                {
                    const FVector Hub = (Body.Origin + FVector(Body.Wheels[Wheel].Center)) * 100.0;
                    // The view direction is the exact opposite of the offset, so the camera looks
                    // straight at the hub.
                    Cam->SetActorLocationAndRotation(Hub + FVector(-260.0, -320.0, 170.0),
                                                     FVector(260.0, 320.0, -170.0).Rotation());
                    PendingShotName = T + "_wheel";
                    break;
                }
            }
        }
    }
    ReportPartCrush();

    // Strain by zone and by group, Normal beams only.
    struct FZone
    {
        const char* Label;
        float Lower;
        float Upper;
        int32 Strained = 0;
        int32 Broken = 0;
    };
    // Limits are in metres along the car as built. The lower one belongs to the zone and the upper
    // one does not, so a beam centred at 0.8 counts for the engine bay.
    FZone Zones[4] = {{"front >1.6m", 1.6f, 9.f},
                      {"engine bay 0.8-1.6", 0.8f, 1.6f},
                      {"cabin -1.0-0.8", -1.f, 0.8f},
                      {"rear <-1.0", -9.f, -1.f}};
    // Count: strained beams.
    std::vector<FVQGroupCount> Groups;
    for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
    {
        if (Body.BeamType[size_t(Beam)] != EVQBeamType::Normal)
        {
            continue;
        }
        const bool bBroken = Body.bBeamBroken[size_t(Beam)] != 0;
        const float L0 = Body.InitialLength[size_t(Beam)];
        // Only a lasting change of more than 3 % counts: for a 0.50 m beam a rest length of 0.48 m
        // does, 0.49 m does not. A broken beam is counted as broken alone.
        const bool bStrained = !bBroken && std::abs(Body.RestLength[size_t(Beam)] - L0) > 0.03f * L0;
        if (!bBroken && !bStrained)
        {
            continue;
        }
        const FVQNodeDef& A = Def.nodes[size_t(Body.BeamNodeA[size_t(Beam)])];
        const FVQNodeDef& B = Def.nodes[size_t(Body.BeamNodeB[size_t(Beam)])];
        // The definition's positions are used, so a beam stays in the zone where it was built
        // however far the crash moved it.
        const float Mean = 0.5f * (A.pos.X + B.pos.X);
        for (FZone& Zone : Zones)
        {
            if (Zone.Lower <= Mean && Mean < Zone.Upper)
            {
                (bBroken ? Zone.Broken : Zone.Strained) += 1;
                break;
            }
        }
        FString KeyA = EndKey(A);
        FString KeyB = EndKey(B);
        // Sorting the two ends puts beams from A to B and from B to A in the same group.
        if (FStringUtil::CompareIgnoreCase(KeyB, KeyA) < 0)
        {
            std::swap(KeyA, KeyB);
        }
        const FString Name = FStringUtil::EqualsIgnoreCase(KeyA, KeyB) ? KeyA : KeyA + " - " + KeyB;
        FVQGroupCount& Group = FindOrAddGroup(Groups, Name);
        (bBroken ? Group.Broken : Group.Count) += 1;
    }
    FString ZoneLine = "  zones: ";
    for (const FZone& Zone : Zones)
    {
        ZoneLine += TestPrintf("%s: %d strained/%d broken; ", Zone.Label, Zone.Strained, Zone.Broken);
    }
    Log(ZoneLine);
    // A broken beam weighs as much as four strained ones, so 3 broken rank above 10 strained. Ties
    // keep their order.
    std::stable_sort(Groups.begin(), Groups.end(),
                     [](const FVQGroupCount& A, const FVQGroupCount& B)
                     { return A.Count + 4 * A.Broken > B.Count + 4 * B.Broken; });
    for (size_t I = 0; I < Groups.size() && I < 10; ++I)
    {
        Log(TestPrintf("    %-40s strained %4d  broken %3d", Groups[I].Name.c_str(), Groups[I].Count,
                       Groups[I].Broken));
    }
    if (!bPole && S.ContactTime >= 0.f)
    {
        const float Crush = (S.InitialExtent - S.MinBodyLength) / 100.f;
        // -1 when the car never came to a stop after contact.
        const float Standstill = S.StandstillTime > 0.f ? (S.StandstillTime - S.ContactTime) * 1000.f : -1.f;
        // v² / 2s in g: at 50 km/h a crush of 0.5 m gives 19.66 / 1.0 = 19.7 g. Below 1 cm the
        // quotient would be meaningless, so it is 0.
        const float MeanDecel = Crush > 0.01f ? Impact.Reference / (2.f * Crush) : 0.f;
        const float V0 = Impact.SpeedKmh * KmhToMs;
        // Half the mass times v², with the factor 0.001 for kJ included: 1200 kg at 50 km/h make
        // about 116 kJ.
        const double Kinetic = TotalMass(Body) * 0.0005 * double(V0) * V0;
        Log(TestPrintf(
            "  pulse: dynamic crush %.0f cm, standstill after %.0f ms, mean decel %.1f g (v0^2/2s), rebound "
            "%.1f km/h (%.0f%% of impact), kinetic energy %.0f kJ",
            Crush * 100.f, Standstill, MeanDecel, -S.LowestForward,
            -S.LowestForward / Impact.SpeedKmh * 100.f, Kinetic));
    }
    // The crush here is what remains at the end of the test, while the pulse line gives the
    // largest value reached during the impact.
    AddResult(TestPrintf(
        "%.0f km/h: body length %.2f -> %.2f m (crush %.0f cm), peak decel %.0f g, plastic work %.0f kJ, "
        "deformed beams %d, broken %d, detached islands %d, glass broken %d",
        Impact.SpeedKmh, S.InitialExtent / 100.f, FinalLength / 100.f, S.InitialExtent - FinalLength,
        S.PeakDecel, Body.DeformationSum * 0.001f, Body.DeformedBeamCount, Body.BrokenBeamCount, Islands,
        int32(Body.ShatteredGlass.size())));
    return true;
}
