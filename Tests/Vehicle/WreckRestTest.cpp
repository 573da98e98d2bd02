// A wreck comes to rest: each car, in either damage mode, hits the CrashTest barrier wall at 140 km/h
// in top gear with no input, from a table of starts a few centimetres apart (each start crumples the
// nose a little differently). Once it has stopped the gear stays as it is, and from 10 s after the
// stop on there are no impact events, no sparks, debris or glass and no impact voices (before, a
// jammed wheel kept reporting its push-out as hits: sparks and crash sounds for ever), and no node of
// the wreck moves beyond a creep (before, the Falco's tilted front wheels kept rocking and bouncing on
// their knuckles at up to 4 m/s without a single event, and a Vortice's front wheel, its lower arm
// broken, hopped and rocked on its tread at 1.4 m/s). The wreck falls asleep within 15 s of the
// stop; woken then, it still lies still and falls asleep again, so the sleep hid no motion.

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

#include <ostream>
#include <string>

namespace
{
constexpr float Frame = 1.f / 60.f;
// Below this the car counts as stopped, m/s.
constexpr float StoppedSpeed = 0.3f;
// Loose parts may settle for a while after the stop; from SettledAfter on all is quiet (s after the
// stop). By AsleepBy the wreck sleeps; it is then woken and watched until QuietUntil.
constexpr float SettledAfter = 10.f;
constexpr float AsleepBy = 15.f;
constexpr float QuietUntil = 20.f;
// The fastest any node of a settled wreck may move while it is awake, m/s.
constexpr float RestSpeed = 0.02f;

// Particles spawned into a pool since the last look (its ring index only moves on).
int32 Spawned(const FVQDebrisPool& Pool, int32& LastSlot)
{
    const int32 Capacity = int32(Pool.Particles.size());
    const int32 Count = (Pool.NextSlot - LastSlot + Capacity) % FMath::Max(Capacity, 1);
    LastSlot = Pool.NextSlot;
    return Count;
}

struct FWreckCase
{
    const char* Car;
    int32 DamageMode;
};

void PrintTo(const FWreckCase& Case, std::ostream* Out)
{
    *Out << Case.Car << (Case.DamageMode > 0 ? ", full damage" : ", normal damage");
}

std::string WreckName(const ::testing::TestParamInfo<FWreckCase>& Info)
{
    return std::string(Info.param.Car) + (Info.param.DamageMode > 0 ? "FullDamage" : "Normal");
}

// How far behind the test's own start each wreck of the table starts, cm.
constexpr float StartsBack[] = {0.f, 3.f, 7.f, 11.f, 15.f, 20.f, 25.f, 30.f};

class WreckRest : public ::testing::TestWithParam<FWreckCase>
{
};
} // namespace

TEST_P(WreckRest, AfterA140HitTheStoppedWreckIsQuietAndSleeps)
{
    FPhysicsModule::Startup();
    const FWreckCase& Case = GetParam();
    for (const float Back : StartsBack)
    {
        SCOPED_TRACE(std::string(Case.Car) + ", " + std::to_string(int32(Back)) + " cm further back");
        FString Error;
        UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        World->BeginPlay();
        UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
        ASSERT_NE(Physics, nullptr);
        // The nose some 10 m before the frontal barrier's face at x = 147 m.
        AVQVehicle* Car = AVQGameMode::SpawnVehicle(World, nullptr, Case.Car,
                                                    FTransform(FVector(13425.0 - Back, 0.0, 20.0)));
        ASSERT_TRUE(Car && Car->SoftBody && Car->FX && Car->Audio);
        FVQSoftBody& Body = *Car->SoftBody;
        Body.SetDamageMode(Case.DamageMode);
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
        // Of any node while the settled wreck is awake, m/s.
        float Fastest = 0.f;
        int32 FastestNode = -1;
        float StoppedFor = -1.f;
        float AsleepAt = -1.f;
        bool bWoken = false;
        bool bAsleepAgain = false;
        for (int32 Step = 0; Step < 60 * 40 && StoppedFor < QuietUntil; ++Step)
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
            if (Body.bSleeping && AsleepAt < 0.f)
            {
                AsleepAt = StoppedFor;
            }
            bAsleepAgain = bAsleepAgain || (bWoken && Body.bSleeping);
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
            // A sleeping body keeps the velocities it had when it fell asleep: only an awake one says
            // how it moves.
            for (int32 I = 0; I < Body.NumNodes() && !Body.bSleeping; ++I)
            {
                const float NodeSpeed = Body.Velocities[size_t(I)].Size();
                if (NodeSpeed > Fastest)
                {
                    Fastest = NodeSpeed;
                    FastestNode = I;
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
            if (!bWoken && StoppedFor >= AsleepBy)
            {
                // As a touch would: the wreck steps again from where it lies.
                bWoken = true;
                Body.bSleeping = false;
                Body.SleepTimer = 0.f;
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
        EXPECT_LT(Fastest, RestSpeed)
            << "node " << FastestNode << " ("
            << Body.Def->nodes[size_t(FMath::Max(FastestNode, 0))].part.ToString() << ") still moves";
        EXPECT_GE(AsleepAt, 0.f) << "the wreck fell asleep";
        EXPECT_LE(AsleepAt, AsleepBy) << "the wreck fell asleep within 15 s of the stop";
        EXPECT_TRUE(bAsleepAgain) << "woken, the wreck fell asleep again";
        World->DestroyWorld();
        CollectGarbage();
    }
}

INSTANTIATE_TEST_SUITE_P(BothCars, WreckRest,
                         ::testing::Values(FWreckCase{"Falco", 0}, FWreckCase{"Falco", 1},
                                           FWreckCase{"Vortice", 0}, FWreckCase{"Vortice", 1}),
                         WreckName);
