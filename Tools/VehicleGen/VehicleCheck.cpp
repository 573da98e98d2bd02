// VehicleCheck: a quick physical check of a car file with the game's own soft-body solver, headless on
// the CrashTest ground at 2000 Hz in 1/60 s frames, as the physics subsystem steps a lone car.
//
//     build/release/bin/VehicleCheck Vortice settle               # 3 s at rest on the ground
//     build/release/bin/VehicleCheck Falco drop --height 2        # dropped flat, until it sleeps
//     build/release/bin/VehicleCheck Falco crash --speed 56       # full width into the barrier wall
//     build/release/bin/VehicleCheck Vortice kerb --speed 30      # square at the kerb, coasting
//     build/release/bin/VehicleCheck Vortice spin --rate 6        # 10 s of free-flight spin
//     build/release/bin/VehicleCheck Vortice side --speed 32      # sliding sideways into the pole
//     build/release/bin/VehicleCheck Falco offset --speed 56      # 40 % of the width into the wall's end
//     build/release/bin/VehicleCheck Vortice ramp --speed 70      # off the ramp's end and landing
//     build/release/bin/VehicleCheck Falco tbone --other Vortice  # into the other car's door, 50 km/h
//     build/release/bin/VehicleCheck Vortice accel                # full throttle from rest: 0-100, 0-200
//     build/release/bin/VehicleCheck Falco brake --speed 200      # full braking with ABS to a stop
//
// Every scenario also prints how deep any colliding node and any colliding beam's centre line came
// into the level's geometry during the run.
//
// Options: --damage full|reduced (default reduced, the game's default), --time <seconds>. A car is
// named by its vehicle id or by the path of its file. Each scenario prints its figures, one per line.

#include "Engine/LevelLoader.h"
#include "Game/VQTypeRegistration.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQDoorIntrusion.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "Physics/VQWorldCollision.h"
#include "VQPhysicsSubsystem.h"
#include "UObject/UObjectArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float SubstepSeconds = 0.0005f;
constexpr float FrameSeconds = 1.f / 60.f;
// PlayerStart_A of the CrashTest level and the face of its barrier wall (the frontal and the offset
// barrier in one face from y = -5 m to the offset barrier's end), m.
constexpr double StartX = -150.0;
constexpr double BarrierFaceX = 147.0;
constexpr double KerbFaceY = 14.85;
constexpr double BarrierEndY = 7.25;
// The CrashTest pole's axis and radius, m.
constexpr double PoleX = 30.0;
constexpr double PoleY = 15.0;
constexpr double PoleRadius = 0.15;
// 12 m before the foot of the CrashTest ramp (a wedge rising along +x from x = 0 to 1.2 m at
// x = 12 m), facing up it.
const FVector RampStart(-12.0, -20.0, 0.05);
constexpr double RampHeading = 0.0;

struct FOptions
{
    std::string Car;
    std::string Scenario;
    float Height = 1.f;
    float SpeedKmh = 56.f;
    // --speed was given (the brake scenario starts from 200 km/h otherwise).
    bool bSpeedGiven = false;
    // The spin scenario's rate, rad/s.
    float SpinRate = 2.f;
    float Seconds = 0.f;
    bool bFullDamage = false;
    // The struck car of the tbone scenario; the same car when empty.
    std::string Other;
};

bool ParseOptions(int ArgC, char** ArgV, FOptions& Out)
{
    if (ArgC < 3)
    {
        return false;
    }
    Out.Car = ArgV[1];
    Out.Scenario = ArgV[2];
    for (int I = 3; I + 1 < ArgC; I += 2)
    {
        const std::string Key = ArgV[I];
        const char* Value = ArgV[I + 1];
        char* End = nullptr;
        const float Number = std::strtof(Value, &End);
        const bool bNumber = End != Value && *End == '\0' && std::isfinite(Number);
        if (Key == "--other")
        {
            Out.Other = Value;
        }
        else if (Key == "--damage" && (std::strcmp(Value, "full") == 0 || std::strcmp(Value, "reduced") == 0))
        {
            Out.bFullDamage = std::strcmp(Value, "full") == 0;
        }
        else if (Key == "--height" && bNumber && Number >= 0.f && Number <= 50.f)
        {
            Out.Height = Number;
        }
        else if (Key == "--speed" && bNumber && Number >= 0.f && Number <= 400.f)
        {
            Out.SpeedKmh = Number;
            Out.bSpeedGiven = true;
        }
        else if (Key == "--rate" && bNumber && Number > 0.f && Number <= 50.f)
        {
            Out.SpinRate = Number;
        }
        else if (Key == "--time" && bNumber && Number > 0.f && Number <= 600.f)
        {
            Out.Seconds = Number;
        }
        else
        {
            std::fprintf(stderr, "Bad option %s %s\n", Key.c_str(), Value);
            return false;
        }
    }
    return Out.Scenario == "settle" || Out.Scenario == "drop" || Out.Scenario == "crash" ||
           Out.Scenario == "spin" || Out.Scenario == "kerb" || Out.Scenario == "side" ||
           Out.Scenario == "offset" || Out.Scenario == "ramp" || Out.Scenario == "tbone" ||
           Out.Scenario == "accel" || Out.Scenario == "brake";
}

class FCheckRun
{
public:
    FVQSoftBody Body;
    float Time = 0.f;

    ~FCheckRun()
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    bool Init(const FOptions& Options, const FTransform& Spawn)
    {
        FPhysicsModule::Startup();
        FString Error;
        World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        if (!World)
        {
            std::fprintf(stderr, "%s\n", Error.c_str());
            return false;
        }
        Collision.Build(World);
        if (DescribeUnknownVehicle(Options.Car, Error))
        {
            std::fprintf(stderr, "%s\n", Error.c_str());
            return false;
        }
        const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(Options.Car, Error);
        if (!Def || !Body.Build(Def, Spawn))
        {
            std::fprintf(stderr, "%s cannot be built: %s\n", Options.Car.c_str(), Error.c_str());
            return false;
        }
        Body.SetDamageMode(Options.bFullDamage ? 1 : 0);
        return true;
    }

    // A second car, stepped with the first and colliding with it as the physics subsystem does.
    std::unique_ptr<FVQSoftBody> Struck;

    bool AddStruck(const std::string& Car, const FTransform& Spawn, bool bFullDamage)
    {
        FString Error;
        const std::shared_ptr<FVQVehicleDef> Def =
            DescribeUnknownVehicle(Car, Error) ? nullptr : LoadVehicleDefinition(Car, Error);
        Struck = std::make_unique<FVQSoftBody>();
        if (!Def || !Struck->Build(Def, Spawn))
        {
            std::fprintf(stderr, "%s cannot be built: %s\n", Car.c_str(), Error.c_str());
            return false;
        }
        Struck->SetDamageMode(bFullDamage ? 1 : 0);
        Struck->bMaySleep = false;
        return true;
    }

    void Frame()
    {
        const float Budget = FrameSeconds + Carry;
        const int32 Steps = static_cast<int32>(Budget / SubstepSeconds);
        Carry = Budget - Steps * SubstepSeconds;
        Collision.RefreshDynamicBodies();
        Body.PreStep(Collision, FMath::Max(SubstepSeconds, Steps * SubstepSeconds));
        if (Struck)
        {
            Struck->PreStep(Collision, FMath::Max(SubstepSeconds, Steps * SubstepSeconds));
        }
        for (int32 S = 0; S < Steps; ++S)
        {
            Body.Substep(SubstepSeconds, Collision);
            if (Struck)
            {
                Struck->Substep(SubstepSeconds, Collision);
                Body.CollideWith(*Struck, PairCache, SubstepSeconds, UVQPhysicsSubsystem::CarNodeRadius);
            }
            Collision.AdvanceDynamicBodies(SubstepSeconds);
        }
        Collision.ApplyBodyResults();
        Body.PostStep(FMath::Max(Steps * SubstepSeconds, 0.0001f));
        if (Struck)
        {
            Struck->PostStep(FMath::Max(Steps * SubstepSeconds, 0.0001f));
        }
        Time += Steps * SubstepSeconds;
        const FVQPenetration Now = Body.MeasurePenetration(Collision);
        if (Now.NodeDepth > Deepest.NodeDepth)
        {
            Deepest.NodeDepth = Now.NodeDepth;
            Deepest.Node = Now.Node;
        }
        if (Now.BeamDepth > Deepest.BeamDepth)
        {
            Deepest.BeamDepth = Now.BeamDepth;
            Deepest.Beam = Now.Beam;
        }
    }

    void PrintPenetration() const
    {
        const auto PartOfNode = [this](int32 Node)
        { return Node >= 0 ? Body.Def->nodes[Node].part.ToString() : std::string("none"); };
        std::printf("deepest node inside  %.1f cm (%s)\n", Deepest.NodeDepth * 100.f,
                    PartOfNode(Deepest.Node).c_str());
        std::printf("deepest beam inside  %.1f cm (%s)\n", Deepest.BeamDepth * 100.f,
                    PartOfNode(Deepest.Beam >= 0 ? Body.BeamNodeA[Deepest.Beam] : -1).c_str());
    }

    bool IsSound() const
    {
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            if (Body.Positions[I].ContainsNaN() || Body.Velocities[I].ContainsNaN())
            {
                return false;
            }
        }
        return true;
    }

private:
    UWorld* World = nullptr;
    FVQWorldCollision Collision;
    float Carry = 0.f;
    FVQPenetration Deepest;
    FVQPairCache PairCache;
};

// Adds Velocity to every node and gives the wheels the spin of rolling at its speed.
void Launch(FVQSoftBody& Body, const FVector3f& Velocity)
{
    for (FVector3f& V : Body.Velocities)
    {
        V += Velocity;
    }
    for (size_t W = 0; W < Body.Wheels.size(); ++W)
    {
        Body.Wheels[W].Spin = Velocity.Size() / Body.Def->wheels[W].radius;
    }
}

double KineticEnergy(const FVQSoftBody& Body)
{
    double Sum = 0.0;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += 0.5 * Body.Masses[I] * Body.Velocities[I].SizeSquared();
    }
    return Sum;
}

// Height energy of the nodes above the level's ground, J.
double HeightEnergy(const FVQSoftBody& Body)
{
    double Sum = 0.0;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += 9.81 * Body.Masses[I] * (Body.Origin.Z + Body.Positions[I].Z);
    }
    return Sum;
}

// Energy held in the stretch of the unbroken structural (Normal) beams, J.
double ElasticEnergy(const FVQSoftBody& Body)
{
    double Sum = 0.0;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        if (!Body.bBeamBroken[B] && Body.BeamType[B] == EVQBeamType::Normal)
        {
            const double Stretch =
                FVector3f::Dist(Body.Positions[Body.BeamNodeA[B]], Body.Positions[Body.BeamNodeB[B]]) -
                Body.RestLength[B];
            Sum += 0.5 * Body.BeamK[B] * Stretch * Stretch;
        }
    }
    return Sum;
}

float MaxNodeSpeed(const FVQSoftBody& Body)
{
    float Max = 0.f;
    for (const FVector3f& V : Body.Velocities)
    {
        Max = FMath::Max(Max, V.Size());
    }
    return Max;
}

// The part of the fastest node.
std::string FastestPart(const FVQSoftBody& Body)
{
    int32 Fastest = 0;
    for (int32 I = 1; I < Body.NumNodes(); ++I)
    {
        if (Body.Velocities[I].SizeSquared() > Body.Velocities[Fastest].SizeSquared())
        {
            Fastest = I;
        }
    }
    return Body.NumNodes() > 0 ? Body.Def->nodes[Fastest].part.ToString() : std::string();
}

// Nodes no longer held by the main body, and the parts they came from.
void PrintLooseParts(const FVQSoftBody& Body)
{
    std::vector<FName> Parts;
    int32 Loose = 0;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        if (Body.NodePart[I] != Body.BodyPart)
        {
            ++Loose;
            const FName Part = Body.Def->nodes[I].part;
            if (std::find(Parts.begin(), Parts.end(), Part) == Parts.end())
            {
                Parts.push_back(Part);
            }
        }
    }
    std::string Names;
    for (const FName& Part : Parts)
    {
        Names += (Names.empty() ? "" : ", ") + Part.ToString();
    }
    std::printf("loose nodes          %d (%s)\n", Loose, Names.empty() ? "none" : Names.c_str());
    std::vector<std::string> Groups;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        const FVQBeamDef& Beam = Body.Def->beams[B];
        const std::string Group =
            Beam.breakGroup.IsNone() ? Body.Def->nodes[Beam.a].part.ToString() : Beam.breakGroup.ToString();
        if (Body.bBeamBroken[B] && std::find(Groups.begin(), Groups.end(), Group) == Groups.end())
        {
            Groups.push_back(Group);
        }
    }
    std::string Broken;
    for (const std::string& Group : Groups)
    {
        Broken += (Broken.empty() ? "" : ", ") + Group;
    }
    std::printf("broken beams         %d (%s)\n", Body.BrokenBeamCount,
                Broken.empty() ? "none" : Broken.c_str());
}

// The distances from every sill node to every roof-bow node: the cabin's shape.
std::vector<float> CabinDistances(const FVQSoftBody& Body)
{
    std::vector<int32> Sills;
    std::vector<int32> Roof;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        const FName Tag = Body.Def->nodes[I].tag;
        if (Tag == FName("sill"))
        {
            Sills.push_back(I);
        }
        else if (Tag == FName("roof_bow"))
        {
            Roof.push_back(I);
        }
    }
    std::vector<float> Distances;
    for (const int32 S : Sills)
    {
        for (const int32 R : Roof)
        {
            Distances.push_back(FVector3f::Dist(Body.Positions[S], Body.Positions[R]));
        }
    }
    return Distances;
}

float LargestChange(const std::vector<float>& Before, const std::vector<float>& After)
{
    float Max = 0.f;
    for (size_t I = 0; I < Before.size() && I < After.size(); ++I)
    {
        Max = FMath::Max(Max, FMath::Abs(After[I] - Before[I]));
    }
    return Max;
}

// The beam groups whose unbroken beams took a lasting set (rest length against the built length) of
// more than 1 mm, largest first, with the largest set and how many beams took more than 2 mm.
void PrintLargestSet(const FVQSoftBody& Body)
{
    struct FGroupSet
    {
        FName Group;
        float Largest = 0.f;
        int32 Over2mm = 0;
    };
    std::vector<FGroupSet> Groups;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        const float Set = FMath::Abs(Body.RestLength[B] - Body.InitialLength[B]);
        if (Body.bBeamBroken[B] || Set <= 0.001f || Body.Def->beams[B].type != 0)
        {
            continue;
        }
        const FName Group = Body.Def->beams[B].group;
        auto It =
            std::find_if(Groups.begin(), Groups.end(), [&](const FGroupSet& G) { return G.Group == Group; });
        if (It == Groups.end())
        {
            Groups.push_back({Group});
            It = Groups.end() - 1;
        }
        It->Largest = FMath::Max(It->Largest, Set);
        It->Over2mm += Set > 0.002f ? 1 : 0;
    }
    std::sort(Groups.begin(), Groups.end(),
              [](const FGroupSet& A, const FGroupSet& B) { return A.Largest > B.Largest; });
    std::printf("largest set          ");
    for (const FGroupSet& G : Groups)
    {
        std::printf("%s %.1f mm (%d > 2 mm)  ", G.Group.ToString().c_str(), G.Largest * 1000.f, G.Over2mm);
    }
    std::printf(Groups.empty() ? "none\n" : "\n");
}

// Where the structure holds its spring energy, by beam group (structural beams stretched either way,
// push-only supports pressed), largest first: at the peak of a knock this is what springs the car
// back off the wall.
std::string ElasticByGroup(const FVQSoftBody& Body)
{
    std::vector<std::pair<FName, double>> Groups;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        const EVQBeamType Type = Body.BeamType[B];
        if (Body.bBeamBroken[B] || (Type != EVQBeamType::Normal && Type != EVQBeamType::Support))
        {
            continue;
        }
        // a support pushes only once pressed past its slack
        const double Stretch =
            FVector3f::Dist(Body.Positions[Body.BeamNodeA[B]], Body.Positions[Body.BeamNodeB[B]]) -
            Body.RestLength[B] - (Type == EVQBeamType::Support ? Body.MinLen[B] : 0.f);
        if (Type == EVQBeamType::Support && Stretch > 0.0)
        {
            continue;
        }
        const FName Group = Body.Def->beams[B].group;
        auto It = std::find_if(Groups.begin(), Groups.end(), [&](const auto& G) { return G.first == Group; });
        if (It == Groups.end())
        {
            Groups.emplace_back(Group, 0.0);
            It = Groups.end() - 1;
        }
        It->second += 0.5 * Body.BeamK[B] * Stretch * Stretch;
    }
    std::sort(Groups.begin(), Groups.end(), [](const auto& A, const auto& B) { return A.second > B.second; });
    Groups.resize(FMath::Min<size_t>(Groups.size(), 6));
    std::string Out;
    for (const auto& [Group, Joules] : Groups)
    {
        char Item[96];
        std::snprintf(Item, sizeof(Item), "%s %.0f J  ", Group.ToString().c_str(), Joules);
        Out += Item;
    }
    return Out;
}

float FrontX(const FVQSoftBody& Body)
{
    float Max = -1.e30f;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        if (Body.NodePart[I] == Body.BodyPart)
        {
            Max = FMath::Max(Max, Body.Positions[I].X);
        }
    }
    return Max;
}

int Settle(const FOptions& Options)
{
    FCheckRun Run;
    if (!Run.Init(Options, FTransform(FVector(StartX * 100.0, 0.0, 5.0))))
    {
        return 1;
    }
    Run.Body.Input.Handbrake = 1.f;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 3.f;
    while (Run.Time < Seconds)
    {
        Run.Frame();
    }
    std::printf("centre of mass z     %.4f m\n", (Run.Body.Origin.Z + Run.Body.GetCenterOfMass().Z));
    std::printf("largest node speed   %.4f m/s\n", MaxNodeSpeed(Run.Body));
    std::printf("asleep               %s\n", Run.Body.bSleeping ? "yes" : "no");
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

int Drop(const FOptions& Options)
{
    FCheckRun Run;
    // The car's ground is z = 0 of its file, so its lowest point starts Height above the level.
    if (!Run.Init(Options, FTransform(FVector(StartX * 100.0, 0.0, 100.0 * Options.Height))))
    {
        return 1;
    }
    Run.Body.Input.Handbrake = 1.f;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 30.f;
    float AsleepAt = -1.f;
    float LastSwing = 0.f;
    // The lowest any node comes to the ground (z = 0), also the nodes that do not touch the world.
    double Lowest = 1e9;
    while (Run.Time < Seconds && AsleepAt < 0.f)
    {
        Run.Frame();
        for (const FVector3f& P : Run.Body.Positions)
        {
            Lowest = std::min(Lowest, static_cast<double>(P.Z) + Run.Body.Origin.Z);
        }
        if (Run.Body.bSleeping)
        {
            AsleepAt = Run.Time;
        }
        if (MaxNodeSpeed(Run.Body) > 0.06f)
        {
            LastSwing = Run.Time;
        }
    }
    std::printf("asleep after         %s\n",
                AsleepAt > 0.f ? (std::to_string(AsleepAt) + " s").c_str() : "never");
    std::printf("last node above 6 cm/s  %.2f s\n", LastSwing);
    std::printf("largest node speed   %.4f m/s (%s)\n", MaxNodeSpeed(Run.Body),
                FastestPart(Run.Body).c_str());
    std::printf("plastic work         %.0f J\n", Run.Body.DeformationSum);
    std::printf("lowest node          %.1f cm above the ground\n", Lowest * 100.0);
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

// Into the barrier wall; with an overlap below 1 only that share of the car's width meets the wall,
// at its end (y = +5 m), so the wall's edge cuts into the car.
int Crash(const FOptions& Options, double Overlap)
{
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def =
        DescribeUnknownVehicle(Options.Car, Error) ? nullptr : LoadVehicleDefinition(Options.Car, Error);
    if (!Def)
    {
        std::fprintf(stderr, "%s cannot be loaded: %s\n", Options.Car.c_str(), Error.c_str());
        return 1;
    }
    double HalfWidth = 0.0;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        HalfWidth = FMath::Max(HalfWidth, double(FMath::Abs(Node.pos.Y)));
    }
    const double CarY = Overlap < 1.0 ? BarrierEndY + HalfWidth - Overlap * 2.0 * HalfWidth : 0.0;
    FCheckRun Run;
    if (!Run.Init(Options, FTransform(FVector((BarrierFaceX - 8.0) * 100.0, CarY * 100.0, 5.0))))
    {
        return 1;
    }
    Run.Body.bMaySleep = false;
    // Coasting in neutral with the brakes off, as a towed crash-test car meets the wall: launched in
    // gear, the engine's drag took up to a tenth of the energy before the hit.
    Run.Body.Input.bAutomatic = false;
    Run.Body.Input.GearRequest = 0;
    while (Run.Time < 1.f)
    {
        Run.Frame();
    }
    const float Speed = Options.SpeedKmh / 3.6f;
    Launch(Run.Body, FVector3f(Speed, 0.f, 0.f));
    Run.Body.bDiagnosticSums = true;
    const double FrictionBefore = Run.Body.ContactFrictionWork;
    const double StoppedBefore = Run.Body.ContactStopWork;
    double EnergyAtHit = -1.0;
    double EnergyBeforeFrame = KineticEnergy(Run.Body);
    const double Energy = KineticEnergy(Run.Body);
    const double HeightBefore = HeightEnergy(Run.Body);
    const double ElasticBefore = ElasticEnergy(Run.Body);
    const float WorkBefore = Run.Body.DeformationSum;
    const std::vector<float> Cabin = CabinDistances(Run.Body);
    const float LengthBefore = FrontX(Run.Body) - Run.Body.Positions[Run.Body.Def->refNodes[2]].X;
    float CabinDuring = 0.f;
    float FastestBack = 0.f;
    double PeakElastic = ElasticBefore;
    std::string PeakGroups;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 3.f;
    const float End = Run.Time + Seconds;
    while (Run.Time < End)
    {
        Run.Frame();
        if (EnergyAtHit < 0.0 && Run.Body.DeformationSum > WorkBefore)
        {
            EnergyAtHit = EnergyBeforeFrame;
        }
        EnergyBeforeFrame = KineticEnergy(Run.Body);
        CabinDuring = FMath::Max(CabinDuring, LargestChange(Cabin, CabinDistances(Run.Body)));
        FastestBack = FMath::Max(FastestBack, -Run.Body.GetVelocity().X);
        const double Elastic = ElasticEnergy(Run.Body);
        if (Elastic > PeakElastic)
        {
            PeakElastic = Elastic;
            PeakGroups = ElasticByGroup(Run.Body);
        }
    }
    const float LengthAfter = FrontX(Run.Body) - Run.Body.Positions[Run.Body.Def->refNodes[2]].X;
    std::printf("kinetic energy       %.0f J\n", Energy);
    std::printf("plastic work         %.0f J (%.0f %%)\n", Run.Body.DeformationSum - WorkBefore,
                100.0 * (Run.Body.DeformationSum - WorkBefore) / FMath::Max(Energy, 1.0));
    // Where the rest went: what is still moving, lifted or sprung, and what the plastic work does not
    // account for (beam and contact damping, friction at the wall and on the ground, beams broken
    // while loaded).
    const double Share = 100.0 / FMath::Max(Energy, 1.0);
    const double Moving = KineticEnergy(Run.Body);
    const double Lifted = HeightEnergy(Run.Body) - HeightBefore;
    const double Sprung = ElasticEnergy(Run.Body) - ElasticBefore;
    const double Plastic = Run.Body.DeformationSum - WorkBefore;
    std::printf("kinetic energy after %.0f J (%.1f %%)\n", Moving, Moving * Share);
    std::printf("height energy change %.0f J (%.1f %%)\n", Lifted, Lifted * Share);
    std::printf("elastic energy change %.0f J (%.1f %%)\n", Sprung, Sprung * Share);
    // Of the rest: what went before the first yield (the tyres' rolling), the contacts' friction, the
    // approach the contacts' velocity step stopped, and what nothing here names: the solver's own
    // losses, damping, the knuckles held to their shape, and the push-out of a node arriving at the
    // wall, which takes most of its approach before the velocity step sees it.
    const double Before = EnergyAtHit >= 0.0 ? Energy - EnergyAtHit : 0.0;
    const double Friction = Run.Body.ContactFrictionWork - FrictionBefore;
    const double Stopped = Run.Body.ContactStopWork - StoppedBefore;
    const double Otherwise = Energy - Plastic - Moving - Lifted - Sprung;
    std::printf("otherwise dissipated %.0f J (%.1f %%)\n", Otherwise, Otherwise * Share);
    std::printf("  before the hit     %.0f J (%.1f %%)\n", Before, Before * Share);
    std::printf("  contact friction   %.0f J (%.1f %%)\n", Friction, Friction * Share);
    std::printf("  approach stopped   %.0f J (%.1f %%)\n", Stopped, Stopped * Share);
    const double Unnamed = Otherwise - Before - Friction - Stopped;
    std::printf("  the rest           %.0f J (%.1f %%)\n", Unnamed, Unnamed * Share);
    if (EnergyAtHit >= 0.0)
    {
        std::printf("plastic at the hit   %.0f %% of %.0f J\n",
                    100.0 * Plastic / FMath::Max(EnergyAtHit, 1.0), EnergyAtHit);
    }
    std::printf("front crush          %.3f m\n", LengthBefore - LengthAfter);
    std::printf("cabin change during  %.3f m\n", CabinDuring);
    std::printf("cabin change after   %.3f m\n", LargestChange(Cabin, CabinDistances(Run.Body)));
    std::printf("rebound speed        %.2f m/s (fastest %.2f m/s)\n", -Run.Body.GetVelocity().X, FastestBack);
    std::printf("elastic at the peak  %.0f J: %s\n", PeakElastic - ElasticBefore, PeakGroups.c_str());
    PrintLargestSet(Run.Body);
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

// Square at the CrashTest kerb (15 cm high, 30 cm deep, its near face at y = 14.85 m), coasting in
// neutral from 6 m before it.
int Kerb(const FOptions& Options)
{
    FCheckRun Run;
    const FQuat Facing(FVector(0.0, 0.0, 1.0), UE_PI / 2.0);
    if (!Run.Init(Options, FTransform(Facing, FVector(0.0, (KerbFaceY - 8.0) * 100.0, 5.0))))
    {
        return 1;
    }
    Run.Body.bMaySleep = false;
    Run.Body.Input.bAutomatic = false;
    Run.Body.Input.GearRequest = 0;
    while (Run.Time < 1.f)
    {
        Run.Frame();
    }
    const float Speed = Options.SpeedKmh / 3.6f;
    Launch(Run.Body, FVector3f(0.f, Speed, 0.f));
    const double Energy = KineticEnergy(Run.Body);
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 1.5f;
    const float End = Run.Time + Seconds;
    float Slowest = Speed;
    while (Run.Time < End)
    {
        Run.Frame();
        Slowest = FMath::Min(Slowest, Run.Body.GetVelocity().Y);
    }
    const double CentreY = Run.Body.Origin.Y + Run.Body.GetCenterOfMass().Y;
    std::printf("centre past the kerb %.2f m\n", CentreY - (KerbFaceY + 0.3));
    std::printf("speed after          %.1f km/h (slowest %.1f km/h)\n", Run.Body.GetVelocity().Y * 3.6f,
                Slowest * 3.6f);
    std::printf("energy kept          %.0f %%\n", 100.0 * KineticEnergy(Run.Body) / FMath::Max(Energy, 1.0));
    std::printf("plastic work         %.0f J\n", Run.Body.DeformationSum);
    PrintLargestSet(Run.Body);
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

// The left front door in the design frame: the mean x of its nodes and how far its skin reaches out
// (the largest -y), m; false (and a message) for a car without one.
bool FindFrontDoor(const FVQVehicleDef& Def, const std::string& Car, double& OutX, double& OutY)
{
    OutX = 0.0;
    OutY = 0.0;
    int32 DoorNodes = 0;
    for (const FVQNodeDef& Node : Def.nodes)
    {
        if (Node.part == FName("door_fl"))
        {
            OutX += Node.pos.X;
            OutY = FMath::Max(OutY, double(-Node.pos.Y));
            ++DoorNodes;
        }
    }
    if (DoorNodes == 0)
    {
        std::fprintf(stderr, "%s has no door_fl part\n", Car.c_str());
        return false;
    }
    OutX /= DoorNodes;
    return true;
}

// Sliding sideways into the CrashTest pole, the left front door first (a side pole test): the car
// faces +Y with the middle of its door on the pole's line and slides along +X from 30 cm before it.
int Side(const FOptions& Options)
{
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def =
        DescribeUnknownVehicle(Options.Car, Error) ? nullptr : LoadVehicleDefinition(Options.Car, Error);
    if (!Def)
    {
        std::fprintf(stderr, "%s cannot be loaded: %s\n", Options.Car.c_str(), Error.c_str());
        return 1;
    }
    double DoorX = 0.0;
    double DoorY = 0.0;
    if (!FindFrontDoor(*Def, Options.Car, DoorX, DoorY))
    {
        return 1;
    }
    FCheckRun Run;
    const FQuat Facing(FVector(0.0, 0.0, 1.0), UE_PI / 2.0);
    const double CarX = PoleX - PoleRadius - DoorY - 0.3;
    if (!Run.Init(Options, FTransform(Facing, FVector(CarX * 100.0, (PoleY - DoorX) * 100.0, 5.0))))
    {
        return 1;
    }
    Run.Body.bMaySleep = false;
    while (Run.Time < 1.f)
    {
        Run.Frame();
    }
    const FVQDoorIntrusion Intrusion(Run.Body);
    if (!Intrusion.IsValid())
    {
        std::fprintf(stderr, "%s has no sill nodes\n", Options.Car.c_str());
        return 1;
    }
    const float Speed = Options.SpeedKmh / 3.6f;
    for (FVector3f& V : Run.Body.Velocities)
    {
        V.X += Speed;
    }
    const double Energy = KineticEnergy(Run.Body);
    const float WorkBefore = Run.Body.DeformationSum;
    const std::vector<float> Cabin = CabinDistances(Run.Body);
    float Deepest = 0.f;
    float DeepestAt = Run.Time;
    float Later = 0.f;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 1.5f;
    const float End = Run.Time + Seconds;
    while (Run.Time < End || Run.Time < DeepestAt + 1.f)
    {
        Run.Frame();
        const float Now = Intrusion.Measure(Run.Body);
        if (Now > Deepest)
        {
            Deepest = Now;
            DeepestAt = Run.Time;
        }
        else if (Run.Time < DeepestAt + 1.f + 0.5f * FrameSeconds)
        {
            Later = Now;
        }
    }
    std::printf("kinetic energy       %.0f J\n", Energy);
    std::printf("plastic work         %.0f J (%.0f %%)\n", Run.Body.DeformationSum - WorkBefore,
                100.0 * (Run.Body.DeformationSum - WorkBefore) / FMath::Max(Energy, 1.0));
    if (Later < 0.f)
    {
        std::printf("door intrusion       %.3f m at its deepest, then torn off\n", Deepest);
    }
    else
    {
        std::printf("door intrusion       %.3f m at its deepest, %.3f m 1 s later (%.0f %% sprung back)\n",
                    Deepest, Later, 100.0 * (Deepest - Later) / FMath::Max(Deepest, 1.e-6f));
    }
    std::printf("cabin change after   %.3f m\n", LargestChange(Cabin, CabinDistances(Run.Body)));
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

// Up the CrashTest ramp and off its end at the given speed, then 3 s of landing and rolling on.
int Ramp(const FOptions& Options)
{
    FCheckRun Run;
    if (!Run.Init(Options, FTransform(FQuat(FVector(0.0, 0.0, 1.0), RampHeading), RampStart * 100.0)))
    {
        return 1;
    }
    Run.Body.bMaySleep = false;
    Run.Body.Input.bAutomatic = false;
    Run.Body.Input.GearRequest = 0;
    while (Run.Time < 0.5f)
    {
        Run.Frame();
    }
    const float Speed = Options.SpeedKmh / 3.6f;
    const FVector3f Heading(std::cos(RampHeading), std::sin(RampHeading), 0.f);
    Launch(Run.Body, Heading * Speed);
    float Highest = 0.f;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 4.f;
    const float End = Run.Time + Seconds;
    while (Run.Time < End)
    {
        Run.Frame();
        Highest = FMath::Max(Highest, float(Run.Body.Origin.Z) + Run.Body.GetCenterOfMass().Z);
    }
    std::printf("highest centre       %.2f m\n", Highest);
    std::printf("speed after          %.1f km/h\n", Run.Body.GetVelocity().Size() * 3.6f);
    std::printf("plastic work         %.0f J\n", Run.Body.DeformationSum);
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}

// Into the other car's left front door at right angles (a T-bone): the struck car stands facing +y,
// the striking car comes at it along -x, its nose 30 cm from the door.
int TBone(const FOptions& Options)
{
    FString Error;
    const std::string StruckName = Options.Other.empty() ? Options.Car : Options.Other;
    const std::shared_ptr<FVQVehicleDef> StruckDef =
        DescribeUnknownVehicle(StruckName, Error) ? nullptr : LoadVehicleDefinition(StruckName, Error);
    const std::shared_ptr<FVQVehicleDef> StrikerDef =
        DescribeUnknownVehicle(Options.Car, Error) ? nullptr : LoadVehicleDefinition(Options.Car, Error);
    if (!StruckDef || !StrikerDef)
    {
        std::fprintf(stderr, "cannot be loaded: %s\n", Error.c_str());
        return 1;
    }
    double DoorX = 0.0;
    double DoorY = 0.0;
    if (!FindFrontDoor(*StruckDef, StruckName, DoorX, DoorY))
    {
        return 1;
    }
    double Front = 0.0;
    for (const FVQNodeDef& Node : StrikerDef->nodes)
    {
        Front = FMath::Max(Front, double(Node.pos.X));
    }
    const FVector StruckAt(StartX, 0.0, 0.05);
    FCheckRun Run;
    const FVector StrikerAt(StruckAt.X + DoorY + 0.3 + Front, StruckAt.Y + DoorX, 0.05);
    if (!Run.Init(Options, FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_PI), StrikerAt * 100.0)) ||
        !Run.AddStruck(StruckName, FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_PI / 2.0), StruckAt * 100.0),
                       Options.bFullDamage))
    {
        return 1;
    }
    Run.Body.bMaySleep = false;
    Run.Struck->Input.Handbrake = 1.f;
    while (Run.Time < 0.5f)
    {
        Run.Frame();
    }
    const FVQDoorIntrusion Intrusion(*Run.Struck);
    const float Speed = Options.SpeedKmh / 3.6f;
    Launch(Run.Body, FVector3f(-Speed, 0.f, 0.f));
    float Through = 0.f;
    float Deepest = 0.f;
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 1.5f;
    const float End = Run.Time + Seconds;
    while (Run.Time < End)
    {
        Run.Frame();
        Through = FMath::Max(Through, Run.Struck->MeasureThroughSkin(Run.Body, FVector3f(0.f, -1.f, 0.f)));
        Deepest = FMath::Max(Deepest, Intrusion.Measure(*Run.Struck));
    }
    std::printf("through the side     %.1f cm at the deepest\n", Through * 100.f);
    std::printf("door intrusion       %.3f m at its deepest, %.3f m at the end%s\n", Deepest,
                Intrusion.Measure(*Run.Struck), Intrusion.Measure(*Run.Struck) < 0.f ? " (torn off)" : "");
    std::printf("striking car:\n");
    PrintLooseParts(Run.Body);
    std::printf("struck car:\n");
    PrintLooseParts(*Run.Struck);
    return Run.IsSound() ? 0 : 2;
}

// The open apron south of the test spots, 1 km along +x with nothing in the way, m.
constexpr double StraightStartX = -650.0;
constexpr double StraightY = -100.0;

// The car at the straight's start, facing along it, after a second to settle on its wheels.
bool SettleOnStraight(FCheckRun& Run, const FOptions& Options)
{
    if (!Run.Init(Options, FTransform(FVector(StraightStartX * 100.0, StraightY * 100.0, 5.0))))
    {
        return false;
    }
    Run.Body.bMaySleep = false;
    while (Run.Time < 1.f)
    {
        Run.Frame();
    }
    return true;
}

// Full throttle from rest on the straight, automatic box, aids on: the times to 100 and 200 km/h.
int Accelerate(const FOptions& Options)
{
    FCheckRun Run;
    if (!SettleOnStraight(Run, Options))
    {
        return 1;
    }
    const FVector Start = Run.Body.Origin + FVector(Run.Body.GetCenterOfMass());
    Run.Body.Input.Handbrake = 0.f;
    Run.Body.Input.Brake = 0.f;
    Run.Body.Input.Throttle = 1.f;
    const float StartTime = Run.Time;
    float To100 = -1.f;
    float To200 = -1.f;
    while (Run.Time < StartTime + 40.f && To200 < 0.f)
    {
        Run.Frame();
        const float Kmh = Run.Body.GetVelocity().X * 3.6f;
        if (To100 < 0.f && Kmh >= 100.f)
        {
            To100 = Run.Time - StartTime;
        }
        if (Kmh >= 200.f)
        {
            To200 = Run.Time - StartTime;
        }
    }
    const double Distance = (Run.Body.Origin.X + Run.Body.GetCenterOfMass().X) - Start.X;
    std::printf("0-100 km/h           %.2f s\n", To100);
    std::printf("0-200 km/h           %.2f s (%.0f m)\n", To200, Distance);
    return To200 > 0.f ? 0 : 2;
}

// From --speed (default 200 km/h), throttle off and full braking with ABS to a stop: the distance.
int Brake(const FOptions& Options)
{
    FCheckRun Run;
    if (!SettleOnStraight(Run, Options))
    {
        return 1;
    }
    const float Speed = (Options.bSpeedGiven ? Options.SpeedKmh : 200.f) / 3.6f;
    Launch(Run.Body, FVector3f(Speed, 0.f, 0.f));
    Run.Body.Input.Handbrake = 0.f;
    Run.Body.Input.Throttle = 0.f;
    Run.Body.Input.bABS = true;
    Run.Body.Input.Brake = 1.f;
    const FVector Start = Run.Body.Origin + FVector(Run.Body.GetCenterOfMass());
    const float StartTime = Run.Time;
    while (Run.Time < StartTime + 30.f && Run.Body.GetVelocity().X > 0.5f / 3.6f)
    {
        Run.Frame();
    }
    const double Distance = (Run.Body.Origin.X + Run.Body.GetCenterOfMass().X) - Start.X;
    std::printf("%.0f-0 km/h stopping  %.1f m in %.2f s\n", Speed * 3.6f, Distance, Run.Time - StartTime);
    return 0;
}

int Spin(const FOptions& Options)
{
    FCheckRun Run;
    if (!Run.Init(Options, FTransform(FVector(StartX * 100.0, 0.0, 5000.0))))
    {
        return 1;
    }
    Run.Body.bTestNoGravity = true;
    Run.Body.bTestNoDrivetrain = true;
    Run.Body.bMaySleep = false;
    const FVector3f Omega = FVector3f(0.3f, 0.5f, 1.f).GetSafeNormal() * Options.SpinRate;
    const FVector3f Centre = Run.Body.GetCenterOfMass();
    for (int32 I = 0; I < Run.Body.NumNodes(); ++I)
    {
        Run.Body.Velocities[I] = Omega ^ (Run.Body.Positions[I] - Centre);
    }
    const auto AngularMomentum = [&Run]()
    {
        const FVector C(Run.Body.GetCenterOfMass());
        FVector Sum(0.0);
        for (int32 I = 0; I < Run.Body.NumNodes(); ++I)
        {
            Sum += (FVector(Run.Body.Positions[I]) - C) ^
                   (FVector(Run.Body.Velocities[I]) * double(Run.Body.Masses[I]));
        }
        return Sum;
    };
    const auto Energy = [&Run]()
    {
        double Sum = 0.0;
        for (int32 I = 0; I < Run.Body.NumNodes(); ++I)
        {
            Sum += 0.5 * double(Run.Body.Masses[I]) * double(Run.Body.Velocities[I].SizeSquared());
        }
        return Sum;
    };
    const FVector Start = AngularMomentum();
    const double StartEnergy = Energy();
    const float Seconds = Options.Seconds > 0.f ? Options.Seconds : 10.f;
    while (Run.Time < Seconds)
    {
        Run.Frame();
    }
    const FVector Finish = AngularMomentum();
    const double FinishEnergy = Energy();
    std::printf("angular momentum     %.1f -> %.1f N m s (%.2f %% lost)\n", Start.Size(), Finish.Size(),
                100.0 * (Start.Size() - Finish.Size()) / Start.Size());
    std::printf("kinetic energy       %.0f -> %.0f J (%.2f %% lost)\n", StartEnergy, FinishEnergy,
                100.0 * (StartEnergy - FinishEnergy) / StartEnergy);
    Run.PrintPenetration();
    PrintLooseParts(Run.Body);
    return Run.IsSound() ? 0 : 2;
}
} // namespace

int main(int ArgC, char** ArgV)
{
    // The level names the game's own actor classes (the road network among them).
    FVQTypeRegistration::RegisterAll();
    FOptions Options;
    if (!ParseOptions(ArgC, ArgV, Options))
    {
        std::fprintf(
            stderr,
            "Usage: VehicleCheck <car> settle|drop|crash|offset|kerb|spin|side|ramp|tbone|accel|brake "
            "[--damage full|reduced] "
            "[--height m] [--speed km/h] [--time s]\n");
        return 1;
    }
    if (Options.Scenario == "settle")
    {
        return Settle(Options);
    }
    if (Options.Scenario == "drop")
    {
        return Drop(Options);
    }
    if (Options.Scenario == "crash")
    {
        return Crash(Options, 1.0);
    }
    if (Options.Scenario == "offset")
    {
        return Crash(Options, 0.4);
    }
    if (Options.Scenario == "ramp")
    {
        return Ramp(Options);
    }
    if (Options.Scenario == "tbone")
    {
        return TBone(Options);
    }
    if (Options.Scenario == "kerb")
    {
        return Kerb(Options);
    }
    if (Options.Scenario == "side")
    {
        return Side(Options);
    }
    if (Options.Scenario == "accel")
    {
        return Accelerate(Options);
    }
    if (Options.Scenario == "brake")
    {
        return Brake(Options);
    }
    return Spin(Options);
}
