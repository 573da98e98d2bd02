/*
 * Writes the test pattern and, before it, probes the rendering thread's denormal mode once a
 * block.
 */
#include "TestToneSynth.h"

IMPLEMENT_CLASS(UTestToneSynth, "Tests") {}

int32 UTestToneSynth::OnGenerateAudio(float* OutAudio, int32 NumSamples)
{
    // Volatile keeps the product, 1e-40 and so denormal, from being folded at compile time.
    volatile float Tiny = 1.e-30f;
    volatile float Product = Tiny * 1.e-10f;
    if (Product != 0.f)
    {
        bDenormalsFlushed = false;
    }
    const float Value = Level.load();
    for (int32 I = 0; I < NumSamples; ++I)
    {
        OutAudio[I] = (bAlternate && (I & 1)) ? AltLevel : Value;
    }
    ++Blocks;
    if (IsOutOfEarshot())
    {
        ++SilentBlocks;
    }
    return NumSamples;
}
