// Two built-in cars in contact with their pair's candidates kept between calls come out bit for bit
// as with candidates made at every call: the move bound never leaves out a pair that comes into
// contact, and the pushes do not depend on when the lists were made. Once fast (a head-on hit at
// 50 km/h each) and once slow (noses pushing against each other, where the lists are kept longest).

#include "Physics/Solver/SolverTestUtil.h"
#include "Physics/VQPairCache.h"
#include "VQPhysicsSubsystem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VQSolverTest;

namespace
{
struct FRun
{
    std::unique_ptr<FVQSoftBody> A;
    std::unique_ptr<FVQSoftBody> B;
    FVQPairCache Cache;
    int32 Calls = 0;
    // The least distance of a candidate pair at a call where the candidates were made, m.
    float Closest = 1.e30f;
};

// The Vortice at the origin facing +x, the Falco facing it Gap metres (nose to nose) ahead, each
// moving toward the other at Speed; Frames frames as the physics subsystem steps one island.
void RunPair(FRun& Out, bool bRefreshEveryCall, float Gap, float Speed, float Throttle, int32 Frames)
{
    FVQWorldCollision World;
    AddFloor(World, 0.f, 200.f);
    World.RebuildBvh();
    const std::shared_ptr<const FVQVehicleDef> DefA = LoadCar("Vortice");
    const std::shared_ptr<const FVQVehicleDef> DefB = LoadCar("Falco");
    float FrontA = 0.f;
    float FrontB = 0.f;
    for (const FVQNodeDef& Node : DefA->nodes)
    {
        FrontA = FMath::Max(FrontA, Node.pos.X);
    }
    for (const FVQNodeDef& Node : DefB->nodes)
    {
        FrontB = FMath::Max(FrontB, Node.pos.X);
    }
    Out.A = std::make_unique<FVQSoftBody>();
    Out.B = std::make_unique<FVQSoftBody>();
    ASSERT_TRUE(Out.A->Build(DefA, FTransform(FVector(0.0, 0.0, 5.0))));
    ASSERT_TRUE(Out.B->Build(DefB, FTransform(FQuat(FVector(0.0, 0.0, 1.0), UE_PI),
                                              FVector((FrontA + Gap + FrontB) * 100.0, 0.0, 5.0))));
    Out.Cache.bRefreshEveryCall = bRefreshEveryCall;
    for (FVQSoftBody* Body : {Out.A.get(), Out.B.get()})
    {
        Body->bMaySleep = false;
        Body->Input.Throttle = Throttle;
        const float Along = Body == Out.A.get() ? Speed : -Speed;
        for (FVector3f& V : Body->Velocities)
        {
            V = FVector3f(Along, 0.f, 0.f);
        }
        for (size_t Wheel = 0; Wheel < Body->Wheels.size(); ++Wheel)
        {
            Body->Wheels[Wheel].Spin = Speed / FMath::Max(Body->Def->wheels[Wheel].radius, 0.1f);
        }
    }
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        Out.A->PreStep(World, StepsPerFrame * H);
        Out.B->PreStep(World, StepsPerFrame * H);
        for (int32 Step = 0; Step < StepsPerFrame; ++Step)
        {
            Out.A->Substep(H, World);
            Out.B->Substep(H, World);
            Out.A->CollideWith(*Out.B, Out.Cache, H, UVQPhysicsSubsystem::CarNodeRadius);
            ++Out.Calls;
            for (const std::vector<float>* Distances :
                 {&Out.Cache.CandidateDistances, &Out.Cache.BeamCandidateDistances})
            {
                for (const float Distance : *Distances)
                {
                    Out.Closest = FMath::Min(Out.Closest, Distance);
                }
            }
        }
        Out.A->PostStep(StepsPerFrame * H);
        Out.B->PostStep(StepsPerFrame * H);
    }
}

bool SameBits(const std::vector<FVector3f>& L, const std::vector<FVector3f>& R)
{
    return L.size() == R.size() && std::memcmp(L.data(), R.data(), L.size() * sizeof(FVector3f)) == 0;
}
} // namespace

TEST(KeptCandidates, GiveTheSameContactsAsCandidatesMadeAtEveryCall)
{
    struct FCase
    {
        const char* Name;
        float Gap, Speed, Throttle;
        int32 Frames;
        // At most this share of the calls made the candidates again with the lists kept.
        float MaxRefreshShare;
    };
    const FCase Cases[] = {
        {"head-on at 50 km/h each", 0.3f, 50.f / 3.6f, 0.f, 30, 0.5f},
        {"pushing nose to nose", 0.05f, 0.f, 0.3f, 45, 0.05f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRun Kept;
        FRun Reference;
        RunPair(Kept, false, Case.Gap, Case.Speed, Case.Throttle, Case.Frames);
        RunPair(Reference, true, Case.Gap, Case.Speed, Case.Throttle, Case.Frames);
        ASSERT_TRUE(Kept.A && Kept.B && Reference.A && Reference.B);
        EXPECT_TRUE(AllFinite(*Kept.A) && AllFinite(*Kept.B));
        // They met: some beams or nodes came within the contact distance.
        EXPECT_LT(Reference.Closest, 2.f * UVQPhysicsSubsystem::CarNodeRadius);
        EXPECT_TRUE(SameBits(Kept.A->Positions, Reference.A->Positions));
        EXPECT_TRUE(SameBits(Kept.B->Positions, Reference.B->Positions));
        EXPECT_TRUE(SameBits(Kept.A->Velocities, Reference.A->Velocities));
        EXPECT_TRUE(SameBits(Kept.B->Velocities, Reference.B->Velocities));
        EXPECT_EQ(Reference.Cache.Refreshes, Reference.Calls);
        EXPECT_LT(float(Kept.Cache.Refreshes), Case.MaxRefreshShare * float(Kept.Calls));
    }
}
