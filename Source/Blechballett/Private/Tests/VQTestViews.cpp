// Scenarios that produce pictures, recordings and system figures rather than driving figures: the
// standing car's views and damage account ("look"), computer traffic ("traffic"), a short drive in
// the city ("citytour"), the one-shot sounds as a WAV ("soundcheck"), the drive HUD ("hud") and the
// physics cost ("perf").

#include "Audio/AudioDevice.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/GameViewportClient.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Physics/VQSoftBody.h"
#include "Tests/VQTestMode.h"
#include "Tests/VQTestText.h"
#include "VQGameInstance.h"
#include "VQLoadingScreenModule.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQRoadNetwork.h"
#include "VQTestRunner.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"
#include "VQVehicleAudio.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>

namespace
{
// Section, key and config name address one setting together. The hold, the restore and the removal
// below must all use the same three, or the player's value would be saved from one place and put
// back in another.
constexpr const char* AudioSection = "Audio";
constexpr const char* UnfocusedVolumeKey = "UnfocusedVolumeMultiplier";
constexpr const char* EngineConfig = "Engine";
// Above the game and its HUD.
constexpr int32 LoadingShotZOrder = 100;

// The loading-screen widget while the HUD test shows it.
std::shared_ptr<SWidget>& LoadingWidgetHolder()
{
    // A function-local static outlives the frame that creates the widget, so the HUD test can add
    // it at 7.5 s and hand the very same pointer to the viewport for removal after 11 s.
    static std::shared_ptr<SWidget> Holder;
    return Holder;
}

// The components are printed as passed, so the unit is the caller's: the wheel axle is a
// direction, while the wheel centres have been turned into cm first.
FString VectorText(const FVector& V)
{
    return TestPrintf("X=%3.3f Y=%3.3f Z=%3.3f", V.X, V.Y, V.Z);
}

// The mean frame time in ms and the rate it gives, both 0 without frames.
void FrameAverages(double Sum, int32 Count, double& OutMs, double& OutFps)
{
    // Sum is in seconds. For example 1.5 s over 90 frames gives 16.67 ms and from that 60 FPS; the
    // rate comes from the mean time and is not a mean of per-frame rates.
    OutMs = Count > 0 ? Sum / Count * 1000.0 : 0.0;
    OutFps = OutMs > 0.0 ? 1000.0 / OutMs : 0.0;
}
} // namespace

// True when Time lies in the span this frame covers, open at its start and closed at its end. With
// TestTime 1.51 and FrameSeconds 0.02 the span is 1.49 to 1.51, so 1.5 passes now. As long as
// TestTime grows by FrameSeconds, neighbouring spans neither overlap nor leave a gap, and an event
// fires once even when it falls on a frame boundary.
bool AVQTestRunner::Passes(float Time) const
{
    return TestTime - FrameSeconds < Time && Time <= TestTime;
}

// There is a single slot: a second request before the countdown ends replaces the first, which is
// then not taken. Timed shots therefore need to lie further apart than their countdowns.
void AVQTestRunner::SetPendingShot(FStringView Name, float Countdown)
{
    PendingShotName = FString(Name);
    ShotCountdown = Countdown;
}

// Counts down in real seconds and takes the shot in the frame that crosses zero. The delay gives a
// camera placed along with the request some frames to be drawn. Once at or below zero the early
// return keeps the counter idle until the next SetPendingShot.
void AVQTestRunner::TickShotCountdown(float RealSeconds, bool bShowUI)
{
    if (ShotCountdown <= 0.f)
    {
        return;
    }
    ShotCountdown -= RealSeconds;
    if (ShotCountdown <= 0.f && !PendingShotName.empty())
    {
        RequestScreenshot(this, GetTestOutputDir() + SafeShotName(PendingShotName) + ".png", bShowUI);
        PendingShotName.clear();
    }
}

// Dispatches by test name and returns false, with Input untouched, when the name is none of these.
// The countdown is ticked after the test's own step, so a shot requested in this frame already
// loses this frame's time.
bool AVQTestRunner::RunViewTest(FVQDriveInput& Input, float RealSeconds)
{
    const FString& T = CurrentTest;
    if (TestNameIs(T, "look"))
    {
        RunLookTest();
    }
    else if (TestNameIs(T, "traffic"))
    {
        // The player's car is held at its place while the traffic moves, because the fixed cameras
        // look at StartLocation.
        Input.Handbrake = 1.f;
        RunTrafficTest(RealSeconds);
        TickShotCountdown(RealSeconds, false);
    }
    else if (TestNameIs(T, "citytour"))
    {
        RunCityTourTest(Input, RealSeconds);
        TickShotCountdown(RealSeconds, false);
    }
    else if (TestNameIs(T, "soundcheck"))
    {
        Input.Brake = 1.f;
        RunSoundCheck(RealSeconds);
    }
    else if (TestNameIs(T, "hud"))
    {
        RunHudTest(Input);
        // This is the one test here whose delayed shots include the UI, since the UI is what they
        // are to show.
        TickShotCountdown(RealSeconds, true);
    }
    else if (TestNameIs(T, "perf"))
    {
        RunPerfTest(Input, RealSeconds);
    }
    else
    {
        return false;
    }
    return true;
}

// ---- look ----

void AVQTestRunner::RunLookTest()
{
    const FVector L = GetCarLocation();
    const FVector F = Car->GetActorForwardVector();
    const FVector R = Car->GetActorRightVector();
    // The first step waits for 2.5 s of test time and each later one for 0.3 s after the step
    // before. The seventh step, the report, thus comes after 2.5 + 6 * 0.3 = 4.3 s at the
    // earliest.
    const bool bDue = S.Phase == 0 ? TestTime > 2.5f : TestTime > S.PhaseStart + 0.3f;
    if (!bDue)
    {
        return;
    }
    S.PhaseStart = TestTime;
    // 5.2 m to the car's left and 1.1 m up. Steps 1 and 5 share it, so the plain side view and the
    // beam view have the same framing and can be compared.
    const FVector SideCamera = L - 520.0 * R + FVector(0.0, 0.0, 110.0);
    // The phase is raised before the switch, so the initial 0 runs case 1.
    switch (++S.Phase)
    {
    case 1:
        PlaceTestCamera(SideCamera, L + FVector(0.0, 0.0, 60.0));
        break;
    case 2:
        TakeTestShot("side");
        break;
    case 3:
        PlaceTestCamera(L + 520.0 * F + 300.0 * R + FVector(0.0, 0.0, 160.0), L + FVector(0.0, 0.0, 50.0));
        break;
    case 4:
        TakeTestShot("front34");
        break;
    case 5:
        // The debug view is switched on one step ahead of its shot and stays on until the default
        // case sets it back to 0.
        Car->DebugView = 1;
        PlaceTestCamera(SideCamera, L + FVector(0.0, 0.0, 60.0));
        break;
    case 6:
        TakeTestShot("beams");
        break;
    default:
        Car->DebugView = 0;
        ReportLookAccount();
        break;
    }
}

// Writes the details as log lines and ends with one summary result. Body arrays and definition
// arrays are read with the same indices: beam and node numbers of the definition address the
// simulated state as well.
void AVQTestRunner::ReportLookAccount()
{
    const FVQSoftBody& Body = *Car->SoftBody;
    const FVQVehicleDef& Def = *Body.Def;
    const FTransform Frame =
        Car->GetRootComponent() ? Car->GetRootComponent()->GetComponentTransform() : FTransform::Identity;
    // Gives null for an index outside the node list, which lets the three name lookups below print
    // "None" for a node that is not set instead of reading past the array.
    auto Node = [&](int32 Index) -> const FVQNodeDef*
    { return Index >= 0 && Index < int32(Def.nodes.size()) ? &Def.nodes[size_t(Index)] : nullptr; };
    auto Part = [&](int32 I) { return Node(I) ? NameOrNone(Node(I)->part) : FString("None"); };
    auto Layer = [&](int32 I) { return Node(I) ? NameOrNone(Node(I)->layer) : FString("None"); };
    auto Tag = [&](int32 I) { return Node(I) ? NameOrNone(Node(I)->tag) : FString("None"); };
    // Limited to the beams that both the body and the definition have, because each beam line
    // reads from both.
    const int32 NumBeams = std::min(Body.NumBeams(), int32(Def.beams.size()));
    // The present distance between the beam's end nodes, in metres. Beam must lie in
    // 0..NumBeams-1; the callers check that or loop within it.
    auto BeamLength = [&](int32 Beam)
    {
        const FVQBeamDef& B = Def.beams[size_t(Beam)];
        return (Body.Positions[size_t(B.a)] - Body.Positions[size_t(B.b)]).Size();
    };

    // 1. The most deformed beams.
    std::vector<int32> Order(size_t(std::max(NumBeams, 0)));
    std::iota(Order.begin(), Order.end(), 0);
    // Permanent deformation is the change of the rest length, not the present stretch. It is taken
    // as an absolute value so that shortened and lengthened beams rank together.
    auto Plastic = [&](int32 Beam)
    { return std::abs(Body.RestLength[size_t(Beam)] - Body.InitialLength[size_t(Beam)]); };
    // Being stable, the sort leaves equally deformed beams in index order, so an undamaged car
    // lists its first eight beams the same way each time.
    std::stable_sort(Order.begin(), Order.end(), [&](int32 A, int32 B) { return Plastic(A) > Plastic(B); });
    for (size_t I = 0; I < Order.size() && I < 8; ++I)
    {
        const int32 Beam = Order[I];
        const FVQBeamDef& B = Def.beams[size_t(Beam)];
        // The sign is kept in the print although the ranking ignores it: a rest length going from
        // 0.50 m to 0.47 m ranks by 0.03 and prints as -3.00 cm.
        Log(TestPrintf("  plastic beam %d type %d %s/%s(%s) - %s/%s(%s): dL0 %.2f cm group %s", Beam,
                       int32(Body.BeamType[size_t(Beam)]), Part(B.a).c_str(), Layer(B.a).c_str(),
                       Tag(B.a).c_str(), Part(B.b).c_str(), Layer(B.b).c_str(), Tag(B.b).c_str(),
                       (Body.RestLength[size_t(Beam)] - Body.InitialLength[size_t(Beam)]) * 100.f,
                       NameOrNone(B.group).c_str()));
    }

    // 2. Every wheel's knuckle.
    const FQuat Inverse = Frame.GetRotation().Inverse();
    for (size_t W = 0; W < Def.wheels.size() && W < Body.Wheels.size(); ++W)
    {
        const FVQWheelDef& Wheel = Def.wheels[W];
        const FVector Axle = Inverse.RotateVector(FVector(Body.Wheels[W].Axle));
        float TieRod = 0.f;
        float Steer = 0.f;
        // Without a valid tie rod beam both figures stay 0, the steering angle too, even on a
        // steered wheel.
        if (Wheel.tierodBeam >= 0 && Wheel.tierodBeam < NumBeams)
        {
            // Here the present length is compared with the rest length, so this is the elastic
            // stretch under load; a permanent bend is already part of the rest length and does not
            // show.
            TieRod = (BeamLength(Wheel.tierodBeam) - Body.RestLength[size_t(Wheel.tierodBeam)]) * 100.f;
            // The wanted wheel angle in radians, the full lock scaled by the applied steering: 30
            // degrees at 0.5 gives 0.262. Unsteered wheels report 0.
            Steer = Wheel.steered ? FMath::DegreesToRadians(Def.drivetrain.steering.maxWheelAngleDeg) *
                                        Body.SteerApplied
                                  : 0.f;
        }
        Log(TestPrintf("  wheel %s axle %s | dLBJ %s dUBJ %s dTR %s dH %s | tierod L-L0 %.2f cm steer %.3f",
                       NameOrNone(Wheel.name).c_str(), VectorText(Axle).c_str(),
                       VectorText(NodeOffset(Frame, Body, Wheel.LBJ)).c_str(),
                       VectorText(NodeOffset(Frame, Body, Wheel.UBJ)).c_str(),
                       VectorText(NodeOffset(Frame, Body, Wheel.TR)).c_str(),
                       VectorText(NodeOffset(Frame, Body, Wheel.H)).c_str(), TieRod, Steer));
    }

    // 3, 4. The first wheel's suspension beams and the ball joints' partners.
    if (!Def.wheels.empty())
    {
        const FVQWheelDef& First = Def.wheels.front();
        FString Line = "  fl suspension beams:";
        for (const int32 Beam : First.beams)
        {
            // Beam numbers from the wheel definition may be unset or beyond the shared range; they
            // are left out of the line.
            if (Beam < 0 || Beam >= NumBeams)
            {
                continue;
            }
            const FVQBeamDef& B = Def.beams[size_t(Beam)];
            Line += TestPrintf(" [%d t%d %s-%s L=%.1f L0=%.1f]", Beam, int32(Body.BeamType[size_t(Beam)]),
                               Tag(B.a).c_str(), Tag(B.b).c_str(), BeamLength(Beam) * 100.f,
                               Body.RestLength[size_t(Beam)] * 100.f);
        }
        Log(Line);
        Line = "  fl LBJ/UBJ partners:";
        for (int32 Beam = 0; Beam < NumBeams; ++Beam)
        {
            const FVQBeamDef& B = Def.beams[size_t(Beam)];
            // A beam counts when either end is one of the two joints, and the partner is the other
            // end. A beam that joins both is listed once, with its b end as the partner.
            const bool bFirstIsJoint = B.a == First.LBJ || B.a == First.UBJ;
            if (!bFirstIsJoint && B.b != First.LBJ && B.b != First.UBJ)
            {
                continue;
            }
            const int32 Partner = bFirstIsJoint ? B.b : B.a;
            Line += TestPrintf(" [n%d %s/%s d=%s]", Partner, Part(Partner).c_str(), Tag(Partner).c_str(),
                               VectorText(NodeOffset(Frame, Body, Partner)).c_str());
        }
        Log(Line);
    }

    // 5. The hood.
    FVector HoodSum(0.0);
    int32 HoodNodes = 0;
    for (int32 I = 0; I < int32(Def.nodes.size()) && I < Body.NumNodes(); ++I)
    {
        if (Def.nodes[size_t(I)].part == FName("hood"))
        {
            HoodSum += NodeOffset(Frame, Body, I);
            ++HoodNodes;
        }
    }
    Log(TestPrintf("  hood mean offset %s",
                   VectorText(HoodNodes > 0 ? HoodSum / double(HoodNodes) : FVector(0.0)).c_str()));

    // 6, 7. The wheels and the wheel mesh of the result.
    FString Wheels;
    for (const FVQWheelState& Wheel : Body.Wheels)
    {
        // Wheel centres are stored relative to the body's origin and in metres. Adding the origin
        // and multiplying by 100 gives world cm, the unit of the mesh location printed after them.
        Wheels += TestPrintf(" [%s c=%d]", VectorText((FVector(Wheel.Center) + Body.Origin) * 100.0).c_str(),
                             Wheel.bContact ? 1 : 0);
    }
    // Stays "none" unless the first wheel has a component with a mesh assigned, so a car without
    // visible wheels can be told from the result line.
    FString Mesh = "none";
    if (!Car->WheelMeshes.empty() && Car->WheelMeshes.front() && Car->WheelMeshes.front()->GetStaticMesh())
    {
        const UStaticMeshComponent* First = Car->WheelMeshes.front();
        Mesh = TestPrintf("%s radius %.1f vis %d", VectorText(First->GetComponentLocation()).c_str(),
                          First->Bounds.SphereRadius, First->IsVisible() ? 1 : 0);
    }
    AddResult(TestPrintf("damage energy %.0f J, deformed %d, broken %d, wheels%s, wheel mesh %s",
                         Body.DeformationSum, Body.DeformedBeamCount, Body.BrokenBeamCount, Wheels.c_str(),
                         Mesh.c_str()));
}

// ---- traffic ----

void AVQTestRunner::RunTrafficTest(float RealSeconds)
{
    AVQTrafficManager* Manager = nullptr;
    for (TActorIterator<AVQTrafficManager> It(GetWorld()); It; ++It)
    {
        Manager = *It;
    }
    // The first three seconds are left out, so the start of the level does not weigh on the
    // average frame time.
    if (TestTime >= 3.f)
    {
        FrameTimeSum += RealSeconds;
        ++FrameCount;
    }
    // The last overview is requested at 58 s and taken about 0.35 s later, still before the report
    // at 60 s.
    for (const float At : {20.f, 40.f, 58.f})
    {
        if (Passes(At))
        {
            PlaceTestCamera(StartLocation + FVector(-3500.0, -5000.0, 2600.0), StartLocation);
            SetPendingShot(TestPrintf("traffic_%.0f", At), 0.35f);
        }
    }
    // The flag makes this happen once; the time test alone would be true in every later frame.
    if (TestTime > 26.f && !S.bShotTaken)
    {
        S.bShotTaken = true;
        PlaceTestCamera(StartLocation + FVector(1500.0, 1200.0, 450.0),
                        StartLocation + FVector(-2000.0, -1500.0, 100.0));
        SetPendingShot("traffic_street", 0.35f);
    }
    // At most three crashes are pictured, and only while no other shot is waiting, so a crash does
    // not replace a pending one. Crashes counted during the wait are made up for one at a time,
    // each using the location of the latest crash at that moment.
    if (Manager && CrashShotsTaken < Manager->CrashCount && CrashShotsTaken < 3 && ShotCountdown <= 0.f &&
        TestTime > 3.f)
    {
        const FVector D = Manager->LastCrashForward.GetSafeNormal();
        const FVector At = Manager->LastCrashLocation;
        // Nine metres behind the crash along its direction and 4.5 m up, looking at a point 3 m
        // past it.
        PlaceTestCamera(At - 900.0 * D + FVector(0.0, 0.0, 450.0), At + 300.0 * D);
        ++CrashShotsTaken;
        SetPendingShot(TestPrintf("traffic_crash%d", CrashShotsTaken), 0.6f);
    }
    if (Passes(10.f) && Manager)
    {
        // The first seconds' figures apart: cars just spawned must not be crashing into each other.
        Log(TestPrintf("  at 10 s: %d spawned, driven %.2f km, %d crashes", Manager->SpawnedCount,
                       Manager->TotalDistance * 0.001, Manager->CrashCount));
    }
    if (TestTime <= 60.f)
    {
        return;
    }
    if (!Manager)
    {
        AddResult("FAILED: no traffic manager");
        return;
    }
    int32 Active = 0;
    for (const FVQTrafficCar& Traffic : Manager->Cars)
    {
        // Counts the entries whose vehicle still exists, which can be fewer than the number
        // spawned.
        Active += Traffic.Vehicle.IsValid() ? 1 : 0;
    }
    double Ms = 0.0;
    double Fps = 0.0;
    FrameAverages(FrameTimeSum, FrameCount, Ms, Fps);
    const UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(GetWorld());
    AddResult(TestPrintf("%d lanes, %d AI cars active (%d spawned), driven %.1f km in total, %d crashes, "
                         "avg frame %.1f ms (%.0f FPS), physics %.1f ms",
                         int32(Manager->Lanes.size()), Active, Manager->SpawnedCount,
                         Manager->TotalDistance * 0.001, Manager->CrashCount, Ms, Fps,
                         Physics ? Physics->TotalMs : 0.f));
}

// ---- citytour ----

namespace
{
struct FCityView
{
    float Time;
    const char* Name;
    FVector Location;
    FVector Target;
};

// A zero Location means the camera is left alone, so "street" and "drive" show whatever view the
// car has at that time; "aerial" sets a fixed one.
const FCityView CityViews[] = {
    {1.4f, "street", FVector(0.0), FVector(0.0)},
    {6.8f, "drive", FVector(0.0), FVector(0.0)},
    {8.f, "aerial", FVector(-95000.0, -150000.0, 70000.0), FVector(0.0)},
};

struct FCameraStep
{
    float Time;
    EVQCameraMode Mode;
    const char* Shot;
};

// The last step has no shot. It only returns to the chase camera at 5.8 s, ahead of the "drive"
// picture at 6.8 s.
const FCameraStep CameraSteps[] = {
    {3.f, EVQCameraMode::Cockpit, "citytour_cockpit"},
    {4.5f, EVQCameraMode::Hood, "citytour_hood"},
    {5.8f, EVQCameraMode::Chase, nullptr},
};
} // namespace

// One start per tag: the first one met with a given tag is kept, and starts without a tag share
// "None". Sorting by name makes the order of the areas independent of the order in which the world
// lists its actors.
std::vector<std::pair<FString, FTransform>> AVQTestRunner::CityAreaStarts() const
{
    std::vector<std::pair<FString, FTransform>> Starts;
    for (TActorIterator<APlayerStart> It(GetWorld()); It; ++It)
    {
        const FString Tag = NameOrNone(It->PlayerStartTag);
        const bool bSeen =
            std::any_of(Starts.begin(), Starts.end(), [&](const auto& E) { return E.first == Tag; });
        if (!bSeen && It->GetRootComponent())
        {
            Starts.emplace_back(Tag, It->GetRootComponent()->GetComponentTransform());
        }
    }
    std::stable_sort(Starts.begin(), Starts.end(),
                     [](const auto& A, const auto& B)
                     { return FName::LexicalLess(FName(A.first), FName(B.first)); });
    return Starts;
}

// Drives straight ahead from 1.5 to 7 s, then brakes while the camera visits the aerial view and
// the areas, and reports after 14 s. Frame times are gathered only while driving.
void AVQTestRunner::RunCityTourTest(FVQDriveInput& Input, float RealSeconds)
{
    const float Now = TestTime;
    if (Now > 1.5f && Now < 7.f)
    {
        Input.Throttle = 0.45f;
        FrameTimeSum += RealSeconds;
        ++FrameCount;
    }
    else if (Now >= 7.f)
    {
        Input.Brake = 0.6f;
    }
    Input.Steer = 0.f;
    const FVector Here = GetCarLocation();
    // During the first second the path is held at 0 and only the position is followed, so settling
    // or being placed at the start does not count as distance driven.
    if (Now < 1.f)
    {
        S.TourPath = 0.f;
        S.LastLocation = Here;
    }
    else
    {
        // Sums the horizontal steps in metres, ignoring height. The path can be longer than the
        // straight distance in the result when the car does not keep its line.
        S.TourPath += float(FVector(Here.X - S.LastLocation.X, Here.Y - S.LastLocation.Y, 0.0).Size() * 0.01);
        S.LastLocation = Here;
        S.PeakSpeed = std::max(S.PeakSpeed, SpeedKmh);
    }
    for (const FCityView& View : CityViews)
    {
        if (Passes(View.Time))
        {
            if (!View.Location.IsZero())
            {
                PlaceTestCamera(View.Location, View.Target);
            }
            SetPendingShot(TestPrintf("citytour_%s", View.Name), 0.35f);
        }
    }
    for (const FCameraStep& Step : CameraSteps)
    {
        if (Passes(Step.Time))
        {
            Car->SetCameraMode(Step.Mode);
            if (Step.Shot)
            {
                SetPendingShot(Step.Shot, 0.35f);
            }
        }
    }
    // Up to four areas at 9.2, 10.4, 11.6 and 12.8 s. The 1.2 s gap is longer than the 0.35 s
    // countdown, so each shot is taken before the next camera is placed, and the last before 14 s.
    for (int32 K = 0; K < 4; ++K)
    {
        if (!Passes(9.2f + 1.2f * float(K)))
        {
            continue;
        }
        const std::vector<std::pair<FString, FTransform>> Starts = CityAreaStarts();
        if (K < int32(Starts.size()))
        {
            const FVector P = Starts[size_t(K)].second.GetLocation();
            const FVector F = Starts[size_t(K)].second.GetRotation().GetForwardVector().GetSafeNormal();
            PlaceTestCamera(P - 2200.0 * F + FVector(0.0, 0.0, 900.0), P + 3000.0 * F);
            SetPendingShot(TestPrintf("citytour_area_%s", Starts[size_t(K)].first.c_str()), 0.35f);
        }
    }
    if (Now <= 14.f)
    {
        return;
    }
    const AVQRoadNetwork* Roads = AVQRoadNetwork::Get(GetWorld());
    // Without a road network the result prints -1, which cannot be mistaken for a limit.
    const float Limit = Roads ? Roads->GetSpeedLimitAt(Here) : -1.f;
    double Ms = 0.0;
    double Fps = 0.0;
    FrameAverages(FrameTimeSum, FrameCount, Ms, Fps);
    const double Straight = FVector(Here.X - StartLocation.X, Here.Y - StartLocation.Y, 0.0).Size() * 0.01;
    AddResult(TestPrintf("city: drove %.0f m (path %.0f m, top %.0f km/h), avg frame %.1f ms (%.0f FPS), "
                         "speed limit here %.0f km/h",
                         Straight, S.TourPath, S.PeakSpeed, Ms, Fps, Limit));
}

// ---- soundcheck ----

void AVQTestRunner::HoldUnfocusedVolume()
{
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    // Saves only on the first call. A second one would otherwise read the test's own "1.0" and
    // keep it as the player's value.
    if (!SavedVolume.bHeld)
    {
        SavedVolume.bHeld = true;
        // Only the user layer is read, so a value that comes from another layer counts as not set
        // by the player.
        const FConfigSection* Section = Config.GetUserLayer(EngineConfig).FindSection(AudioSection);
        const FString* Value = Section ? Section->FindLast(UnfocusedVolumeKey) : nullptr;
        SavedVolume.bHadUserValue = Value != nullptr;
        SavedVolume.UserValue = Value ? *Value : FString();
    }
    // The game stays audible while its window has no focus; any config write meanwhile (the settings'
    // save at exit included) first puts the player's value back.
    Config.SetString(AudioSection, UnfocusedVolumeKey, "1.0", EngineConfig);
    // The hook captures this runner, so it must be cleared through RestoreUnfocusedVolume before
    // the runner is destroyed.
    Config.RestoreBeforeFlush = [this] { RestoreUnfocusedVolume(); };
}

// Does nothing unless a value is held, and resets the saved state at the end, so it may be called
// from several places without writing twice.
void AVQTestRunner::RestoreUnfocusedVolume()
{
    if (SavedVolume.bHeld)
    {
        FConfigCacheIni& Config = FConfigCacheIni::Get();
        Config.RestoreBeforeFlush = nullptr;
        if (SavedVolume.bHadUserValue)
        {
            Config.SetString(AudioSection, UnfocusedVolumeKey, SavedVolume.UserValue, EngineConfig);
        }
        else
        {
            // The player had no value of their own: removing the key brings back that state,
            // whereas writing one would leave a setting they never made.
            Config.RemoveKey(AudioSection, UnfocusedVolumeKey, EngineConfig);
        }
        SavedVolume = FSavedVolume();
    }
}

void AVQTestRunner::RestoreSoundTestSettings()
{
    RestoreUnfocusedVolume();
    if (Recorder)
    {
        // The test's offline device goes; synths still on it move to a fresh null device.
        if (&FAudioDevice::GetMain() == Recorder)
        {
            FAudioDevice::SetMain(nullptr);
        }
        Recorder = nullptr;
    }
}

void AVQTestRunner::RestoreHeldSettings()
{
    RestoreWheelTestSettings();
    RestoreSoundTestSettings();
}

// Recording starts at 0.5 s, the sounds follow at fixed times and the file is written at 10 s. A
// real device records on its own; in place of a null device the test drives an offline one.
void AVQTestRunner::RunSoundCheck(float RealSeconds)
{
    if (Passes(0.5f))
    {
        HoldUnfocusedVolume();
        FAudioDevice* Main = &FAudioDevice::GetMain();
        if (FString(Main->GetName()) == "Null")
        {
            // Nothing pulls a null device: the test renders the output itself, frame by frame, through
            // an offline device, so the recording follows the test clock.
            auto Offline = std::make_unique<FOfflineAudioDevice>();
            // The raw pointer has to be taken before the unique_ptr is moved into SetMain.
            Recorder = Offline.get();
            Main = &FAudioDevice::SetMain(std::move(Offline));
            RecordedFrames = 0;
            RecordSeconds = 0.0;
        }
        Main->StartRecordingOutput(12.f);
    }
    if (Recorder && &FAudioDevice::GetMain() == Recorder && Recorder->IsRecordingOutput())
    {
        RecordSeconds += RealSeconds;
        // The amount due is worked out from the total time, so fractions of a sample frame are not
        // lost. At 48000 Hz and 0.0166 s per frame the totals are 796 and 1593, hence 796 frames
        // are rendered first and 797 next.
        const int64 Due = int64(RecordSeconds * Recorder->GetSampleRate());
        std::vector<float> Discard;
        // The rendered samples are not needed here, as the device's own recording returns them at
        // the end. Rendering precedes the play calls below, so a sound started in this frame
        // enters the recording with the next one at the earliest.
        Recorder->Render(int32(std::max<int64>(Due - RecordedFrames, 0)), Discard);
        RecordedFrames = std::max(Due, RecordedFrames);
    }
    UVQVehicleAudio* Audio = Car->Audio;
    if (Audio)
    {
        if (Passes(1.5f))
        {
            Audio->PlayImpact(0.06f);
        }
        if (Passes(2.5f))
        {
            Audio->PlayImpact(0.22f);
        }
        if (Passes(3.5f))
        {
            Audio->PlayImpact(0.95f);
        }
        if (Passes(5.5f))
        {
            Audio->PlayBreak(0.9f, true);
        }
        if (Passes(6.5f))
        {
            Audio->PlayBreak(0.5f, false);
        }
        if (Passes(7.5f))
        {
            Audio->PlayGlassBreak(1.f);
        }
    }
    if (Passes(10.f))
    {
        FAudioDevice& Main = FAudioDevice::GetMain();
        // The samples and the sample rate must be fetched before the settings are restored, since
        // that may destroy the device Main refers to.
        const std::vector<float> Samples = Main.StopRecordingOutput();
        const FString Dir = GetTestOutputDir();
        FPaths::MakeDirectory(Dir);
        if (!FOfflineAudioDevice::SaveWavFile(Samples, Main.GetSampleRate(), Dir + "soundcheck.wav"))
        {
            Log("  soundcheck.wav could not be written");
        }
        RestoreSoundTestSettings();
    }
    if (TestTime > 10.6f)
    {
        AddResult("Saved/VQTests/soundcheck.wav: bottom-out 1.5 s, knock 2.5 s, crash 3.5 s, suspension "
                  "snap 5.5 s, clip 6.5 s, glass 7.5 s");
    }
}

// ---- hud ----

void AVQTestRunner::RunHudTest(FVQDriveInput& Input)
{
    const float Now = TestTime;
    if (Now > 1.f && Now < 5.5f)
    {
        Input.Throttle = 0.6f;
    }
    else if (Now >= 5.5f)
    {
        Input.Brake = 0.35f;
    }
    AVQPlayerController* Controller = Cast<AVQPlayerController>(GetWorld()->GetFirstPlayerController());
    if (Passes(4.2f))
    {
        SetPendingShot("hud_drive", 0.05f);
    }
    if (Passes(6.5f))
    {
        if (Controller)
        {
            Controller->bShowHelp = true;
        }
        SetPendingShot("hud_help", 0.25f);
    }
    if (Passes(7.5f))
    {
        if (Controller)
        {
            Controller->bShowHelp = false;
        }
        // The widget is shown only if the module loads. The map or the vehicle may not be found;
        // their texts are then empty.
        if (auto* Loading = FModuleManager::LoadModulePtr<IVQLoadingScreenModule>(
                FName(IVQLoadingScreenModule::ModuleName)))
        {
            const FVQMapInfo* Map = UVQGameInstance::FindMap("Harbor");
            const FString VehicleId = UVQGameInstance::GetSelectedVehicleId();
            const FVQVehicleInfo* Vehicle = nullptr;
            for (const FVQVehicleInfo& Entry : UVQGameInstance::GetVehicles())
            {
                if (TestNameIs(Entry.Id, VehicleId))
                {
                    Vehicle = &Entry;
                    break;
                }
            }
            Loading->SetLoadingInfo(Map ? Map->DisplayName : FText(), Map ? Map->Description : FText(),
                                    Vehicle ? Vehicle->DisplayName : FText(),
                                    Vehicle ? Vehicle->Description : FText());
            LoadingWidgetHolder() = Loading->CreateLoadingWidget();
            if (UGameViewportClient* Viewport = GetWorld()->GetGameViewport())
            {
                Viewport->AddViewportWidgetContent(LoadingWidgetHolder(), LoadingShotZOrder);
            }
        }
        // Taken around 10 s, before the widget is removed after 11 s.
        SetPendingShot("hud_loading", 2.5f);
    }
    if (Now > 11.f)
    {
        UGameViewportClient* Viewport = GetWorld()->GetGameViewport();
        if (LoadingWidgetHolder() && Viewport)
        {
            Viewport->RemoveViewportWidgetContent(LoadingWidgetHolder());
        }
        // Released even without a viewport, so the static holder does not keep the widget alive
        // past the test.
        LoadingWidgetHolder().reset();
        AddResult("screenshots hud_drive, hud_help, hud_loading");
    }
}

// ---- perf ----

void AVQTestRunner::RunPerfTest(FVQDriveInput& Input, float RealSeconds)
{
    FVQSoftBody& Body = *Car->SoftBody;
    const float Now = TestTime;
    Input.Throttle = Now > 1.f && Now < 8.f ? 1.f : 0.f;
    Input.Steer = 0.5f * std::sin(Now);
    Body.bTimeSubsteps = true;
    // The timers are cleared in each frame of the first second, so the sums start at about 1 s and
    // leave out the settling of the car.
    if (Now < 1.f)
    {
        Body.BeamSeconds = Body.WheelSeconds = Body.IntegrateSeconds = Body.CollideSeconds = 0.0;
        Body.SubstepCount = 0;
    }
    const UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(GetWorld());
    if (Physics && Now > 1.f)
    {
        // Unlike in the other tests this sum is in ms and holds physics time, not frame time, so
        // the result divides it by the count without converting.
        FrameTimeSum += Physics->TotalMs;
        ++FrameCount;
    }
    if (Now <= 10.f)
    {
        return;
    }
    // Turns summed seconds into microseconds per substep: 0.5 s over 20000 substeps is 25 us. The
    // lower bound of 1 avoids a division by zero when no substep ran.
    const double PerSubstep = 1000000.0 / std::max(Body.SubstepCount, 1);
    Log(TestPrintf(
        "per substep: beams %.1f us, wheels %.1f us, integrate %.1f us, collide %.1f us (%d hot beams)",
        Body.BeamSeconds * PerSubstep, Body.WheelSeconds * PerSubstep, Body.IntegrateSeconds * PerSubstep,
        Body.CollideSeconds * PerSubstep, Body.NumBeams()));
    // The physics time is an average over the run, while the frame dt is that of the last frame
    // alone.
    AddResult(TestPrintf("avg physics %.2f ms/frame at %.0f Hz (%d nodes, %d beams), frame dt %.1f ms [%s]",
                         FrameTimeSum / std::max(FrameCount, 1), Physics ? Physics->SubstepRate : 0.f,
                         Body.NumNodes(), Body.NumBeams(), RealSeconds * 1000.f,
                         Physics ? FormatPhysicsTimings(*Physics).c_str() : ""));
}
