#pragma once

// The mixer of one audio device: every registered synth component is pulled block by block and mixed
// into interleaved stereo, attenuated by its distance from the listener and panned toward the
// listener's side. Synths are added and removed on the game thread; Render runs on the device's
// audio thread.
//
// Render holds the mixer's lock for the whole block, and RemoveSynth takes the same lock, so once
// RemoveSynth has returned no block is reading the synth any more and it may be freed.

#include "CoreMinimal.h"
#include "Sound/SoundAttenuation.h"

#include <atomic>
#include <mutex>
#include <vector>

class USynthComponent;

class FAudioMixer
{
public:
    static constexpr int32 DefaultSampleRate = 48000;
    static constexpr int32 NumOutputChannels = 2;
    // The most frames one synth renders in one call; a longer block is rendered in pieces.
    static constexpr int32 MaxBlockFrames = 4096;

    explicit FAudioMixer(int32 InSampleRate = DefaultSampleRate);
    FAudioMixer(const FAudioMixer&) = delete;
    FAudioMixer& operator=(const FAudioMixer&) = delete;

    int32 GetSampleRate() const { return SampleRate; }

    // Game thread. The synth's channel count and attenuation are taken as they are now; its Init runs
    // on the audio thread before its first block. Adding a synth twice keeps one entry.
    void AddSynth(USynthComponent* Synth);
    // Game thread; waits for a block in progress to end.
    void RemoveSynth(USynthComponent* Synth);
    bool HasSynth(const USynthComponent* Synth) const;
    std::vector<USynthComponent*> GetSynths() const;

    // Game thread; the next block hears from there. Y of the rotation is the listener's right.
    void SetListener(const FVector& Location, const FQuat& Rotation);
    FVector GetListenerLocation() const;

    // Audio thread: NumFrames interleaved stereo frames into OutInterleaved, which is overwritten. The
    // sum is not limited; the device clips it to full scale. Denormals are flushed to zero meanwhile.
    void Render(float* OutInterleaved, int32 NumFrames);

    // The equal-power left and right gains of a source at a distance, seen from the listener (both
    // 1/sqrt(2) straight ahead or without spatialisation), times the attenuation.
    static void ComputeGains(const FSoundAttenuationSettings& Attenuation, bool bSpatialize,
                             const FVector& ListenerLocation, const FVector& ListenerRight,
                             const FVector& SourceLocation, float& OutLeft, float& OutRight);

private:
    struct FEntry
    {
        USynthComponent* Synth = nullptr;
        FSoundAttenuationSettings Attenuation;
        bool bAttenuate = false;
        bool bSpatialize = false;
        bool bInitialized = false;
        // Init succeeded and the synth is mono.
        bool bPlayable = false;
        // Gains reached at the end of the last block; a new block ramps from them.
        bool bHasGains = false;
        float GainLeft = 0.f;
        float GainRight = 0.f;
    };

    void RenderPiece(float* OutInterleaved, int32 NumFrames, const FVector& ListenerLocation,
                     const FVector& ListenerRight);

    const int32 SampleRate;
    mutable std::mutex Lock;
    // Guarded by Lock.
    std::vector<FEntry> Entries;
    // Audio thread only (inside Render, under Lock).
    std::vector<float> Scratch;

    std::atomic<double> ListenerX{0.0};
    std::atomic<double> ListenerY{0.0};
    std::atomic<double> ListenerZ{0.0};
    std::atomic<float> ListenerRightX{0.f};
    std::atomic<float> ListenerRightY{1.f};
    std::atomic<float> ListenerRightZ{0.f};
};
