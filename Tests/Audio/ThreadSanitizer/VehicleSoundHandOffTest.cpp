// The game thread publishes a car's sound parameters and queues voices while the audio thread renders
// the car's synth, as in the game; built with ThreadSanitizer, which fails the run on any data race.
// The checks on top: every queued voice is taken over or dropped (never lost or duplicated), the
// block that takes the rebuild flag sees the sound parameters stored before it, and the sound stays
// finite and inside the soft limiter's range.

#include "Vehicle/VQVehicleSynth.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
int32 GFailures = 0;

void Check(bool bCondition, const char* What)
{
    if (!bCondition)
    {
        std::fprintf(stderr, "FAILED: %s\n", What);
        ++GFailures;
    }
}

FVQSoundVoice Knock(const FVQVehicleSoundControl& Control)
{
    FVQSoundVoice Voice;
    Voice.Type = EVQSoundVoiceType::Knock;
    Voice.bActive = true;
    Voice.Gain = 0.5f;
    Voice.Duration = 0.05f;
    Voice.Thump = 1.f;
    FVQVehicleSynth::SetVoiceBands(Voice, 250.f, 1100.f, 2300.f,
                                   Control.SampleRate.load(std::memory_order_relaxed));
    return Voice;
}
} // namespace

int main()
{
    FVQVehicleSoundControl Control;
    FVQVehicleSynth Synth(Control);
    std::atomic<bool> bStop{false};
    std::atomic<int32> Blocks{0};
    float Peak = 0.f;
    bool bFinite = true;

    std::thread AudioThread(
        [&]
        {
            Synth.Init(48000);
            std::vector<float> Out(256);
            while (!bStop.load(std::memory_order_acquire))
            {
                Synth.Render(Out.data(), int32(Out.size()));
                for (float X : Out)
                {
                    bFinite = bFinite && std::isfinite(X);
                    Peak = std::max(Peak, std::abs(X));
                }
                Blocks.fetch_add(1, std::memory_order_release);
            }
        });

    int32 Queued = 0;
    int32 Dropped = 0;
    for (int32 Frame = 0; Frame < 3000; ++Frame)
    {
        const float T = float(Frame) / 60.f;
        Control.TargetRpm.store(1000.f + 5000.f * std::abs(std::sin(T)), std::memory_order_relaxed);
        Control.TargetLoad.store(0.5f + 0.5f * std::sin(3.f * T), std::memory_order_relaxed);
        Control.SquealAmount.store(Frame % 7 == 0 ? 0.8f : 0.f, std::memory_order_relaxed);
        Control.SquealPitch.store(1.f + 0.1f * std::sin(T), std::memory_order_relaxed);
        Control.Speed.store(30.f, std::memory_order_relaxed);
        Control.ScrapeLevel.store(Frame % 5 == 0 ? 0.5f : 0.f, std::memory_order_relaxed);
        Control.bNearLimiter.store(Frame % 11 == 0, std::memory_order_relaxed);
        Control.bCockpitView.store(Frame % 200 < 100, std::memory_order_relaxed);
        Control.Gear.store(1 + (Frame / 50) % 5, std::memory_order_relaxed);
        if (Frame % 300 == 0)
        {
            FVQSynthSoundParams Params;
            Params.Cylinders = 4 + 2 * ((Frame / 300) % 3);
            Params.ExhaustLength = 1.f + 0.1f * float(Frame / 300);
            Control.PublishSoundParams(Params);
        }
        for (int32 I = 0; I < 3; ++I)
        {
            ++Queued;
            Dropped += Control.TryQueueVoice(Knock(Control)) ? 0 : 1;
        }
        // Frames and blocks take turns roughly as in the game (a few blocks per frame).
        while (Blocks.load(std::memory_order_acquire) < Frame / 2)
        {
            std::this_thread::yield();
        }
    }

    // The last parameters reach the synth as a whole with the block that takes the flag.
    FVQSynthSoundParams Last;
    Last.Cylinders = 5;
    Last.ExhaustLength = 3.3f;
    Last.Pops = 0.f;
    Control.PublishSoundParams(Last);
    while (Control.bRebuildExhaust.load(std::memory_order_acquire))
    {
        std::this_thread::yield();
    }
    const int32 BlocksAfterFlag = Blocks.load(std::memory_order_acquire);
    while (Blocks.load(std::memory_order_acquire) < BlocksAfterFlag + 2 || Control.GetNumPendingVoices() > 0)
    {
        std::this_thread::yield();
    }
    bStop.store(true, std::memory_order_release);
    AudioThread.join();

    Check(Synth.Params.Cylinders == 5 && Synth.Params.ExhaustLength == 3.3f && Synth.Params.Pops == 0.f,
          "the rebuild saw the parameters published with its flag");
    Check(Synth.ExhaustLines[0].Length == int32(std::lround(3.3f * 2.f / 343.f * 48000.f)),
          "exhaust rebuilt");
    Check(Dropped < Queued, "some voices were taken over");
    Check(Control.GetNumPendingVoices() == 0, "every queued voice was taken over or dropped");
    Check(bFinite, "the sound stays finite");
    Check(Peak < 1.f / 0.35f, "the soft limiter holds");
    std::printf("%d blocks rendered, %d voices queued, %d dropped, peak %.3f\n", Blocks.load(), Queued,
                Dropped, Peak);
    return GFailures == 0 ? 0 : 1;
}
