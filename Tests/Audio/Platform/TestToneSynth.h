#pragma once

// A synth for the device tests: a constant level (or, with bAlternate, Level and AltLevel in turn),
// and what the audio thread saw while it rendered.

#include "Components/SynthComponent.h"

#include <atomic>

class UTestToneSynth : public USynthComponent
{
    DECLARE_CLASS(UTestToneSynth, USynthComponent)

public:
    std::atomic<float> Level{0.5f};
    float AltLevel = 0.f;
    bool bAlternate = false;
    std::atomic<int32> InitCalls{0};
    std::atomic<int32> Blocks{0};
    // Blocks the mixer called out of earshot.
    std::atomic<int32> SilentBlocks{0};
    // A denormal product read back as zero inside every block so far.
    std::atomic<bool> bDenormalsFlushed{true};

protected:
    bool Init(int32& SampleRate) override
    {
        ++InitCalls;
        return true;
    }
    int32 OnGenerateAudio(float* OutAudio, int32 NumSamples) override;
};
