// The one-shot voices of the car's synth: admission of pending voices into the twelve slots and the
// per-sample signal of each kind.

#include "Vehicle/VQVehicleSynth.h"

#include <cmath>

namespace
{
constexpr float TwoPi = 6.28318530717958647692f;

// The decay rates (1/s) of each kind's envelopes e^(-k t), in the order RenderVoice reads them.
struct FTypeRates
{
    std::array<float, 5> Rate;
    int32 Count;
};

FTypeRates RatesOf(EVQSoundVoiceType Type)
{
    switch (Type)
    {
    case EVQSoundVoiceType::Knock:
        // Band1 burst, thump, Band2 burst.
        return {{28.f, 20.f, 65.f}, 3};
    case EVQSoundVoiceType::Crash:
        // ... and the crunch bursts' chance and the crunch walk.
        return {{28.f, 20.f, 65.f, 3.2f, 4.5f}, 5};
    case EVQSoundVoiceType::SuspensionSnap:
        return {{32.f, 85.f}, 2};
    case EVQSoundVoiceType::PartOff:
        return {{110.f, 45.f}, 2};
    case EVQSoundVoiceType::Glass:
        // Band3 and Band2 bursts, the chimes' chance and their start level.
        return {{38.f, 12.f, 5.5f, 1.5f}, 4};
    default:
        return {{}, 0};
    }
}

// Advances a phase 0..1 by one sample's Step (frequency / sample rate).
float AdvancePhase(float& Phase, float Step)
{
    Phase += Step;
    if (Phase > 1.f)
    {
        Phase -= 1.f;
    }
    return Phase;
}
} // namespace

void FVQVehicleSynth::AdmitVoice(const FVQSoundVoice& Voice)
{
    for (FVQSoundVoice& Slot : Voices)
    {
        if (!Slot.bActive)
        {
            Slot = Voice;
            return;
        }
    }
    // All twelve sound: the voice nearest to its end (by the share of its duration gone) gives way.
    int32 Oldest = 0;
    float OldestShare = -1.f;
    for (int32 I = 0; I < NumVoices; ++I)
    {
        const FVQSoundVoice& Slot = Voices[size_t(I)];
        const float Share = Slot.Age / std::max(Slot.Duration, 0.01f);
        if (Share > OldestShare)
        {
            OldestShare = Share;
            Oldest = I;
        }
    }
    Voices[size_t(Oldest)] = Voice;
}

void FVQVehicleSynth::PrepareDecays(const FVQSoundVoice& Voice, FVoiceDecays& Decays) const
{
    const FTypeRates Rates = RatesOf(Voice.Type);
    const float T = Voice.Age + 1.f / SampleRate;
    const auto Set = [&](int32 Index, float Rate)
    {
        Decays.Value[size_t(Index)] = std::exp(-Rate * T);
        Decays.Step[size_t(Index)] = std::exp(-Rate / SampleRate);
    };
    for (int32 I = 0; I < Rates.Count; ++I)
    {
        Set(I, Rates.Rate[size_t(I)]);
    }
    for (int32 I = 0; I < FVQSoundVoice::NumPartials; ++I)
    {
        Set(5 + I, Voice.PartialDecay[size_t(I)]);
        Decays.PartialStep[size_t(I)] = Voice.PartialFreq[size_t(I)] / SampleRate;
    }
    for (int32 I = 0; I < FVQSoundVoice::NumChimes; ++I)
    {
        Decays.ChimeStep[size_t(I)] = Voice.ChimeFreq[size_t(I)] / SampleRate;
    }
}

float FVQVehicleSynth::RenderVoice(FVQSoundVoice& Voice, FVoiceDecays& Decays)
{
    const float Fs = SampleRate;
    Voice.Age += 1.f / Fs;
    const float T = Voice.Age;
    if (T > Voice.Duration)
    {
        Voice.bActive = false;
        return 0.f;
    }
    // D[k] is e^(-rate k * T), the rates in RatesOf's order.
    const std::array<float, FVoiceDecays::MaxRates>& D = Decays.Value;
    float A = 0.f;
    switch (Voice.Type)
    {
    case EVQSoundVoiceType::Knock:
    case EVQSoundVoiceType::Crash:
    {
        // A thump gliding from 95 Hz to 55 Hz in 1/8 s over two noise bursts.
        A = 1.1f * D[0] * Voice.Band1.Process(NextNoise());
        A += 1.5f * Voice.Thump * D[1] * std::sin(TwoPi * (95.f - 40.f * std::min(8.f * T, 1.f)) * T);
        A += 0.45f * D[2] * Voice.Band2.Process(NextNoise());
        if (Voice.Type == EVQSoundVoiceType::Crash)
        {
            if (NextUniform() < D[3] * Voice.Crunch * 170.f / Fs)
            {
                Voice.CrunchBurst = 0.35f + 0.65f * NextUniform();
            }
            A += 1.3f * Voice.CrunchBurst * Voice.Band3.Process(NextNoise());
            Voice.CrunchBurst *= 0.9925f;
            Voice.CrunchWalk += (NextNoise() - Voice.CrunchWalk) * 0.012f;
            A += 2.2f * Voice.Crunch * D[4] * Voice.CrunchWalk;
        }
        break;
    }
    case EVQSoundVoiceType::SuspensionSnap:
        A = Voice.Thump * std::sin(TwoPi * 115.f * T) * D[0];
        A += 1.6f * D[1] * Voice.Band2.Process(NextNoise());
        break;
    case EVQSoundVoiceType::PartOff:
    {
        const float High = Voice.Band3.Process(NextNoise());
        A = 1.7f * D[0] * High + 0.9f * D[1] * Voice.Band2.Process(NextNoise());
        break;
    }
    case EVQSoundVoiceType::Glass:
    {
        const float High = Voice.Band3.Process(NextNoise());
        A = 1.2f * D[0] * High + 0.4f * D[1] * Voice.Band2.Process(NextNoise());
        if (NextUniform() < D[2] * 240.f / Fs)
        {
            // The quietest chime (the first of equals) rings anew.
            int32 Quietest = 0;
            for (int32 I = 1; I < FVQSoundVoice::NumChimes; ++I)
            {
                if (Voice.ChimeAmp[size_t(I)] < Voice.ChimeAmp[size_t(Quietest)])
                {
                    Quietest = I;
                }
            }
            Voice.ChimeFreq[size_t(Quietest)] = 2800.f + 6200.f * NextUniform();
            Decays.ChimeStep[size_t(Quietest)] = Voice.ChimeFreq[size_t(Quietest)] / Fs;
            Voice.ChimePhase[size_t(Quietest)] = 0.f;
            Voice.ChimeAmp[size_t(Quietest)] = D[3] * (0.08f + 0.22f * NextUniform());
        }
        for (int32 I = 0; I < FVQSoundVoice::NumChimes; ++I)
        {
            float& Amp = Voice.ChimeAmp[size_t(I)];
            if (Amp >= 1.e-4f)
            {
                const float Phase = AdvancePhase(Voice.ChimePhase[size_t(I)], Decays.ChimeStep[size_t(I)]);
                A += std::sin(TwoPi * Phase) * Amp;
                Amp *= 0.9979f;
            }
        }
        break;
    }
    default:
        break;
    }
    for (int32 I = 0; I < FVQSoundVoice::NumPartials; ++I)
    {
        if (Voice.PartialAmp[size_t(I)] > 0.f)
        {
            const float Phase = AdvancePhase(Voice.PartialPhase[size_t(I)], Decays.PartialStep[size_t(I)]);
            A += D[size_t(5 + I)] * std::sin(TwoPi * Phase) * Voice.PartialAmp[size_t(I)];
        }
    }
    for (int32 I = 0; I < FVoiceDecays::MaxRates; ++I)
    {
        Decays.Value[size_t(I)] *= Decays.Step[size_t(I)];
    }
    // The last 50 ms fade out, so a voice never ends with a click.
    const float Fade = std::min(std::max((Voice.Duration - T) * 20.f, 0.f), 1.f);
    return Fade * A * Voice.Gain;
}
