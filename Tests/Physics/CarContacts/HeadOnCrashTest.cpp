// Two built-in cars meeting head-on at 50 km/h each on the CrashTest ground: they stay apart, both
// fronts deform plastically, and nothing in either body becomes undefined.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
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
