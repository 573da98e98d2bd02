// The built-in cars stepped on the CrashTest level: landing and coming to rest, a 50 km/h hit on the
// barrier wall, momentum without gravity, and a steady state that allocates nothing.

#include "AllocationCounter.h"
#include "SolverTestUtil.h"
#include "Support/VQScopedBeamPass.h"

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQDoorIntrusion.h"
#include "UObject/UObjectArray.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace VQSolverTest;

namespace
{
// PlayerStart_A of the level, in centimetres; the design space's ground is z = 0.
const FVector StartA(-15000.0, 0.0, 0.0);

// What a hit on the wall did: see WholeCar::HitTheWallAt56.
struct FWallHit
{
    double PlasticShare = 0.0;
    float Plastic = 0.f;
    float CabinDuring = 0.f;
    float CabinAfter = 0.f;
};

class WholeCar : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite()
    {
        FPhysicsModule::Startup();
        FString Error;
        Level = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(Level, nullptr) << Error;
        Collision = new FVQWorldCollision();
        Collision->Build(Level);
    }
    static void TearDownTestSuite()
    {
        delete Collision;
        Collision = nullptr;
        if (Level)
        {
            Level->DestroyWorld();
            Level = nullptr;
        }
        CollectGarbage();
    }

    // The car at Location (cm), facing +x, parked: handbrake on, no throttle.
    std::unique_ptr<FVQSoftBody> Spawn(const FVector& Location) const
    {
        auto Body = std::make_unique<FVQSoftBody>();
        EXPECT_TRUE(Body->Build(LoadCar(GetParam()), FTransform(FQuat::Identity, Location)));
        Body->Input.Handbrake = 1.f;
        return Body;
    }

    static void StepSeconds(FVQSoftBody& Body, float Seconds)
    {
        const int32 Frames = FMath::RoundToInt(Seconds * 60.f);
        for (int32 F = 0; F < Frames; ++F)
        {
            StepFrame(Body, *Collision);
        }
    }

    std::unique_ptr<FVQSoftBody> SlideIntoThePole(int32 DamageMode, float SpeedKmh) const;
    FWallHit HitTheWallAt56(double Overlap, int32 DamageMode) const;
    void ExpectTheCabinHoldsAt56(double Overlap) const;

    static float MaxNodeSpeed(const FVQSoftBody& Body)
    {
        float Max = 0.f;
        for (const FVector3f& V : Body.Velocities)
        {
            Max = FMath::Max(Max, V.Size());
        }
        return Max;
    }

    static UWorld* Level;
    static FVQWorldCollision* Collision;
};

UWorld* WholeCar::Level = nullptr;
FVQWorldCollision* WholeCar::Collision = nullptr;

// The left front door in the design frame: the mean x of its nodes and the largest -y of its skin, m;
// false for a car without one.
bool FindFrontDoor(const FVQVehicleDef& Def, double& OutX, double& OutY)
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
    OutX /= FMath::Max(DoorNodes, 1);
    return DoorNodes > 0;
}

// Largest change of the distances between the given nodes against their rest distances, m.
float ShapeChange(const FVQSoftBody& Body, const std::vector<int32>& Nodes)
{
    float Max = 0.f;
    for (size_t I = 0; I < Nodes.size(); ++I)
    {
        for (size_t K = I + 1; K < Nodes.size(); ++K)
        {
            const float Now = FVector3f::Dist(Body.Positions[Nodes[I]], Body.Positions[Nodes[K]]);
            const float Rest = FVector3f::Dist(Body.RestPositions[Nodes[I]], Body.RestPositions[Nodes[K]]);
            Max = FMath::Max(Max, FMath::Abs(Now - Rest));
        }
    }
    return Max;
}

// Two arrays of the same values to the bit.
template <typename FArray> bool Same(const FArray& A, const FArray& B)
{
    return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(A[0])) == 0;
}
} // namespace

TEST_P(WholeCar, DroppedHalfAMetreItLandsOnItsWheelsAndComesToRest)
{
    auto Body = Spawn(StartA + FVector(0.0, 0.0, 50.0));
    StepSeconds(*Body, 2.5f);

    ASSERT_TRUE(AllFinite(*Body));
    EXPECT_EQ(Body->BrokenBeamCount, 0);
    for (size_t W = 0; W < Body->Wheels.size(); ++W)
    {
        EXPECT_TRUE(Body->Wheels[W].bContact) << "wheel " << W;
    }
    EXPECT_LT(Body->GetVelocity().Size(), 0.05f);
    float Lowest = 1.e9f;
    for (const FVector3f& P : Body->Positions)
    {
        Lowest = FMath::Min(Lowest, P.Z + float(Body->Origin.Z));
    }
    // No node has sunk into the ground.
    EXPECT_GT(Lowest, 0.f);

    // Settled, it keeps its shape: nothing yields any more and no rest length moves.
    Body->YieldCount = 0;
    const std::vector<float> Rest = Body->RestLength;
    StepSeconds(*Body, 0.5f);
    EXPECT_EQ(Body->YieldCount, 0);
    EXPECT_EQ(Body->RestLength, Rest);
    EXPECT_EQ(Body->BrokenBeamCount, 0);
}

TEST_P(WholeCar, IntoTheBarrierAt50KmhTheFrontCrumplesAndTheCabinFloorHolds)
{
    // Nose 30 cm before the barrier's face (x = 147 m); settled first, then launched.
    auto Body = Spawn(FVector(14425.0, 0.0, 2.0));
    StepSeconds(*Body, 1.f / 6.f);
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(50.f / 3.6f, 0.f, 0.f);
    }
    const FVQVehicleDef& Def = *Body->Def;
    std::set<int32> CabinNodes;
    for (int32 J = 0; J < Body->NumBeams(); ++J)
    {
        if (Def.beams[J].group == FName("body_cabin"))
        {
            CabinNodes.insert(Body->BeamNodeA[J]);
            CabinNodes.insert(Body->BeamNodeB[J]);
        }
    }
    // The passenger cell below the belt line.
    std::vector<int32> CabinFloor;
    for (const int32 Node : CabinNodes)
    {
        if (Body->RestPositions[Node].Z < 0.6f)
        {
            CabinFloor.push_back(Node);
        }
    }
    ASSERT_GE(CabinFloor.size(), 8u);

    // The hit, the rebound and the landing after it.
    StepSeconds(*Body, 1.f);

    ASSERT_TRUE(AllFinite(*Body));
    EXPECT_GT(Body->DeformationSum, 1000.f);
    int32 FrontDeformed = 0;
    for (int32 J = 0; J < Body->NumBeams(); ++J)
    {
        FrontDeformed += Def.beams[J].group == FName("body_front") && Body->bBeamDeformed[J] ? 1 : 0;
    }
    EXPECT_GT(FrontDeformed, 10);
    // It stopped at the barrier and bounced back rather than going through it.
    EXPECT_LT(Body->GetVelocity().X, 0.5f);
    EXPECT_LT(Body->GetCenterOfMass().X + float(Body->Origin.X), 147.f);
    EXPECT_LT(ShapeChange(*Body, CabinFloor), 0.05f);
}

// Knocks into the barrier, in both damage modes. At 3 m/s (10.8 km/h) the bumper cover flexes and its
// absorbers soak the blow up: nothing breaks (one clip breaking used to take the whole cover off),
// the shell and the cover keep at most a few millimetres of set, and the car rolls back slowly
// instead of springing off the wall. At 15 km/h the damage stays in the bumper and the crash boxes
// behind it: no beam breaks, and every beam that keeps more than 2 mm of set is the cover's or
// reaches the front-most section of the body.
TEST_P(WholeCar, AKnockAtWalkingPaceIntoTheBarrierBreaksNothing)
{
    struct FCase
    {
        float Speed; // m/s
        bool bFullDamage;
        // Only for the walking-pace knock: rebound, shell set and bumper set are held to it.
        bool bWalkingPace;
    };
    const FCase Cases[] = {
        {3.f, false, true},
        {3.f, true, true},
        {15.f / 3.6f, false, false},
        {15.f / 3.6f, true, false},
    };
    const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(GetParam());
    ASSERT_TRUE(Def);
    // The crash boxes end at the front-most station of the body, the bumper beam a few centimetres
    // before it.
    float BodyFront = -1.e30f;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        if (Node.part == FName("Body"))
        {
            BodyFront = FMath::Max(BodyFront, Node.pos.X);
        }
    }
    ASSERT_GT(BodyFront, 0.f);
    const auto InFrontSection = [&](int32 Node) { return Def->nodes[Node].pos.X >= BodyFront - 0.05f; };
    for (const FCase& Case : Cases)
    {
        // Nose 30 cm before the barrier's face (x = 147 m); settled first, then launched.
        auto Body = Spawn(FVector(14425.0, 0.0, 2.0));
        Body->SetDamageMode(Case.bFullDamage ? 1 : 0);
        StepSeconds(*Body, 1.f / 6.f);
        Body->Input.Handbrake = 0.f;
        for (FVector3f& V : Body->Velocities)
        {
            V = FVector3f(Case.Speed, 0.f, 0.f);
        }
        float Rebound = 0.f;
        for (int32 F = 0; F < 90; ++F)
        {
            StepFrame(*Body, *Collision);
            Rebound = FMath::Max(Rebound, -Body->GetVelocity().X);
        }
        const FString Mode = FString(Case.bWalkingPace ? "3 m/s, " : "15 km/h, ") +
                             (Case.bFullDamage ? "full damage" : "reduced damage");
        ASSERT_TRUE(AllFinite(*Body)) << Mode;
        EXPECT_GT(Rebound, 0.f) << Mode << ": the car reached the wall";
        EXPECT_EQ(Body->BrokenBeamCount, 0) << Mode;
        float ShellSet = 0.f;
        float BumperSet = 0.f;
        for (int32 J = 0; J < Body->NumBeams(); ++J)
        {
            const float Set = FMath::Abs(Body->RestLength[J] - Body->InitialLength[J]);
            const FString Group = Def->beams[J].group.ToString();
            if (Def->beams[J].type != 0)
            {
                continue;
            }
            const bool bCover = Group.ends_with("bumper_f");
            if (Group.starts_with("body_"))
            {
                ShellSet = FMath::Max(ShellSet, Set);
            }
            else if (bCover)
            {
                BumperSet = FMath::Max(BumperSet, Set);
            }
            if (!Case.bWalkingPace && Set > 0.002f)
            {
                EXPECT_TRUE(bCover || InFrontSection(Def->beams[J].a) || InFrontSection(Def->beams[J].b))
                    << Mode << ": " << Group << " beam " << J << " keeps " << Set * 1000.f << " mm of set";
            }
        }
        if (Case.bWalkingPace)
        {
            // about 0.3 of the impact speed
            EXPECT_LE(Rebound, 0.35f * Case.Speed) << Mode << ": rebound speed";
            EXPECT_LE(ShellSet, 0.005f) << Mode << ": set of the body shell, m";
            EXPECT_LE(BumperSet, 0.010f) << Mode << ": set of the front bumper, m";
        }
    }
}

TEST_P(WholeCar, WithoutGravityACarInTheAirKeepsItsMomentum)
{
    auto Body = Spawn(StartA + FVector(0.0, 0.0, 500.0));
    Body->bTestNoGravity = true;
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(3.f, -1.f, 2.f);
    }
    const FVector Momentum = TotalMomentum(*Body);
    const float Z = Body->GetCenterOfMass().Z + float(Body->Origin.Z);

    StepSeconds(*Body, 0.25f);

    const FVector Drift = TotalMomentum(*Body) - Momentum;
    EXPECT_LT(Drift.Size(), 1.e-3 * Momentum.Size()) << Drift.X << " " << Drift.Y << " " << Drift.Z;
    EXPECT_NEAR(Body->GetCenterOfMass().Z + float(Body->Origin.Z), Z + 2.f * 0.25f, 0.01f);
}

// A held node keeps its velocity through a sub-step wherever it sits in the node arrays: the test for
// held nodes reads the flags in blocks, the last block overlapping the one before.
TEST_P(WholeCar, AHeldNodeIsNotIntegratedWhereverItSits)
{
    auto Body = Spawn(StartA + FVector(0.0, 0.0, 500.0));
    const int32 N = Body->NumNodes();
    ASSERT_GT(N, 70);
    for (const int32 Held : {0, 31, 32, 63, N - 33, N - 32, N - 1})
    {
        for (FVector3f& V : Body->Velocities)
        {
            V = FVector3f(3.f, -1.f, 2.f);
        }
        Body->bNodeFixed[Held] = 1;
        Body->Substep(1.f / 2000.f, *Collision);
        Body->bNodeFixed[Held] = 0;
        EXPECT_EQ(Body->Velocities[Held], FVector3f(3.f, -1.f, 2.f)) << "node " << Held;
    }
}

// A fast spin in free flight about a skewed axis keeps its angular momentum and its energy, on the
// wide and the scalar beam pass (before, the beam projection bled 1.4 % of the momentum a second
// at 6 rad/s).
TEST_P(WholeCar, AFastSpinInFreeFlightKeepsItsMomentum)
{
    const FScopedBeamPass Pass;
    for (const bool bVector : {true, false})
    {
        SCOPED_TRACE(bVector ? "wide pass" : "scalar pass");
        Pass.Use(bVector);
        auto Body = Spawn(StartA + FVector(0.0, 0.0, 5000.0));
        Body->bTestNoGravity = true;
        Body->bTestNoDrivetrain = true;
        Body->bMaySleep = false;
        const FVector3f Omega = FVector3f(0.3f, 0.5f, 1.f).GetSafeNormal() * 6.f;
        const FVector3f Centre = Body->GetCenterOfMass();
        for (int32 I = 0; I < Body->NumNodes(); ++I)
        {
            Body->Velocities[I] = Omega ^ (Body->Positions[I] - Centre);
        }
        const auto Measure = [&Body](double& OutEnergy)
        {
            const FVector C(Body->GetCenterOfMass());
            FVector L(0.0);
            OutEnergy = 0.0;
            for (int32 I = 0; I < Body->NumNodes(); ++I)
            {
                const FVector V(Body->Velocities[I]);
                L += (FVector(Body->Positions[I]) - C) ^ (V * double(Body->Masses[I]));
                OutEnergy += 0.5 * double(Body->Masses[I]) * V.SizeSquared();
            }
            return L;
        };
        double Energy = 0.0;
        const FVector Momentum = Measure(Energy);

        StepSeconds(*Body, 5.f);

        double EnergyAfter = 0.0;
        const FVector MomentumAfter = Measure(EnergyAfter);
        // 3 % in 10 s at most.
        EXPECT_LT((MomentumAfter - Momentum).Size(), 0.015 * Momentum.Size());
        EXPECT_GT(EnergyAfter, 0.97 * Energy);
        EXPECT_EQ(Body->BrokenBeamCount, 0);
    }
}

TEST_P(WholeCar, TheSteadyStateAllocatesNothing)
{
    auto Body = Spawn(StartA);
    // Warm-up: the frame lists reach their working size.
    StepSeconds(*Body, 0.5f);

    int64 Allocations = 0;
    {
        FVQAllocationScope Scope;
        const int64 Before = ThreadAllocationCount();
        for (int32 F = 0; F < 10; ++F)
        {
            StepFrame(*Body, *Collision);
        }
        Allocations = ThreadAllocationCount() - Before;
    }
    EXPECT_EQ(Allocations, 0) << "in 10 frames of " << StepsPerFrame << " sub-steps";
    EXPECT_GE(Body->SubstepCount, 330);
}

TEST_P(WholeCar, ParkedItFallsAsleepAfterItsLanding)
{
    auto Body = Spawn(StartA + FVector(0.0, 0.0, 50.0));
    int32 Frames = 0;
    while (!Body->bSleeping && Frames < 8 * 60)
    {
        StepFrame(*Body, *Collision);
        ++Frames;
    }
    EXPECT_TRUE(Body->bSleeping) << "still awake after 8 s";
    EXPECT_EQ(Body->BrokenBeamCount, 0);
}

// The car in the given damage mode at 56 km/h into the rigid wall with Overlap of its width meeting the wall
// at its end (1 for the full width), coasting in neutral with its wheels turning with the ground, as a towed
// crash-test car meets the wall: launched with its handbrake on and its wheels standing, it lost up to a
// tenth of its energy to its tyres before it got there. Gives the share of the kinetic energy that became
// plastic work, and the largest change of any sill-to-roof distance during and after the hit.
FWallHit WholeCar::HitTheWallAt56(double Overlap, int32 DamageMode) const
{
    const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(GetParam());
    double HalfWidth = 0.0;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        HalfWidth = FMath::Max(HalfWidth, double(FMath::Abs(Node.pos.Y)));
    }
    // The wall's face ends at y = 7.25 m.
    const double CarY = Overlap < 1.0 ? 7.25 + HalfWidth - Overlap * 2.0 * HalfWidth : 0.0;
    auto Body = Spawn(FVector(14425.0, CarY * 100.0, 2.0));
    Body->SetDamageMode(DamageMode);
    Body->Input.bAutomatic = false;
    Body->Input.GearRequest = 0;
    StepSeconds(*Body, 1.f / 6.f);
    Body->Input.Handbrake = 0.f;
    const float Speed = 56.f / 3.6f;
    for (FVector3f& V : Body->Velocities)
    {
        V = FVector3f(Speed, 0.f, 0.f);
    }
    for (size_t W = 0; W < Body->Wheels.size(); ++W)
    {
        Body->Wheels[W].Spin = Speed / Body->Def->wheels[W].radius;
    }
    std::vector<int32> Sills;
    std::vector<int32> Roof;
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        const FName Tag = Body->Def->nodes[I].tag;
        if (Tag == FName("sill"))
        {
            Sills.push_back(I);
        }
        else if (Tag == FName("roof_bow"))
        {
            Roof.push_back(I);
        }
    }
    EXPECT_FALSE(Sills.empty() || Roof.empty());
    const auto CabinChange = [&]()
    {
        float Max = 0.f;
        for (const int32 S : Sills)
        {
            for (const int32 R : Roof)
            {
                const float Now = FVector3f::Dist(Body->Positions[S], Body->Positions[R]);
                const float Rest = FVector3f::Dist(Body->RestPositions[S], Body->RestPositions[R]);
                Max = FMath::Max(Max, FMath::Abs(Now - Rest));
            }
        }
        return Max;
    };
    double Energy = 0.0;
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        Energy += 0.5 * Body->Masses[I] * Body->Velocities[I].SizeSquared();
    }
    const float WorkBefore = Body->DeformationSum;
    FWallHit Hit;
    for (int32 F = 0; F < 90; ++F)
    {
        StepFrame(*Body, *Collision);
        Hit.CabinDuring = FMath::Max(Hit.CabinDuring, CabinChange());
    }
    EXPECT_TRUE(AllFinite(*Body));
    Hit.Plastic = Body->DeformationSum - WorkBefore;
    Hit.PlasticShare = Hit.Plastic / Energy;
    Hit.CabinAfter = CabinChange();
    return Hit;
}

// The hit in both damage modes: the reduced one (the game's default) lets beams yield and break later,
// and the nose must still take the hit as bending work.
void WholeCar::ExpectTheCabinHoldsAt56(double Overlap) const
{
    for (const int32 DamageMode : {0, 1})
    {
        SCOPED_TRACE(DamageMode == 1 ? "full damage" : "reduced damage");
        const FWallHit Hit = HitTheWallAt56(Overlap, DamageMode);
        EXPECT_GT(Hit.Plastic, 50000.f);
        EXPECT_GT(Hit.PlasticShare, 0.8);
        EXPECT_LT(Hit.PlasticShare, 0.95);
        EXPECT_LT(Hit.CabinDuring, 0.03f);
        EXPECT_LT(Hit.CabinAfter, 0.03f);
    }
}

// The front crumples while the cabin holds its shape: no sill-to-roof distance changes by 3 cm, during
// the hit or after it, and the nose takes most of the car's energy as bending work, as a real
// structure does (80 to 95 %; a nose that tore took 60 %).
TEST_P(WholeCar, FullWidthHitAt56KmhTheCabinHolds)
{
    ExpectTheCabinHoldsAt56(1.0);
}

// With 40 % of the width on the wall's end the cabin holds too, the crushed corner stays on the
// wall's face instead of being squeezed across it and off its end (where friction took a quarter of
// the energy), and the corner takes most of the energy as bending work, as in the full-width hit (a
// nose as soft as the cabin held so much as spring energy that only 76 to 78 % became bending work).
TEST_P(WholeCar, OffsetHitAt56KmhTheCabinHolds)
{
    ExpectTheCabinHoldsAt56(0.4);
}

// The car facing +y in the given damage mode with its left front door's middle on the line of the
// level's pole (30 cm thick, at x = 30 m, y = 15 m), the door's skin 30 cm short of it, settled for
// a few frames and then sliding sideways at SpeedKmh towards the pole.
std::unique_ptr<FVQSoftBody> WholeCar::SlideIntoThePole(int32 DamageMode, float SpeedKmh) const
{
    const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(GetParam());
    double DoorX = 0.0;
    double DoorY = 0.0;
    if (!Def || !FindFrontDoor(*Def, DoorX, DoorY))
    {
        ADD_FAILURE() << GetParam() << " has no left front door";
        return nullptr;
    }
    const FVector Location((30.0 - 0.15 - DoorY - 0.3) * 100.0, (15.0 - DoorX) * 100.0, 2.0);
    auto Body = std::make_unique<FVQSoftBody>();
    if (!Body->Build(Def, FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_PI / 2.0), Location)))
    {
        ADD_FAILURE() << GetParam() << " cannot be built";
        return nullptr;
    }
    Body->Input.Handbrake = 1.f;
    Body->SetDamageMode(DamageMode);
    StepSeconds(*Body, 1.f / 6.f);
    for (FVector3f& V : Body->Velocities)
    {
        V.X += SpeedKmh / 3.6f;
    }
    return Body;
}

// Sliding sideways at 32 km/h into the pole, the left front door first: the door is pushed in and
// part of the dent stays once the pole has stopped the car, instead of springing back out on the
// stays that hold it to the body. (While only nodes collided the pole slipped between the door's
// nodes and "dented" it by decimetres; meeting the door's and the body's beams it now dents it by
// centimetres, and the cabin's elastic sides push back part of that.)
TEST_P(WholeCar, SideIntoThePoleTheDoorStaysDented)
{
    auto Body = SlideIntoThePole(1, 32.f);
    ASSERT_TRUE(Body);
    const FVQDoorIntrusion Intrusion(*Body);
    ASSERT_TRUE(Intrusion.IsValid());
    float Deepest = 0.f;
    int32 DeepestFrame = 0;
    int32 Frame = 0;
    for (; Frame < 45 || Frame < DeepestFrame + 60; ++Frame)
    {
        StepFrame(*Body, *Collision);
        const float Now = Intrusion.Measure(*Body);
        if (Now > Deepest)
        {
            Deepest = Now;
            DeepestFrame = Frame;
        }
    }
    ASSERT_TRUE(AllFinite(*Body));
    const float Later = Intrusion.Measure(*Body);
    EXPECT_GT(Deepest, 0.03f);
    EXPECT_GT(Later, Deepest / 3.f) << "deepest " << Deepest;
}

// At 50 km/h into the pole, in either damage mode, the door dents but stays on its hinges and its
// latch, and the side structure keeps the pole out of the cabin: the door goes in by at most 60 cm.
// (The hinges and the latch used to snap on the first hard push of the hit, which tore the door off
// or left it swinging.)
TEST_P(WholeCar, SideIntoThePoleAtFiftyTheDoorHoldsAndTheSideStopsThePole)
{
    for (const int32 DamageMode : {0, 1})
    {
        auto Body = SlideIntoThePole(DamageMode, 50.f);
        ASSERT_TRUE(Body);
        const FVQDoorIntrusion Intrusion(*Body);
        ASSERT_TRUE(Intrusion.IsValid());
        float Deepest = 0.f;
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            StepFrame(*Body, *Collision);
            Deepest = FMath::Max(Deepest, Intrusion.Measure(*Body));
        }
        ASSERT_TRUE(AllFinite(*Body));
        EXPECT_LT(Body->GetVelocity().X, 0.5f * 50.f / 3.6f)
            << "damage mode " << DamageMode << ": not stopped";
        EXPECT_EQ(LostFixings(*Body, "door_fl"), "") << "damage mode " << DamageMode;
        EXPECT_LE(Deepest, 0.6f) << "damage mode " << DamageMode;
    }
}

// The wide beam pass computes what the scalar one does, up to float rounding: a second after
// landing from 30 cm, the two give the same shape to a millimetre (the landing amplifies rounding
// differences; a record solved wrongly or skipped would be off by centimetres).
TEST_P(WholeCar, WideAndScalarBeamPassesAgree)
{
    const FScopedBeamPass Pass;
    if (!Pass.Use(true))
    {
        GTEST_SKIP() << "this machine has no AVX2 and FMA";
    }
    std::vector<FVector3f> Shapes[2];
    for (const bool bWide : {false, true})
    {
        Pass.Use(bWide);
        auto Body = Spawn(StartA + FVector(0.0, 0.0, 30.0));
        StepSeconds(*Body, 1.f);
        ASSERT_TRUE(AllFinite(*Body));
        Shapes[bWide ? 1 : 0] = Body->Positions;
    }
    float Largest = 0.f;
    for (size_t I = 0; I < Shapes[0].size(); ++I)
    {
        Largest = FMath::Max(Largest, FVector3f::Dist(Shapes[0][I], Shapes[1][I]));
    }
    EXPECT_LT(Largest, 1.e-3f);
}

// Dropped flat from 1 m a car lands on its suspension with nothing torn off; from 2 m it may lose a
// clip or two, but whatever still hangs on stops swinging and the car falls asleep within 15 s, in
// either damage mode. (The beam pass that took the mirrored order every other frame left a bent car
// jumping between two shapes at 30 Hz, and it never slept.)
TEST_P(WholeCar, AfterADropNothingFallsOffFromOneMetreAndItSleepsFromTwo)
{
    struct FDrop
    {
        double Height; // cm
        bool bIntact;
        int32 DamageMode;
    };
    for (const FDrop& Drop : {FDrop{100.0, true, 0}, FDrop{200.0, false, 0}, FDrop{200.0, false, 1}})
    {
        auto Body = Spawn(StartA + FVector(0.0, 0.0, Drop.Height));
        Body->SetDamageMode(Drop.DamageMode);
        int32 Frames = 0;
        while (!Body->bSleeping && Frames < 15 * 60)
        {
            StepFrame(*Body, *Collision);
            ++Frames;
        }
        ASSERT_TRUE(AllFinite(*Body));
        EXPECT_TRUE(Body->bSleeping) << "still awake 15 s after a drop of " << Drop.Height
                                     << " cm, damage mode " << Drop.DamageMode << ", " << MaxNodeSpeed(*Body)
                                     << " m/s";
        if (Drop.bIntact)
        {
            EXPECT_EQ(Body->BrokenBeamCount, 0);
        }
    }
}

// Square at the CrashTest kerb (15 cm), coasting: at 30 km/h the tyres climb it and the car rolls on
// over it, at 50 km/h it rides over with its speed mostly kept; neither hit stops it at the kerb.
TEST_P(WholeCar, SquareAtAKerbTheTyresClimbIt)
{
    // The kerb's near face is at y = 14.85 m; the car starts 8 m before it, facing +y.
    constexpr float KerbFarSide = 15.15f;
    for (const float SpeedKmh : {30.f, 50.f})
    {
        auto Body = Spawn(FVector(0.0, 685.0, 5.0));
        Body->ResetToTransform(
            FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_PI / 2.0), FVector(0.0, 685.0, 5.0)), false);
        Body->Input.Handbrake = 0.f;
        Body->Input.bAutomatic = false;
        Body->Input.GearRequest = 0;
        StepSeconds(*Body, 0.5f);
        const float Speed = SpeedKmh / 3.6f;
        for (FVector3f& V : Body->Velocities)
        {
            V.Y += Speed;
        }
        for (size_t W = 0; W < Body->Wheels.size(); ++W)
        {
            Body->Wheels[W].Spin = Speed / Body->Def->wheels[W].radius;
        }
        const auto KineticEnergy = [&Body]()
        {
            double Sum = 0.0;
            for (int32 I = 0; I < Body->NumNodes(); ++I)
            {
                Sum += 0.5 * Body->Masses[I] * Body->Velocities[I].SizeSquared();
            }
            return Sum;
        };
        const double EnergyBefore = KineticEnergy();
        StepSeconds(*Body, 1.5f);
        ASSERT_TRUE(AllFinite(*Body));
        const float CentreY = Body->GetCenterOfMass().Y + float(Body->Origin.Y);
        EXPECT_GT(CentreY, KerbFarSide + 1.5f) << SpeedKmh << " km/h";
        EXPECT_GT(Body->GetVelocity().Y, 0.8f * Speed) << SpeedKmh << " km/h";
        // The floor and the lips ride over the kerb's edge and scrape on: the car keeps its energy.
        EXPECT_GT(KineticEnergy(), 0.9 * EnergyBefore) << SpeedKmh << " km/h";
        std::string Broken;
        for (int32 B = 0; B < Body->NumBeams(); ++B)
        {
            if (Body->bBeamBroken[B])
            {
                Broken += Body->Def->nodes[Body->BeamNodeA[B]].part.ToString() + "/" +
                          Body->Def->beams[B].breakGroup.ToString() + " ";
            }
        }
        EXPECT_EQ(Body->BrokenBeamCount, 0) << SpeedKmh << " km/h: " << Broken;
    }
}

// Nothing of the car passes into the level: no colliding node and no point of a colliding beam's
// centre line comes more than a centimetre inside the ground, the ramp, the wall or the pole, in
// drops, a landing off the ramp's end, full-width and 40 % offset hits on the wall and sideways into
// the pole. (Before the beams collided the pole slipped between the door's nodes, and the floor and
// the bumper corners, which touched nothing so as to clear kerbs, sank into the ground and the wall.)
TEST_P(WholeCar, NoNodeOrBeamPassesIntoTheLevel)
{
    const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(GetParam());
    ASSERT_TRUE(Def);
    float HalfWidth = 0.f;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        HalfWidth = FMath::Max(HalfWidth, FMath::Abs(Node.pos.Y));
    }
    double DoorX = 0.0;
    double DoorY = 0.0;
    ASSERT_TRUE(FindFrontDoor(*Def, DoorX, DoorY));
    struct FCase
    {
        const char* Name;
        FVector Location; // cm
        double Yaw;       // rad
        FVector3f Velocity;
        float Seconds;
        // The car runs into the obstacle and is stopped by it (so that a moved level cannot leave the
        // case hitting nothing).
        bool bStopped = false;
    };
    // The barrier's face, and the offset barrier's end beside it, cm.
    const double WallFaceX = 14700.0;
    const double WallEndY = 725.0;
    // Design-space metres to level centimetres.
    const double PoleFace = (30.0 - 0.15 - DoorY - 0.1) * 100.0;
    const FCase Cases[] = {
        {"drop 1 m", StartA + FVector(0.0, 0.0, 100.0), 0.0, FVector3f(0.f), 1.5f},
        {"drop 2 m", StartA + FVector(0.0, 0.0, 200.0), 0.0, FVector3f(0.f), 1.5f},
        {"off the ramp at 70 km/h", FVector(-300.0, -2000.0, 70.0), 0.0, FVector3f(70.f / 3.6f, 0.f, 0.f),
         2.5f},
        {"full width into the wall at 56 km/h", FVector(WallFaceX - 500.0, 0.0, 2.0), 0.0,
         FVector3f(56.f / 3.6f, 0.f, 0.f), 1.f, true},
        {"40 % offset into the wall at 56 km/h", FVector(WallFaceX - 500.0, WallEndY + 20.0 * HalfWidth, 2.0),
         0.0, FVector3f(56.f / 3.6f, 0.f, 0.f), 1.f, true},
        {"sideways into the pole at 32 km/h", FVector(PoleFace, (15.0 - DoorX) * 100.0, 2.0), UE_PI / 2.0,
         FVector3f(32.f / 3.6f, 0.f, 0.f), 1.f, true},
        {"sideways into the pole at 50 km/h", FVector(PoleFace, (15.0 - DoorX) * 100.0, 2.0), UE_PI / 2.0,
         FVector3f(50.f / 3.6f, 0.f, 0.f), 1.f, true},
    };
    for (const FCase& Case : Cases)
    {
        auto Body = std::make_unique<FVQSoftBody>();
        ASSERT_TRUE(Body->Build(Def, FTransform(FQuat(FVector(0.0, 0.0, 1.0), Case.Yaw), Case.Location)));
        Body->SetDamageMode(1);
        Body->bMaySleep = false;
        for (FVector3f& V : Body->Velocities)
        {
            V = Case.Velocity;
        }
        FVQPenetration Deepest;
        const int32 Frames = FMath::RoundToInt(Case.Seconds * 60.f);
        for (int32 F = 0; F < Frames; ++F)
        {
            StepFrame(*Body, *Collision);
            const FVQPenetration Now = Body->MeasurePenetration(*Collision, 8);
            Deepest.NodeDepth = FMath::Max(Deepest.NodeDepth, Now.NodeDepth);
            Deepest.BeamDepth = FMath::Max(Deepest.BeamDepth, Now.BeamDepth);
        }
        ASSERT_TRUE(AllFinite(*Body)) << Case.Name;
        if (Case.bStopped)
        {
            EXPECT_LT(Body->GetVelocity() | Case.Velocity, 0.25f * Case.Velocity.SizeSquared()) << Case.Name;
        }
        EXPECT_LT(Deepest.NodeDepth, 0.01f) << Case.Name;
        EXPECT_LT(Deepest.BeamDepth, 0.01f) << Case.Name;
    }
}

namespace
{
// The lowest point of any node above the design space's ground (z = 0), m.
float LowestNode(const FVQSoftBody& Body)
{
    float Lowest = 1.e9f;
    for (const FVector3f& P : Body.Positions)
    {
        Lowest = FMath::Min(Lowest, P.Z + float(Body.Origin.Z));
    }
    return Lowest;
}
} // namespace

// Knocked at 10 km/h with one front corner into the barrier's end or into the pole, in reduced damage
// (the game's default), the car breaks nothing, and driven on at full throttle, steered away for a
// second, no node sinks into the ground and every wheel carries load. The case of the mirror alone
// catching the barrier's edge is the one a lever-shared velocity step at the beams' contacts once
// failed: nine of the mirror's fixings broke, and the car then fell through the ground.
TEST_P(WholeCar, AKnockWithOneFrontCornerAt10KmhBreaksNothingAndItDrivesOn)
{
    const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(GetParam());
    ASSERT_TRUE(Def);
    float Widest = 0.f;
    float Front = -1.e9f;
    for (const FVQNodeDef& Node : Def->nodes)
    {
        Widest = FMath::Max(Widest, FMath::Abs(Node.pos.Y));
        Front = FMath::Max(Front, Node.pos.X);
    }
    double DoorX = 0.0;
    double Side = 0.0;
    ASSERT_TRUE(FindFrontDoor(*Def, DoorX, Side));
    struct FCase
    {
        const char* Name;
        bool bWall;
        // How far the barrier's end or the pole's axis lies inside the car's side or its widest point, m.
        double Inside;
        bool bFromWidest;
    };
    const FCase Cases[] = {
        {"the left mirror on the barrier's end", true, 0.05, true},
        {"the left corner on the barrier's end", true, 0.25, false},
        {"the right corner on the pole", false, 0.05, false},
        {"the right corner on the pole, further in", false, 0.25, false},
    };
    for (const FCase& Case : Cases)
    {
        const double HalfWidth = Case.bFromWidest ? Widest : Side;
        // The barrier's face is at x = 147 m and ends at y = 7.25 m (its body at lower y); the pole,
        // 15 cm in radius, stands at x = 30 m, y = 15 m. The nose starts 30 cm short of either.
        const double CarX = Case.bWall ? 147.0 - 0.3 - Front : 30.0 - 0.15 - 0.3 - Front;
        const double CarY = Case.bWall ? 7.25 + HalfWidth - Case.Inside : 15.0 - HalfWidth + Case.Inside;
        auto Body = Spawn(FVector(CarX * 100.0, CarY * 100.0, 2.0));
        Body->SetDamageMode(0);
        StepSeconds(*Body, 1.f / 6.f);
        Body->Input.Handbrake = 0.f;
        for (FVector3f& V : Body->Velocities)
        {
            V = FVector3f(10.f / 3.6f, 0.f, 0.f);
        }
        float Lowest = 1.e9f;
        for (int32 F = 0; F < 90; ++F)
        {
            StepFrame(*Body, *Collision);
            Lowest = FMath::Min(Lowest, LowestNode(*Body));
        }
        ASSERT_TRUE(AllFinite(*Body)) << Case.Name;
        EXPECT_GT(Body->YieldCount, 0) << Case.Name << ": the knock reached the car";
        EXPECT_EQ(Body->BrokenBeamCount, 0) << Case.Name;
        Body->Input.Throttle = 1.f;
        Body->Input.Steer = Case.bWall ? 1.f : -1.f;
        for (int32 F = 0; F < 4 * 60; ++F)
        {
            if (F == 60)
            {
                Body->Input.Steer = 0.f;
            }
            StepFrame(*Body, *Collision);
            Lowest = FMath::Min(Lowest, LowestNode(*Body));
        }
        ASSERT_TRUE(AllFinite(*Body)) << Case.Name;
        EXPECT_EQ(Body->BrokenBeamCount, 0) << Case.Name << ", driven on";
        EXPECT_GT(Lowest, -0.01f) << Case.Name;
        EXPECT_GT(Body->GetVelocity().Size(), 10.f) << Case.Name << ": it drove on";
        for (size_t W = 0; W < Body->Wheels.size(); ++W)
        {
            EXPECT_GT(Body->Wheels[W].Load, 500.f) << Case.Name << ", wheel " << W;
        }
    }
}

// A car whose left mirror has come off drives away from it at full throttle: once the mirror lay
// 120 m behind, the body's box grew beyond the broad phase's size, the whole car found no ground and
// fell through it. Car and mirror both stay on the ground.
TEST_P(WholeCar, APartLeftBehindLeavesTheCarOnTheGround)
{
    auto Stripped = std::make_shared<FVQVehicleDef>(*LoadCar(GetParam()));
    auto& Beams = Stripped->beams;
    const size_t Before = Beams.size();
    Beams.erase(std::remove_if(Beams.begin(), Beams.end(),
                               [](const FVQBeamDef& Beam) { return Beam.breakGroup == FName("mirror_l"); }),
                Beams.end());
    ASSERT_LT(Beams.size(), Before);
    auto Body = std::make_unique<FVQSoftBody>();
    ASSERT_TRUE(Body->Build(Stripped, FTransform(FQuat::Identity, StartA)));
    StepSeconds(*Body, 0.5f);
    Body->Input.Throttle = 1.f;
    float Lowest = 1.e9f;
    for (int32 F = 0; F < 8 * 60; ++F)
    {
        StepFrame(*Body, *Collision);
        Lowest = FMath::Min(Lowest, LowestNode(*Body));
    }
    ASSERT_TRUE(AllFinite(*Body));
    EXPECT_GT(Body->GetCenterOfMass().X + float(Body->Origin.X), StartA.X * 0.01f + 150.f)
        << "far from the mirror";
    EXPECT_GT(Lowest, -0.01f);
    for (size_t W = 0; W < Body->Wheels.size(); ++W)
    {
        EXPECT_GT(Body->Wheels[W].Load, 500.f) << "wheel " << W;
    }
}

// The knuckle matching takes the knuckle's offsets and inverse inertia from the tyre, which took
// them from the positions at the drivetrain stage: that holds only while no node moves between the
// tyres and the integration, so that after the sub-step the tyre's offsets are PrevPositions' own,
// bit for bit. Every sub-step and wheel of a car driving off at full throttle with steer.
TEST_P(WholeCar, DrivingTheTyresKnuckleIsTheOneTheIntegrationLeftBehind)
{
    auto Body = Spawn(StartA + FVector(0.0, 0.0, 40.0));
    StepSeconds(*Body, 0.5f);
    Body->Input.Handbrake = 0.f;
    Body->Input.Throttle = 1.f;
    Body->Input.Steer = 0.6f;
    for (int32 F = 0; F < 30; ++F)
    {
        Body->PreStep(*Collision, StepsPerFrame * H);
        for (int32 S = 0; S < StepsPerFrame; ++S)
        {
            Body->Substep(H, *Collision);
            Collision->AdvanceDynamicBodies(H);
            for (size_t W = 0; W < Body->Wheels.size(); ++W)
            {
                const FVQWheelState& Wheel = Body->Wheels[W];
                ASSERT_TRUE(Wheel.bTyreKnuckle) << W;
                ASSERT_TRUE(Wheel.KnuckleMatchMass.bTyreCentre) << W;
                const FVQKnuckleMass& Knuckle = Wheel.TyreKnuckle;
                FVector3f Weighted(0.f);
                for (const int32 Node : Knuckle.Nodes)
                {
                    Weighted += Body->PrevPositions[Node] * Body->Masses[Node];
                }
                const FVector3f Centre = Weighted / Wheel.KnuckleMatchMass.CentreMass;
                for (int32 I = 0; I < 4; ++I)
                {
                    const FVector3f Offset = Body->PrevPositions[Knuckle.Nodes[I]] - Centre;
                    ASSERT_EQ(std::memcmp(&Offset, &Knuckle.Offsets[I], sizeof(FVector3f)), 0)
                        << "frame " << F << " sub-step " << S << " wheel " << W << " node " << I;
                }
            }
        }
        Body->PostStep(StepsPerFrame * H);
    }
}

// Without its beam pass (the one stage whose wide and scalar forms round differently), a car gives the same
// bits every frame on either form of its other stages: the support beams measured eight at a time and the
// tyres, knuckles, rim probes and explicit beams in their three-operand encoding, against the one-beam path
// and the two-operand encoding. Without its structure the car folds onto its support beams, many of which
// push at once, some on nodes they share, while it is driven on full lock and then braked.
TEST_P(WholeCar, WithoutItsBeamPassTheWideAndScalarStagesGiveTheSameBits)
{
    const FScopedBeamPass Pass;
    if (!Pass.Use(true))
    {
        GTEST_SKIP() << "this machine has no AVX2 and FMA";
    }
    std::unique_ptr<FVQSoftBody> Bodies[2];
    for (std::unique_ptr<FVQSoftBody>& Body : Bodies)
    {
        Body = Spawn(StartA + FVector(0.0, 0.0, 40.0));
        Body->bTestNoBeams = true;
        Body->Input.Handbrake = 0.f;
        Body->Input.Throttle = 1.f;
        Body->Input.Steer = 1.f;
    }
    for (int32 F = 0; F < 60; ++F)
    {
        for (int32 K = 0; K < 2; ++K)
        {
            if (F == 40)
            {
                Bodies[K]->Input.Throttle = 0.f;
                Bodies[K]->Input.Brake = 1.f;
            }
            Pass.Use(K == 1);
            StepFrame(*Bodies[K], *Collision);
        }
        const FVQSoftBody& Scalar = *Bodies[0];
        const FVQSoftBody& Wide = *Bodies[1];
        ASSERT_TRUE(Same(Scalar.Positions, Wide.Positions)) << "frame " << F;
        ASSERT_TRUE(Same(Scalar.Velocities, Wide.Velocities)) << "frame " << F;
        ASSERT_TRUE(Same(Scalar.RestLength, Wide.RestLength)) << "frame " << F;
        for (size_t W = 0; W < Scalar.Wheels.size(); ++W)
        {
            const FVQWheelState& A = Scalar.Wheels[W];
            const FVQWheelState& B = Wide.Wheels[W];
            const float ScalarState[] = {A.Spin, A.ForceLong, A.ForceLat, A.Load};
            const float WideState[] = {B.Spin, B.ForceLong, B.ForceLat, B.Load};
            ASSERT_EQ(std::memcmp(ScalarState, WideState, sizeof(ScalarState)), 0)
                << "frame " << F << " wheel " << W;
        }
    }
    ASSERT_TRUE(AllFinite(*Bodies[1]));
}

// The impulse sums read the velocities and positions the integration makes, so with them on the
// integration stores both, and with them off only the beam pass's records: every stage between the
// integration and the velocity update must then do without them. The two runs must give the same bits
// while the car lands, drives off on full lock and brakes.
TEST_P(WholeCar, TheImpulseSumsChangeNoBitOfTheMotion)
{
    std::unique_ptr<FVQSoftBody> Bodies[2];
    for (int32 K = 0; K < 2; ++K)
    {
        Bodies[K] = Spawn(StartA + FVector(0.0, 0.0, 40.0));
        Bodies[K]->bDiagnosticSums = K == 1;
    }
    for (int32 F = 0; F < 60; ++F)
    {
        for (std::unique_ptr<FVQSoftBody>& Body : Bodies)
        {
            if (F == 20)
            {
                Body->Input.Handbrake = 0.f;
                Body->Input.Throttle = 1.f;
                Body->Input.Steer = 1.f;
            }
            if (F == 45)
            {
                Body->Input.Throttle = 0.f;
                Body->Input.Brake = 1.f;
            }
            StepFrame(*Body, *Collision);
        }
        ASSERT_TRUE(Same(Bodies[0]->Positions, Bodies[1]->Positions)) << "frame " << F;
        ASSERT_TRUE(Same(Bodies[0]->Velocities, Bodies[1]->Velocities)) << "frame " << F;
        ASSERT_TRUE(Same(Bodies[0]->PrevPositions, Bodies[1]->PrevPositions)) << "frame " << F;
    }
    EXPECT_NE(Bodies[1]->ForceImpulse, FVector(0.0)) << "the sums ran";
}

// The tyres (their knuckles, slips, hold and forces) and the knuckle moves of four wheels side by side
// on vector lanes give the bits of one wheel after another: positions, velocities, the tyre impulse and
// the wheels' state every frame, while the car lands (its wheels touching down one by one, held near
// standstill), drives off on full throttle with steer and brakes hard with the handbrake pulled; also
// when the body was built as the other car before. With a
// broken knuckle beam one wheel's matching stops and the other three move side by side alone. Without
// its beams the car folds onto its wheels, their upper ball joints held at their limits. A wheel whose
// tie-rod joint is its hub node moves that node twice, each move from where the one before left it.
TEST_P(WholeCar, FourWheelsSideBySideGiveTheBitsOfOneAfterAnother)
{
    enum class ECase
    {
        Whole,
        BrokenKnuckle,
        Folded,
        Rebuilt,
        NodeTwice
    };
    for (const ECase Case :
         {ECase::Whole, ECase::BrokenKnuckle, ECase::Folded, ECase::Rebuilt, ECase::NodeTwice})
    {
        const bool bBrokenKnuckle = Case == ECase::BrokenKnuckle;
        std::unique_ptr<FVQSoftBody> Bodies[2];
        for (int32 K = 0; K < 2; ++K)
        {
            if (Case == ECase::Rebuilt)
            {
                // Built as the other car first: whatever the build keeps must be the car's own.
                Bodies[K] = std::make_unique<FVQSoftBody>();
                const char* Other = std::strcmp(GetParam(), "Vortice") == 0 ? "Falco" : "Vortice";
                ASSERT_TRUE(Bodies[K]->Build(LoadCar(Other), FTransform(FQuat::Identity, StartA)));
                ASSERT_TRUE(Bodies[K]->Build(LoadCar(GetParam()),
                                             FTransform(FQuat::Identity, StartA + FVector(0.0, 0.0, 40.0))));
                Bodies[K]->Input.Handbrake = 1.f;
            }
            else if (Case == ECase::NodeTwice)
            {
                auto Def = std::make_shared<FVQVehicleDef>(*LoadCar(GetParam()));
                Def->wheels[2].TR = Def->wheels[2].H;
                Bodies[K] = std::make_unique<FVQSoftBody>();
                ASSERT_TRUE(
                    Bodies[K]->Build(Def, FTransform(FQuat::Identity, StartA + FVector(0.0, 0.0, 40.0))));
                Bodies[K]->Input.Handbrake = 1.f;
            }
            else
            {
                Bodies[K] = Spawn(StartA + FVector(0.0, 0.0, 40.0));
            }
            Bodies[K]->bTestWheelsOneByOne = K == 1;
            if (bBrokenKnuckle)
            {
                ASSERT_FALSE(Bodies[K]->Wheels[0].KnuckleBeams.IsEmpty());
                Bodies[K]->bBeamBroken[Bodies[K]->Wheels[0].KnuckleBeams[0]] = 1;
            }
            // Without its beams the car folds, and every wheel's matching pulls its upper ball joint
            // back to its limit on the arms.
            Bodies[K]->bTestNoBeams = Case == ECase::Folded;
        }
        for (int32 F = 0; F < 90; ++F)
        {
            for (std::unique_ptr<FVQSoftBody>& Body : Bodies)
            {
                if (F == 30)
                {
                    Body->Input.Handbrake = 0.f;
                    Body->Input.Throttle = 1.f;
                    Body->Input.Steer = 0.6f;
                }
                if (F == 70)
                {
                    Body->Input.Throttle = 0.f;
                    Body->Input.Brake = 1.f;
                    Body->Input.Handbrake = 1.f;
                }
                StepFrame(*Body, *Collision);
            }
            const FVQSoftBody& Lanes = *Bodies[0];
            const FVQSoftBody& OneByOne = *Bodies[1];
            ASSERT_TRUE(Same(Lanes.Positions, OneByOne.Positions))
                << "frame " << F << " case " << static_cast<int>(Case);
            ASSERT_TRUE(Same(Lanes.Velocities, OneByOne.Velocities))
                << "frame " << F << " case " << static_cast<int>(Case);
            ASSERT_EQ(std::memcmp(&Lanes.TyreImpulse, &OneByOne.TyreImpulse, sizeof(FVector)), 0)
                << "frame " << F << " case " << static_cast<int>(Case);
            for (size_t W = 0; W < Lanes.Wheels.size(); ++W)
            {
                const FVQWheelState& A = Lanes.Wheels[W];
                const FVQWheelState& B = OneByOne.Wheels[W];
                const auto StateOf = [](const FVQWheelState& Wheel)
                {
                    return std::array<float, 24>{Wheel.Spin,
                                                 Wheel.ForceLong,
                                                 Wheel.ForceLat,
                                                 Wheel.Load,
                                                 Wheel.KnuckleAxleTurn,
                                                 Wheel.KnuckleAxleInertia,
                                                 Wheel.Center.X,
                                                 Wheel.Axle.Z,
                                                 Wheel.LongDeflection,
                                                 Wheel.LatDeflection,
                                                 Wheel.SlipRatio,
                                                 Wheel.SlipAngle,
                                                 Wheel.SlipSpeed,
                                                 Wheel.Mu,
                                                 Wheel.SurfaceFriction,
                                                 Wheel.SpringCompression,
                                                 Wheel.LongDir.X,
                                                 Wheel.LongDir.Y,
                                                 Wheel.LongDir.Z,
                                                 Wheel.ContactPoint.X,
                                                 Wheel.ContactPoint.Y,
                                                 Wheel.ContactNormal.X,
                                                 Wheel.ContactNormal.Z,
                                                 Wheel.bContact ? 1.f : 0.f};
                };
                const std::array<float, 24> LaneState = StateOf(A);
                const std::array<float, 24> OneState = StateOf(B);
                ASSERT_EQ(std::memcmp(LaneState.data(), OneState.data(), sizeof(LaneState)), 0)
                    << "frame " << F << " wheel " << W << " case " << static_cast<int>(Case);
                ASSERT_EQ(std::memcmp(&A.TyreKnuckle.InverseInertia, &B.TyreKnuckle.InverseInertia,
                                      sizeof(FVQMatrix3)),
                          0)
                    << "frame " << F << " wheel " << W;
                ASSERT_EQ(A.TyreKnuckle.Nodes, B.TyreKnuckle.Nodes) << "frame " << F << " wheel " << W;
                ASSERT_EQ(std::memcmp(A.TyreKnuckle.Masses.data(), B.TyreKnuckle.Masses.data(),
                                      sizeof(A.TyreKnuckle.Masses)),
                          0)
                    << "frame " << F << " wheel " << W;
            }
        }
        ASSERT_TRUE(AllFinite(*Bodies[0]));
        if (Case != ECase::Folded)
        {
            EXPECT_GT(Bodies[0]->Wheels[1].Load, 0.f) << "the car stands on its wheels";
        }
        EXPECT_EQ(Bodies[0]->Wheels[0].bKnuckleNodesDistinct, Case != ECase::NodeTwice);
    }
}

INSTANTIATE_TEST_SUITE_P(Solver, WholeCar, ::testing::Values("Vortice", "Falco"),
                         [](const auto& Info) { return FString(Info.param); });

namespace
{
// Each node's mirror image (y negated) in the car's rest shape, worked out from the file's positions.
std::vector<int32> FindNodeImages(const FVQVehicleDef& Def)
{
    const std::vector<FVQNodeDef>& Nodes = Def.nodes;
    std::vector<int32> Mirror(Nodes.size(), -1);
    for (size_t I = 0; I < Nodes.size(); ++I)
    {
        const FVector3f P = Nodes[I].pos;
        for (size_t J = 0; J < Nodes.size() && Mirror[I] < 0; ++J)
        {
            Mirror[I] = Nodes[J].pos == FVector3f(P.X, -P.Y, P.Z) ? static_cast<int32>(J) : -1;
        }
    }
    return Mirror;
}

// Level ground far from the floor's diagonal, which is no mirror image of itself: the car stands on
// the middle of one triangle with its centre plane at y = 0, where the world is its own mirror image.
const FVector MirrorStart(-90000.0, 0.0, 0.0);

// Full throttle until the car has gone a kilometre along Ahead or MaxFrames have passed: the mass
// centre's way from where it started.
FVector DriveAKilometre(FVQSoftBody& Body, FVQWorldCollision& World, int32 MaxFrames,
                        const FVector& Ahead = FVector(1.0, 0.0, 0.0))
{
    Body.Input.Throttle = 1.f;
    const FVector Start = Body.Origin + FVector(Body.GetCenterOfMass());
    FVector Way(0.0);
    for (int32 Frames = 0; (Way | Ahead) < 1000.0 && Frames < MaxFrames; ++Frames)
    {
        StepFrame(Body, World);
        Way = Body.Origin + FVector(Body.GetCenterOfMass()) - Start;
    }
    return Way;
}
} // namespace

// A car whose halves are mirror images stays one, node for node and to the bit, settling on a level
// floor, landing from a 30 cm and a 2 m drop and under full throttle, on both beam passes. (The beam pass
// solved the left beam of a pair a colour before the right one, and the generator left out the right half of
// the roof's diagonals over the doors; in a landing the ground pushed nodes in the middle of its triangle out
// along a tilted normal, the drag's mean velocity and the damping of loosened parts kept the rounding residue
// of sums in node order, and a yield sent a whole batch of the wide pass the scalar way while the records'
// mirror images stayed on the vector path. Each seeded a pull to one side that grew to tens of metres per
// kilometre at top speed.)
TEST(StraightRun, BothHalvesOfACarStayMirrorImages)
{
    const FScopedBeamPass Pass;
    FVQWorldCollision World;
    AddFloor(World, 0.f, 1000.f);
    World.RebuildBvh();
    struct FCase
    {
        const char* Name;
        double Height; // cm above the ground, the wheels' bottoms at 5 cm
        int32 Frames;
        // The landing yields beams (and on the Falco breaks some, and a loosened part swings on the rest).
        bool bDamaged;
    };
    const FCase Cases[] = {{"settled", 5.0, 120, false},
                           {"after a 30 cm drop", 35.0, 180, false},
                           {"after a 2 m drop", 205.0, 240, true}};
    for (const char* Car : {"Vortice", "Falco"})
    {
        const std::shared_ptr<const FVQVehicleDef> Def = LoadCar(Car);
        ASSERT_TRUE(Def);
        const std::vector<int32> Mirror = FindNodeImages(*Def);
        ASSERT_TRUE(std::find(Mirror.begin(), Mirror.end(), -1) == Mirror.end())
            << Car << ": a node has no image";
        for (const FCase& Case : Cases)
        {
            for (const bool bWide : {true, false})
            {
                Pass.Use(bWide);
                SCOPED_TRACE(std::string(Car) + ", " + Case.Name + (bWide ? ", wide pass" : ", scalar pass"));
                FVQSoftBody Body;
                ASSERT_TRUE(Body.Build(Def, FTransform(MirrorStart + FVector(0.0, 0.0, Case.Height))));
                Body.bMaySleep = false;
                for (int32 F = 0; F < Case.Frames; ++F)
                {
                    Body.Input.Throttle = F < Case.Frames - 60 ? 0.f : 1.f;
                    StepFrame(Body, World);
                }
                ASSERT_TRUE(AllFinite(Body));
                ASSERT_GT(Body.GetVelocity().X, 3.f);
                if (Case.bDamaged)
                {
                    ASSERT_GT(Body.YieldCount, 0);
                }
                int32 Asymmetric = 0;
                for (size_t I = 0; I < Mirror.size(); ++I)
                {
                    const FVector3f P = Body.Positions[I];
                    const FVector3f Q = Body.Positions[static_cast<size_t>(Mirror[I])];
                    Asymmetric += (P.X != Q.X || P.Y != -Q.Y || P.Z != Q.Z) ? 1 : 0;
                }
                EXPECT_EQ(Asymmetric, 0) << "nodes off their mirror image's place";
            }
        }
    }
}

// At top speed a car still runs straight at zero steer after a symmetric drop and after disturbances
// that leave its halves no longer mirror images: a kilometre at full throttle, launched along its own
// heading, ends less than 2 m to the side of that heading's line, still heading along it. (A landing
// left the halves a tenth of a millimetre apart, and from that seed the car settled into a yaw of 30 to 38
// m per km above about 250 km/h. Once the halves differed, the beam pass's many small moves, each
// rounded to the last bit of a position a few metres from the origin, lost a different part of the
// momentum on either side: under the drive against the drag that came to a yaw moment of 20 to 60 N m,
// and a Falco set down turned by 2 degrees ended 15 m off line after a kilometre at top speed. After
// that the knuckles' shape matching still turned the car by a couple of N m, the part of the rotation
// its iterations leave unmatched: a Falco set down turned by 1 degree left the kilometre heading 3.5
// mrad aside.)
TEST(StraightRun, RunsStraightAtTopSpeed)
{
    FVQWorldCollision World;
    AddFloor(World, 0.f, 1000.f);
    World.RebuildBvh();
    struct FCase
    {
        const char* Name;
        double Height; // cm above the ground, the wheels' bottoms at 5 cm
        FRotator Rotation;
    };
    const FCase Cases[] = {{"after a 30 cm drop", 35.0, FRotator(0.0, 0.0, 0.0)},
                           {"after a landing on one wheel", 35.0, FRotator(0.0, 0.0, 3.0)},
                           {"set down turned by 1 degree", 5.0, FRotator(0.0, 1.0, 0.0)},
                           {"set down turned by 2 degrees", 5.0, FRotator(0.0, 2.0, 0.0)}};
    const std::pair<const char*, float> Cars[] = {{"Vortice", 320.f}, {"Falco", 295.f}};
    for (const auto& [Car, TopSpeedKmh] : Cars)
    {
        for (const FCase& Case : Cases)
        {
            SCOPED_TRACE(std::string(Car) + ", " + Case.Name);
            FVQSoftBody Body;
            ASSERT_TRUE(Body.Build(LoadCar(Car), FTransform(FQuat(Case.Rotation),
                                                            MirrorStart + FVector(0.0, 0.0, Case.Height))));
            Body.bMaySleep = false;
            Body.Input.Handbrake = 1.f;
            // 2.5 s: after 1.5 s a car landed on one wheel still rocks, and the phase of its rocking at
            // the launch, not its pull, decides where it ends.
            for (int32 F = 0; F < 150; ++F)
            {
                StepFrame(Body, World);
            }
            Body.Input.Handbrake = 0.f;
            // Settled on the handbrake, then launched at its top speed along its heading, in gear, wheels
            // turning with the ground.
            FVector3f Heading(Body.GetBodyTransform().GetRotation().RotateVector(FVector(1.0, 0.0, 0.0)));
            Heading.Z = 0.f;
            Heading = Heading.GetSafeNormal();
            const FVector3f Across(-Heading.Y, Heading.X, 0.f);
            const float Speed = TopSpeedKmh / 3.6f;
            for (FVector3f& V : Body.Velocities)
            {
                V += Heading * Speed;
            }
            for (size_t W = 0; W < Body.Wheels.size(); ++W)
            {
                Body.Wheels[W].Spin = Speed / Body.Def->wheels[W].radius;
            }
            const FVector Way = DriveAKilometre(Body, World, 30 * 60, FVector(Heading));
            ASSERT_TRUE(AllFinite(Body));
            ASSERT_GE(Way | FVector(Heading), 1000.0);
            const FVector3f Velocity = Body.GetVelocity();
            EXPECT_GT(Velocity | Heading, 0.9f * Speed) << "the car did not hold its speed";
            EXPECT_LT(std::abs(Way | FVector(Across)), 2.0);
            // And it leaves the kilometre still heading straight, not turning into a pull that a longer
            // run would show: under 2 m to the side per km ahead.
            EXPECT_LT(std::abs(Velocity | Across), 0.002f * (Velocity | Heading));
        }
    }
}

// Full throttle with the steering straight ahead on a level 2 km floor: a car whose halves are mirror
// images runs straight. The one pass of the beam solver always taking the left beam of a pair first
// toed its left wheels in a hundredth of a degree more than the right ones, which over a kilometre
// turned the car by two degrees.
TEST(StraightRun, SymmetricCarRunsStraightForAKilometre)
{
    FVQWorldCollision World;
    AddFloor(World, 0.f, 1000.f);
    World.RebuildBvh();
    FVQSoftBody Body;
    ASSERT_TRUE(Body.Build(LoadCar("Vortice"), FTransform(FVector(-90000.0, 0.0, 5.0))));
    Body.bMaySleep = false;
    for (int32 F = 0; F < 60; ++F)
    {
        StepFrame(Body, World);
    }
    const FVector Way = DriveAKilometre(Body, World, 60 * 60);
    ASSERT_TRUE(AllFinite(Body));
    ASSERT_GE(Way.X, 1000.0);
    EXPECT_LT(std::abs(Way.Y), 2.0);
}
