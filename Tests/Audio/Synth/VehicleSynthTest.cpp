// The car's synth rendered offline and listened to: the firing frequency of the engine, the exhaust
// echoes, the ignition cut of an upshift, the one-shot voices and the quiet of an engine that is off.

#include "Audio/AudioTestSignal.h"
#include "Vehicle/VQVehicleSynth.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace
{
constexpr int32 Fs = 48000;
constexpr int32 Block = 512;

class VehicleSynth : public ::testing::Test
{
protected:
    void Start(int32 Cylinders = 8, float ExhaustLength = 2.2f)
    {
        FVQSynthSoundParams Params;
        Params.Cylinders = Cylinders;
        Params.ExhaustLength = ExhaustLength;
        Control.PublishSoundParams(Params);
        Synth.Init(Fs);
    }

    // The engine turning steadily at Rpm, its smoothing already settled.
    void HoldEngine(float Rpm, float Load)
    {
        Control.TargetRpm = Rpm;
        Control.TargetLoad = Load;
        Synth.RpmSmoothed = Rpm;
        Synth.LoadSmoothed = Load;
    }

    std::vector<float> Render(int32 Samples)
    {
        std::vector<float> Out(size_t(Samples), 0.f);
        for (int32 Done = 0; Done < Samples; Done += Block)
        {
            Synth.Render(Out.data() + Done, std::min(Block, Samples - Done));
        }
        return Out;
    }

    FVQVehicleSoundControl Control;
    FVQVehicleSynth Synth{Control};
};

// A voice that is only a steady sine partial, so its envelope can be read off exactly.
FVQSoundVoice SineVoice(float Duration, float Frequency)
{
    FVQSoundVoice Voice;
    Voice.Type = static_cast<EVQSoundVoiceType>(200);
    Voice.bActive = true;
    Voice.Gain = 1.f;
    Voice.Duration = Duration;
    Voice.PartialFreq[0] = Frequency;
    Voice.PartialAmp[0] = 1.f;
    return Voice;
}

// The value before the soft limiter y / (1 + 0.35 |y|).
float Unlimited(float Out)
{
    return Out / (1.f - 0.35f * std::abs(Out));
}
} // namespace

struct FFiringCase
{
    int32 Cylinders;
    float Rpm;
    double FiringHz;
};

class VehicleSynthFiring : public VehicleSynth, public ::testing::WithParamInterface<FFiringCase>
{
};

TEST_P(VehicleSynthFiring, TheLoudestToneIsTheFiringFrequency)
{
    const FFiringCase Case = GetParam();
    Start(Case.Cylinders);
    HoldEngine(Case.Rpm, 0.5f);
    Render(Fs / 2);
    const int32 CyclesBefore = Synth.CycleCount;
    const std::vector<float> Out = Render(Fs);
    EXPECT_NEAR(VQAudioTest::PeakFrequency(Out, 50.0, 500.0, Fs), Case.FiringHz, 2.0);
    // One four-stroke cycle per two revolutions; each cycle fires every cylinder once.
    EXPECT_NEAR(Synth.CycleCount - CyclesBefore, Case.Rpm / 120.f, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Engines, VehicleSynthFiring,
                         ::testing::Values(FFiringCase{8, 3000.f, 200.0}, FFiringCase{8, 1500.f, 100.0},
                                           FFiringCase{6, 3000.f, 150.0}));

TEST_F(VehicleSynth, ExhaustDelaysFollowThePipeLengthWithinTheRing)
{
    struct FCase
    {
        float Length;
        int32 Line0;
        int32 Line1;
    };
    for (const FCase Case : {FCase{2.2f, 616, 665}, FCase{0.1f, 32, 32}, FCase{20.f, 4094, 4094}})
    {
        FVQSynthSoundParams Params;
        Params.ExhaustLength = Case.Length;
        Control.PublishSoundParams(Params);
        Render(Block);
        EXPECT_EQ(Synth.ExhaustLines[0].Length, Case.Line0) << Case.Length;
        EXPECT_EQ(Synth.ExhaustLines[1].Length, Case.Line1) << Case.Length;
    }
}

TEST_F(VehicleSynth, FourCylindersFireIntoOneLineAndSixIntoBoth)
{
    for (const int32 Cylinders : {4, 6})
    {
        FVQVehicleSoundControl OwnControl;
        FVQVehicleSynth OwnSynth(OwnControl);
        FVQSynthSoundParams Params;
        Params.Cylinders = Cylinders;
        OwnControl.PublishSoundParams(Params);
        OwnSynth.Init(Fs);
        OwnControl.TargetRpm = 3000.f;
        OwnSynth.RpmSmoothed = 3000.f;
        std::vector<float> Out(Fs / 10);
        OwnSynth.Render(Out.data(), int32(Out.size()));
        const auto Heard = [](const FVQExhaustLine& Line)
        { return VQAudioTest::PeakAbs(std::span<const float>(Line.Buffer.data(), Line.Buffer.size())); };
        EXPECT_GT(Heard(OwnSynth.ExhaustLines[0]), 0.1f) << Cylinders;
        if (Cylinders == 4)
        {
            EXPECT_EQ(Heard(OwnSynth.ExhaustLines[1]), 0.f);
        }
        else
        {
            EXPECT_GT(Heard(OwnSynth.ExhaustLines[1]), 0.1f);
        }
    }
}

// One pulse in the pipe comes back, inverted and smoothed, one delay later; the same when the write
// count runs over its 32 bits in between (after about a day at 48 kHz).
TEST_F(VehicleSynth, APulseEchoesAfterTheDelayAlsoAcrossTheWriteCountWrap)
{
    const auto LineOutput = [](uint32 StartIndex)
    {
        FVQVehicleSoundControl OwnControl;
        FVQVehicleSynth OwnSynth(OwnControl);
        OwnSynth.Init(Fs);
        OwnControl.TargetRpm = 0.f;
        OwnSynth.RpmSmoothed = 0.f;
        FVQExhaustLine& Line = OwnSynth.ExhaustLines[0];
        Line.WriteIndex = StartIndex;
        Line.Excitation = 1.f;
        std::vector<float> Scratch(1200);
        OwnSynth.Render(Scratch.data(), int32(Scratch.size()));
        std::vector<float> Written(Scratch.size());
        for (uint32 I = 0; I < Written.size(); ++I)
        {
            Written[I] = Line.Buffer[(StartIndex + I) & FVQExhaustLine::RingMask];
        }
        return Written;
    };
    const std::vector<float> FromZero = LineOutput(0);
    EXPECT_GT(FromZero[0], 0.3f);
    const auto Deepest = std::min_element(FromZero.begin() + 100, FromZero.end());
    EXPECT_LT(*Deepest, -0.05f);
    EXPECT_GE(Deepest - FromZero.begin(), 616);
    EXPECT_LE(Deepest - FromZero.begin(), 640);
    // Before the echo the ring was silent: nothing was read from outside it.
    for (int32 I = 250; I < 616; ++I)
    {
        ASSERT_LT(std::abs(FromZero[size_t(I)]), 1.e-3f) << I;
    }
    EXPECT_EQ(LineOutput(0xFFFFFFFFu - 300u), FromZero);
}

TEST_F(VehicleSynth, OnlyAnUpshiftBetweenForwardGearsCutsTheIgnition)
{
    struct FCase
    {
        int32 From;
        int32 To;
        bool bCut;
    };
    for (const FCase Case :
         {FCase{2, 3, true}, FCase{1, 2, true}, FCase{0, 1, false}, FCase{-1, 1, false}, FCase{3, 2, false}})
    {
        FVQVehicleSoundControl OwnControl;
        FVQVehicleSynth OwnSynth(OwnControl);
        OwnSynth.Init(Fs);
        OwnControl.Gear = Case.From;
        std::vector<float> Out(Block);
        OwnSynth.Render(Out.data(), Block);
        OwnControl.Gear = Case.To;
        OwnSynth.Render(Out.data(), Block);
        if (Case.bCut)
        {
            EXPECT_NEAR(OwnSynth.ShiftCutTimer, 0.085f - float(Block) / Fs, 1.e-4f) << Case.From << Case.To;
        }
        else
        {
            EXPECT_LE(OwnSynth.ShiftCutTimer, 0.f) << Case.From << Case.To;
        }
    }
}

// Voices alone: the engine is off and its gain zero, nothing else sounds.
class VehicleSynthVoices : public VehicleSynth
{
protected:
    void SetUp() override
    {
        Start();
        HoldEngine(0.f, 0.f);
        Control.EngineGain = 0.f;
    }
};

TEST_F(VehicleSynthVoices, AVoiceFadesOverItsLastFiftyMillisecondsAndThenIsSilent)
{
    constexpr float Duration = 0.3f;
    ASSERT_TRUE(Control.TryQueueVoice(SineVoice(Duration, 1000.f)));
    const std::vector<float> Out = Render(int32(0.4f * Fs));
    const auto EnvelopeAt = [&Out](float Seconds)
    {
        // A 1 kHz sine peaks within every 48 samples.
        const size_t From = size_t(Seconds * Fs) - 24;
        float Peak = 0.f;
        for (size_t I = From; I < From + 48; ++I)
        {
            Peak = std::max(Peak, std::abs(Unlimited(Out[I])));
        }
        return Peak / (0.8f * 0.9f);
    };
    EXPECT_NEAR(EnvelopeAt(0.1f), 1.f, 0.01f);
    EXPECT_NEAR(EnvelopeAt(Duration - 0.05f), 1.f, 0.03f);
    EXPECT_NEAR(EnvelopeAt(Duration - 0.025f), 0.5f, 0.03f);
    EXPECT_NEAR(EnvelopeAt(Duration - 0.01f), 0.2f, 0.03f);
    for (size_t I = size_t(Duration * Fs) + 2; I < Out.size(); ++I)
    {
        ASSERT_EQ(Out[I], 0.f) << I;
    }
    EXPECT_FALSE(Synth.Voices[0].bActive);
}

TEST_F(VehicleSynthVoices, AThirteenthVoiceReplacesTheOneNearestItsEnd)
{
    // Twelve voices started together; the one with the shortest duration is furthest through.
    for (int32 I = 0; I < 12; ++I)
    {
        const int32 Slot = (I * 5) % 12;
        FVQSoundVoice Voice = SineVoice(1.f + 0.1f * float(Slot == 7 ? -5 : Slot), 300.f);
        Voice.Gain = float(Slot);
        ASSERT_TRUE(Control.TryQueueVoice(Voice));
        if (I == 7)
        {
            Render(1);
        }
    }
    Render(Block);
    for (const FVQSoundVoice& Voice : Synth.Voices)
    {
        ASSERT_TRUE(Voice.bActive);
    }
    FVQSoundVoice Newcomer = SineVoice(2.f, 500.f);
    Newcomer.Gain = 99.f;
    ASSERT_TRUE(Control.TryQueueVoice(Newcomer));
    Render(Block);
    int32 Replaced = -1;
    for (int32 I = 0; I < 12; ++I)
    {
        if (Synth.Voices[size_t(I)].Gain == 99.f)
        {
            EXPECT_EQ(Replaced, -1);
            Replaced = I;
        }
        EXPECT_NE(Synth.Voices[size_t(I)].Gain, 7.f) << "the voice nearest its end was kept";
    }
    EXPECT_NE(Replaced, -1);
}

// An engine that is off, a car at rest and no events: once the last firings have died away only the
// engine's hiss is left, far below anything audible at normal volume.
TEST_F(VehicleSynth, AnEngineThatIsOffLeavesOnlyTheHiss)
{
    Start();
    HoldEngine(0.f, 0.f);
    Render(Fs);
    const std::vector<float> Outside = Render(Fs);

    // The hiss on its own: 0.015 x band-passed noise x 0.4, times 0.8.
    FVQBiquad Hiss = MakeBandPassBiquad(3800.f, 1.6f, float(Fs));
    uint32 State = 12345;
    std::vector<float> Expected(Outside.size());
    for (float& X : Expected)
    {
        State = State * 1664525u + 1013904223u;
        const float Noise = 2.f * float((State >> 9) & 0x7FFF) / 32767.f - 1.f;
        X = 0.8f * 0.015f * 0.4f * Hiss.Process(Noise);
    }
    EXPECT_NEAR(VQAudioTest::Rms(Outside), VQAudioTest::Rms(Expected), 0.05 * VQAudioTest::Rms(Expected));
    EXPECT_LT(VQAudioTest::PeakAbs(Outside), 0.01f);
    // Nothing low: no firing, no rumble, no wind.
    EXPECT_LT(VQAudioTest::ToneMagnitude(Outside, 100.0, Fs), 2.e-5);

    Control.bCockpitView = true;
    Synth.InteriorBlend = 1.f;
    const std::vector<float> Cockpit = Render(Fs);
    EXPECT_NEAR(VQAudioTest::Rms(Cockpit) / VQAudioTest::Rms(Outside), 1.5, 0.05);
}

// A car out of earshot is not rendered, but its time runs on: two synths driven alike, one rendered
// and one skipped, agree on everything the ear would notice when the skipped one is heard again.
TEST_F(VehicleSynth, ASkippedCarKeepsTimeWithARenderedOne)
{
    FVQVehicleSoundControl SkipControl;
    FVQVehicleSynth Skipped(SkipControl);
    FVQSynthSoundParams Params;
    Params.Cylinders = 6;
    for (FVQVehicleSoundControl* Each : {&Control, &SkipControl})
    {
        Each->PublishSoundParams(Params);
        Each->TargetRpm = 4200.f;
        Each->TargetLoad = 0.7f;
        Each->bCockpitView = true;
        Each->Gear = 2;
    }
    Synth.Init(Fs);
    Skipped.Init(Fs);
    Render(Block);
    std::vector<float> Out(Block);
    Skipped.Render(Out.data(), Block);
    for (FVQVehicleSoundControl* Each : {&Control, &SkipControl})
    {
        Each->Gear = 3;
        ASSERT_TRUE(Each->TryQueueVoice(SineVoice(0.25f, 700.f)));
        ASSERT_TRUE(Each->TryQueueVoice(SineVoice(1.f, 900.f)));
    }

    // Half a second: the shorter voice ends, the longer one is halfway.
    for (int32 I = 0; I < 47; ++I)
    {
        Render(Block);
        EXPECT_EQ(Skipped.Skip(Block), Block);
    }
    EXPECT_EQ(SkipControl.GetNumPendingVoices(), 0);
    EXPECT_NEAR(Skipped.RpmSmoothed, Synth.RpmSmoothed, 0.5f);
    EXPECT_NEAR(Skipped.LoadSmoothed, Synth.LoadSmoothed, 1.e-3f);
    EXPECT_NEAR(Skipped.InteriorBlend, Synth.InteriorBlend, 1.e-3f);
    EXPECT_LE(Synth.ShiftCutTimer, 0.f);
    EXPECT_LE(Skipped.ShiftCutTimer, 0.f);
    // The cycle stays within a few samples' worth of phase (the jitter draws are not replayed).
    EXPECT_NEAR(Skipped.CycleCount + Skipped.CyclePhase, Synth.CycleCount + Synth.CyclePhase, 0.3);
    EXPECT_FALSE(Synth.Voices[0].bActive);
    EXPECT_FALSE(Skipped.Voices[0].bActive);
    ASSERT_TRUE(Synth.Voices[1].bActive);
    ASSERT_TRUE(Skipped.Voices[1].bActive);
    EXPECT_NEAR(Skipped.Voices[1].Age, Synth.Voices[1].Age, 1.e-4f);

    // Heard again: nothing of the old exhaust echoes back, and the engine sounds at once.
    for (const FVQExhaustLine& Line : Skipped.ExhaustLines)
    {
        for (float Sample : Line.Buffer)
        {
            ASSERT_EQ(Sample, 0.f);
        }
    }
    Skipped.Render(Out.data(), Block);
    EXPECT_GT(VQAudioTest::Rms(Out), 0.0);
}

// A sound that is off for a block (no squeal, no scraping) leaves its filters as they were, while the
// filters that play go on; when it comes back it starts from there.
TEST_F(VehicleSynth, FiltersOfSoundsThatAreOffKeepTheirState)
{
    Start(6);
    HoldEngine(3000.f, 0.5f);
    Control.Speed = 20.f;
    Control.SquealAmount = 0.5f;
    Control.ScrapeLevel = 0.5f;
    Render(4 * Block);
    Control.SquealAmount = 0.f;
    Control.ScrapeLevel = 0.f;
    const FVQBiquad Squeal = Synth.SquealBandLow;
    const FVQBiquad Scrape = Synth.ScrapeBandHigh;
    const FVQBiquad Rumble = Synth.RumbleLow;
    const FVQBiquad Muffler = Synth.MufflerLow2;
    Render(4 * Block);
    EXPECT_EQ(Synth.SquealBandLow.Z1, Squeal.Z1);
    EXPECT_EQ(Synth.SquealBandLow.Z2, Squeal.Z2);
    EXPECT_EQ(Synth.ScrapeBandHigh.Z1, Scrape.Z1);
    EXPECT_EQ(Synth.ScrapeBandHigh.Z2, Scrape.Z2);
    EXPECT_NE(Synth.RumbleLow.Z1, Rumble.Z1);
    EXPECT_NE(Synth.MufflerLow2.Z1, Muffler.Z1);
}

namespace
{
enum class EFilterKind
{
    LowPass,
    HighPass,
    BandPass,
};

// The cookbook's coefficients, worked out here in double from the formulas (a0 normalised to 1,
// band-pass with 0 dB peak), independent of the synth's own helpers.
std::array<double, 5> CookbookCoefficients(EFilterKind Kind, double Frequency, double Q)
{
    const double W = 2.0 * 3.14159265358979323846 * Frequency / double(Fs);
    const double Alpha = std::sin(W) / (2.0 * Q);
    const double A0 = 1.0 + Alpha;
    const double A1 = -2.0 * std::cos(W) / A0;
    const double A2 = (1.0 - Alpha) / A0;
    switch (Kind)
    {
    case EFilterKind::LowPass:
    {
        const double B = (1.0 - std::cos(W)) / A0;
        return {B / 2.0, B, B / 2.0, A1, A2};
    }
    case EFilterKind::HighPass:
    {
        const double B = (1.0 + std::cos(W)) / A0;
        return {B / 2.0, -B, B / 2.0, A1, A2};
    }
    case EFilterKind::BandPass:
        return {Alpha / A0, 0.0, -Alpha / A0, A1, A2};
    }
    return {};
}
} // namespace

// Every filter of the synth sits where the ear expects it: its coefficients against the cookbook's,
// for a car with its own muffler and boom, a squeal pitched up by a fifth and the engine at 3000 rpm.
TEST_F(VehicleSynth, FiltersSitAtTheirFrequencies)
{
    FVQSynthSoundParams Params;
    Params.Muffler = 1800.f;
    Params.Boom = 95.f;
    Control.PublishSoundParams(Params);
    Synth.Init(Fs);
    HoldEngine(3000.f, 0.5f);
    Control.SquealPitch = 1.5f;
    Render(Block);

    struct FCase
    {
        const char* Name;
        const FVQBiquad& Filter;
        EFilterKind Kind;
        double Frequency;
        double Q;
    };
    const FCase Cases[] = {
        {"exhaust high-pass", Synth.ExhaustHighPass, EFilterKind::HighPass, 32.0, 0.7},
        {"muffler", Synth.MufflerLow, EFilterKind::LowPass, 1800.0, 0.7},
        {"second muffler", Synth.MufflerLow2, EFilterKind::LowPass, 1.6 * 1800.0, 0.6},
        {"boom", Synth.BoomBand, EFilterKind::BandPass, 95.0, 2.4},
        {"intake", Synth.IntakeBand, EFilterKind::BandPass, 260.0 + 0.085 * 3000.0, 1.3},
        {"hiss", Synth.HissBand, EFilterKind::BandPass, 3800.0, 1.6},
        {"cockpit", Synth.InteriorLow, EFilterKind::LowPass, 850.0, 0.6},
        {"squeal low", Synth.SquealBandLow, EFilterKind::BandPass, 780.0 * 1.5, 9.0},
        {"squeal high", Synth.SquealBandHigh, EFilterKind::BandPass, 1290.0 * 1.5, 12.0},
        {"rumble", Synth.RumbleLow, EFilterKind::LowPass, 260.0, 0.7},
        {"wind", Synth.WindLow, EFilterKind::LowPass, 900.0, 0.5},
        {"scrape high", Synth.ScrapeBandHigh, EFilterKind::BandPass, 1500.0, 0.8},
        {"scrape low", Synth.ScrapeBandLow, EFilterKind::BandPass, 320.0, 0.8},
    };
    for (const FCase& Case : Cases)
    {
        const std::array<double, 5> Expected = CookbookCoefficients(Case.Kind, Case.Frequency, Case.Q);
        const std::array<float, 5> Actual = {Case.Filter.B0, Case.Filter.B1, Case.Filter.B2, Case.Filter.A1,
                                             Case.Filter.A2};
        for (size_t I = 0; I < Expected.size(); ++I)
        {
            EXPECT_NEAR(Actual[I], Expected[I], 1.e-5 + 2.e-6 * std::abs(Expected[I]))
                << Case.Name << ", coefficient " << I;
        }
    }
}

// The pipe's feedback: a sample read back from the end of the line is smoothed by a one-pole low-pass
// whose corner rises from 2600 Hz at no load to 4400 Hz at full load, and comes back inverted at 0.58.
// With nothing firing, the line's own writes are that echo alone: -0.58 g (1 - g)^k.
TEST_F(VehicleSynth, TheExhaustFeedsBackASmoothedInvertedEcho)
{
    for (const float Load : {0.f, 0.5f, 1.f})
    {
        FVQVehicleSoundControl OwnControl;
        FVQVehicleSynth OwnSynth(OwnControl);
        FVQSynthSoundParams Params;
        Params.Cylinders = 4;
        OwnControl.PublishSoundParams(Params);
        OwnSynth.Init(Fs);
        OwnControl.TargetRpm = 0.f;
        OwnControl.TargetLoad = Load;
        OwnSynth.RpmSmoothed = 0.f;
        OwnSynth.LoadSmoothed = Load;
        FVQExhaustLine& Line = OwnSynth.ExhaustLines[0];
        ASSERT_EQ(Line.Length, 616);
        Line.Buffer[(0u - 616u) & FVQExhaustLine::RingMask] = 1.f;
        std::vector<float> Out(Block);
        OwnSynth.Render(Out.data(), Block);

        const double G =
            1.0 - std::exp(-2.0 * 3.14159265358979323846 * (2600.0 + 1800.0 * Load) / double(Fs));
        for (uint32 K = 0; K < 8; ++K)
        {
            const double Expected = -0.58 * G * std::pow(1.0 - G, double(K));
            EXPECT_NEAR(Line.Buffer[K], Expected, 1.e-5 * std::abs(Expected) + 1.e-7)
                << "load " << Load << ", sample " << K;
        }
    }
}

// The road's rumble: low-passed noise at 260 Hz whose level grows with speed up to 30 m/s and holds
// there, at half the noise's level at full. The engine is off and the wind and hiss filters are
// silenced, so the rumble is all that is heard.
TEST_F(VehicleSynth, TheRumbleGrowsWithSpeedUpToThirtyMetresASecond)
{
    // The noise the rumble is made of: uniform on -1..1, so its low-passed RMS follows from the
    // filter alone; worked out on a long run of an independent generator.
    FVQBiquad Reference;
    const std::array<double, 5> C = CookbookCoefficients(EFilterKind::LowPass, 260.0, 0.7);
    Reference.B0 = float(C[0]);
    Reference.B1 = float(C[1]);
    Reference.B2 = float(C[2]);
    Reference.A1 = float(C[3]);
    Reference.A2 = float(C[4]);
    uint32 State = 987654321u;
    std::vector<float> Filtered(size_t(4 * Fs));
    for (float& X : Filtered)
    {
        State = State * 22695477u + 1u;
        X = Reference.Process(float(State >> 8) / float(1u << 24) * 2.f - 1.f);
    }
    const double NoiseRms = VQAudioTest::Rms(Filtered);

    struct FCase
    {
        float Speed;
        double Gain;
    };
    for (const FCase Case : {FCase{7.5f, 0.25}, FCase{15.f, 0.5}, FCase{30.f, 1.0}, FCase{60.f, 1.0}})
    {
        FVQVehicleSoundControl OwnControl;
        FVQVehicleSynth OwnSynth(OwnControl);
        OwnSynth.Init(Fs);
        OwnControl.TargetRpm = 0.f;
        OwnSynth.RpmSmoothed = 0.f;
        OwnControl.Speed = Case.Speed;
        for (FVQBiquad* Silenced : {&OwnSynth.WindLow, &OwnSynth.HissBand})
        {
            Silenced->B0 = Silenced->B1 = Silenced->B2 = 0.f;
        }
        std::vector<float> Out(size_t(4 * Fs));
        for (int32 Done = 0; Done < int32(Out.size()); Done += Block)
        {
            OwnSynth.Render(Out.data() + Done, Block);
        }
        for (float& X : Out)
        {
            X = Unlimited(X);
        }
        const double Expected = 0.8 * 0.5 * Case.Gain * NoiseRms;
        EXPECT_NEAR(VQAudioTest::Rms(std::span<const float>(Out).subspan(size_t(Fs / 10))), Expected,
                    0.04 * Expected)
            << Case.Speed << " m/s";
    }
}
