// The game-thread half of the car's sound: what is published to the synth each frame, and how
// impacts, breaking beams and glass become one-shot voices.

#include "VQVehicleAudio.h"

#include "Misc/StringUtil.h"
#include "Physics/VQSoftBody.h"
#include "Vehicle/VQCRandom.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

#include <cmath>
#include <cstdlib>

IMPLEMENT_CLASS(UVQVehicleAudio, "Blechballett") {}

namespace
{
constexpr float RadPerSecToRpm = 9.549296f;
// Below the limiter by this much the engine counts as at the limiter, rpm.
constexpr float LimiterMargin = 30.f;
constexpr auto Relaxed = std::memory_order_relaxed;

// Tyre squeal: it starts at this slip speed (m/s) and is full this much above it; its level grows
// with the wheel's load up to a factor of the full load (N); its pitch rises with the slip angle.
constexpr float SquealSlipStart = 1.6f;
constexpr float SquealSlipRange = 6.f;
constexpr float SquealFullLoad = 3000.f;
constexpr float SquealMaxLoadFactor = 1.5f;
constexpr float SquealBasePitch = 0.9f;
constexpr float SquealPitchRange = 0.25f;
constexpr float SquealPitchPerSlipAngle = 3.f;

// Scrapes: the level fades at this rate per second and a scrape event of this intensity is full.
constexpr float ScrapeFadePerSecond = 6.f;
constexpr float ScrapeFullIntensity = 12.f;

// Impacts: heard above this intensity, mapped to a voice level, rate-limited by a cooldown that a
// hit this many times harder than the last breaks through; the last level decays per second.
constexpr float ImpactHeardAbove = 2.5f;
constexpr float ImpactLevelOffset = 2.f;
constexpr float ImpactLevelRange = 14.f;
constexpr float ImpactMinLevel = 0.03f;
constexpr float ImpactMaxLevel = 1.2f;
constexpr float ImpactBreakThrough = 1.6f;
constexpr float ImpactCrashLevel = 0.3f;
constexpr float CrashCooldown = 0.08f;
constexpr float KnockCooldown = 0.14f;
constexpr float ImpactLevelDecayPerSecond = 4.f;

// Broken beams: the crack's level grows with the number of beams broken in the frame.
constexpr float SuspensionBreakBase = 0.55f;
constexpr float SuspensionBreakPerBeam = 0.1f;
constexpr float SuspensionBreakCooldown = 0.09f;
constexpr float PartBreakBase = 0.3f;
constexpr float PartBreakPerBeam = 0.08f;
constexpr float PartBreakMax = 0.9f;
constexpr float PartBreakCooldown = 0.07f;

bool StartsWithAny(FStringView Text, std::initializer_list<FStringView> Prefixes)
{
    for (FStringView Prefix : Prefixes)
    {
        if (FStringUtil::StartsWith(Text, Prefix, true))
        {
            return true;
        }
    }
    return false;
}
} // namespace

UVQVehicleAudio::UVQVehicleAudio() : Synth(*this)
{
    NumChannels = 1;
    bAutoActivate = true;
    bAllowSpatialization = true;
    bOverrideAttenuation = true;
    AttenuationOverrides.bAttenuate = true;
    AttenuationOverrides.bSpatialize = true;
    AttenuationOverrides.AttenuationShape = EAttenuationShape::Sphere;
    AttenuationOverrides.AttenuationShapeExtents = FVector(600.0, 600.0, 600.0);
    AttenuationOverrides.FalloffDistance = 9000.f;
}

void UVQVehicleAudio::BeginPlay()
{
    Super::BeginPlay();
    Start();
}

void UVQVehicleAudio::BindVehicle(AVQVehicle* InVehicle)
{
    Vehicle = InVehicle;
}

bool UVQVehicleAudio::Init(int32& InSampleRate)
{
    // Mono was set by the constructor; the audio thread leaves the game thread's members alone.
    Synth.Init(InSampleRate);
    return true;
}

int32 UVQVehicleAudio::OnGenerateAudio(float* OutAudio, int32 NumSamples)
{
    // Out of earshot the synth only keeps time, at a sliver of the cost.
    return IsOutOfEarshot() ? Synth.Skip(NumSamples) : Synth.Render(OutAudio, NumSamples);
}

void UVQVehicleAudio::UpdateFromSim(const FVQSoftBody& Body, float DeltaSeconds,
                                    const FVector3f* BodyVelocity)
{
    const float Dt = std::max(DeltaSeconds, 0.f);
    PublishEngineState(Body);
    PublishTyreSqueal(Body, BodyVelocity);

    ImpactCooldown -= Dt;
    BreakCooldown -= Dt;
    LastImpactLevel *= std::exp(-ImpactLevelDecayPerSecond * Dt);

    // The frame's events are heard once: a paused frame's sync sees them again and must stay quiet.
    const bool bNewEvents = Body.ClaimFrameEvents(ClaimedEventFrame);
    HearContactEvents(Body, bNewEvents, Dt);
    if (bNewEvents)
    {
        HearBrokenBeams(Body);
    }
}

void UVQVehicleAudio::PublishEngineState(const FVQSoftBody& Body)
{
    float Master = 1.f;
    float Engine = 1.f;
    float Effects = 1.f;
    if (const UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Master = Settings->MasterVolume;
        Engine = Settings->EngineVolume;
        Effects = Settings->EffectsVolume;
    }
    MasterGain.store(Master, Relaxed);
    EngineGain.store(Engine, Relaxed);
    EffectsGain.store(Effects, Relaxed);

    const float Rpm = Body.EngineAngularVelocity * RadPerSecToRpm;
    const float LimiterRpm = Body.Def ? Body.Def->drivetrain.engine.limiterRpm : FVQEngineDef().limiterRpm;
    TargetRpm.store(Rpm, Relaxed);
    TargetLoad.store(std::clamp(Body.EffectiveThrottle, 0.f, 1.f), Relaxed);
    bNearLimiter.store(Rpm > LimiterRpm - LimiterMargin, Relaxed);
    Gear.store(Body.Gear, Relaxed);

    if (const AVQVehicle* Car = Vehicle.Get())
    {
        bCockpitView.store(Car->CameraMode == EVQCameraMode::Cockpit, Relaxed);
    }

    if (bSoundParamsPending && Body.Def)
    {
        const FVQSoundDef& Sound = Body.Def->sound;
        PublishSoundParams({Sound.cylinders, Sound.exhaustLength, Sound.bankSplit, Sound.muffler, Sound.boom,
                            Sound.rasp, Sound.intake, Sound.pops});
        bSoundParamsPending = false;
    }
}

void UVQVehicleAudio::PublishTyreSqueal(const FVQSoftBody& Body, const FVector3f* BodyVelocity)
{
    // The loudest squealing tyre sets both the level and the pitch.
    float Squeal = 0.f;
    float Pitch = 1.f;
    for (const FVQWheelState& Wheel : Body.Wheels)
    {
        if (!Wheel.bContact)
        {
            continue;
        }
        const float G = std::clamp((Wheel.SlipSpeed - SquealSlipStart) / SquealSlipRange, 0.f, 1.f) *
                        std::clamp(Wheel.Load / SquealFullLoad, 0.f, SquealMaxLoadFactor);
        if (G > Squeal)
        {
            Squeal = G;
            Pitch =
                SquealBasePitch +
                SquealPitchRange * std::clamp(SquealPitchPerSlipAngle * std::abs(Wheel.SlipAngle), 0.f, 1.f);
        }
    }
    SquealAmount.store(Squeal, Relaxed);
    SquealPitch.store(Pitch, Relaxed);
    Speed.store((BodyVelocity ? *BodyVelocity : Body.GetVelocity()).Size(), Relaxed);
}

void UVQVehicleAudio::HearContactEvents(const FVQSoftBody& Body, bool bNewEvents, float Dt)
{
    float Scrape = std::max(0.f, 1.f - ScrapeFadePerSecond * Dt) * ScrapeLevel.load(Relaxed);
    float HardestImpact = 0.f;
    if (bNewEvents)
    {
        for (const FVQEffectEvent& Event : Body.EffectEvents)
        {
            if (Event.Kind == FVQEffectEvent::KindScrape)
            {
                Scrape = std::max(Scrape, std::clamp(Event.Intensity / ScrapeFullIntensity, 0.f, 1.f));
            }
            else if (Event.Kind == FVQEffectEvent::KindImpact)
            {
                HardestImpact = std::max(HardestImpact, Event.Intensity);
            }
        }
    }
    if (HardestImpact > ImpactHeardAbove)
    {
        const float Level = std::clamp((HardestImpact - ImpactLevelOffset) / ImpactLevelRange, ImpactMinLevel,
                                       ImpactMaxLevel);
        // A much harder hit breaks through the cooldown.
        if (ImpactCooldown <= 0.f || LastImpactLevel * ImpactBreakThrough < Level)
        {
            PlayImpact(Level);
            ImpactCooldown = Level >= ImpactCrashLevel ? CrashCooldown : KnockCooldown;
            LastImpactLevel = std::max(Level, LastImpactLevel);
        }
    }
    ScrapeLevel.store(Scrape, Relaxed);
}

void UVQVehicleAudio::HearBrokenBeams(const FVQSoftBody& Body)
{
    if (Body.BrokenThisFrame.empty() || BreakCooldown > 0.f || !Body.Def)
    {
        return;
    }
    const std::vector<FVQBeamDef>& Beams = Body.Def->beams;
    int32 Suspension = 0;
    int32 Parts = 0;
    for (const int32 Beam : Body.BrokenThisFrame)
    {
        if (Beam < 0 || Beam >= int32(Beams.size()))
        {
            continue;
        }
        const FString& Group = Beams[size_t(Beam)].group.ToString();
        if (StartsWithAny(Group, {"susp", "knuckle", "mount", "subframe"}))
        {
            ++Suspension;
        }
        else if (StartsWithAny(Group, {"attach", "clip", "seam", "support"}))
        {
            ++Parts;
        }
    }
    // The suspension's crack is the louder one and wins when both break in one frame.
    if (Suspension > 0)
    {
        PlayBreak(std::min(SuspensionBreakBase + SuspensionBreakPerBeam * float(Suspension), 1.f), true);
        BreakCooldown = SuspensionBreakCooldown;
    }
    else if (Parts > 0)
    {
        PlayBreak(std::min(PartBreakBase + PartBreakPerBeam * float(Parts), PartBreakMax), false);
        BreakCooldown = PartBreakCooldown;
    }
}

void UVQVehicleAudio::SetVoiceBands(FVQSoundVoice& Voice, float Frequency1, float Frequency2,
                                    float Frequency3) const
{
    FVQVehicleSynth::SetVoiceBands(Voice, Frequency1, Frequency2, Frequency3,
                                   SampleRate.load(std::memory_order_relaxed));
}

void UVQVehicleAudio::PlayImpact(float Intensity)
{
    const float X = std::clamp(Intensity, 0.f, 1.2f);
    const bool bCrash = X >= 0.35f;
    FVQSoundVoice Voice;
    Voice.Type = bCrash ? EVQSoundVoiceType::Crash : EVQSoundVoiceType::Knock;
    Voice.bActive = true;
    Voice.Gain = 0.18f + 0.95f * X;
    Voice.Duration = bCrash ? 1.4f : 0.4f;
    Voice.Thump = std::clamp(0.5f + 1.2f * X, 0.f, 1.5f);
    Voice.Crunch = bCrash ? std::clamp(1.6f * (X - 0.25f), 0.f, 1.3f) : 0.f;
    const float Band3 = VQCRandom::Range(1900.f, 2700.f);
    const float Band2 = VQCRandom::Range(900.f, 1300.f);
    const float Band1 = VQCRandom::Range(200.f, 300.f);
    const float Amplitude = bCrash ? 0.22f : 0.12f;
    for (int32 K = 0; K < FVQSoundVoice::NumPartials; ++K)
    {
        const float Kf = float(K);
        Voice.PartialFreq[size_t(K)] = 150.f + 205.5f * Kf + VQCRandom::Range(0.f, 270.f + 369.9f * Kf);
        Voice.PartialAmp[size_t(K)] = Amplitude / (Kf + 1.f);
        Voice.PartialDecay[size_t(K)] = 22.f + 11.f * Kf + VQCRandom::Range(0.f, 12.f + 6.f * Kf);
    }
    SetVoiceBands(Voice, Band1, Band2, Band3);
    QueueSoundEvent(Voice);
}

void UVQVehicleAudio::PlayBreak(float Intensity, bool bSuspension)
{
    const float X = std::clamp(Intensity, 0.f, 1.f);
    FVQSoundVoice Voice;
    Voice.Type = bSuspension ? EVQSoundVoiceType::SuspensionSnap : EVQSoundVoiceType::PartOff;
    Voice.bActive = true;
    Voice.Gain = 0.3f + 0.7f * X;
    Voice.Duration = bSuspension ? 0.45f : 0.2f;
    Voice.Thump = bSuspension ? 0.8f : 0.f;
    const float Band3 = VQCRandom::Range(2600.f, 3400.f);
    const float Band2 = bSuspension ? VQCRandom::Range(1300.f, 1900.f) : VQCRandom::Range(800.f, 1000.f);
    for (int32 K = 0; K < 2; ++K)
    {
        const float Kf = float(K);
        Voice.PartialFreq[size_t(K)] = (260.f + 421.2f * Kf) * (1.f + VQCRandom::Range(0.f, 1.f));
        Voice.PartialAmp[size_t(K)] = bSuspension ? 0.3f / (Kf + 1.f) : 0.f;
        Voice.PartialDecay[size_t(K)] = 18.f + 10.8f * Kf;
    }
    SetVoiceBands(Voice, 140.f, Band2, Band3);
    QueueSoundEvent(Voice);
}

void UVQVehicleAudio::PlayGlassBreak(float Intensity)
{
    FVQSoundVoice Voice;
    Voice.Type = EVQSoundVoiceType::Glass;
    Voice.bActive = true;
    Voice.Gain = 0.35f + 0.5f * std::clamp(Intensity, 0.f, 1.f);
    Voice.Duration = 1.3f;
    SetVoiceBands(Voice, 1200.f, 3200.f, 5200.f);
    QueueSoundEvent(Voice);
}

void UVQVehicleAudio::QueueSoundEvent(const FVQSoundVoice& Voice)
{
    TryQueueVoice(Voice);
}
