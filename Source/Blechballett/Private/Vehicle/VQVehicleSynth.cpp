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

float FVQVehicleSynth::RenderEngine(const FBlock& Block)
{
    const int32 N = std::max(Params.Cylinders, 1);
    const float Fs = SampleRate;
    RpmSmoothed += (Block.TargetRpm - RpmSmoothed) * 0.0015f;
    LoadSmoothed += (Block.TargetLoad - LoadSmoothed) * 0.0008f;
    InteriorBlend += ((Block.bCockpitView ? 1.f : 0.f) - InteriorBlend) * 0.0005f;
    if (ShiftCutTimer > 0.f)
    {
        ShiftCutTimer -= 1.f / Fs;
    }
    const float R = RpmSmoothed;
    const float L = LoadSmoothed;

    // One cycle is two crankshaft revolutions.
    CyclePhase += (1.0 + double(CycleJitter)) * double(R) / (120.0 * double(Fs));
    while (CyclePhase * N >= NextCylinder + 1.e-6 && NextCylinder < N)
    {
        FireCylinder(NextCylinder, Block, N);
        ++NextCylinder;
    }
    if (CyclePhase >= 1.0)
    {
        NextCylinder = 0;
        CyclePhase -= 1.0;
        ++CycleCount;
        CycleJitter = 0.012f * NextUniform() - 0.006f;
    }

    float S = 0.f;
    const int32 Lines = N > 4 ? 2 : 1;
    for (int32 I = 0; I < Lines; ++I)
    {
        FVQExhaustLine& Line = ExhaustLines[size_t(I)];
        const float G = 0.35f + 0.9f * NextUniform();
        const float E = Line.Excitation;
        Line.Excitation = E * Block.ExcitationDecay;
        const float Delayed = Line.Buffer[(Line.WriteIndex - uint32(Line.Length)) & FVQExhaustLine::RingMask];
        Line.Lowpass += (Delayed - Line.Lowpass) * (1.f - Block.LoopFactor);
        const float Y = G * E - 0.58f * Line.Lowpass;
        Line.Buffer[Line.WriteIndex & FVQExhaustLine::RingMask] = Y;
        ++Line.WriteIndex;
        S += Y;
    }
    if (PopEnvelope > 0.001f)
    {
        const float P = PopEnvelope;
        PopEnvelope = 0.9965f * P;
        S += (3.2f * NextUniform() - 1.6f) * P;
    }

    const float Boom = BoomBand.Process(S);
    const float X = ExhaustHighPass.Process(0.9f * Boom + MufflerLow2.Process(MufflerLow.Process(S)));
    const float F = FiringEnvelope;
    const float Intake = IntakeBand.Process(NextNoise() * F);
    const float Hiss = (0.015f + R * 4.4444446e-6f) * HissBand.Process(NextNoise()) * (F + 0.4f);
    FiringEnvelope = F * Block.FiringDecay;
    const float Muffled = InteriorLow.Process(X);

    const float B = InteriorBlend;
    const float N2 = Params.Intake;
    const float Outside = X * (0.0924f + 0.0756f * L + R * (8.8e-6f + 7.2e-6f * L)) +
                          (0.105f + 0.315f * L) * N2 * Intake + Hiss;
    const float Cockpit = Muffled * (0.077f + 0.063f * L + R * (7.3333335e-6f + 6e-6f * L)) +
                          (0.165f + 0.495f * L) * N2 * Intake + 1.5f * Hiss;
    return B * Cockpit + (1.f - B) * Outside;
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
    const float WindWeight = 0.22f;
    for (int32 Sample = 0; Sample < NumSamples; ++Sample)
    {
        const float E = RenderEngine(Block);

        float Squeal = 0.f;
        if (Block.SquealAmount > 0.001f)
        {
            const float V = NextNoise();
            Squeal =
                (1.21f * SquealBandLow.Process(V) + 0.77f * SquealBandHigh.Process(V)) * Block.SquealAmount;
        }
        const float Rumble = RumbleLow.Process(NextNoise()) * Block.RumbleGain * 0.5f;
        const float Wind = WindLow.Process(NextNoise()) * Block.WindGain;
        float Scrape = 0.f;
        const float C = Block.ScrapeLevel;
        if (C > 0.01f)
        {
            ScrapeWalk += (NextNoise() - ScrapeWalk) * 0.0045f;
            const float High = ScrapeBandHigh.Process(NextNoise());
            const float Low = ScrapeBandLow.Process(NextNoise());
            Scrape = std::abs(ScrapeWalk) * (0.836f * Low + 0.924f * High) * C +
                     (0.171f * Low + 0.189f * High) * C;
        }

        float V = 0.f;
        if (bAnyVoice)
        {
            for (int32 I = 0; I < NumVoices; ++I)
            {
                if (Voices[size_t(I)].bActive)
                {
                    V += RenderVoice(Voices[size_t(I)], VoiceDecays[size_t(I)]);
                }
            }
        }

        // The cockpit keeps out half of the wind.
        const float Effects =
            (WindWeight - 0.11f * InteriorBlend) * Wind + Rumble + 0.9f * V + Scrape + Squeal;
        const float Y =
            0.8f * (Block.EffectsGain * Block.MasterGain * Effects + Block.EngineGain * Block.MasterGain * E);
        // A soft limiter: loud sums are squeezed, never cut.
        Out[Sample] = Y / (1.f + 0.35f * std::abs(Y));
    }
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
