// The cost of the cars' sound on the audio thread. One 512-sample block lasts 10.7 ms at 48 kHz; the
// goal is 32 cars in under a tenth of that (1.07 ms per block, 10 % of one core).

#include "Audio/AudioDevice.h"
#include "UObject/UObjectGlobals.h"
#include "VQVehicleAudio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int32 BlockFrames = 512;

// A car driving: engine under part load, rolling, a tyre squealing a little, light scraping.
void Drive(FVQVehicleSoundControl& Control, FVQVehicleSynth& Synth, int32 Index)
{
    FVQSynthSoundParams Params;
    Params.Cylinders = 4 + 2 * (Index % 3);
    Control.PublishSoundParams(Params);
    Control.TargetRpm = 2500.f + 100.f * float(Index % 20);
    Control.TargetLoad = 0.6f;
    Control.Speed = 25.f;
    Control.SquealAmount = 0.2f;
    Control.ScrapeLevel = 0.1f;
    Synth.Init(48000);
}
} // namespace

static void BM_SynthBlock(benchmark::State& State)
{
    FVQVehicleSoundControl Control;
    FVQVehicleSynth Synth(Control);
    Drive(Control, Synth, 0);
    std::vector<float> Out(BlockFrames);
    for (auto _ : State)
    {
        Synth.Render(Out.data(), BlockFrames);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetItemsProcessed(State.iterations() * BlockFrames);
}
BENCHMARK(BM_SynthBlock);

// The worst block of a crash: all twelve voices sounding (crashes, snaps and glass).
static void BM_SynthBlockTwelveVoices(benchmark::State& State)
{
    FVQVehicleSoundControl Control;
    FVQVehicleSynth Synth(Control);
    Drive(Control, Synth, 0);
    std::vector<float> Out(BlockFrames);
    for (auto _ : State)
    {
        State.PauseTiming();
        for (int32 I = 0; I < FVQVehicleSynth::NumVoices; ++I)
        {
            FVQSoundVoice& Voice = Synth.Voices[size_t(I)];
            Voice = FVQSoundVoice();
            Voice.Type = I % 3 == 0
                             ? EVQSoundVoiceType::Glass
                             : (I % 3 == 1 ? EVQSoundVoiceType::Crash : EVQSoundVoiceType::SuspensionSnap);
            Voice.bActive = true;
            Voice.Gain = 0.5f;
            Voice.Duration = 2.f;
            Voice.Age = 0.1f;
            Voice.Thump = 1.f;
            Voice.Crunch = 1.f;
            for (int32 K = 0; K < 3; ++K)
            {
                Voice.PartialFreq[size_t(K)] = 300.f + 200.f * K;
                Voice.PartialAmp[size_t(K)] = 0.1f;
                Voice.PartialDecay[size_t(K)] = 20.f;
            }
            FVQVehicleSynth::SetVoiceBands(Voice, 250.f, 1100.f, 2300.f, 48000.f);
        }
        State.ResumeTiming();
        Synth.Render(Out.data(), BlockFrames);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetItemsProcessed(State.iterations() * BlockFrames);
}
BENCHMARK(BM_SynthBlockTwelveVoices);

// Cars mixed by the device as the sound card would pull them; Location places car I.
template <typename FLocation> void MixCars(benchmark::State& State, FLocation Location)
{
    const int32 Cars = int32(State.range(0));
    FAudioDevice& Device = FAudioDevice::SetMain(std::make_unique<FOfflineAudioDevice>());
    std::vector<UVQVehicleAudio*> Audio;
    for (int32 I = 0; I < Cars; ++I)
    {
        UVQVehicleAudio* Car = NewObject<UVQVehicleAudio>();
        Car->SetWorldLocation(Location(I));
        Drive(*Car, Car->Synth, I);
        Car->Start();
        Audio.push_back(Car);
    }
    std::vector<float> Out(size_t(BlockFrames) * FAudioMixer::NumOutputChannels);
    for (auto _ : State)
    {
        Device.GetMixer().Render(Out.data(), BlockFrames);
        FAudioDevice::ClipToFullScale(Out.data(), int32(Out.size()));
        benchmark::DoNotOptimize(Out.data());
    }
    for (UVQVehicleAudio* Car : Audio)
    {
        Car->MarkAsGarbage();
    }
    FAudioDevice::SetMain(nullptr);
    State.SetItemsProcessed(State.iterations() * BlockFrames);
}

// Cars spread along a road from the listener; the farthest are out of earshot.
static void BM_Mix(benchmark::State& State)
{
    MixCars(State, [](int32 I) { return FVector(400.0 * I, 300.0 * (I % 5) - 600.0, 0.0); });
}
BENCHMARK(BM_Mix)->Arg(32);

// Every car within earshot (a pack around the listener): nothing may be skipped.
static void BM_MixAllHeard(benchmark::State& State)
{
    MixCars(State, [](int32 I) { return FVector(250.0 * I, 300.0 * (I % 5) - 600.0, 0.0); });
}
BENCHMARK(BM_MixAllHeard)->Arg(32);
