// Two built-in cars meeting head-on at 50 km/h each on the CrashTest ground: they stay apart, both
// fronts deform plastically, and nothing in either body becomes undefined. And one driven at 50 km/h
// into the other's door: nothing of it comes through the door, and the door stays on.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "Physics/Solver/SolverTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr float Speed = 50.f / 3.6f;

// Directions spread evenly over the sphere (a Fibonacci lattice).
std::vector<FVector3f> SphereDirections(int32 Count)
{
    std::vector<FVector3f> Directions;
    const float Golden = 3.14159265f * (3.f - std::sqrt(5.f));
    for (int32 I = 0; I < Count; ++I)
    {
        const float Z = 1.f - 2.f * (I + 0.5f) / Count;
        const float R = std::sqrt(1.f - Z * Z);
        Directions.emplace_back(R * std::cos(Golden * I), R * std::sin(Golden * I), Z);
    }
    return Directions;
}

std::vector<FVector3f> WorldNodes(const FVQSoftBody& Body)
{
    std::vector<FVector3f> Nodes;
    for (const FVector3f& P : Body.Positions)
    {
        Nodes.push_back(FVector3f(Body.Origin) + P);
    }
    return Nodes;
}

// Nodes of Points that lie inside the convex hull of Hull by more than Margin. The hull is taken as
// the intersection of its supporting half-spaces in many directions, which holds the convex hull, so
// no node inside the hull can escape the count.
int32 CountInsideHull(const std::vector<FVector3f>& Points, const std::vector<FVector3f>& Hull, float Margin)
{
    const std::vector<FVector3f> Directions = SphereDirections(512);
    std::vector<float> Support;
    for (const FVector3f& D : Directions)
    {
        float Max = -1.e30f;
        for (const FVector3f& P : Hull)
        {
            Max = std::max(Max, D | P);
        }
        Support.push_back(Max);
    }
    int32 Inside = 0;
    for (const FVector3f& P : Points)
    {
        bool bInside = true;
        for (size_t K = 0; K < Directions.size() && bInside; ++K)
        {
            bInside = (Directions[K] | P) < Support[K] - Margin;
        }
        Inside += bInside ? 1 : 0;
    }
    return Inside;
}

bool AllFinite(const FVQSoftBody& Body)
{
    for (size_t I = 0; I < Body.Positions.size(); ++I)
    {
        const FVector3f& P = Body.Positions[I];
        const FVector3f& V = Body.Velocities[I];
        if (!std::isfinite(P.X + P.Y + P.Z + V.X + V.Y + V.Z))
        {
            return false;
        }
    }
    return std::isfinite(Body.DeformationSum);
}
} // namespace

TEST(HeadOnCrash, TwoVorticesAtFiftyEachCrumpleWithoutPassingThrough)
{
    FEngineLoop Loop;
    Loop.Init("-nullrhi -fixedframetime=0.0166667");
    FString Error;
    UWorld* World = Loop.LoadMap("/Game/Maps/CrashTest", Error);
    ASSERT_NE(World, nullptr) << Error;

    // Facing each other on open ground, 9 m apart centre to centre, already at speed.
    AVQVehicle* Cars[2] = {
        World->SpawnActor<AVQVehicle>(FTransform(FRotator(0.0, 0.0, 0.0), FVector(-8450.0, -8000.0, 5.0))),
        World->SpawnActor<AVQVehicle>(FTransform(FRotator(0.0, 180.0, 0.0), FVector(-7550.0, -8000.0, 5.0))),
    };
    double KineticEnergy = 0.0;
    for (int32 Index = 0; Index < 2; ++Index)
    {
        ASSERT_TRUE(Cars[Index] && Cars[Index]->SoftBody);
        FVQSoftBody& Body = *Cars[Index]->SoftBody;
        const FVector3f Velocity(Index == 0 ? Speed : -Speed, 0.f, 0.f);
        for (FVector3f& V : Body.Velocities)
        {
            V = Velocity;
        }
        for (int32 Wheel = 0; Wheel < static_cast<int32>(Body.Wheels.size()); ++Wheel)
        {
            Body.Wheels[Wheel].Spin = Speed / FMath::Max(Body.Def->wheels[Wheel].radius, 0.1f);
        }
        KineticEnergy += 0.5 * Body.BodyMass * Speed * Speed;
    }

    for (int32 Frame = 0; Frame < 90; ++Frame)
    {
        Loop.Tick();
    }

    const FVQSoftBody& A = *Cars[0]->SoftBody;
    const FVQSoftBody& B = *Cars[1]->SoftBody;
    ASSERT_TRUE(AllFinite(A));
    ASSERT_TRUE(AllFinite(B));
    EXPECT_EQ(CountInsideHull(WorldNodes(A), WorldNodes(B), 0.01f), 0);
    EXPECT_EQ(CountInsideHull(WorldNodes(B), WorldNodes(A), 0.01f), 0);
    for (const FVQSoftBody* Body : {&A, &B})
    {
        EXPECT_GT(Body->DeformationSum, 0.f);
        EXPECT_GT(Body->DeformedBeamCount, 0);
    }
    EXPECT_LT(double(A.DeformationSum) + B.DeformationSum, KineticEnergy);
    // The hit stopped them: they are no longer closing at speed.
    EXPECT_LT(A.GetVelocity().X - B.GetVelocity().X, 0.5f * Speed);
    Loop.Exit();
}

// Nodes alone let the striking car's nose through the gaps between the door's nodes (by 30 to 45 cm)
// and tore the door off; with the beams colliding, nothing comes through the struck car's skin by more
// than a centimetre. The door dents but stays on its hinges and its latch in either damage mode (at
// full damage the hinges used to snap on the first hard push of the hit and the door fell off).
TEST(TBone, AtFiftyIntoTheDoorNothingComesThroughAndTheDoorStaysOn)
{
    struct FCase
    {
        const char* Striker;
        const char* Struck;
        int32 DamageMode;
    };
    std::vector<FCase> Cases;
    for (const int32 DamageMode : {0, 1})
    {
        for (const auto& [Striker, Struck] :
             {std::pair{"Falco", "Vortice"}, std::pair{"Vortice", "Vortice"}, std::pair{"Vortice", "Falco"}})
        {
            Cases.push_back({Striker, Struck, DamageMode});
        }
    }
    for (const FCase& Case : Cases)
    {
        FEngineLoop Loop;
        Loop.Init("-nullrhi -fixedframetime=0.0166667");
        FString Error;
        UWorld* World = Loop.LoadMap("/Game/Maps/CrashTest", Error);
        ASSERT_NE(World, nullptr) << Error;
        const auto Spawn = [World](const char* Name, double Yaw, const FVector& Location)
        {
            auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(),
                                                              FTransform(FRotator(0.0, Yaw, 0.0), Location));
            Car->VehicleName = Name;
            World->FinishSpawningActor(Car);
            return Car;
        };
        // The struck car faces +y, its left side toward +x; the striker comes along -x at its front
        // door, nose 30 cm short of it.
        const FVector StruckAt(-8000.0, -8000.0, 5.0);
        AVQVehicle* Struck = Spawn(Case.Struck, 90.0, StruckAt);
        ASSERT_TRUE(Struck && Struck->SoftBody);
        double DoorX = 0.0;
        double DoorY = 0.0;
        std::vector<int32> Door;
        for (int32 I = 0; I < Struck->SoftBody->NumNodes(); ++I)
        {
            const FVQNodeDef& Node = Struck->SoftBody->Def->nodes[I];
            if (Node.part == FName("door_fl"))
            {
                DoorX += Node.pos.X;
                DoorY = std::max(DoorY, double(-Node.pos.Y));
                Door.push_back(I);
            }
        }
        ASSERT_FALSE(Door.empty());
        DoorX /= static_cast<double>(Door.size());
        AVQVehicle* Striker = Spawn(Case.Striker, 180.0, FVector(0.0));
        ASSERT_TRUE(Striker && Striker->SoftBody);
        float Front = 0.f;
        for (const FVQNodeDef& Node : Striker->SoftBody->Def->nodes)
        {
            Front = std::max(Front, Node.pos.X);
        }
        Striker->SoftBody->ResetToTransform(
            FTransform(FRotator(0.0, 180.0, 0.0),
                       StruckAt + FVector((DoorY + 0.3 + Front) * 100.0, DoorX * 100.0, 0.0)),
            false);
        FVQSoftBody& Body = *Striker->SoftBody;
        // The vehicles apply the settings' damage mode (none here: reduced) only when it changes, so
        // a mode set on their bodies holds for the run.
        Body.SetDamageMode(Case.DamageMode);
        Struck->SoftBody->SetDamageMode(Case.DamageMode);
        for (FVector3f& V : Body.Velocities)
        {
            V = FVector3f(-Speed, 0.f, 0.f);
        }
        for (int32 Wheel = 0; Wheel < static_cast<int32>(Body.Wheels.size()); ++Wheel)
        {
            Body.Wheels[Wheel].Spin = Speed / FMath::Max(Body.Def->wheels[Wheel].radius, 0.1f);
        }
        float Through = 0.f;
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            Loop.Tick();
            Through =
                std::max(Through, Struck->SoftBody->MeasureThroughSkin(Body, FVector3f(0.f, -1.f, 0.f)));
        }
        const std::string What = std::string(Case.Striker) + " into " + Case.Struck + ", damage mode " +
                                 std::to_string(Case.DamageMode);
        ASSERT_TRUE(AllFinite(Body)) << What;
        ASSERT_TRUE(AllFinite(*Struck->SoftBody)) << What;
        ASSERT_EQ(Struck->SoftBody->bFullDamage, Case.DamageMode == 1) << What;
        EXPECT_LT(Through, 0.01f) << What;
        EXPECT_GT(Struck->SoftBody->DeformationSum + Body.DeformationSum, 0.f);
        EXPECT_EQ(VQSolverTest::LostFixings(*Struck->SoftBody, "door_fl"), "") << What;
        Loop.Exit();
    }
}
