// A wreck comes to rest: both cars hit the CrashTest barrier wall at 140 km/h in top gear with no
// input. Once they have stopped the gear stays as it is, and from 10 s after the stop on, for 10 s,
// there are no impact events, no sparks, debris or glass and no impact voices (before, a jammed
// wheel kept reporting its push-out as hits: sparks and crash sounds for ever), no torn-off part
// moves on its own, and no wheel's knuckle moves beyond a creep (before, the Falco's tilted front
// wheels kept rocking and bouncing on their knuckles at up to 4 m/s without a single event).

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQDebrisFX.h"
#include "VQGameMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "VQVehicleAudio.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr float Frame = 1.f / 60.f;
// Below this the car counts as stopped, m/s.
constexpr float StoppedSpeed = 0.3f;
// Loose parts may settle for a while after the stop; from SettledAfter on, for 10 s, all is quiet (s
// after the stop).
constexpr float SettledAfter = 10.f;
constexpr float QuietUntil = 20.f;
// The fastest a node of a wheel's knuckle may move in the quiet time, m/s.
constexpr float RestSpeed = 0.05f;

// Particles spawned into a pool since the last look (its ring index only moves on).
int32 Spawned(const FVQDebrisPool& Pool, int32& LastSlot)
{
    const int32 Capacity = int32(Pool.Particles.size());
    const int32 Count = (Pool.NextSlot - LastSlot + Capacity) % FMath::Max(Capacity, 1);
    LastSlot = Pool.NextSlot;
    return Count;
}
} // namespace

TEST(WreckRest, AfterA140HitTheStoppedWreckIsQuiet)
{
    FPhysicsModule::Startup();
    for (const char* CarName : {"Falco", "Vortice"})
    {
        SCOPED_TRACE(CarName);
        FString Error;
        UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        World->BeginPlay();
        UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
        ASSERT_NE(Physics, nullptr);
        // The nose some 10 m before the frontal barrier's face at x = 147 m.
        AVQVehicle* Car =
            AVQGameMode::SpawnVehicle(World, nullptr, CarName, FTransform(FVector(13425.0, 0.0, 20.0)));
        ASSERT_TRUE(Car && Car->SoftBody && Car->FX && Car->Audio);
        FVQSoftBody& Body = *Car->SoftBody;
        Body.Input.bAutomatic = true;
        Body.Gear = Body.TargetGear = int32(Body.Def->drivetrain.gearbox.ratios.size());
        const float Speed = 140.f / 3.6f;
        for (FVector3f& V : Body.Velocities)
        {
            V = FVector3f(Speed, 0.f, 0.f);
        }
        for (size_t W = 0; W < Body.Wheels.size(); ++W)
        {
            Body.Wheels[W].Spin = Speed / Body.Def->wheels[W].radius;
        }

        std::array<int32, UVQDebrisFX::NumPools> Slots{};
        std::array<int32, UVQDebrisFX::NumPools> Particles{};
        std::array<FVQSoundVoice, FVQVehicleSoundControl::MaxPendingVoices> Voices;
        int32 ImpactEvents = 0;
        int32 ImpactVoices = 0;
        int32 GearChanges = 0;
        int32 CrashSparks = 0;
        // Of any node of a torn-off part in the quiet time, m/s.
        float FastestLoose = 0.f;
        // Of any node of a wheel's knuckle (hub, ball joints, tie-rod end) in the quiet time, m/s.
        float FastestKnuckle = 0.f;
        int32 FastestNode = -1;
        float StoppedFor = -1.f;
        for (int32 Step = 0; Step < 60 * 30 && StoppedFor < QuietUntil; ++Step)
        {
            // The box's choice, not the engaged gear (a downshift chosen while the car still rolled
            // may finish engaging once it has stopped), and only while the car stands: right after
            // the first stop it may still rock back off the wall at walking pace.
            const int32 Gear = Body.TargetGear;
            const bool bStanding = Body.GetVelocity().Size() < StoppedSpeed;
            Physics->StepSimulation(Frame);
            Car->SyncVisuals(Frame);
            const int32 Taken = Car->Audio->TakePendingVoices(Voices);
            if (StoppedFor < 0.f)
            {
                CrashSparks += Spawned(Car->FX->Pools[UVQDebrisFX::Sparks], Slots[UVQDebrisFX::Sparks]);
                if (Step > 10 && Body.GetVelocity().Size() < StoppedSpeed)
                {
                    StoppedFor = 0.f;
                    for (int32 Pool = 0; Pool < UVQDebrisFX::NumPools; ++Pool)
                    {
                        Slots[size_t(Pool)] = Car->FX->Pools[size_t(Pool)].NextSlot;
                    }
                }
                continue;
            }
            StoppedFor += Frame;
            GearChanges += bStanding && Body.TargetGear != Gear ? 1 : 0;
            if (StoppedFor < SettledAfter)
            {
                for (int32 Pool = 0; Pool < UVQDebrisFX::NumPools; ++Pool)
                {
                    Slots[size_t(Pool)] = Car->FX->Pools[size_t(Pool)].NextSlot;
                }
                continue;
            }
            for (const FVQEffectEvent& Event : Body.EffectEvents)
            {
                ImpactEvents += Event.Kind == FVQEffectEvent::KindImpact ? 1 : 0;
            }
            for (int32 I = 0; I < Body.NumNodes(); ++I)
            {
                if (Body.NodePart[size_t(I)] != Body.BodyPart)
                {
                    FastestLoose = std::max(FastestLoose, Body.Velocities[size_t(I)].Size());
                }
            }
            for (const FVQWheelDef& Wheel : Body.Def->wheels)
            {
                for (const int32 Node : {Wheel.H, Wheel.LBJ, Wheel.UBJ, Wheel.TR})
                {
                    const float Speed = Body.Velocities[size_t(Node)].Size();
                    if (Speed > FastestKnuckle)
                    {
                        FastestKnuckle = Speed;
                        FastestNode = Node;
                    }
                }
            }
            for (int32 Voice = 0; Voice < Taken; ++Voice)
            {
                const EVQSoundVoiceType Type = Voices[size_t(Voice)].Type;
                ImpactVoices += Type == EVQSoundVoiceType::Crash || Type == EVQSoundVoiceType::Knock ? 1 : 0;
            }
            for (int32 Pool = 0; Pool < UVQDebrisFX::NumPools; ++Pool)
            {
                if (Pool != UVQDebrisFX::Smoke)
                {
                    Particles[size_t(Pool)] += Spawned(Car->FX->Pools[size_t(Pool)], Slots[size_t(Pool)]);
                }
            }
        }
        ASSERT_GE(StoppedFor, QuietUntil) << "the car stopped";
        EXPECT_GT(CrashSparks, 0) << "the hit itself threw sparks";
        EXPECT_EQ(ImpactEvents, 0);
        EXPECT_EQ(ImpactVoices, 0);
        EXPECT_EQ(Particles[UVQDebrisFX::Sparks], 0);
        EXPECT_EQ(Particles[UVQDebrisFX::Debris], 0);
        EXPECT_EQ(Particles[UVQDebrisFX::GlassShards], 0);
        EXPECT_EQ(GearChanges, 0) << "no gear change at a standstill without input";
        // A torn-off bonnet balanced on one node once spun up on the ground to 9 m/s at its rim.
        EXPECT_LT(FastestLoose, 0.3f) << "no torn-off part moves on its own";
        EXPECT_LT(FastestKnuckle, RestSpeed) << "knuckle node " << FastestNode << " still moves";
        World->DestroyWorld();
        CollectGarbage();
    }
}
