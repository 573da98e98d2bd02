// The game-thread half of the car's sound: what a frame of the soft body publishes to the synth, and
// which impacts, breaking beams and glass become voices, how often, and how many wait at most.

#include "Audio/AudioDevice.h"
#include "Audio/AudioTestSignal.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"
#include "VQVehicle.h"
#include "VQVehicleAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
// 60 / (2 pi), from radians per second to revolutions per minute: 500 rad/s is about 4775 rpm.
constexpr float RpmPerRadPerSecond = 9.549296f;

// Drives the component by hand, with no physics step and no audio thread: a test fills Body,
// SteppedFrame passes it to UpdateFromSim, and the results are read from the published atomics or,
// through TakeVoices, from the voice queue.
class VehicleAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes every draw from std::rand repeat from run to run.
        std::srand(1);
        auto Def = std::make_shared<FVQVehicleDef>();
        Def->drivetrain.engine.limiterRpm = 7000.f;
        Def->sound.cylinders = 6;
        Def->sound.exhaustLength = 1.5f;
        // The order matters, as the tests name broken beams by index: 0 is suspension, 1 a clip, 2
        // to 4 are seams and 5 belongs to neither kind.
        for (const char* Group :
             {"SUSP_frontleft", "clip_bumper", "seam_roof", "seam_door", "seam_boot", "body"})
        {
            FVQBeamDef Beam;
            Beam.group = FName(Group);
            Def->beams.push_back(Beam);
        }
        Body.Def = Def;
        // One node carries the body's velocity.
        Body.Positions = {FVector3f(0.f)};
        Body.Velocities = {FVector3f(0.f)};
        Body.Masses = {1.f};
        Body.NodePart = {0};
        Body.BodyPart = 0;
        Body.Wheels.resize(4);
        Audio = NewObject<UVQVehicleAudio>();
    }
    void TearDown() override
    {
        // SetUp makes a new component for each test, so the old one is marked and collected here
        // rather than left for the next test.
        Audio->MarkAsGarbage();
        CollectGarbage();
    }

    // What a stepped frame leaves: new events (the post-step count moves on).
    void SteppedFrame(std::vector<FVQEffectEvent> Events = {}, std::vector<int32> Broken = {},
                      float Seconds = 1.f / 60.f)
    {
        Body.EffectEvents = std::move(Events);
        Body.BrokenThisFrame = std::move(Broken);
        // This count, not the time step, marks the events as new: a frame of 0 s with a moved
        // count is still heard, which the impact cooldown test relies on.
        ++Body.EventFrame;
        Audio->UpdateFromSim(Body, Seconds);
    }
    // What a paused frame's sync sees: the same events, 0 s.
    void PausedFrame() { Audio->UpdateFromSim(Body, 0.f); }

    static FVQEffectEvent Impact(float Intensity)
    {
        FVQEffectEvent Event;
        Event.Kind = FVQEffectEvent::KindImpact;
        Event.Intensity = Intensity;
        return Event;
    }
    static FVQEffectEvent Scrape(float Intensity)
    {
        FVQEffectEvent Event = Impact(Intensity);
        Event.Kind = FVQEffectEvent::KindScrape;
        return Event;
    }

    std::vector<FVQSoundVoice> TakeVoices()
    {
        // Room for a full queue, so one call empties it and a later call returns only voices
        // queued since.
        std::array<FVQSoundVoice, FVQVehicleSoundControl::MaxPendingVoices> Taken;
        const int32 Count = Audio->TakePendingVoices(Taken);
        return std::vector<FVQSoundVoice>(Taken.begin(), Taken.begin() + Count);
    }

    FVQSoftBody Body;
    UVQVehicleAudio* Audio = nullptr;
};
} // namespace

TEST_F(VehicleAudio, PublishesEngineSpeedLoadGearAndTheLimiter)
{
    struct FCase
    {
        float Rpm;
        float Throttle;
        bool bAtLimiter;
        float Load;
    };
    // The limiter of the test car is at 7000 rpm, and the last two cases lie on either side of
    // 6970, where the flag comes on. Their throttles of 1.4 and -0.2 also show the load held to
    // 0..1.
    for (const FCase Case : {FCase{500.f * RpmPerRadPerSecond, 0.5f, false, 0.5f},
                             FCase{6969.f, 1.4f, false, 1.f}, FCase{6971.f, -0.2f, true, 0.f}})
    {
        Body.EngineAngularVelocity = Case.Rpm / RpmPerRadPerSecond;
        Body.EffectiveThrottle = Case.Throttle;
        Body.Gear = 3;
        SteppedFrame();
        EXPECT_NEAR(Audio->TargetRpm.load(), Case.Rpm, 0.01f);
        EXPECT_EQ(Audio->TargetLoad.load(), Case.Load);
        EXPECT_EQ(Audio->bNearLimiter.load(), Case.bAtLimiter) << Case.Rpm;
        EXPECT_EQ(Audio->Gear.load(), 3);
    }
    // Without a settings object every volume is 1.
    EXPECT_EQ(Audio->MasterGain.load(), 1.f);
    EXPECT_EQ(Audio->EffectsGain.load(), 1.f);
}

TEST_F(VehicleAudio, CopiesTheSoundSectionOnceAndThenAsksForANewExhaust)
{
    // Still the component's default; the car's own 6 cylinders arrive with the first update.
    EXPECT_EQ(Audio->Cylinders.load(), 8);
    EXPECT_FALSE(Audio->bRebuildExhaust.load());
    SteppedFrame();
    EXPECT_EQ(Audio->Cylinders.load(), 6);
    EXPECT_EQ(Audio->ExhaustLength.load(), 1.5f);
    // The exchange takes the flag as the synth would. Were it left set, the check after the second
    // frame could not tell a repeated request from the first one.
    EXPECT_TRUE(Audio->bRebuildExhaust.exchange(false));
    EXPECT_FALSE(Audio->bSoundParamsPending);
    SteppedFrame();
    EXPECT_FALSE(Audio->bRebuildExhaust.load());
}

TEST_F(VehicleAudio, TheHardestSlidingWheelSetsTheSqueal)
{
    struct FCase
    {
        float Slip;
        float Load;
        float SlipAngle;
        float Amount;
        float Pitch;
    };
    // The expected amounts follow (slip - 1.6) / 6 times load / 3000. Slip 4.6 at load 1500 gives
    // 0.5 x 0.5 = 0.25; slip 7.6 at load 9000 would give 3 but is held at 1.5.
    for (const FCase Case :
         {FCase{1.6f, 3000.f, 0.f, 0.f, 1.f}, FCase{7.6f, 3000.f, 0.f, 1.f, 0.9f},
          FCase{7.6f, 9000.f, -0.5f, 1.5f, 1.15f}, FCase{4.6f, 1500.f, 0.1f, 0.25f, 0.975f}})
    {
        Body.Wheels[1].bContact = true;
        Body.Wheels[1].SlipSpeed = Case.Slip;
        Body.Wheels[1].Load = Case.Load;
        Body.Wheels[1].SlipAngle = Case.SlipAngle;
        // A wheel in the air slides harder but is not heard.
        Body.Wheels[2].bContact = false;
        Body.Wheels[2].SlipSpeed = 20.f;
        Body.Wheels[2].Load = 5000.f;
        SteppedFrame();
        EXPECT_NEAR(Audio->SquealAmount.load(), Case.Amount, 1.e-5f) << Case.Slip << " " << Case.Load;
        EXPECT_NEAR(Audio->SquealPitch.load(), Case.Pitch, 1.e-5f) << Case.Slip << " " << Case.Load;
    }
}

TEST_F(VehicleAudio, ScrapingRisesWithTheEventsAndFadesWithoutThem)
{
    // A 3-4-5 triangle, so the published speed must be the vector's length, 5.
    Body.Velocities = {FVector3f(3.f, 4.f, 0.f)};
    // A scrape of 12 is full level, so 6 gives 0.5; adding the two scrapes up would give 9 / 12 =
    // 0.75. The impact of 2 sits at level 0 and must stay silent.
    SteppedFrame({Scrape(6.f), Scrape(3.f), Impact(2.f)});
    EXPECT_FLOAT_EQ(Audio->ScrapeLevel.load(), 0.5f);
    EXPECT_FLOAT_EQ(Audio->Speed.load(), 5.f);
    SteppedFrame();
    EXPECT_FLOAT_EQ(Audio->ScrapeLevel.load(), 0.45f);
    // The frame before, of 1/60 s, took the level from 0.5 to 0.45; a sixth of a second has to end
    // at exactly 0, never below.
    SteppedFrame({}, {}, 1.f / 6.f);
    EXPECT_EQ(Audio->ScrapeLevel.load(), 0.f);
    EXPECT_TRUE(TakeVoices().empty());
}

TEST_F(VehicleAudio, ImpactsBecomeKnocksOrCrashesByTheirStrength)
{
    struct FCase
    {
        float Intensity;
        bool bVoice;
        EVQSoundVoiceType Type;
        float Level;
        float Cooldown;
    };
    // The level is (intensity - 2) / 14, at most 1.2: 4.1 gives 0.15, and 30 would give 2 but is
    // capped. An intensity of 2.5 gives about 0.04, too weak for a voice.
    for (const FCase Case : {FCase{2.5f, false, EVQSoundVoiceType::Knock, 0.f, 0.f},
                             FCase{4.1f, true, EVQSoundVoiceType::Knock, 0.15f, 0.14f},
                             FCase{30.f, true, EVQSoundVoiceType::Crash, 1.2f, 0.08f}})
    {
        // Both are cleared because the cooldown set by one case outlasts the 1/60 s frame and
        // could swallow the next case's hit.
        Audio->ImpactCooldown = 0.f;
        Audio->LastImpactLevel = 0.f;
        // Two impacts in one frame make a single voice, at the level of the harder one.
        SteppedFrame({Impact(1.f), Impact(Case.Intensity)});
        const std::vector<FVQSoundVoice> Voices = TakeVoices();
        ASSERT_EQ(Voices.size(), Case.bVoice ? 1u : 0u) << Case.Intensity;
        if (!Case.bVoice)
        {
            continue;
        }
        const FVQSoundVoice& Voice = Voices[0];
        EXPECT_EQ(Voice.Type, Case.Type);
        EXPECT_TRUE(Voice.bActive);
        EXPECT_NEAR(Voice.Gain, 0.18f + 0.95f * Case.Level, 1.e-5f);
        // The full cooldown is expected: the frame's own 1/60 s is not taken off the value it has
        // just set.
        EXPECT_NEAR(Audio->ImpactCooldown, Case.Cooldown, 1.e-6f);
        const bool bCrash = Case.Type == EVQSoundVoiceType::Crash;
        EXPECT_FLOAT_EQ(Voice.Duration, bCrash ? 1.4f : 0.4f);
        EXPECT_NEAR(Voice.Crunch, bCrash ? 1.3f : 0.f, 1.e-6f);
        for (int32 K = 0; K < 3; ++K)
        {
            EXPECT_NEAR(Voice.PartialAmp[size_t(K)], (bCrash ? 0.22f : 0.12f) / float(K + 1), 1.e-6f);
            // The frequencies vary, so only their range is checked: 150 to 420 Hz for the first
            // partial, 355.5 to 995.4 for the second and 561 to 1570.8 for the third.
            EXPECT_GE(Voice.PartialFreq[size_t(K)], 150.f + 205.5f * K);
            EXPECT_LE(Voice.PartialFreq[size_t(K)], 150.f + 205.5f * K + 270.f + 369.9f * K);
        }
    }
}

// Level L comes from an impact of 14 L + 2.
TEST_F(VehicleAudio, OnlyAMuchHarderHitBreaksThroughTheCooldown)
{
    // With a step of 0 s first, the second hit comes 0.05 s into the cooldown, less than either
    // length seen in the test above. Level 1.2 after 0.5 gets through, while 0.6 after 0.5,
    // further down, does not.
    SteppedFrame({Impact(14.f * 0.5f + 2.f)}, {}, 0.f);
    SteppedFrame({Impact(14.f * 1.2f + 2.f)}, {}, 0.05f);
    EXPECT_EQ(TakeVoices().size(), 2u);

    // Without this the second round would be measured against the 1.2 hit and its cooldown, not
    // start afresh.
    Audio->ImpactCooldown = 0.f;
    Audio->LastImpactLevel = 0.f;
    SteppedFrame({Impact(14.f * 0.5f + 2.f)}, {}, 0.f);
    SteppedFrame({Impact(14.f * 0.6f + 2.f)}, {}, 0.05f);
    EXPECT_EQ(TakeVoices().size(), 1u);
}

TEST_F(VehicleAudio, BrokenBeamsAreHeardByTheirGroup)
{
    // "SUSP..." and "clip...": the suspension wins; an index outside the beams is skipped.
    SteppedFrame({}, {0, 1, 5, 99, -1});
    std::vector<FVQSoundVoice> Voices = TakeVoices();
    // Three valid beams broke in one frame, yet only one voice comes of them.
    ASSERT_EQ(Voices.size(), 1u);
    EXPECT_EQ(Voices[0].Type, EVQSoundVoiceType::SuspensionSnap);
    EXPECT_NEAR(Voices[0].Gain, 0.3f + 0.7f * 0.65f, 1.e-5f);
    EXPECT_FLOAT_EQ(Voices[0].Thump, 0.8f);

    // Within the cooldown nothing; after it, three seams make one part-off voice.
    SteppedFrame({}, {2, 3, 4}, 0.05f);
    EXPECT_TRUE(TakeVoices().empty());
    // Together with the frame before, 0.1 s has passed since the snap, which is enough to end the
    // cooldown that 0.05 s did not.
    SteppedFrame({}, {2, 3, 4}, 0.05f);
    Voices = TakeVoices();
    ASSERT_EQ(Voices.size(), 1u);
    EXPECT_EQ(Voices[0].Type, EVQSoundVoiceType::PartOff);
    EXPECT_NEAR(Voices[0].Gain, 0.3f + 0.7f * 0.54f, 1.e-5f);
    EXPECT_EQ(Voices[0].PartialAmp[0], 0.f);

    // A group of neither kind is not heard.
    SteppedFrame({}, {5}, 1.f);
    EXPECT_TRUE(TakeVoices().empty());
}

TEST_F(VehicleAudio, AFramesEventsAreHeardOnceWhilePaused)
{
    // The two voices are the crash and the suspension snap; the scrape only sets a level.
    SteppedFrame({Impact(30.f), Scrape(12.f)}, {0});
    EXPECT_EQ(TakeVoices().size(), 2u);
    for (int32 Frame = 0; Frame < 5; ++Frame)
    {
        PausedFrame();
    }
    EXPECT_TRUE(TakeVoices().empty());
    // The cooldowns are long over, yet the same events stay claimed.
    Audio->ImpactCooldown = Audio->BreakCooldown = -1.f;
    // With the last level at 0 the old impact would also count as a much harder hit, so only the
    // unchanged event count can hold it back.
    Audio->LastImpactLevel = 0.f;
    PausedFrame();
    EXPECT_TRUE(TakeVoices().empty());
    // A step of 0 s fades nothing, so the scrape of 12 stays at full level throughout the pause.
    EXPECT_FLOAT_EQ(Audio->ScrapeLevel.load(), 1.f);
}

TEST_F(VehicleAudio, AtMostEightVoicesWaitForTheAudioThread)
{
    // No time passes between the calls, so glass has no cooldown; the ninth voice finds the queue
    // full and is dropped.
    for (int32 I = 0; I < 9; ++I)
    {
        Audio->PlayGlassBreak(2.f);
    }
    const std::vector<FVQSoundVoice> Voices = TakeVoices();
    ASSERT_EQ(Voices.size(), 8u);
    EXPECT_EQ(Voices[0].Type, EVQSoundVoiceType::Glass);
    EXPECT_FLOAT_EQ(Voices[0].Gain, 0.85f);
    EXPECT_FLOAT_EQ(Voices[0].Duration, 1.3f);
    EXPECT_EQ(Voices[0].PartialAmp[0], 0.f);
    // Taking the voices made room again, and even a strength of 0 queues one.
    Audio->PlayGlassBreak(0.f);
    EXPECT_EQ(Audio->GetNumPendingVoices(), 1);
}

TEST_F(VehicleAudio, TheCockpitFollowsTheBoundCarAndKeepsItsLastValueWhenTheCarIsGone)
{
    AVQVehicle* Car = NewObject<AVQVehicle>();
    Car->CameraMode = EVQCameraMode::Cockpit;
    Audio->BindVehicle(Car);
    SteppedFrame();
    EXPECT_TRUE(Audio->bCockpitView.load());
    Car->CameraMode = EVQCameraMode::Chase;
    SteppedFrame();
    EXPECT_FALSE(Audio->bCockpitView.load());
    Car->CameraMode = EVQCameraMode::Cockpit;
    // The last value seen is true, so a fall back to false once the car is gone would show.
    SteppedFrame();
    Car->MarkAsGarbage();
    SteppedFrame();
    EXPECT_TRUE(Audio->bCockpitView.load());
}

// The synth's soft limiter keeps a loud car below 1 / 0.35 but above full scale; the device clips.
TEST_F(VehicleAudio, ALoudCarIsSoftLimitedAndTheDeviceClipsIt)
{
    // SetMain takes ownership and returns the base type; the cast gives access to the offline
    // Render. The device is in place before Start so that the synth plays through it.
    FOfflineAudioDevice& Device =
        static_cast<FOfflineAudioDevice&>(FAudioDevice::SetMain(std::make_unique<FOfflineAudioDevice>()));
    UVQVehicleAudio* Loud = NewObject<UVQVehicleAudio>();
    Loud->bOverrideAttenuation = false;
    Loud->Start();
    Loud->MasterGain = 400.f;
    Loud->TargetRpm = 6000.f;
    Loud->TargetLoad = 1.f;
    Loud->Synth.RpmSmoothed = 6000.f;
    Loud->Synth.LoadSmoothed = 1.f;
    Loud->PlayImpact(1.2f);
    std::vector<float> Raw(FOfflineAudioDevice::BlockFrames * 8);
    Loud->Synth.Init(48000);
    // Rendered straight from the synth, past the device, to see the limiter alone. y / (1 + 0.35
    // |y|) nears 1 / 0.35, about 2.86, without reaching it: 10 becomes 2.22.
    Loud->Synth.Render(Raw.data(), int32(Raw.size()));
    EXPECT_GT(VQAudioTest::PeakAbs(Raw), 1.5f);
    EXPECT_LT(VQAudioTest::PeakAbs(Raw), 1.f / 0.35f);

    // The direct render has already taken the first impact from the queue, so the device's pass
    // gets one of its own.
    Loud->PlayImpact(1.2f);
    std::vector<float> Out;
    Device.Render(int32(Raw.size()), Out);
    // Exactly 1, not merely near it: clipping puts every sample beyond full scale on the limit
    // itself.
    EXPECT_EQ(VQAudioTest::PeakAbs(Out), 1.f);
    // TearDown marks only the fixture's own component, so this one is marked here for the same
    // collection. Clearing the main device keeps it from reaching later tests.
    Loud->MarkAsGarbage();
    FAudioDevice::SetMain(nullptr);
}
