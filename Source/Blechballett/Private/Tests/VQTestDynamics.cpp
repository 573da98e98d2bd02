// The driving-dynamics scenarios: acceleration, braking, high speed, panel wobble, slalom, power
// slide, handbrake turn, skid pad, lane change, and the coast and drift checks of the solver's
// momentum bookkeeping.

#include "Misc/StringUtil.h"
#include "Tests/VQTestText.h"
#include "VQTestRunner.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// 1 / 9.81.
constexpr float ToG = 0.101936795f;
constexpr float Gravity = 9.81f;

FString FormatVector(const FVector& V)
{
    return TestPrintf("X=%3.3f Y=%3.3f Z=%3.3f", V.X, V.Y, V.Z);
}

float SlalomPathY(float X)
{
    // X and the result are in cm. Each half wave is 1800 cm long and swings 100 cm to one side, so
    // X = -25100 gives sin(90°) and 100 cm. The stretch holds exactly eight half waves, so the
    // path is 0 at both ends and joins the straight line without a step.
    return X >= -26000.f && X <= -11600.f ? 100.f * std::sin(UE_PI * (X + 26000.f) / 1800.f) : 0.f;
}

// Whether T crossed a multiple of 1 / Rate in the frame that ended at T.
bool Crossed(float T, float Dt, float Rate)
{
    // At rate 8, a 0.02 s frame ending at 1.51 s goes from 11.92 to 12.08 and is a hit. A long
    // frame that spans several multiples still reports just one.
    return std::floor(T * Rate) != std::floor((T - Dt) * Rate);
}
} // namespace

// Runs once per frame. The motion values that several scenarios need are worked out first, then
// the branch for the current name sets the driver's input, moves its phases in S forward and
// reports with AddResult. The two drift scenarios have no branch of their own and use the code at
// the end. False means that the name is not one of these scenarios, and nothing has been changed
// by then.
bool AVQTestRunner::RunDynamicsTest(FVQDriveInput& Input)
{
    const FString& T = CurrentTest;
    const bool bSlalom = TestNameBegins(T, "slalom");
    const bool bCoast = TestNameIs(T, "coast") || TestNameIs(T, "coast_noxy") || TestNameIs(T, "coast_notq");
    const bool bDrift = TestNameIs(T, "drift") || TestNameIs(T, "drift_nobeams");
    if (!(TestNameIs(T, "accel") || TestNameIs(T, "brake") || TestNameIs(T, "brakelock") ||
          TestNameIs(T, "highspeed") || TestNameIs(T, "wobble") || bSlalom || TestNameIs(T, "powerslide") ||
          TestNameIs(T, "handbrake") || TestNameIs(T, "skidpad") || TestNameIs(T, "lanechange") || bCoast ||
          bDrift))
    {
        return false;
    }
    FVQSoftBody& Body = *Car->SoftBody;
    const FVQVehicleDef& Def = *Body.Def;
    const double Mass = TotalMass(Body);
    // The lower limit keeps the rates below finite when a frame has no length.
    const float Dt = std::max(FrameSeconds, 0.0001f);
    const FRotator Rotation = Car->GetActorRotation();
    const float Yaw = float(Rotation.Yaw);
    const float Pitch = float(Rotation.Pitch);
    const float Roll = float(Rotation.Roll);
    const FVector3f Forward = FVector3f(Car->GetActorForwardVector());
    const FVector3f Right = FVector3f(Car->GetActorRightVector());
    const float ForwardSpeed = Velocity | Forward;
    const float LateralSpeed = Velocity | Right;
    // Wrapping makes a step from 179 to -179 degrees count as 2 degrees and not -358. The first
    // frame has nothing to compare with and gives 0.
    const float YawRate = S.bHavePrevious ? WrapDegrees(Yaw - S.PrevYaw) / Dt : 0.f;
    // The change of the sideways speed in the car's own frame, in g: 0.1 m/s within 0.01 s is 10
    // m/s², or about 1.02 g.
    const float LatAccel = S.bHavePrevious ? (LateralSpeed - S.PrevLateralSpeed) / Dt * ToG : 0.f;
    const float YawStep = S.bHavePrevious ? WrapDegrees(Yaw - S.PrevYaw) : 0.f;
    // The old values may be overwritten only after the three differences above have used them.
    // This runs in waiting frames too, so the history is already there when a measuring phase
    // begins.
    S.PrevYaw = Yaw;
    S.PrevLateralSpeed = LateralSpeed;
    S.bHavePrevious = true;
    // Positive when the car's velocity points to its right of the heading.
    const auto Sideslip = [&](float MinForward)
    { return std::atan2(LateralSpeed, std::max(ForwardSpeed, MinForward)) * 57.29578f; };
    // The class name is needed because the variable being declared hides the method of the same
    // name.
    const FVector Momentum = AVQTestRunner::Momentum(Body);
    const FVector Location = GetCarLocation();
    const float Now = TestTime;

    // The brake trace of the straight-line tests.
    if ((TestNameIs(T, "accel") || TestNameIs(T, "brake") || TestNameIs(T, "brakelock")) && Now >= 1.4f &&
        Now <= 9.f && Crossed(Now, FrameSeconds, 8.f))
    {
        // The factor 9.549296 is 60 / 2π and turns rad/s into revolutions per minute.
        FString Line = TestPrintf(
            "  t=%.2f v=%.1f km/h gear %d rpm %.0f clutch %.2f Teng %.0f Tcl %.0f thr %.2f "
            "brk %.2f |",
            Now, SpeedKmh, Body.Gear, Body.EngineAngularVelocity * 9.549296f, Body.ClutchEngagement,
            Body.EngineTorque, Body.ClutchTorque, Body.Input.Throttle, Body.Input.Brake);
        for (size_t I = 0; I < Body.Wheels.size(); ++I)
        {
            const FVQWheelState& W = Body.Wheels[I];
            const float Radius = I < Def.wheels.size() ? Def.wheels[I].radius : 0.318f;
            // The first number is the speed of the tread in km/h, to be read against v: a locked
            // wheel shows 0 and a spinning one more than the car's speed.
            Line += TestPrintf(" [wR %.1f k %.2f Fx %.0f Fz %.0f%s]", W.Spin * Radius * 3.6f, W.SlipRatio,
                               W.ForceLong, W.Load, W.bAbsActive ? " ABS" : "");
        }
        Log(Line);
    }

    if (TestNameIs(T, "accel"))
    {
        if (Now > 1.f)
        {
            if (S.Phase == 0)
            {
                S.Phase = 1;
                // The clock starts in the same frame as the full throttle, so the second of
                // waiting is not part of the result.
                S.StartTime = Now;
            }
            Input.Throttle = 1.f;
        }
        if (S.Phase == 1 && SpeedKmh >= 100.f)
        {
            AddResult(TestPrintf("0-100 km/h in %.2f s (gear %d, %.0f rpm)", Now - S.StartTime, Body.Gear,
                                 Body.EngineAngularVelocity * 9.549296f));
        }
        else if (Now > 25.f)
        {
            AddResult(TestPrintf("did not reach 100 km/h, speed %.1f", SpeedKmh));
        }
        return true;
    }

    if (TestNameIs(T, "brake") || TestNameIs(T, "brakelock"))
    {
        const bool bAbs = TestNameIs(T, "brake");
        // The two tests differ in this switch alone; the launch, the braking and the report are
        // shared.
        Input.bABS = bAbs;
        if (S.Phase == 0 && Now > 1.5f)
        {
            // The car then rolls for half a second before the brakes come on.
            LaunchCar(100.f);
            S.Phase = 1;
        }
        else if (S.Phase == 1 && Now > 2.f)
        {
            S.Phase = 2;
            S.StartLocation = Location;
            S.StartTime = Now;
            S.StartSpeed = SpeedKmh;
            // The body adds up these impulses by itself. They are cleared in the frame that stores
            // the starting momentum, so both sides of the later comparison cover the same span of
            // time.
            Body.TyreImpulse = Body.ContactImpulse = FVector(0.0);
            S.StartMomentum = Momentum;
        }
        // This is a separate test, not another branch of the chain above, so the brake is applied
        // in the very frame that records the starting point.
        if (S.Phase == 2)
        {
            Input.Brake = 1.f;
            // A nose pointing down has a negative pitch, so the sign is turned to get the dive as
            // a positive angle.
            S.PeakPitch = std::max(S.PeakPitch, -Pitch);
            if (SpeedKmh < 0.5f)
            {
                const FVector Fwd = FVector(Forward);
                // Each vector is projected on the heading at standstill. The momentum change can
                // then be compared with what the tyres and the body contacts contributed along
                // that direction.
                Log(TestPrintf(
                    "  momentum change %.0f Ns, tire impulse %.0f Ns, contact impulse %.0f Ns (forward "
                    "components)",
                    (Momentum - S.StartMomentum) | Fwd, Body.TyreImpulse | Fwd, Body.ContactImpulse | Fwd));
                // Locations are in cm; only the distance over the ground counts, not the height.
                const double Distance = FVector::Dist2D(Location, S.StartLocation) / 100.0;
                AddResult(TestPrintf(
                    "stopping distance from %.0f km/h: %.1f m in %.2f s (ABS %s), nose dive %.1f deg", 100.0,
                    Distance, Now - S.StartTime, bAbs ? "on" : "off", S.PeakPitch));
                return true;
            }
        }
        if (Now > 15.f)
        {
            AddResult("did not stop");
        }
        return true;
    }

    if (TestNameIs(T, "highspeed"))
    {
        if (Now > 1.f)
        {
            Input.Throttle = 1.f;
        }
        // Holds the car on the line Y = 0 with heading 0. A heading of 2 degrees and an offset of
        // 100 cm ask for -0.12 - 0.02 = -0.14, which is cut to -0.12, so the correction stays
        // gentle at high speed.
        Input.Steer = std::clamp(-0.06f * WrapDegrees(Yaw) - 0.0002f * float(Location.Y), -0.12f, 0.12f);
        if (Location.X > 8000.0)
        {
            // The straight is short: the body (and with it the car) goes back 350 m, keeping its speed.
            Body.Origin.X -= 350.0;
        }
        S.PeakSpeed = std::max(S.PeakSpeed, SpeedKmh);
        // A line every 2.5 s.
        if (Crossed(Now, FrameSeconds, 0.4f))
        {
            Log(TestPrintf("  t=%.0f v=%.0f km/h, broken beams%s", Now, SpeedKmh,
                           BrokenBeamsByGroup(Body).c_str()));
        }
        // A closer look four times a second late in the run, which ends once 40 beams are broken.
        if (Now > 18.f && Body.BrokenBeamCount < 40 && Crossed(Now, FrameSeconds, 4.f))
        {
            int32 Lowest = -1;
            int32 Fastest = -1;
            float LowestZ = 0.f;
            float FastestSpeed = -1.f;
            for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
            {
                const float Z = float(NodeWorldPosition(Body, Node).Z);
                // Only nodes that can collide are of interest for the lowest point. Lowest stays
                // -1 when there are none, and the name lookups below turn that into "None".
                if (Body.bNodeCollide[size_t(Node)] && (Lowest < 0 || Z < LowestZ))
                {
                    Lowest = Node;
                    LowestZ = Z;
                }
                // Measured against the velocity of the car, so a node that flutters or is coming
                // loose stands out however fast the car is.
                const float Relative = (Body.Velocities[size_t(Node)] - Velocity).Size();
                if (Relative > FastestSpeed)
                {
                    Fastest = Node;
                    FastestSpeed = Relative;
                }
            }
            FString Wheels;
            for (const FVQWheelState& W : Body.Wheels)
            {
                Wheels += TestPrintf(" %.0f/%.2f", W.Load, W.SlipRatio);
            }
            const auto PartOf = [&](int32 Node)
            { return Node >= 0 ? Def.nodes[size_t(Node)].part.ToString() : FString("None"); };
            const auto TagOf = [&](int32 Node)
            {
                return Node >= 0 && !Def.nodes[size_t(Node)].tag.IsNone()
                           ? Def.nodes[size_t(Node)].tag.ToString()
                           : FString("None");
            };
            Log(TestPrintf(
                "    t=%.1f v=%.0f pitch %.2f roll %.2f | lowest node %d (%s) z=%.1f cm | fastest rel node "
                "%d (%s/%s) %.1f m/s | Fz/slip%s | broken %d",
                Now, SpeedKmh, Pitch, Roll, Lowest, PartOf(Lowest).c_str(), LowestZ, Fastest,
                PartOf(Fastest).c_str(), TagOf(Fastest).c_str(), FastestSpeed, Wheels.c_str(),
                Body.BrokenBeamCount));
        }
        if (Now > 45.f)
        {
            AddResult(TestPrintf("v max %.0f km/h, %d beams broken, %d deformed, plastic %.1f kJ | broken:%s",
                                 S.PeakSpeed, Body.BrokenBeamCount, Body.DeformedBeamCount,
                                 Body.DeformationSum * 0.001f, BrokenBeamsByGroup(Body).c_str()));
        }
        return true;
    }

    if (TestNameIs(T, "wobble"))
    {
        // The reference shape is taken shortly before the launch at 1.5 s, so that it holds none
        // of the movement to be measured.
        if (S.Reference.empty() && Now >= 1.4f)
        {
            CaptureNodePositions(S.Reference);
            // These three arrays have no part names. Their index is the position in Def.partNodes,
            // so each loop over the parts has to count in the same order.
            S.PartSquares.assign(size_t(Def.partNodes.Num()), 0.0);
            S.PartSamples.assign(size_t(Def.partNodes.Num()), 0);
            S.PartMax.assign(size_t(Def.partNodes.Num()), 0.f);
        }
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(40.f);
            S.Phase = 1;
            S.LaunchTime = Now;
        }
        if (S.Phase != 1)
        {
            return true;
        }
        const float Phase = Now - S.LaunchTime;
        // The manoeuvre in seconds after the launch: full throttle to 3.0, braking from 3.2 to
        // 4.6, then two full steering swings of one second each from 4.8 to 6.8. The short gaps
        // keep the three loads apart.
        Input.Throttle = Phase < 3.f ? 1.f : 0.f;
        Input.Brake = Phase > 3.2f && Phase < 4.6f ? 0.8f : 0.f;
        Input.Steer = Phase > 4.8f && Phase < 6.8f ? 0.18f * std::sin(2.f * UE_PI * (Phase - 4.8f)) : 0.f;
        // The first 0.3 s after the launch are not sampled, and the reference must have one entry
        // per node because it is indexed by node below.
        if (Phase >= 0.3f && S.Reference.size() == size_t(Body.NumNodes()))
        {
            const int32 Piece = Body.NodePart[size_t(ReferenceNode(Body))];
            int32 PartIndex = 0;
            for (const auto& [PartName, Nodes] : Def.partNodes)
            {
                const bool bKnuckle = FStringUtil::StartsWith(PartName.ToString(), "knuckle", true);
                for (const int32 Node : Nodes)
                {
                    // Knuckles, glass and nodes that are no longer on the main piece are left out,
                    // since their movement would hide that of the panels.
                    if (bKnuckle || Def.nodes[size_t(Node)].tag == FName("glass") ||
                        Body.NodePart[size_t(Node)] != Piece)
                    {
                        continue;
                    }
                    // Both positions are in the car's frame, so driving and leaning do not count
                    // as movement. The distance is in cm and becomes mm.
                    const float Mm =
                        float(FVector::Dist(LocalNodePosition(Node), S.Reference[size_t(Node)])) * 10.f;
                    S.PartSquares[size_t(PartIndex)] += double(Mm) * Mm;
                    ++S.PartSamples[size_t(PartIndex)];
                    S.PartMax[size_t(PartIndex)] = std::max(S.PartMax[size_t(PartIndex)], Mm);
                    if (Mm > S.WorstMm)
                    {
                        S.WorstMm = Mm;
                        S.WorstNode = Node;
                    }
                }
                // Counts on even for a part whose nodes were all left out; otherwise the following
                // parts would be booked under the wrong index.
                ++PartIndex;
            }
        }
        if (Phase > 7.5f)
        {
            if (S.WorstNode >= 0)
            {
                const int32 Node = S.WorstNode;
                int32 Beams = 0;
                for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
                {
                    // How many beams hold the worst node, as a hint whether it is weakly tied in.
                    Beams +=
                        Body.BeamNodeA[size_t(Beam)] == Node || Body.BeamNodeB[size_t(Beam)] == Node ? 1 : 0;
                }
                const FVector3f Rest = Body.RestPositions[size_t(Node)] * 100.f;
                const FVQNodeDef& NodeDef = Def.nodes[size_t(Node)];
                Log(TestPrintf("  worst node %d %s/%s %s pos (%+.1f %+.1f %+.1f): %.1f mm, %d beams, %.2f kg",
                               Node, NameOrNone(NodeDef.part).c_str(), NameOrNone(NodeDef.tag).c_str(),
                               NodeLabel(Body, Node).c_str(), Rest.X, Rest.Y, Rest.Z, S.WorstMm, Beams,
                               Body.Masses[size_t(Node)]));
            }
            FString Parts;
            int32 PartIndex = 0;
            for (const auto& Entry : Def.partNodes)
            {
                const int32 Samples =
                    PartIndex < int32(S.PartSamples.size()) ? S.PartSamples[size_t(PartIndex)] : 0;
                // A part without samples is not printed, which also avoids dividing by zero below.
                if (Samples > 0)
                {
                    // The root of the mean square, then the maximum: samples of 3 and 4 mm give
                    // the root of 12.5, printed as 3.5, and 4.0.
                    Parts += TestPrintf(" %s %.1f/%.1f", Entry.first.ToString().c_str(),
                                        std::sqrt(S.PartSquares[size_t(PartIndex)] / Samples),
                                        S.PartMax[size_t(PartIndex)]);
                }
                ++PartIndex;
            }
            AddResult(TestPrintf(
                "panel movement against the body (mm, RMS / max node) while accelerating, braking 0.8 "
                "and swerving:%s | plastic %.1f kJ",
                Parts.c_str(), Body.DeformationSum * 0.001f));
        }
        return true;
    }

    if (bSlalom)
    {
        // The speed in km/h follows the six letters of "slalom", so "slalom60" is driven at 60.
        const float Target = float(std::atof(T.c_str() + 6));
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(Target);
            S.Phase = 1;
        }
        const float X = float(Location.X);
        // The driver looks 0.55 s ahead, in cm: 917 at 60 km/h. Below about 39 km/h the minimum of
        // 600 applies and keeps the steering from getting nervous.
        const float Ld = std::max(55.f * SpeedKmh / 3.6f, 600.f);
        const FVector Aim(X + Ld, SlalomPathY(X + Ld), Location.Z);
        const FVector Local = Car->GetActorTransform().InverseTransformPositionNoScale(Aim);
        // The angle from the car's nose to the aim point, positive to the right.
        const float Alpha = std::atan2(float(Local.Y), float(Local.X));
        // Twice the distance between the front and rear axles in cm, with 2.62 m assumed when
        // there are fewer than four wheels.
        const float W =
            Def.wheels.size() >= 4 ? 200.f * (Def.wheels[0].center.X - Def.wheels[2].center.X) : 524.f;
        // The pure pursuit rule: the front wheel angle whose arc leads through the aim point. With
        // 5 degrees to the aim point, 524 for W and 917 cm of look-ahead it is about 2.9 degrees.
        const float Angle = std::atan(std::sin(Alpha) * W / Ld) * 57.29578f;
        // Turns the angle into a share of the full lock; the lower limit of 10 degrees guards the
        // division.
        Input.Steer = std::clamp(Angle / std::max(Def.drivetrain.steering.maxWheelAngleDeg, 10.f), -1.f, 1.f);
        // From 1 km/h below the target to 4 km/h above it neither pedal is used, so throttle and
        // brake do not fight each other.
        Input.Throttle = SpeedKmh < Target - 1.f ? 0.5f : 0.f;
        Input.Brake = SpeedKmh > Target + 4.f ? 0.3f : 0.f;
        // The minimum forward speed keeps the divisor positive, which limits the angle to less
        // than 90 degrees either way even for a car that stands or rolls backwards.
        const float Slip = Sideslip(0.5f);
        // Peaks are taken only among the cones, so neither the launch nor the run-out affects
        // them.
        if (X > -26000.f && X < -11600.f)
        {
            if (!S.bEntered)
            {
                S.bEntered = true;
                S.StartSpeed = SpeedKmh;
            }
            // The sideways distance from the path at the same X, in metres.
            S.PathError = std::max(S.PathError, std::abs(float(Location.Y) - SlalomPathY(X)) / 100.f);
            S.PeakLatAccel = std::max(S.PeakLatAccel, std::abs(LatAccel));
            S.PeakRoll = std::max(S.PeakRoll, std::abs(Roll));
            S.PeakSideslip = std::max(S.PeakSideslip, std::abs(Slip));
        }
        if (X > -17900.f)
        {
            TakeTestShotOnce("cones");
        }
        // The run is judged 10 m after the last half wave has ended.
        if (X > -10600.f)
        {
            const bool bClean = S.PathError < 0.6f && S.PeakSideslip < 8.f;
            AddResult(TestPrintf(
                "18 m slalom at %.0f km/h (8 cones, closed-loop driver): max path error %.2f m, peak "
                "lateral accel %.2f g, body roll %.1f deg, sideslip %.1f deg, exit %.0f km/h -> %s",
                S.StartSpeed, S.PathError, S.PeakLatAccel, S.PeakRoll, S.PeakSideslip, SpeedKmh,
                bClean ? "clean" : "missed the line / slid"));
        }
        else if (Now > 30.f)
        {
            AddResult("did not finish the slalom");
        }
        return true;
    }

    if (TestNameIs(T, "powerslide"))
    {
        // Traction control would cut the wheelspin that this test needs.
        Input.bTCS = false;
        const float Slip = Sideslip(1.f);
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(45.f);
            S.Phase = 1;
        }
        else if (S.Phase == 1 && Now > 2.f)
        {
            S.Phase = 2;
        }
        if (S.Phase >= 2)
        {
            S.PeakSideslip = std::max(S.PeakSideslip, std::abs(Slip));
            S.PeakYawRate = std::max(S.PeakYawRate, std::abs(YawRate));
        }
        if (S.Phase == 2)
        {
            Input.Steer = 0.35f;
            Input.Throttle = 1.f;
            // The next phase begins even if the tail has not stepped out by 7 s. The report tells
            // the two cases apart by the peak sideslip.
            if (std::abs(Slip) > 12.f || Now > 7.f)
            {
                S.Phase = 3;
                S.PhaseStart = Now;
                TakeTestShot("slide");
            }
        }
        else if (S.Phase == 3)
        {
            // The slip is positive when the car slides to its right, so steering with its sign turns
            // the front wheels into the slide: the countersteer.
            Input.Throttle = 0.15f;
            // 10 degrees of slip give half lock, and the limit of 0.9 is reached at 18 degrees.
            Input.Steer = std::clamp(0.05f * Slip, -0.9f, 0.9f);
            // Both values must be small before the slide counts as caught. A car swinging from one
            // side to the other passes through zero slip while it still turns quickly.
            const bool bSliding = std::abs(Slip) >= 4.f || std::abs(YawRate) >= 20.f;
            if (!bSliding)
            {
                S.Phase = 4;
                // Must be taken before the next line restarts the phase clock.
                S.CatchTime = Now - S.PhaseStart;
                S.PhaseStart = Now;
            }
            else if (Now - S.PhaseStart > 6.f)
            {
                AddResult(TestPrintf(
                    "power oversteer from 45 km/h (TCS off): peak sideslip %.0f deg, yaw rate %.0f "
                    "deg/s -> not caught within 6 s (spun)",
                    S.PeakSideslip, S.PeakYawRate));
            }
        }
        else if (S.Phase == 4)
        {
            Input.Throttle = 0.3f;
            // Another second of driving must pass before the report, and a new slide in it still
            // raises the peaks.
            if (Now - S.PhaseStart > 1.f)
            {
                AddResult(TestPrintf(
                    "power oversteer from 45 km/h (TCS off): peak sideslip %.0f deg, yaw rate %.0f "
                    "deg/s -> %s, caught by lifting and countersteering after %.1f s",
                    S.PeakSideslip, S.PeakYawRate,
                    S.PeakSideslip > 12.f ? "tail stepped out" : "only a small slide", S.CatchTime));
            }
        }
        return true;
    }

    if (TestNameIs(T, "handbrake"))
    {
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(50.f);
            S.Phase = 1;
        }
        else if (S.Phase == 1 && Now > 2.f)
        {
            S.Phase = 2;
            S.PhaseStart = Now;
        }
        if (S.Phase == 2)
        {
            const float Phase = Now - S.PhaseStart;
            Input.Steer = 0.6f;
            // The rear is locked for 0.8 s to start the turn, then a little throttle carries the
            // car through the rest.
            Input.Handbrake = Phase < 0.8f ? 1.f : 0.f;
            Input.Throttle = Phase > 0.8f ? 0.2f : 0.f;
            // Adding up the steps keeps turns beyond half a circle: after 200 degrees the sum
            // reads 200, where the difference between end and start would wrap to -160.
            S.YawSum += YawStep;
            S.PeakSideslip = std::max(S.PeakSideslip, std::abs(Sideslip(1.f)));
            S.PeakYawRate = std::max(S.PeakYawRate, std::abs(YawRate));
            if (Phase >= 0.7f)
            {
                TakeTestShotOnce("turn");
            }
            if (Phase > 3.5f)
            {
                AddResult(TestPrintf(
                    "handbrake turn from 50 km/h: heading change %.0f deg in 3.5 s, peak sideslip %.0f "
                    "deg, yaw rate %.0f deg/s, speed now %.0f km/h",
                    S.YawSum, S.PeakSideslip, S.PeakYawRate, SpeedKmh));
            }
        }
        return true;
    }

    if (TestNameIs(T, "skidpad"))
    {
        const FVector Centre(-15000.0, 12000.0, 0.0);
        // Leaves out the height, so the radius and the angle are those on the ground.
        const FVector ToCentre = (Centre - Location) * FVector(1.0, 1.0, 0.0);
        const float Radius = float(ToCentre.Size()) / 100.f;
        const FVector Heading = FVector(Forward.X, Forward.Y, 0.0).GetSafeNormal();
        // The angle between the heading and the direction to the centre, a right angle when the
        // car follows the circle. Rounding can push the product slightly past 1, where acos has no
        // result, hence the clamp.
        const float Between = std::acos(std::clamp(float(Heading | ToCentre.GetSafeNormal()), -1.f, 1.f));
        // The permitted speed climbs slowly, 36 km/h after 10 s and 84 after 40 s, so the car
        // stays close to a steady state while it nears the limit of grip.
        Input.Throttle = SpeedKmh < std::min(20.f + 1.6f * Now, 95.f) ? 0.6f : 0.f;
        // Positive steering is to the right, where the centre lies. Pointing away from the centre
        // or running wider than 40 m both add to it: 45 m with the right heading gives 0.1. The
        // steady lock that a circle needs comes from a small lasting error in radius or angle.
        Input.Steer = -std::clamp(-1.5f * (Between - UE_PI / 2.f) - 0.02f * (Radius - 40.f), -1.f, 1.f);
        // Skips the approach and any moment when the car is well off the circle, where v² / r
        // would say nothing about its grip.
        if (Now > 6.f && Radius >= 32.f && Radius <= 75.f)
        {
            const float V = SpeedKmh / 3.6f;
            // 60 km/h at a radius of 40 m gives 16.67² / 40 = 6.9 m/s², or 0.71 g.
            const float Lateral = V * V / std::max(Radius, 1.f) * ToG;
            if (Lateral > S.PeakLatAccel)
            {
                S.PeakLatAccel = Lateral;
                // Roll and steering are stored from the frame with the highest acceleration, not
                // as peaks of their own, so that the roll per g fits together.
                S.PeakRoll = std::abs(Roll);
                S.SteerAtPeak = Input.Steer;
            }
        }
        if (Now >= 30.f)
        {
            TakeTestShotOnce("roll");
        }
        if (Now > 40.f)
        {
            AddResult(TestPrintf(
                "max steady lateral accel %.2f g (radius %.1f m, speed %.0f km/h), body roll %.1f deg "
                "(%.1f deg/g), steering %.0f%% of lock",
                S.PeakLatAccel, Radius, SpeedKmh, S.PeakRoll, S.PeakRoll / std::max(S.PeakLatAccel, 0.05f),
                S.SteerAtPeak * 100.f));
        }
        return true;
    }

    if (TestNameIs(T, "lanechange"))
    {
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(80.f);
            S.Phase = 1;
        }
        Input.Throttle = SpeedKmh < 80.f ? 0.35f : 0.f;
        if (S.Phase == 1 && Now > 3.f)
        {
            S.Phase = 2;
            // The heading, place and right-hand direction at the start are the frame in which the
            // final offset is measured.
            S.StartYaw = Yaw;
            S.StartLocation = Location;
            S.StartRight = FVector(Right);
        }
        if (S.Phase == 2)
        {
            const float Phase = Now - 3.f;
            // The factor is 2π / 2.4, so the wheel makes one full swing in 2.4 s and is furthest
            // to the right, at 0.2, after 0.6 s.
            Input.Steer = Phase < 2.4f ? 0.2f * std::sin(2.6179938f * Phase) : 0.f;
            S.PeakYawRate = std::max(S.PeakYawRate, std::abs(YawRate));
            S.PeakSideslip = std::max(S.PeakSideslip, std::abs(Sideslip(1.f)));
            S.PeakLatAccel = std::max(S.PeakLatAccel, std::abs(LatAccel));
            S.PeakRoll = std::max(S.PeakRoll, std::abs(Roll));
            // Looks at the first half of the swing only. The opposite half could bring a higher
            // peak, which would spoil the delay.
            if (Phase < 1.2f && std::abs(LatAccel) > S.EarlyLatAccel)
            {
                S.EarlyLatAccel = std::abs(LatAccel);
                S.PeakLatAccelTime = Phase;
            }
            if (Phase >= 0.72f)
            {
                TakeTestShotOnce("roll");
            }
            if (Phase > 4.9f)
            {
                // The way covered along the original right-hand direction, in metres, however the
                // car is turned by now.
                const double Offset = ((Location - S.StartLocation) | S.StartRight) / 100.0;
                // The steering of 0.2 is a fifth of the lock to one side, hence a tenth of the
                // full lock angle. The delay counts from the steering's own peak at 0.6 s, so a
                // response that peaks at 0.75 s is 150 ms late.
                AddResult(TestPrintf(
                    "80 km/h sine steer +-%.0f deg at the wheel: peak lateral accel %.2f g, yaw rate "
                    "%.1f deg/s, body roll %.1f deg, sideslip %.1f deg, response delay %.0f ms, "
                    "heading change %.1f deg, lateral offset %.1f m -> %s",
                    Def.drivetrain.steering.steeringWheelLockDeg * 0.1f, S.PeakLatAccel, S.PeakYawRate,
                    S.PeakRoll, S.PeakSideslip, (S.PeakLatAccelTime - 0.6f) * 1000.f,
                    WrapDegrees(Yaw - S.StartYaw), Offset,
                    S.PeakSideslip < 8.f ? "stable" : "SPUN / unstable"));
            }
        }
        return true;
    }

    if (bCoast)
    {
        if (!TestNameIs(T, "coast"))
        {
            // The variants switch one tyre term off, then run and report as the plain coast.
            Body.bTestNoTyreForces = TestNameIs(T, "coast_noxy");
            Body.bTestNoTyreTorque = TestNameIs(T, "coast_notq");
        }
        // T refers to this string, so the flags above have to be set first. From the next frame on
        // the plain name skips that block, and the flags keep their values.
        CurrentTest = "coast";
        // Manual neutral, so that the engine cannot drive or brake the wheels and their forces
        // alone slow the car.
        Input.bAutomatic = false;
        Input.GearRequest = 0;
        if (S.Phase == 0 && Now > 1.5f)
        {
            LaunchCar(100.f);
            // The launch is followed by neutral in both the current and the target gear, so no
            // shift is left to finish.
            Body.Gear = Body.TargetGear = 0;
            S.Phase = 1;
        }
        else if (S.Phase == 1 && Now > 2.f)
        {
            S.Phase = 2;
            S.StartTime = Now;
            Body.bDiagnosticSums = true;
            // All sums start from zero in the frame that stores the momentum; otherwise they would
            // not balance against its change.
            Body.TyreImpulse = Body.ContactImpulse = Body.ForceImpulse = Body.ConstraintImpulse =
                FVector(0.0);
            Body.BeamPassImpulse = Body.SpecialImpulse = Body.CollideImpulse = FVector(0.0);
            Body.YieldCount = 0;
            S.StartMomentum = Momentum;
        }
        else if (S.Phase == 2 && Now - S.StartTime >= 4.f)
        {
            const FVector Fwd = FVector(Forward);
            const FVector Change = Momentum - S.StartMomentum;
            // Over the measured time itself, so a frame that overshoots the 4 s is still balanced.
            const double GravityImpulse = -Mass * Gravity * double(Now - S.StartTime);
            Log(TestPrintf(
                "  force impulse %s, constraint impulse %s | hot %s special %s collide %s yields %d",
                FormatVector(Body.ForceImpulse).c_str(), FormatVector(Body.ConstraintImpulse).c_str(),
                FormatVector(Body.BeamPassImpulse).c_str(), FormatVector(Body.SpecialImpulse).c_str(),
                FormatVector(Body.CollideImpulse).c_str(), Body.YieldCount));
            AddResult(TestPrintf(
                "speed %.1f km/h; momentum change fwd %.0f up %.0f Ns, tire impulse fwd %.0f up %.0f Ns "
                "(gravity %.0f), contact %.0f",
                SpeedKmh, Change | Fwd, Change.Z, Body.TyreImpulse | Fwd, Body.TyreImpulse.Z, GravityImpulse,
                Body.ContactImpulse.Z));
        }
        return true;
    }

    // drift, drift_nobeams
    Body.bTestNoGravity = true;
    Body.bTestNoDrivetrain = true;
    // The second variant also switches off the beams, which shows whether they are what changes
    // the momentum.
    Body.bTestNoBeams = TestNameIs(T, "drift_nobeams");
    if (S.Phase == 0 && Now > 0.2f)
    {
        for (FVector3f& Position : Body.Positions)
        {
            // Lifts the whole car by 1.5 m, clear of the ground. Each node moves by the same
            // amount, so no beam is stretched.
            Position.Z += 1.5f;
        }
        LaunchCar(100.f);
        S.Phase = 1;
        S.StartTime = Now;
        // Calculated anew because the value at the top of the method dates from before the launch.
        S.StartMomentum = AVQTestRunner::Momentum(Body);
    }
    else if (S.Phase == 1 && Now - S.StartTime >= 2.f)
    {
        // The car is in the air without gravity or drive, so a difference between the two vectors
        // points to momentum gained or lost in the solver or to a force that is still switched on.
        AddResult(TestPrintf("momentum start %s end %s", FormatVector(S.StartMomentum).c_str(),
                             FormatVector(Momentum).c_str()));
    }
    return true;
}
