// The structure scenarios: the kerb strike ("curb" and a speed), the parts pull ("parts"), and the
// rest and drop tests ("settle", "settledrop").

#include "Camera/CameraActor.h"
#include "Misc/StringUtil.h"
#include "Tests/VQTestText.h"
#include "VQTestRunner.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>

namespace
{
// The kerb speeds a test name may ask for, km/h.
constexpr float MaxKerbSpeedKmh = 150.f;

// A beam with no group is rejected before its name is read, so ungrouped beams don't count as
// suspension; a group such as "susp_fl" does.
bool GroupBeginsSusp(FName Group)
{
    return !Group.IsNone() && TestNameBegins(Group.ToString(), "susp");
}

// Gives the present distance between the beam's two nodes in metres. It differs from RestLength by
// the elastic stretch, so callers compare the two to get strain.
float BeamLength(const FVQSoftBody& Body, int32 Beam)
{
    return (Body.Positions[size_t(Body.BeamNodeA[size_t(Beam)])] -
            Body.Positions[size_t(Body.BeamNodeB[size_t(Beam)])])
        .Size();
}

// The suspension tower node of a wheel: the end of its spring beam that is not the lower ball joint;
// -1 without one.
int32 TowerNode(const FVQSoftBody& Body, const FVQWheelDef& Wheel)
{
    const int32 Beam = Wheel.springBeam;
    // The index is checked at both ends before it is used. Callers must expect the -1 this
    // returns; the Dz helper in RunRestTest turns it into an offset of 0.
    if (Beam < 0 || Beam >= Body.NumBeams())
    {
        return -1;
    }
    return Body.BeamNodeA[size_t(Beam)] == Wheel.LBJ ? Body.BeamNodeB[size_t(Beam)]
                                                     : Body.BeamNodeA[size_t(Beam)];
}
} // namespace

// Advances the kerb or parts scenario by one frame and keeps its progress in members between
// calls. False means the current test has another name; true means the frame was handled, both
// while the scenario runs and when it has added its result. Car, its soft body and the definition
// are dereferenced unchecked, so they must exist before the call.
bool AVQTestRunner::RunStructureTest(FVQDriveInput& Input)
{
    const FString& T = CurrentTest;
    const bool bCurb = TestNameBegins(T, "curb");
    if (!bCurb && !TestNameIs(T, "parts"))
    {
        return false;
    }
    FVQSoftBody& Body = *Car->SoftBody;
    const FVQVehicleDef& Def = *Body.Def;
    // The parts test compares against this value: a node counts as detached once its NodePart
    // differs from that of the reference node.
    const int32 RefPiece = Body.NodePart[size_t(ReferenceNode(Body))];
    const float Dt = FrameSeconds;

    if (bCurb)
    {
        bool bClamped = false;
        // The text after the four letters of "curb" is the speed: "curb40" gives 40, while
        // "curb200" gives 150 and sets bClamped, which adds a note to the result.
        const float Target = ReadSpeedSuffix(FStringView(T).substr(4), 0.f, MaxKerbSpeedKmh, bClamped);
        if (S.Phase == 0)
        {
            if (TestTime > 1.5f)
            {
                LaunchCar(Target);
                S.Phase = 1;
                S.LaunchTime = TestTime;
                // Damage work and wheel peaks from the 1.5 s before the launch are dropped here,
                // so the final figures cover the run alone.
                Body.DeformationSum = 0.f;
                S.PeakLoads.clear();
                S.ReportedBeams.clear();
            }
            return true;
        }
        const float Since = TestTime - S.LaunchTime;
        // A simple on/off control: 0.4 throttle below the target speed and none at or above it.
        // Nothing here brakes a car that is too fast.
        Input.Throttle = SpeedKmh < Target ? 0.4f : 0.f;
        const FRotator Rotation = Car->GetActorRotation();
        // Absolute values are kept, so a lean to either side or a pitch either way raises the same
        // peak.
        S.PeakRoll = std::max(S.PeakRoll, std::abs(float(Rotation.Roll)));
        S.PeakPitch = std::max(S.PeakPitch, std::abs(float(Rotation.Pitch)));
        const FVector Location = GetCarLocation();
        // Positions are in centimetres, so this point lies 10 m before the X at which the run
        // ends. The condition stays true over many frames, hence the call that shoots once.
        if (Since > 0.25f && Location.X > -24300.0)
        {
            TakeTestShotOnce("onto");
        }
        // A detailed trace for a short window after the launch. Wheels 2 and 3 are indexed
        // directly, so both lists must hold at least four entries.
        if (Body.Wheels.size() > 3 && Def.wheels.size() > 3 && Since > 3.7f && Since < 3.87f)
        {
            const FVQWheelState& Rl = Body.Wheels[2];
            const FVQWheelState& Rr = Body.Wheels[3];
            const FVQWheelDef& RlDef = Def.wheels[2];
            FString Speeds;
            for (const int32 Node : {RlDef.H, RlDef.LBJ, RlDef.UBJ, RlDef.TR})
            {
                Speeds += TestPrintf(" %.1f", Body.Velocities[size_t(Node)].Size());
            }
            FString Arms;
            for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
            {
                const bool bUbj =
                    Body.BeamNodeA[size_t(Beam)] == RlDef.UBJ || Body.BeamNodeB[size_t(Beam)] == RlDef.UBJ;
                // Strain is taken against the current rest length, so permanent bending doesn't
                // show. An arm of 0.303 m with a rest length of 0.300 m prints 1.0%. The tiny
                // lower bound avoids dividing by zero.
                if (bUbj && GroupBeginsSusp(Def.beams[size_t(Beam)].group))
                {
                    Arms += TestPrintf(" %.1f%%", BeamLength(Body, Beam) * 100.f /
                                                          std::max(Body.RestLength[size_t(Beam)], 1e-6f) -
                                                      100.f);
                }
            }
            // Node positions are stored in metres relative to Body.Origin, so the origin must be
            // added to get a world height. The sum is done in double before it is scaled to
            // centimetres.
            const double HubZ = (double(Body.Positions[size_t(RlDef.H)].Z) + Body.Origin.Z) * 100.0;
            Log(TestPrintf("  t=%.4f clutch %.2f Tcl %.0f | rl Fz %.0f omega %.1f drive %.0f contact %d | rr "
                           "Fz %.0f omega "
                           "%.1f drive %.0f | rl knuckle node speeds%s | hub z %.1f cm | rl UBJ arms%s",
                           Since, Body.ClutchEngagement, Body.ClutchTorque, Rl.Load, Rl.Spin, Rl.DriveTorque,
                           Rl.bContact ? 1 : 0, Rr.Load, Rr.Spin, Rr.DriveTorque, Speeds.c_str(), HubZ,
                           Arms.c_str()));
        }
        // The list was emptied at launch, so the first driven frame sizes it here. A changed wheel
        // count would also restart the peaks at zero.
        if (S.PeakLoads.size() != Body.Wheels.size())
        {
            S.PeakLoads.assign(Body.Wheels.size(), 0.f);
        }
        for (size_t Wheel = 0; Wheel < Body.Wheels.size(); ++Wheel)
        {
            S.PeakLoads[Wheel] = std::max(S.PeakLoads[Wheel], Body.Wheels[Wheel].Load);
        }
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            // The broken flag stays visible to later frames, so ReportedBeams keeps a break from
            // being logged again. Breaks outside the suspension groups skip this log but still
            // count in the final totals.
            if (!Body.bBeamBroken[size_t(Beam)] || S.ReportedBeams.count(Beam) ||
                !GroupBeginsSusp(Def.beams[size_t(Beam)].group))
            {
                continue;
            }
            S.ReportedBeams.insert(Beam);
            FString Loads;
            for (const FVQWheelState& Wheel : Body.Wheels)
            {
                AppendJoined(Loads, "/", TestPrintf("%.0f", Wheel.Load));
            }
            // The two lengths are the undeformed length and the rest length the beam has now, so
            // their difference is its permanent change. The loads are those of the frame in which
            // the break was noticed.
            Log(TestPrintf(
                "  t=%.2f broke beam %d %s-%s type %d (L0 %.1f -> %.1f cm), car x %.0f, wheel loads %s",
                Since, Beam, NodeLabel(Body, Body.BeamNodeA[size_t(Beam)]).c_str(),
                NodeLabel(Body, Body.BeamNodeB[size_t(Beam)]).c_str(), int32(Body.BeamType[size_t(Beam)]),
                Body.InitialLength[size_t(Beam)] * 100.f, Body.RestLength[size_t(Beam)] * 100.f, Location.X,
                Loads.c_str()));
        }
        // The run ends once the car has passed this X, or after 12 s, so a car stuck at the kerb
        // still yields a result.
        if (Location.X <= -23300.0 && Since <= 12.f)
        {
            return true;
        }
        // Count: bent beams.
        std::vector<FVQGroupCount> Groups;
        int32 BentTotal = 0;
        int32 BrokenTotal = 0;
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            const bool bBroken = Body.bBeamBroken[size_t(Beam)] != 0;
            const float Ratio =
                Body.RestLength[size_t(Beam)] / std::max(Body.InitialLength[size_t(Beam)], 1e-6f);
            // Rest lengths are compared, not present distances, so elastic stretch doesn't count
            // as a bend. A beam going from 0.50 m to 0.49 m has a ratio of 0.98 and is bent;
            // lengthening counts in the same way.
            const bool bBent = std::abs(Ratio - 1.f) > 0.01f;
            if (!bBroken && !bBent)
            {
                continue;
            }
            const FVQBeamDef& BeamDef = Def.beams[size_t(Beam)];
            const FVQNodeDef& First = Def.nodes[size_t(BeamDef.a)];
            // A beam without a group is filed under its first node's part, with the tag added if
            // there is one, as in "body/floor".
            const FString Name = !BeamDef.group.IsNone() ? BeamDef.group.ToString()
                                 : First.tag.IsNone()    ? NameOrNone(First.part)
                                                      : NameOrNone(First.part) + "/" + First.tag.ToString();
            // A broken beam counts as broken only, in its group and in the totals.
            FVQGroupCount& Group = FindOrAddGroup(Groups, Name);
            ++(bBroken ? Group.Broken : Group.Count);
            ++(bBroken ? BrokenTotal : BentTotal);
        }
        // A broken beam weighs as much as three bent ones: 1 bent and 2 broken score 7 and come
        // before 6 bent. The stable sort leaves ties in the order in which the groups were found.
        std::stable_sort(Groups.begin(), Groups.end(),
                         [](const FVQGroupCount& A, const FVQGroupCount& B)
                         { return A.Count + 3 * A.Broken > B.Count + 3 * B.Broken; });
        FString Entries;
        // At most six groups are listed, but BentTotal and BrokenTotal cover all beams, so the
        // entries need not add up to them.
        for (size_t I = 0; I < Groups.size() && I < 6; ++I)
        {
            Entries += TestPrintf(" %s(%d bent/%d broken)", Groups[I].Name.c_str(), Groups[I].Count,
                                  Groups[I].Broken);
        }
        int32 WheelsOff = 0;
        for (const FVQWheelState& Wheel : Body.Wheels)
        {
            WheelsOff += Wheel.bDetached ? 1 : 0;
        }
        FString Peaks;
        for (const float Load : S.PeakLoads)
        {
            AppendJoined(Peaks, " / ", TestPrintf("%.0f", Load));
        }
        Log(TestPrintf("  peak tyre loads %s N", Peaks.c_str()));
        TakeTestShot("after");
        // The kerb height and angle are fixed text, not measured values, so they must be kept in
        // step with the track by hand. DeformationSum is in joules and is scaled to kJ.
        FString Result =
            TestPrintf("kerb 8 cm (sloped edge) at %.0f km/h, 25 deg: %d beams bent >1%%, %d broken, plastic "
                       "work %.1f kJ, wheels off %d, max pitch %.0f / roll %.0f deg |%s",
                       Target, BentTotal, BrokenTotal, Body.DeformationSum * 0.001f, WheelsOff, S.PeakPitch,
                       S.PeakRoll, Entries.c_str());
        if (bClamped)
        {
            // Shows the suffix as it was typed, beside the speed that was really used.
            Result += TestPrintf(" (speed \"%s\" out of range, held to %.0f km/h)", T.c_str() + 4, Target);
        }
        AddResult(Result);
        return true;
    }

    // ---- parts ----
    Body.bSleeping = false;
    // The sleep flag and timer are reset on each frame of this test, so idle time can't build up
    // and put the body to sleep between pulls.
    Body.SleepTimer = 0.f;
    Input.Brake = 1.f;
    const int32 Ref = ReferenceNode(Body);
    if (Cam)
    {
        // The camera is placed again each frame from the reference node, so it follows the car.
        // Its line of sight passes 20 cm above that node, since it sits 360 up and looks 340 down
        // over the same horizontal distance.
        Cam->SetActorLocationAndRotation(NodeWorldPosition(Body, Ref) + FVector(560.0, -600.0, 360.0),
                                         FVector(-560.0, 600.0, -340.0).Rotation());
    }
    // Parts are pulled one at a time in this order. These names are also matched below to choose
    // the pull direction.
    static const char* const PullOrder[] = {"bumper_f", "hood",    "fender_l", "fender_r", "door_fl",
                                            "door_fr",  "door_rl", "door_rr",  "tailgate", "bumper_r"};
    if (S.Phase == 0)
    {
        if (TestTime > 1.5f)
        {
            for (const char* Part : PullOrder)
            {
                // Parts the vehicle doesn't define are left out. The pull code relies on this, as
                // it dereferences the lookup for a queued part without a check.
                if (Def.partNodes.Find(FName(Part)))
                {
                    S.PartQueue.push_back(FName(Part));
                }
            }
            S.PartsQueued = int32(S.PartQueue.size());
            S.PartsTorn = 0;
            S.PullTime = 0.f;
            // A negative value means the part now being pulled has not torn off yet.
            S.TearMoment = -1.f;
            // The broken count at the start of a pull is kept so that the log can give the breaks
            // of this part alone, as a difference.
            S.BrokenAtPullStart = Body.BrokenBeamCount;
            S.Phase = 1;
            TakeTestShot("before");
        }
        return true;
    }
    // Reached when the last part has been handled, or at once if none was queued, which reports 0
    // of 0.
    if (S.PartQueue.empty())
    {
        TakeTestShot("after");
        int32 Doors = 0;
        // Doors are counted from the definition, so a two-door car is reported with 2.
        for (const char* Door : {"door_fl", "door_fr", "door_rl", "door_rr"})
        {
            Doors += Def.partNodes.Find(FName(Door)) ? 1 : 0;
        }
        AddResult(TestPrintf("%d of %d bolt-on parts torn off (bumpers, hood, fenders, %d doors, tailgate)",
                             S.PartsTorn, S.PartsQueued, Doors));
        return true;
    }
    const FName Part = S.PartQueue.front();
    const std::vector<int32>& Nodes = *Def.partNodes.Find(Part);
    S.PullTime += Dt;
    int32 Detached = 0;
    double Mass = 0.0;
    for (const int32 Node : Nodes)
    {
        Detached += Body.NodePart[size_t(Node)] != RefPiece ? 1 : 0;
        Mass += Body.Masses[size_t(Node)];
    }
    // The pull grows by 120 m/s² per second. After 2 s it is 240 m/s², which on a 10 kg part makes
    // 2.4 kN.
    const float Accel = 120.f * S.PullTime;
    const float ForceKn = float(Accel * Mass * 0.001);
    // A part counts as torn once 80% of its nodes, rounded up, have left the reference piece: 6 of
    // 7 nodes, for example. Testing TearMoment first keeps it from being counted twice.
    if (S.TearMoment < 0.f && Detached >= int32(std::ceil(0.8 * double(Nodes.size()))))
    {
        S.TearMoment = S.PullTime;
        ++S.PartsTorn;
        Log(TestPrintf("  %-10s torn off after %.2f s at %.1f kN pull (%.0f kg part), %d beams broke",
                       Part.ToString().c_str(), S.PullTime, ForceKn, Mass,
                       Body.BrokenBeamCount - S.BrokenAtPullStart));
    }
    // The next part follows 0.6 s after a tear, or once 14 s have passed. If the limit comes first
    // with no tear, the part is logged as held.
    if ((S.TearMoment >= 0.f && S.PullTime - S.TearMoment > 0.6f) || S.PullTime > 14.f)
    {
        if (S.TearMoment < 0.f)
        {
            Log(TestPrintf("  %-10s HELD up to %.1f kN pull", Part.ToString().c_str(), ForceKn));
        }
        S.PartQueue.erase(S.PartQueue.begin());
        S.PullTime = 0.f;
        S.TearMoment = -1.f;
        S.BrokenAtPullStart = Body.BrokenBeamCount;
        return true;
    }
    // A torn part gets no further pull during the 0.6 s wait, and neither does the body.
    if (S.TearMoment >= 0.f)
    {
        return true;
    }
    // Directions are in the car's own axes: bumpers go outward along X and slightly up, the hood
    // mostly up, the tailgate back and up. Fenders and doors go sideways.
    FVector Direction(0.0);
    const FString Name = Part.ToString();
    if (TestNameIs(Name, "bumper_f"))
    {
        Direction = FVector(1.0, 0.0, 0.15);
    }
    else if (TestNameIs(Name, "bumper_r"))
    {
        Direction = FVector(-1.0, 0.0, 0.15);
    }
    else if (TestNameIs(Name, "hood"))
    {
        Direction = FVector(0.25, 0.0, 1.0);
    }
    else if (TestNameIs(Name, "tailgate"))
    {
        Direction = FVector(-0.7, 0.0, 0.7);
    }
    else
    {
        double MeanY = 0.0;
        for (const int32 Node : Nodes)
        {
            MeanY += LocalNodePosition(Node).Y;
        }
        // The mean Y of the part's nodes picks the side, so left and right parts share this
        // branch. A mean of exactly zero leaves just the small upward pull.
        const double Side = MeanY > 0.0 ? 1.0 : MeanY < 0.0 ? -1.0 : 0.0;
        Direction = FVector(0.0, Side, 0.1);
    }
    Direction = Direction.GetSafeNormal();
    // The actor's scale is left out so that the direction keeps its unit length and Accel stays
    // the true strength of the pull.
    const FVector3f World = FVector3f(Car->GetActorTransform().TransformVectorNoScale(Direction));
    double BodyMass = 0.0;
    const std::vector<int32>* BodyNodes = Def.partNodes.Find(FName("body"));
    if (BodyNodes)
    {
        for (const int32 Node : *BodyNodes)
        {
            BodyMass += Body.Masses[size_t(Node)];
        }
    }
    // All nodes of the part get the same velocity change, so the force spreads by mass and the
    // pull itself doesn't deform the part. At 240 m/s² and a frame of 0.01 s the change is 2.4
    // m/s.
    const FVector3f Pull = World * (Accel * Dt);
    for (const int32 Node : Nodes)
    {
        Body.Velocities[size_t(Node)] += Pull;
    }
    if (BodyNodes)
    {
        // The body gets the opposite momentum, so the pull strains the joints instead of dragging
        // the car along. A 10 kg part on a 500 kg body gives the body -1/50 of the part's change.
        // The lower bound of 1 kg prevents a division by zero.
        const FVector3f Reaction = Pull * float(-Mass / std::max(BodyMass, 1.0));
        for (const int32 Node : *BodyNodes)
        {
            Body.Velocities[size_t(Node)] += Reaction;
        }
    }
    return true;
}

// Watches the car come to rest and then reports its state: after 4 s for "settle", after 8 s for
// "settledrop", which also logs the fall and details of the damage. It returns false for other
// test names and leaves Input as it was.
bool AVQTestRunner::RunRestTest(FVQDriveInput& Input)
{
    const FString& T = CurrentTest;
    const bool bDrop = TestNameIs(T, "settledrop");
    if (!bDrop && !TestNameIs(T, "settle"))
    {
        return false;
    }
    FVQSoftBody& Body = *Car->SoftBody;
    const FVQVehicleDef& Def = *Body.Def;
    const float Dt = FrameSeconds;
    const float Now = TestTime;
    const float CarZ = float(GetCarLocation().Z);
    // Without a root component the offsets are taken against the identity frame, and the result
    // gives a height of 0.
    const FTransform Frame =
        Car->GetRootComponent() ? Car->GetRootComponent()->GetComponentTransform() : FTransform::Identity;
    // A negative node gives 0, so a missing tower node can be passed straight in.
    const auto Dz = [&](int32 Node) { return Node < 0 ? 0.f : float(NodeOffset(Frame, Body, Node).Z); };
    const auto Contact = [](const FVQWheelState& W) { return W.bContact ? "c" : "-"; };

    if (bDrop)
    {
        // Substep tracing is switched on once, when the falling car drops below 22 cm; the phase
        // change stops it from being requested again.
        if (bTrace && S.Phase == 0 && Now > 0.3f && CarZ < 22.f)
        {
            Body.TraceSubsteps = 140;
            S.Phase = 1;
        }
        // Logging runs at 10 lines per second and rises to 200 between 0.38 and 0.62 s.
        const float Rate = Now > 0.38f && Now < 0.62f ? 200.f : 10.f;
        // A line is due when the scaled time passes a whole number. At rate 10, going from 0.19 s
        // to 0.21 s moves the floor from 1 to 2 and prints. There is at most one line per frame,
        // so rate 200 means every frame if frames last 5 ms or more.
        if (Now < 2.f && std::floor(Now * Rate) != std::floor((Now - Dt) * Rate))
        {
            FString Line = TestPrintf("  t=%.1f z %.1f cm vz %.2f m/s broken %d |", Now, CarZ,
                                      Body.GetVelocity().Z, Body.BrokenBeamCount);
            for (size_t Wheel = 0; Wheel < Body.Wheels.size(); ++Wheel)
            {
                const FVQWheelState& W = Body.Wheels[Wheel];
                // The hz value is the wheel centre's height above the car's own height: a centre
                // at 0.35 m with the car at 30 cm gives 5.0. The car height is in centimetres and
                // must be converted first.
                Line += TestPrintf(" %s%.0f/%.1f/hz%.1f", Contact(W), W.Load, W.SpringCompression * 100.f,
                                   (W.Center.Z - CarZ / 100.f) * 100.f);
                if (Wheel == 0 && !Def.wheels.empty())
                {
                    const FVQWheelDef& W0 = Def.wheels[0];
                    Line += " [arms";
                    for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
                    {
                        // Details are given for the first wheel alone, from the normal beams of
                        // its group.
                        if (Body.BeamType[size_t(Beam)] != EVQBeamType::Normal ||
                            Def.beams[size_t(Beam)].group != FName("susp_fl"))
                        {
                            continue;
                        }
                        const int32 A = Body.BeamNodeA[size_t(Beam)];
                        const int32 B = Body.BeamNodeB[size_t(Beam)];
                        // The UBJ test comes first, so a beam that joins UBJ and LBJ is marked U.
                        const char* Kind = A == W0.UBJ || B == W0.UBJ   ? "U"
                                           : A == W0.LBJ || B == W0.LBJ ? "L"
                                                                        : "T";
                        // Unlike the kerb trace, this compares with the initial length, so bending
                        // and elastic stretch are both included. 0.41 m against 0.40 m prints
                        // +0.025.
                        Line += TestPrintf(" %s%+.3f%s", Kind,
                                           BeamLength(Body, Beam) /
                                                   std::max(Body.InitialLength[size_t(Beam)], 0.0001f) -
                                               1.f,
                                           Body.bBeamBroken[size_t(Beam)] ? "X" : "");
                    }
                    Line += "]";
                }
            }
            // This lies inside the rate check, so the list is read just on frames that print a
            // line.
            for (const int32 Beam : Body.BrokenThisFrame)
            {
                Line += TestPrintf(" NEW#%d(%s t%d)", Beam, NameOrNone(Def.beams[size_t(Beam)].group).c_str(),
                                   int32(Body.BeamType[size_t(Beam)]));
            }
            Log(Line);
        }
    }
    if (Now <= (bDrop ? 8.f : 4.f))
    {
        return true;
    }

    if (bDrop)
    {
        std::vector<FVQGroupCount> Bent;
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            const float L0 = Body.InitialLength[size_t(Beam)];
            // Broken beams are left to the later list. The 1% limit scales with the beam: 5 mm for
            // one of 0.50 m.
            if (Body.bBeamBroken[size_t(Beam)] || std::abs(Body.RestLength[size_t(Beam)] - L0) < 0.01f * L0)
            {
                continue;
            }
            const FVQNodeDef& First = Def.nodes[size_t(Body.BeamNodeA[size_t(Beam)])];
            const FString Key = NameOrNone(Def.beams[size_t(Beam)].group) + "|" + NameOrNone(First.part) +
                                "/" + NameOrNone(First.tag);
            ++FindOrAddGroup(Bent, Key).Count;
        }
        std::stable_sort(Bent.begin(), Bent.end(),
                         [](const FVQGroupCount& A, const FVQGroupCount& B) { return A.Count > B.Count; });
        FString Line = "  bent groups:";
        for (size_t I = 0; I < Bent.size() && I < 12; ++I)
        {
            Line += TestPrintf(" %s:%d", Bent[I].Name.c_str(), Bent[I].Count);
        }
        Log(Line);

        std::vector<std::pair<float, int32>> Low;
        for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
        {
            const float Z = float((double(Body.Positions[size_t(Node)].Z) + Body.Origin.Z) * 100.0);
            // Heights are in centimetres above world zero, so this finds nodes that have sunk
            // close to that level.
            if (Z < 6.f)
            {
                Low.emplace_back(Z, Node);
            }
        }
        std::stable_sort(Low.begin(), Low.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        Line = TestPrintf("  nodes below 6 cm: %d |", int32(Low.size()));
        // The ten lowest nodes are printed with their rest position, which tells where on the
        // undeformed car they belong; the count before them covers all.
        for (size_t I = 0; I < Low.size() && I < 10; ++I)
        {
            const int32 Node = Low[I].second;
            Line += TestPrintf(" %s/%s@(%.0f,%.0f) z%.1f", NameOrNone(Def.nodes[size_t(Node)].part).c_str(),
                               NameOrNone(Def.nodes[size_t(Node)].tag).c_str(),
                               Body.RestPositions[size_t(Node)].X * 100.f,
                               Body.RestPositions[size_t(Node)].Y * 100.f, Low[I].first);
        }
        Log(Line);

        Line = "  suspension dz:";
        for (size_t Wheel = 0; Wheel < Def.wheels.size(); ++Wheel)
        {
            const FVQWheelDef& W = Def.wheels[Wheel];
            Line += TestPrintf(" [w%d tower %+.1f LBJ %+.1f UBJ %+.1f H %+.1f]", int32(Wheel),
                               Dz(TowerNode(Body, W)), Dz(W.LBJ), Dz(W.UBJ), Dz(W.H));
        }
        Log(Line);

        if (!Def.wheels.empty() && !Body.Wheels.empty())
        {
            const FVQWheelDef& W0 = Def.wheels[0];
            const FVQWheelState& State = Body.Wheels[0];
            Line = TestPrintf(
                "  w0 3D: H%s LBJ%s UBJ%s TR%s | mounts", FormatNodeOffset(Frame, Body, W0.H).c_str(),
                FormatNodeOffset(Frame, Body, W0.LBJ).c_str(), FormatNodeOffset(Frame, Body, W0.UBJ).c_str(),
                FormatNodeOffset(Frame, Body, W0.TR).c_str());
            for (const int32 Node : State.ArmNodes)
            {
                Line += FormatNodeOffset(Frame, Body, Node);
            }
            Line += " | arms L0/L0orig:";
            for (const int32 Beam : State.ArmBeams)
            {
                // A ratio of 1.000 means the arm is not bent; 0.980 means it is now 2% shorter for
                // good.
                Line += TestPrintf(" %.3f", Body.RestLength[size_t(Beam)] /
                                                std::max(Body.InitialLength[size_t(Beam)], 1e-6f));
            }
            const FQuat4f& K = State.KnuckleRotation;
            const FQuat4f& B = State.ArmRotation;
            // The dot product of two unit quaternions is the cosine of half the angle between
            // them. The absolute value is used below because a quaternion and its negative are the
            // same rotation, and the cap at 1 guards acos against rounding. The factor is 2 * 180
            // / pi: a dot of 0.9962 gives about 10 degrees.
            const float W = K.X * B.X + K.Y * B.Y + K.Z * B.Z + K.W * B.W;
            Line +=
                TestPrintf(" | knuckle vs body %.1f deg", std::acos(std::min(std::abs(W), 1.f)) * 114.59155f);
            Log(Line);
        }
    }

    if (Body.BrokenBeamCount > 0)
    {
        FString Line = "  broken groups:";
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            if (Body.bBeamBroken[size_t(Beam)])
            {
                // The beam index is part of the entry, so each one stands for a single beam and
                // its count is fixed at 1.
                Line += TestPrintf(" %s/t%d/#%d:1", NameOrNone(Def.beams[size_t(Beam)].group).c_str(),
                                   int32(Body.BeamType[size_t(Beam)]), Beam);
            }
        }
        Log(Line);
    }
    int32 Fastest = 0;
    // Starting below zero makes node 0 the pick even if nothing moves, so the lookup in the log
    // has a valid node as long as the body has any.
    float FastestSpeed = -1.f;
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        const float Speed = Body.Velocities[size_t(Node)].Size();
        if (Speed > FastestSpeed)
        {
            FastestSpeed = Speed;
            Fastest = Node;
        }
    }
    double Floor = 0.0;
    double Roof = 0.0;
    int32 FloorCount = 0;
    int32 RoofCount = 0;
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        if (Def.nodes[size_t(Node)].tag == FName("floor"))
        {
            Floor += Dz(Node);
            ++FloorCount;
        }
        // Roof nodes are chosen by their height in the undeformed shape, so a crushed roof is
        // still averaged over the same nodes. Floor nodes go by tag instead.
        if (Body.RestPositions[size_t(Node)].Z > 1.4f)
        {
            Roof += Dz(Node);
            ++RoofCount;
        }
    }
    // A car without matching floor or roof nodes prints 0 for that mean, which avoids dividing by
    // a zero count.
    Log(TestPrintf("fastest node %d part %s tag %s v=%.3f; floor dz %.2f cm, roof dz %.2f cm", Fastest,
                   NameOrNone(Def.nodes[size_t(Fastest)].part).c_str(),
                   NameOrNone(Def.nodes[size_t(Fastest)].tag).c_str(), FastestSpeed,
                   FloorCount ? Floor / FloorCount : 0.0, RoofCount ? Roof / RoofCount : 0.0));
    TakeTestShot("rest");
    FString Wheels;
    for (const FVQWheelState& W : Body.Wheels)
    {
        Wheels += TestPrintf(" %s:Fz=%.0fN travel=%.1fcm", Contact(W), W.Load, W.SpringCompression * 100.f);
    }
    AddResult(TestPrintf("ref height %.1f cm, max node speed %.3f m/s, deformed beams %d, broken %d |%s",
                         Car->GetRootComponent() ? CarZ : 0.f, FastestSpeed, Body.DeformedBeamCount,
                         Body.BrokenBeamCount, Wheels.c_str()));
    return true;
}
