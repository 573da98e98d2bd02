#include "Vehicle/VQVehicleSynth.h"

#include <cmath>

namespace
{
constexpr float TwoPi = 6.28318530717958647692f;
// The speed of sound in the exhaust, m/s.
constexpr float SpeedOfSound = 343.f;

struct FCookbookTerms
{
    float CosW;
    float Alpha;
    float Norm;
};

FCookbookTerms CookbookTerms(float Frequency, float Q, float SampleRate)
{
    const float F = std::max(std::min(Frequency, 0.45f * SampleRate), 20.f);
    const float W = TwoPi * F / SampleRate;
    const float Alpha = std::sin(W) / (2.f * std::max(Q, 1.e-3f));
    return {std::cos(W), Alpha, 1.f / (1.f + Alpha)};
}

FVQBiquad WithFeedback(const FCookbookTerms& T)
{
    FVQBiquad Filter;
    Filter.A1 = -2.f * T.CosW * T.Norm;
    Filter.A2 = (1.f - T.Alpha) * T.Norm;
    return Filter;
}

// Four independent biquads side by side, one per lane. Lane by lane the operations are those of
// FVQBiquad::Process in the same order, so the results are bit for bit the same; a lane whose mask is
// clear keeps its state (a filter that is not playing this block).
using FFloat4 = float __attribute__((vector_size(16)));
using FMask4 = int32 __attribute__((vector_size(16)));

struct FBiquad4
{
    FFloat4 B0{}, B1{}, B2{}, A1{}, A2{}, Z1{}, Z2{};
    FMask4 Active{};

    void Load(int32 Lane, const FVQBiquad& Filter, bool bActive)
    {
        B0[Lane] = Filter.B0;
        B1[Lane] = Filter.B1;
        B2[Lane] = Filter.B2;
        A1[Lane] = Filter.A1;
        A2[Lane] = Filter.A2;
        Z1[Lane] = Filter.Z1;
        Z2[Lane] = Filter.Z2;
        Active[Lane] = bActive ? -1 : 0;
    }
    void Store(int32 Lane, FVQBiquad& Filter) const
    {
        Filter.Z1 = Z1[Lane];
        Filter.Z2 = Z2[Lane];
    }
    static FFloat4 Select(FMask4 Mask, FFloat4 New, FFloat4 Old)
    {
        return FFloat4((FMask4(New) & Mask) | (FMask4(Old) & ~Mask));
    }
    FFloat4 Process(FFloat4 X)
    {
        const FFloat4 Y = B0 * X + Z1;
        const FFloat4 NewZ1 = B1 * X - A1 * Y + Z2;
        const FFloat4 NewZ2 = B2 * X - A2 * Y;
        Z1 = Select(Active, NewZ1, Z1);
        Z2 = Select(Active, NewZ2, Z2);
        return Y;
    }
};

// Per-sample smoothing of the published rpm, load and view (the share of the distance left each
// sample closes).
constexpr float RpmSmoothing = 0.0015f;
constexpr float LoadSmoothing = 0.0008f;
constexpr float ViewSmoothing = 0.0005f;
// Below these the squeal and the scraping are off for the block, and a pop has died away.
constexpr float SquealAudible = 0.001f;
constexpr float ScrapeAudible = 0.01f;
constexpr float PopAudible = 0.001f;
// Each cycle runs up to 0.6 % fast or slow, so the engine never sounds machine-made.
constexpr float CycleJitterRange = 0.012f;
// A pulse enters the pipe at a random 0.35 .. 1.25 of its excitation.
constexpr float PulseGainMin = 0.35f;
constexpr float PulseGainSpread = 0.9f;
// The share of the pipe's echo that comes back, inverted, from the open end.
constexpr float ExhaustReflection = 0.58f;
// A pop's crackle: noise of +-1.6 that decays per sample.
constexpr float PopCrackle = 1.6f;
constexpr float PopDecay = 0.9965f;
constexpr float ScrapeWalkRate = 0.0045f;
// The boom's share beside the mufflers in the exhaust sound.
constexpr float BoomMix = 0.9f;
// The two squeal bands' levels.
constexpr float SquealLowMix = 1.21f;
constexpr float SquealHighMix = 0.77f;
// The rumble at full speed, relative to its noise.
constexpr float RumbleLevel = 0.5f;
// The wind outside; the cockpit keeps out half of it.
constexpr float WindWeight = 0.22f;
constexpr float CockpitWindCut = 0.11f;
constexpr float VoiceMix = 0.9f;
constexpr float OutputGain = 0.8f;
// A soft limiter: loud sums are squeezed, never cut.
constexpr float LimiterSoftness = 0.35f;

#define VQ_SYNTH_INLINE inline __attribute__((always_inline))

VQ_SYNTH_INLINE float PulseGain(float Uniform)
{
    return PulseGainMin + PulseGainSpread * Uniform;
}

// One sample of an exhaust line: the decaying excitation goes in at the gain G, the low-passed
// sample from the pipe's end comes back inverted; returns what is written into the ring.
VQ_SYNTH_INLINE float StepExhaustLine(float G, float& Excitation, float& Lowpass, uint32& Write,
                                      uint32 Length, float* Ring, float ExcitationDecay, float LoopGain)
{
    const float E = Excitation;
    Excitation = E * ExcitationDecay;
    const float Delayed = Ring[(Write - Length) & FVQExhaustLine::RingMask];
    Lowpass += (Delayed - Lowpass) * LoopGain;
    const float Y = G * E - ExhaustReflection * Lowpass;
    Ring[Write & FVQExhaustLine::RingMask] = Y;
    ++Write;
    return Y;
}

// The engine's hiss: band-passed noise that grows with rpm and follows the firing.
VQ_SYNTH_INLINE float HissLevel(float Rpm, float Band, float Firing)
{
    return (0.015f + Rpm * 4.4444446e-6f) * Band * (Firing + 0.4f);
}

// The engine as heard outside and in the cockpit, blended by the view (Blend 1 is the cockpit).
VQ_SYNTH_INLINE float MixEngine(float Exhaust, float Muffled, float Intake, float IntakeLevel, float Hiss,
                                float Rpm, float Load, float Blend)
{
    const float R = Rpm;
    const float L = Load;
    const float Outside = Exhaust * (0.0924f + 0.0756f * L + R * (8.8e-6f + 7.2e-6f * L)) +
                          (0.105f + 0.315f * L) * IntakeLevel * Intake + Hiss;
    const float Cockpit = Muffled * (0.077f + 0.063f * L + R * (7.3333335e-6f + 6e-6f * L)) +
                          (0.165f + 0.495f * L) * IntakeLevel * Intake + 1.5f * Hiss;
    return Blend * Cockpit + (1.f - Blend) * Outside;
}

// Scraping: the two bands, swelled by a slow random walk over a steady floor.
VQ_SYNTH_INLINE float MixScrape(float Walk, float Low, float High, float Level)
{
    const float C = Level;
    return std::abs(Walk) * (0.836f * Low + 0.924f * High) * C + (0.171f * Low + 0.189f * High) * C;
}

// One sample's noise for the filters, drawn in the order it has always been drawn; the squeal and
// the scraping draw only while they play, and the scraping moves its random walk on.
struct FNoiseInputs
{
    float Intake;
    float Hiss;
    float Squeal;
    float Rumble;
    float Wind;
    float ScrapeHigh = 0.f;
    float ScrapeLow = 0.f;
};

template <typename FDrawNoise>
VQ_SYNTH_INLINE FNoiseInputs DrawNoiseInputs(const FDrawNoise& DrawNoise, float Firing, bool bSqueal,
                                             bool bScrape, float& Walk)
{
    FNoiseInputs In;
    In.Intake = DrawNoise() * Firing;
    In.Hiss = DrawNoise();
    In.Squeal = bSqueal ? DrawNoise() : 0.f;
    In.Rumble = DrawNoise();
    In.Wind = DrawNoise();
    if (bScrape)
    {
        Walk += (DrawNoise() - Walk) * ScrapeWalkRate;
        In.ScrapeHigh = DrawNoise();
        In.ScrapeLow = DrawNoise();
    }
    return In;
}

VQ_SYNTH_INLINE float SoftLimit(float Y)
{
    return Y / (1.f + LimiterSoftness * std::abs(Y));
}

// A published value that is not a number (a broken simulation) would poison the filters for good.
float Finite(float Value, float Fallback)
{
    return std::isfinite(Value) ? Value : Fallback;
}

int32 DelaySamples(float Metres, float SampleRate)
{
    const float Samples = Metres * 2.f / SpeedOfSound * SampleRate;
    if (!(Samples >= float(FVQExhaustLine::MinLength)))
    {
        return FVQExhaustLine::MinLength;
    }
    if (Samples >= float(FVQExhaustLine::MaxLength))
    {
        return FVQExhaustLine::MaxLength;
    }
    return static_cast<int32>(std::lround(Samples));
}

// What one sample of a block reads and writes of the synth, held in locals for the block.
struct FSampleState
{
    uint32 Noise;
    float Rpm;
    float Load;
    float Blend;
    float ShiftCut;
    float Firing;
    float Pop;
    float Walk;
    double Phase;
    float Jitter;
    float Excitation0;
    float Excitation1;
    float Lowpass0;
    float Lowpass1;
    uint32 Write0;
    uint32 Write1;

    static FSampleState Take(const FVQVehicleSynth& Synth)
    {
        const FVQExhaustLine& Line0 = Synth.ExhaustLines[0];
        const FVQExhaustLine& Line1 = Synth.ExhaustLines[1];
        return {Synth.NoiseState,    Synth.RpmSmoothed,    Synth.LoadSmoothed, Synth.InteriorBlend,
                Synth.ShiftCutTimer, Synth.FiringEnvelope, Synth.PopEnvelope,  Synth.ScrapeWalk,
                Synth.CyclePhase,    Synth.CycleJitter,    Line0.Excitation,   Line1.Excitation,
                Line0.Lowpass,       Line1.Lowpass,        Line0.WriteIndex,   Line1.WriteIndex};
    }
    void Give(FVQVehicleSynth& Synth) const
    {
        Synth.NoiseState = Noise;
        Synth.RpmSmoothed = Rpm;
        Synth.LoadSmoothed = Load;
        Synth.InteriorBlend = Blend;
        Synth.ShiftCutTimer = ShiftCut;
        Synth.FiringEnvelope = Firing;
        Synth.PopEnvelope = Pop;
        Synth.ScrapeWalk = Walk;
        Synth.CyclePhase = Phase;
        Synth.CycleJitter = Jitter;
        FVQExhaustLine& Line0 = Synth.ExhaustLines[0];
        FVQExhaustLine& Line1 = Synth.ExhaustLines[1];
        Line0.Excitation = Excitation0;
        Line1.Excitation = Excitation1;
        Line0.Lowpass = Lowpass0;
        Line1.Lowpass = Lowpass1;
        Line0.WriteIndex = Write0;
        Line1.WriteIndex = Write1;
    }
    // One sample's approach to the published values, and the shift cut's count-down.
    void Smooth(float TargetRpm, float TargetLoad, float TargetBlend, float SampleSeconds)
    {
        Rpm += (TargetRpm - Rpm) * RpmSmoothing;
        Load += (TargetLoad - Load) * LoadSmoothing;
        Blend += (TargetBlend - Blend) * ViewSmoothing;
        if (ShiftCut > 0.f)
        {
            ShiftCut -= SampleSeconds;
        }
    }
    // Around the firing of cylinders: what FireCylinder reads and writes.
    void GiveFiring(FVQVehicleSynth& Synth) const
    {
        Synth.RpmSmoothed = Rpm;
        Synth.LoadSmoothed = Load;
        Synth.ShiftCutTimer = ShiftCut;
        Synth.NoiseState = Noise;
        Synth.FiringEnvelope = Firing;
        Synth.PopEnvelope = Pop;
        Synth.ExhaustLines[0].Excitation = Excitation0;
        Synth.ExhaustLines[1].Excitation = Excitation1;
    }
    void TakeFiring(const FVQVehicleSynth& Synth)
    {
        Noise = Synth.NoiseState;
        Firing = Synth.FiringEnvelope;
        Pop = Synth.PopEnvelope;
        Excitation0 = Synth.ExhaustLines[0].Excitation;
        Excitation1 = Synth.ExhaustLines[1].Excitation;
    }
};

// The block's filters: the parallel ones in packs of four; only the exhaust's high-pass and the
// cockpit's low-pass follow in series and stay single. A sound that is off keeps its filters' state.
struct FRenderFilters
{
    FBiquad4 Noises;  // intake, hiss, rumble, wind
    FBiquad4 Firsts;  // boom, first muffler stage, squeal low, squeal high
    FBiquad4 Seconds; // second muffler stage, scrape high, scrape low
    FVQBiquad HighPass;
    FVQBiquad Interior;

    static FRenderFilters Take(const FVQVehicleSynth& Synth, bool bSqueal, bool bScrape)
    {
        FRenderFilters Filters;
        Filters.Noises.Load(0, Synth.IntakeBand, true);
        Filters.Noises.Load(1, Synth.HissBand, true);
        Filters.Noises.Load(2, Synth.RumbleLow, true);
        Filters.Noises.Load(3, Synth.WindLow, true);
        Filters.Firsts.Load(0, Synth.BoomBand, true);
        Filters.Firsts.Load(1, Synth.MufflerLow, true);
        Filters.Firsts.Load(2, Synth.SquealBandLow, bSqueal);
        Filters.Firsts.Load(3, Synth.SquealBandHigh, bSqueal);
        Filters.Seconds.Load(0, Synth.MufflerLow2, true);
        Filters.Seconds.Load(1, Synth.ScrapeBandHigh, bScrape);
        Filters.Seconds.Load(2, Synth.ScrapeBandLow, bScrape);
        Filters.Seconds.Load(3, FVQBiquad(), false);
        Filters.HighPass = Synth.ExhaustHighPass;
        Filters.Interior = Synth.InteriorLow;
        return Filters;
    }
    void Give(FVQVehicleSynth& Synth) const
    {
        Noises.Store(0, Synth.IntakeBand);
        Noises.Store(1, Synth.HissBand);
        Noises.Store(2, Synth.RumbleLow);
        Noises.Store(3, Synth.WindLow);
        Firsts.Store(0, Synth.BoomBand);
        Firsts.Store(1, Synth.MufflerLow);
        Firsts.Store(2, Synth.SquealBandLow);
        Firsts.Store(3, Synth.SquealBandHigh);
        Seconds.Store(0, Synth.MufflerLow2);
        Seconds.Store(1, Synth.ScrapeBandHigh);
        Seconds.Store(2, Synth.ScrapeBandLow);
        Synth.ExhaustHighPass = HighPass;
        Synth.InteriorLow = Interior;
    }
};
} // namespace

FVQBiquad MakeLowPassBiquad(float Frequency, float Q, float SampleRate)
{
    const FCookbookTerms T = CookbookTerms(Frequency, Q, SampleRate);
    FVQBiquad Filter = WithFeedback(T);
    Filter.B0 = Filter.B2 = (1.f - T.CosW) * 0.5f * T.Norm;
    Filter.B1 = (1.f - T.CosW) * T.Norm;
    return Filter;
}

FVQBiquad MakeHighPassBiquad(float Frequency, float Q, float SampleRate)
{
    const FCookbookTerms T = CookbookTerms(Frequency, Q, SampleRate);
    FVQBiquad Filter = WithFeedback(T);
    Filter.B0 = Filter.B2 = (1.f + T.CosW) * 0.5f * T.Norm;
    Filter.B1 = -(1.f + T.CosW) * T.Norm;
    return Filter;
}

FVQBiquad MakeBandPassBiquad(float Frequency, float Q, float SampleRate)
{
    const FCookbookTerms T = CookbookTerms(Frequency, Q, SampleRate);
    FVQBiquad Filter = WithFeedback(T);
    Filter.B0 = T.Alpha * T.Norm;
    Filter.B1 = 0.f;
    Filter.B2 = -T.Alpha * T.Norm;
    return Filter;
}

// ---- Control record ----

void FVQVehicleSoundControl::PublishSoundParams(const FVQSynthSoundParams& Params)
{
    Cylinders.store(Params.Cylinders, std::memory_order_relaxed);
    ExhaustLength.store(Params.ExhaustLength, std::memory_order_relaxed);
    BankSplit.store(Params.BankSplit, std::memory_order_relaxed);
    Muffler.store(Params.Muffler, std::memory_order_relaxed);
    Boom.store(Params.Boom, std::memory_order_relaxed);
    Rasp.store(Params.Rasp, std::memory_order_relaxed);
    Intake.store(Params.Intake, std::memory_order_relaxed);
    Pops.store(Params.Pops, std::memory_order_relaxed);
    bRebuildExhaust.store(true, std::memory_order_release);
}

FVQSynthSoundParams FVQVehicleSoundControl::ReadSoundParams() const
{
    FVQSynthSoundParams Params;
    Params.Cylinders = Cylinders.load(std::memory_order_relaxed);
    Params.ExhaustLength = Finite(ExhaustLength.load(std::memory_order_relaxed), Params.ExhaustLength);
    Params.BankSplit = Finite(BankSplit.load(std::memory_order_relaxed), Params.BankSplit);
    Params.Muffler = Finite(Muffler.load(std::memory_order_relaxed), Params.Muffler);
    Params.Boom = Finite(Boom.load(std::memory_order_relaxed), Params.Boom);
    Params.Rasp = Finite(Rasp.load(std::memory_order_relaxed), Params.Rasp);
    Params.Intake = Finite(Intake.load(std::memory_order_relaxed), Params.Intake);
    Params.Pops = Finite(Pops.load(std::memory_order_relaxed), Params.Pops);
    return Params;
}

bool FVQVehicleSoundControl::TryQueueVoice(const FVQSoundVoice& Voice)
{
    std::lock_guard Guard(PendingLock);
    if (int32(PendingVoices.size()) >= MaxPendingVoices)
    {
        return false;
    }
    PendingVoices.push_back(Voice);
    return true;
}

int32 FVQVehicleSoundControl::TakePendingVoices(std::array<FVQSoundVoice, MaxPendingVoices>& Out)
{
    std::lock_guard Guard(PendingLock);
    const int32 Count = std::min(int32(PendingVoices.size()), MaxPendingVoices);
    std::copy_n(PendingVoices.begin(), Count, Out.begin());
    PendingVoices.clear();
    return Count;
}

int32 FVQVehicleSoundControl::GetNumPendingVoices() const
{
    std::lock_guard Guard(PendingLock);
    return int32(PendingVoices.size());
}

// ---- Synth ----

void FVQVehicleSynth::Init(int32 InSampleRate)
{
    SampleRate = InSampleRate > 0 ? float(InSampleRate) : 48000.f;
    Control.SampleRate.store(SampleRate, std::memory_order_relaxed);
    const float Fs = SampleRate;
    ExhaustHighPass.SetCoefficients(MakeHighPassBiquad(32.f, 0.7f, Fs));
    HissBand.SetCoefficients(MakeBandPassBiquad(3800.f, 1.6f, Fs));
    InteriorLow.SetCoefficients(MakeLowPassBiquad(850.f, 0.6f, Fs));
    SquealBandLow.SetCoefficients(MakeBandPassBiquad(820.f, 9.f, Fs));
    SquealBandHigh.SetCoefficients(MakeBandPassBiquad(1330.f, 12.f, Fs));
    RumbleLow.SetCoefficients(MakeLowPassBiquad(260.f, 0.7f, Fs));
    WindLow.SetCoefficients(MakeLowPassBiquad(900.f, 0.5f, Fs));
    ScrapeBandHigh.SetCoefficients(MakeBandPassBiquad(1500.f, 0.8f, Fs));
    ScrapeBandLow.SetCoefficients(MakeBandPassBiquad(320.f, 0.8f, Fs));
    for (float& Entry : RaspTable)
    {
        Entry = NextNoise();
    }
    RebuildExhaust();
}

void FVQVehicleSynth::RebuildExhaust()
{
    Params = Control.ReadSoundParams();
    ExhaustLines[0].Length = DelaySamples(Params.ExhaustLength, SampleRate);
    ExhaustLines[1].Length = DelaySamples((1.f + Params.BankSplit) * Params.ExhaustLength, SampleRate);
    MufflerLow.SetCoefficients(MakeLowPassBiquad(Params.Muffler, 0.7f, SampleRate));
    MufflerLow2.SetCoefficients(MakeLowPassBiquad(1.6f * Params.Muffler, 0.6f, SampleRate));
    BoomBand.SetCoefficients(MakeBandPassBiquad(Params.Boom, 2.4f, SampleRate));
}

void FVQVehicleSynth::SetVoiceBands(FVQSoundVoice& Voice, float Frequency1, float Frequency2,
                                    float Frequency3, float SampleRate)
{
    Voice.Band1.SetCoefficients(MakeBandPassBiquad(Frequency1, 0.9f, SampleRate));
    Voice.Band2.SetCoefficients(MakeBandPassBiquad(Frequency2, 1.1f, SampleRate));
    Voice.Band3.SetCoefficients(MakeBandPassBiquad(Frequency3, 1.3f, SampleRate));
}

void FVQVehicleSynth::BeginBlock(FBlock& Block)
{
    std::array<FVQSoundVoice, FVQVehicleSoundControl::MaxPendingVoices> Pending;
    const int32 NumPending = Control.TakePendingVoices(Pending);
    for (int32 I = 0; I < NumPending; ++I)
    {
        AdmitVoice(Pending[size_t(I)]);
    }

    constexpr auto Relaxed = std::memory_order_relaxed;
    Block.TargetRpm = Finite(Control.TargetRpm.load(Relaxed), 0.f);
    Block.TargetLoad = Finite(Control.TargetLoad.load(Relaxed), 0.f);
    Block.SquealAmount = Finite(Control.SquealAmount.load(Relaxed), 0.f);
    const float SquealPitch = Finite(Control.SquealPitch.load(Relaxed), 1.f);
    Block.Speed = Finite(Control.Speed.load(Relaxed), 0.f);
    Block.ScrapeLevel = Finite(Control.ScrapeLevel.load(Relaxed), 0.f);
    Block.MasterGain = Finite(Control.MasterGain.load(Relaxed), 1.f);
    Block.EngineGain = Finite(Control.EngineGain.load(Relaxed), 1.f);
    Block.EffectsGain = Finite(Control.EffectsGain.load(Relaxed), 1.f);
    Block.bNearLimiter = Control.bNearLimiter.load(Relaxed);
    Block.bCockpitView = Control.bCockpitView.load(Relaxed);
    const int32 Gear = Control.Gear.load(Relaxed);

    SquealBandLow.SetCoefficients(MakeBandPassBiquad(780.f * SquealPitch, 9.f, SampleRate));
    SquealBandHigh.SetCoefficients(MakeBandPassBiquad(1290.f * SquealPitch, 12.f, SampleRate));
    Block.RumbleGain = std::clamp(Block.Speed / 30.f, 0.f, 1.f);
    Block.WindGain = std::clamp(0.0004f * Block.Speed * Block.Speed, 0.f, 1.2f);

    if (Control.bRebuildExhaust.exchange(false, std::memory_order_acq_rel))
    {
        RebuildExhaust();
    }
    if (Gear != PreviousGear)
    {
        // Only an upshift between forward gears cuts the ignition; pulling away or shifting down
        // does not.
        if (PreviousGear > 0 && PreviousGear < Gear)
        {
            ShiftCutTimer = 0.085f;
        }
        PreviousGear = Gear;
    }

    Block.LoopFactor = std::exp(-TwoPi * (2600.f + 1800.f * LoadSmoothed) / SampleRate);
    Block.ExcitationDecay = std::exp(-2222.2222f / SampleRate);
    Block.FiringDecay = std::exp(-400.f / SampleRate);
    IntakeBand.SetCoefficients(MakeBandPassBiquad(260.f + 0.085f * RpmSmoothed, 1.3f, SampleRate));
}

void FVQVehicleSynth::FireCylinder(int32 Cylinder, const FBlock& Block, int32 NumCylinders)
{
    FVQExhaustLine& Line = ExhaustLines[(NumCylinders > 4 && (Cylinder & 1)) ? 1 : 0];
    const float L = LoadSmoothed;
    // The limiter lets one cycle in three through.
    const bool bCut = ShiftCutTimer > 0.f || (Block.bNearLimiter && CycleCount % 3 != 0);
    if (bCut)
    {
        if (NextUniform() < 0.1f * Params.Pops)
        {
            Line.Excitation += 2.2f;
            PopEnvelope = 1.f;
        }
        return;
    }
    const float R = RaspTable[size_t(Cylinder % NumRaspEntries)] * Params.Rasp;
    Line.Excitation += 0.28f + 0.72f * L + R * (0.112f + 0.288f * L);
    FiringEnvelope += 0.4f + 0.6f * L;
    // Overrun: a closed throttle at high revs now and then lights unburnt fuel in the pipe.
    if (L < 0.06f && RpmSmoothed > 2800.f && Params.Pops > 0.f && NextUniform() < 0.03f * Params.Pops)
    {
        Line.Excitation += 2.5f + 2.f * NextUniform();
        PopEnvelope = 1.f;
    }
}

int32 FVQVehicleSynth::Render(float* Out, int32 NumSamples)
{
    if (!Out || NumSamples <= 0)
    {
        return 0;
    }
    bSkipped = false;
    FBlock Block;
    BeginBlock(Block);
    const bool bAnyVoice = PrepareVoices();

    // The block works on local copies of everything a sample reads and writes. Out and the exhaust
    // rings are floats like the synth's own state, so the compiler must assume each store there may
    // change a filter or an envelope and reload them all; locals it keeps in registers instead.
    const int32 N = std::max(Params.Cylinders, 1);
    const double CycleScale = 120.0 * double(SampleRate);
    const float SampleSeconds = 1.f / SampleRate;
    const float ExcitationDecay = Block.ExcitationDecay;
    const float LoopGain = 1.f - Block.LoopFactor;
    const float FiringDecay = Block.FiringDecay;
    const float TargetBlend = Block.bCockpitView ? 1.f : 0.f;
    const float EffectsGain = Block.EffectsGain * Block.MasterGain;
    const float EngineGain = Block.EngineGain * Block.MasterGain;
    const float IntakeLevel = Params.Intake;
    const bool bTwoLines = N > 4;
    const bool bSqueal = Block.SquealAmount > SquealAudible;
    const bool bScrape = Block.ScrapeLevel > ScrapeAudible;

    FSampleState State = FSampleState::Take(*this);
    const auto Draw = [&Noise = State.Noise]()
    {
        Noise = Noise * 1664525u + 1013904223u;
        return (Noise >> 9) & 0x7FFFu;
    };
    const auto DrawNoise = [&Draw]() { return float(Draw()) * (2.f / 32767.f) - 1.f; };
    const auto DrawUniform = [&Draw]() { return float(Draw()) * (1.f / 32767.f); };
    FVQExhaustLine& Line0 = ExhaustLines[0];
    FVQExhaustLine& Line1 = ExhaustLines[1];
    const uint32 Length0 = uint32(Line0.Length);
    const uint32 Length1 = uint32(Line1.Length);
    float* const Ring0 = Line0.Buffer.data();
    float* const Ring1 = Line1.Buffer.data();
    FRenderFilters Filters = FRenderFilters::Take(*this, bSqueal, bScrape);

    for (int32 Sample = 0; Sample < NumSamples; ++Sample)
    {
        // ---- Engine ----
        State.Smooth(Block.TargetRpm, Block.TargetLoad, TargetBlend, SampleSeconds);
        const float R = State.Rpm;
        const float L = State.Load;

        // One cycle is two crankshaft revolutions.
        State.Phase += (1.0 + double(State.Jitter)) * double(R) / CycleScale;
        if (State.Phase * N >= NextCylinder + 1.e-6 && NextCylinder < N)
        {
            // Firing is rare (a few times a cycle): the members it reads and writes are brought up
            // to date around it.
            State.GiveFiring(*this);
            while (State.Phase * N >= NextCylinder + 1.e-6 && NextCylinder < N)
            {
                FireCylinder(NextCylinder, Block, N);
                ++NextCylinder;
            }
            State.TakeFiring(*this);
        }
        if (State.Phase >= 1.0)
        {
            NextCylinder = 0;
            State.Phase -= 1.0;
            ++CycleCount;
            State.Jitter = CycleJitterRange * DrawUniform() - 0.5f * CycleJitterRange;
        }

        float S = StepExhaustLine(PulseGain(DrawUniform()), State.Excitation0, State.Lowpass0, State.Write0,
                                  Length0, Ring0, ExcitationDecay, LoopGain);
        if (bTwoLines)
        {
            S += StepExhaustLine(PulseGain(DrawUniform()), State.Excitation1, State.Lowpass1, State.Write1,
                                 Length1, Ring1, ExcitationDecay, LoopGain);
        }
        if (State.Pop > PopAudible)
        {
            const float P = State.Pop;
            State.Pop = PopDecay * P;
            S += (2.f * PopCrackle * DrawUniform() - PopCrackle) * P;
        }

        // The noises, then the filters.
        const float F = State.Firing;
        const FNoiseInputs In = DrawNoiseInputs(DrawNoise, F, bSqueal, bScrape, State.Walk);
        const FFloat4 NoiseOut = Filters.Noises.Process(FFloat4{In.Intake, In.Hiss, In.Rumble, In.Wind});
        const FFloat4 FirstOut = Filters.Firsts.Process(FFloat4{S, S, In.Squeal, In.Squeal});
        const FFloat4 SecondOut =
            Filters.Seconds.Process(FFloat4{FirstOut[1], In.ScrapeHigh, In.ScrapeLow, 0.f});

        const float X = Filters.HighPass.Process(BoomMix * FirstOut[0] + SecondOut[0]);
        const float Hiss = HissLevel(R, NoiseOut[1], F);
        State.Firing = F * FiringDecay;
        const float Muffled = Filters.Interior.Process(X);
        const float EngineOut = MixEngine(X, Muffled, NoiseOut[0], IntakeLevel, Hiss, R, L, State.Blend);

        // ---- Effects ----
        const float Squeal =
            bSqueal ? (SquealLowMix * FirstOut[2] + SquealHighMix * FirstOut[3]) * Block.SquealAmount : 0.f;
        const float RumbleOut = NoiseOut[2] * Block.RumbleGain * RumbleLevel;
        const float Wind = NoiseOut[3] * Block.WindGain;
        const float Scrape =
            bScrape ? MixScrape(State.Walk, SecondOut[2], SecondOut[1], Block.ScrapeLevel) : 0.f;
        float V = 0.f;
        if (bAnyVoice)
        {
            NoiseState = State.Noise;
            V = RenderVoices();
            State.Noise = NoiseState;
        }

        const float Effects =
            (WindWeight - CockpitWindCut * State.Blend) * Wind + RumbleOut + VoiceMix * V + Scrape + Squeal;
        Out[Sample] = SoftLimit(OutputGain * (EffectsGain * Effects + EngineGain * EngineOut));
    }

    State.Give(*this);
    Filters.Give(*this);
    return NumSamples;
}

bool FVQVehicleSynth::PrepareVoices()
{
    // Voices start only in BeginBlock, so a block without one skips them throughout.
    bool bAnyVoice = false;
    for (int32 I = 0; I < NumVoices; ++I)
    {
        if (Voices[size_t(I)].bActive)
        {
            bAnyVoice = true;
            PrepareDecays(Voices[size_t(I)], VoiceDecays[size_t(I)]);
        }
    }
    return bAnyVoice;
}

float FVQVehicleSynth::RenderVoices()
{
    float V = 0.f;
    for (int32 I = 0; I < NumVoices; ++I)
    {
        if (Voices[size_t(I)].bActive)
        {
            V += RenderVoice(Voices[size_t(I)], VoiceDecays[size_t(I)]);
        }
    }
    return V;
}

int32 FVQVehicleSynth::Skip(int32 NumSamples)
{
    if (NumSamples <= 0)
    {
        return 0;
    }
    FBlock Block;
    BeginBlock(Block);
    const float Fs = SampleRate;
    const float Seconds = float(NumSamples) / Fs;
    // N steps of x += (target - x) * k leave (1 - k)^N of the distance.
    const auto Approach = [NumSamples](float& Value, float Target, float Rate)
    { Value = Target + (Value - Target) * std::pow(1.f - Rate, float(NumSamples)); };
    Approach(RpmSmoothed, Block.TargetRpm, RpmSmoothing);
    Approach(LoadSmoothed, Block.TargetLoad, LoadSmoothing);
    Approach(InteriorBlend, Block.bCockpitView ? 1.f : 0.f, ViewSmoothing);
    if (ShiftCutTimer > 0.f)
    {
        ShiftCutTimer -= Seconds;
    }

    // The cycle moves on at the new rpm; the cylinders before the phase count as fired.
    const int32 N = std::max(Params.Cylinders, 1);
    CyclePhase += double(NumSamples) * double(RpmSmoothed) / (120.0 * double(Fs));
    const double Cycles = std::floor(CyclePhase);
    CyclePhase -= Cycles;
    CycleCount += int32(Cycles);
    NextCylinder = std::clamp(int32(std::floor(CyclePhase * N - 1.e-6)) + 1, 0, N);
    FiringEnvelope *= std::pow(Block.FiringDecay, float(NumSamples));
    PopEnvelope = 0.f;

    for (FVQSoundVoice& Voice : Voices)
    {
        if (!Voice.bActive)
        {
            continue;
        }
        Voice.Age += Seconds;
        Voice.bActive = Voice.Age <= Voice.Duration;
        Voice.CrunchBurst *= std::pow(0.9925f, float(NumSamples));
        for (float& Amp : Voice.ChimeAmp)
        {
            Amp *= std::pow(0.9979f, float(NumSamples));
        }
    }

    if (!bSkipped)
    {
        bSkipped = true;
        for (FVQExhaustLine& Line : ExhaustLines)
        {
            Line.Buffer.fill(0.f);
            Line.Excitation = 0.f;
            Line.Lowpass = 0.f;
        }
        for (FVQBiquad* Filter :
             {&MufflerLow, &MufflerLow2, &BoomBand, &ExhaustHighPass, &IntakeBand, &HissBand, &InteriorLow,
              &SquealBandLow, &SquealBandHigh, &RumbleLow, &WindLow, &ScrapeBandHigh, &ScrapeBandLow})
        {
            Filter->Z1 = Filter->Z2 = 0.f;
        }
        for (FVQSoundVoice& Voice : Voices)
        {
            for (FVQBiquad* Filter : {&Voice.Band1, &Voice.Band2, &Voice.Band3})
            {
                Filter->Z1 = Filter->Z2 = 0.f;
            }
        }
    }
    return NumSamples;
}
