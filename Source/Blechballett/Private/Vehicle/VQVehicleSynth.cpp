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
    // Voices start only here, so a block without one skips them throughout.
    bool bAnyVoice = false;
    for (int32 I = 0; I < NumVoices; ++I)
    {
        if (Voices[size_t(I)].bActive)
        {
            bAnyVoice = true;
            PrepareDecays(Voices[size_t(I)], VoiceDecays[size_t(I)]);
        }
    }

    // The block works on local copies of everything a sample reads and writes. Out and the exhaust
    // rings are floats like the synth's own state, so the compiler must assume each store there may
    // change a filter or an envelope and reload them all; locals it keeps in registers instead.
    const int32 N = std::max(Params.Cylinders, 1);
    const double CycleScale = 120.0 * double(SampleRate);
    const float SampleSeconds = 1.f / SampleRate;
    const float ExcitationDecay = Block.ExcitationDecay;
    const float LoopGain = 1.f - Block.LoopFactor;
    const float FiringDecay = Block.FiringDecay;
    const float TargetRpm = Block.TargetRpm;
    const float TargetLoad = Block.TargetLoad;
    const float TargetBlend = Block.bCockpitView ? 1.f : 0.f;
    const float SquealAmount = Block.SquealAmount;
    const float RumbleGain = Block.RumbleGain;
    const float WindGain = Block.WindGain;
    const float ScrapeLevel = Block.ScrapeLevel;
    const float EffectsGain = Block.EffectsGain * Block.MasterGain;
    const float EngineGain = Block.EngineGain * Block.MasterGain;
    const float IntakeLevel = Params.Intake;
    const bool bTwoLines = N > 4;
    const bool bSqueal = SquealAmount > 0.001f;
    const bool bScrape = ScrapeLevel > 0.01f;

    uint32 Noise = NoiseState;
    const auto Draw = [&Noise]()
    {
        Noise = Noise * 1664525u + 1013904223u;
        return (Noise >> 9) & 0x7FFFu;
    };
    const auto DrawNoise = [&Draw]() { return float(Draw()) * (2.f / 32767.f) - 1.f; };
    const auto DrawUniform = [&Draw]() { return float(Draw()) * (1.f / 32767.f); };

    float Rpm = RpmSmoothed;
    float Load = LoadSmoothed;
    float Blend = InteriorBlend;
    float ShiftCut = ShiftCutTimer;
    float Firing = FiringEnvelope;
    float Pop = PopEnvelope;
    float Walk = ScrapeWalk;
    double Phase = CyclePhase;
    float Jitter = CycleJitter;
    FVQExhaustLine& Line0 = ExhaustLines[0];
    FVQExhaustLine& Line1 = ExhaustLines[1];
    float Excitation0 = Line0.Excitation;
    float Excitation1 = Line1.Excitation;
    float Lowpass0 = Line0.Lowpass;
    float Lowpass1 = Line1.Lowpass;
    uint32 Write0 = Line0.WriteIndex;
    uint32 Write1 = Line1.WriteIndex;
    const uint32 Length0 = uint32(Line0.Length);
    const uint32 Length1 = uint32(Line1.Length);
    float* const Ring0 = Line0.Buffer.data();
    float* const Ring1 = Line1.Buffer.data();

    // The parallel filters in packs of four; only the exhaust's high-pass and the cockpit's low-pass
    // follow in series and stay single.
    FBiquad4 Noises; // intake, hiss, rumble, wind
    Noises.Load(0, IntakeBand, true);
    Noises.Load(1, HissBand, true);
    Noises.Load(2, RumbleLow, true);
    Noises.Load(3, WindLow, true);
    FBiquad4 Firsts; // boom, first muffler stage, squeal low, squeal high
    Firsts.Load(0, BoomBand, true);
    Firsts.Load(1, MufflerLow, true);
    Firsts.Load(2, SquealBandLow, bSqueal);
    Firsts.Load(3, SquealBandHigh, bSqueal);
    FBiquad4 Seconds; // second muffler stage, scrape high, scrape low
    Seconds.Load(0, MufflerLow2, true);
    Seconds.Load(1, ScrapeBandHigh, bScrape);
    Seconds.Load(2, ScrapeBandLow, bScrape);
    Seconds.Load(3, FVQBiquad(), false);
    FVQBiquad HighPass = ExhaustHighPass;
    FVQBiquad Interior = InteriorLow;

    const float WindWeight = 0.22f;
    for (int32 Sample = 0; Sample < NumSamples; ++Sample)
    {
        // ---- Engine ----
        Rpm += (TargetRpm - Rpm) * 0.0015f;
        Load += (TargetLoad - Load) * 0.0008f;
        Blend += (TargetBlend - Blend) * 0.0005f;
        if (ShiftCut > 0.f)
        {
            ShiftCut -= SampleSeconds;
        }
        const float R = Rpm;
        const float L = Load;

        // One cycle is two crankshaft revolutions.
        Phase += (1.0 + double(Jitter)) * double(R) / CycleScale;
        if (Phase * N >= NextCylinder + 1.e-6 && NextCylinder < N)
        {
            // Firing is rare (a few times a cycle): the members it reads and writes are brought up
            // to date around it.
            RpmSmoothed = Rpm;
            LoadSmoothed = Load;
            ShiftCutTimer = ShiftCut;
            NoiseState = Noise;
            FiringEnvelope = Firing;
            PopEnvelope = Pop;
            Line0.Excitation = Excitation0;
            Line1.Excitation = Excitation1;
            while (Phase * N >= NextCylinder + 1.e-6 && NextCylinder < N)
            {
                FireCylinder(NextCylinder, Block, N);
                ++NextCylinder;
            }
            Noise = NoiseState;
            Firing = FiringEnvelope;
            Pop = PopEnvelope;
            Excitation0 = Line0.Excitation;
            Excitation1 = Line1.Excitation;
        }
        if (Phase >= 1.0)
        {
            NextCylinder = 0;
            Phase -= 1.0;
            ++CycleCount;
            Jitter = 0.012f * DrawUniform() - 0.006f;
        }

        float S = 0.f;
        {
            const float G = 0.35f + 0.9f * DrawUniform();
            const float E = Excitation0;
            Excitation0 = E * ExcitationDecay;
            const float Delayed = Ring0[(Write0 - Length0) & FVQExhaustLine::RingMask];
            Lowpass0 += (Delayed - Lowpass0) * LoopGain;
            const float Y = G * E - 0.58f * Lowpass0;
            Ring0[Write0 & FVQExhaustLine::RingMask] = Y;
            ++Write0;
            S += Y;
        }
        if (bTwoLines)
        {
            const float G = 0.35f + 0.9f * DrawUniform();
            const float E = Excitation1;
            Excitation1 = E * ExcitationDecay;
            const float Delayed = Ring1[(Write1 - Length1) & FVQExhaustLine::RingMask];
            Lowpass1 += (Delayed - Lowpass1) * LoopGain;
            const float Y = G * E - 0.58f * Lowpass1;
            Ring1[Write1 & FVQExhaustLine::RingMask] = Y;
            ++Write1;
            S += Y;
        }
        if (Pop > 0.001f)
        {
            const float P = Pop;
            Pop = 0.9965f * P;
            S += (3.2f * DrawUniform() - 1.6f) * P;
        }

        // The noises in the order they have always been drawn, then the filters.
        const float F = Firing;
        const float IntakeIn = DrawNoise() * F;
        const float HissIn = DrawNoise();
        const float SquealIn = bSqueal ? DrawNoise() : 0.f;
        const float RumbleIn = DrawNoise();
        const float WindIn = DrawNoise();
        float ScrapeHighIn = 0.f;
        float ScrapeLowIn = 0.f;
        if (bScrape)
        {
            Walk += (DrawNoise() - Walk) * 0.0045f;
            ScrapeHighIn = DrawNoise();
            ScrapeLowIn = DrawNoise();
        }
        const FFloat4 NoiseOut = Noises.Process(FFloat4{IntakeIn, HissIn, RumbleIn, WindIn});
        const FFloat4 FirstOut = Firsts.Process(FFloat4{S, S, SquealIn, SquealIn});
        const FFloat4 SecondOut = Seconds.Process(FFloat4{FirstOut[1], ScrapeHighIn, ScrapeLowIn, 0.f});

        const float BoomOut = FirstOut[0];
        const float X = HighPass.Process(0.9f * BoomOut + SecondOut[0]);
        const float Intake = NoiseOut[0];
        const float Hiss = (0.015f + R * 4.4444446e-6f) * NoiseOut[1] * (F + 0.4f);
        Firing = F * FiringDecay;
        const float Muffled = Interior.Process(X);

        const float B = Blend;
        const float Outside = X * (0.0924f + 0.0756f * L + R * (8.8e-6f + 7.2e-6f * L)) +
                              (0.105f + 0.315f * L) * IntakeLevel * Intake + Hiss;
        const float Cockpit = Muffled * (0.077f + 0.063f * L + R * (7.3333335e-6f + 6e-6f * L)) +
                              (0.165f + 0.495f * L) * IntakeLevel * Intake + 1.5f * Hiss;
        const float EngineOut = B * Cockpit + (1.f - B) * Outside;

        // ---- Effects ----
        const float Squeal = bSqueal ? (1.21f * FirstOut[2] + 0.77f * FirstOut[3]) * SquealAmount : 0.f;
        const float RumbleOut = NoiseOut[2] * RumbleGain * 0.5f;
        const float Wind = NoiseOut[3] * WindGain;
        float Scrape = 0.f;
        const float C = ScrapeLevel;
        if (bScrape)
        {
            const float High = SecondOut[1];
            const float Low = SecondOut[2];
            Scrape = std::abs(Walk) * (0.836f * Low + 0.924f * High) * C + (0.171f * Low + 0.189f * High) * C;
        }

        float V = 0.f;
        if (bAnyVoice)
        {
            NoiseState = Noise;
            for (int32 I = 0; I < NumVoices; ++I)
            {
                if (Voices[size_t(I)].bActive)
                {
                    V += RenderVoice(Voices[size_t(I)], VoiceDecays[size_t(I)]);
                }
            }
            Noise = NoiseState;
        }

        // The cockpit keeps out half of the wind.
        const float Effects = (WindWeight - 0.11f * Blend) * Wind + RumbleOut + 0.9f * V + Scrape + Squeal;
        const float Y = 0.8f * (EffectsGain * Effects + EngineGain * EngineOut);
        // A soft limiter: loud sums are squeezed, never cut.
        Out[Sample] = Y / (1.f + 0.35f * std::abs(Y));
    }

    NoiseState = Noise;
    RpmSmoothed = Rpm;
    LoadSmoothed = Load;
    InteriorBlend = Blend;
    ShiftCutTimer = ShiftCut;
    FiringEnvelope = Firing;
    PopEnvelope = Pop;
    ScrapeWalk = Walk;
    CyclePhase = Phase;
    CycleJitter = Jitter;
    Line0.Excitation = Excitation0;
    Line1.Excitation = Excitation1;
    Line0.Lowpass = Lowpass0;
    Line1.Lowpass = Lowpass1;
    Line0.WriteIndex = Write0;
    Line1.WriteIndex = Write1;
    Noises.Store(0, IntakeBand);
    Noises.Store(1, HissBand);
    Noises.Store(2, RumbleLow);
    Noises.Store(3, WindLow);
    Firsts.Store(0, BoomBand);
    Firsts.Store(1, MufflerLow);
    Firsts.Store(2, SquealBandLow);
    Firsts.Store(3, SquealBandHigh);
    Seconds.Store(0, MufflerLow2);
    Seconds.Store(1, ScrapeBandHigh);
    Seconds.Store(2, ScrapeBandLow);
    ExhaustHighPass = HighPass;
    InteriorLow = Interior;
    return NumSamples;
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
    Approach(RpmSmoothed, Block.TargetRpm, 0.0015f);
    Approach(LoadSmoothed, Block.TargetLoad, 0.0008f);
    Approach(InteriorBlend, Block.bCockpitView ? 1.f : 0.f, 0.0005f);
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
