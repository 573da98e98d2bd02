#pragma once

// Audio output devices. Every device owns a mixer (Audio/AudioMixer.h); the kinds differ in who pulls
// it: the SDL device's audio thread at the sound card's pace, nobody for the null device (-nosound,
// and what tests and CI get unless they open another), or the caller of the offline device, which
// renders a given number of samples into a buffer or a WAV file.
//
// A device hands out its mixer's sum clipped to full scale: the synths' own limiting is soft and may
// exceed it, and a NaN from a synth becomes silence rather than a blast.
//
// The main device is the one synth components start on. The audio module makes the SDL device main
// at engine start unless -nosound is given (Audio/AudioModule.h); until then, and after a failed
// open, the main device is a null device.

#include "Audio/AudioMixer.h"
#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <memory>
#include <mutex>
#include <vector>

class USceneComponent;
class USynthComponent;

class FAudioDevice
{
public:
    explicit FAudioDevice(int32 SampleRate = FAudioMixer::DefaultSampleRate);
    // Stops every synth still playing on it.
    virtual ~FAudioDevice();
    FAudioDevice(const FAudioDevice&) = delete;
    FAudioDevice& operator=(const FAudioDevice&) = delete;

    // "SDL", "Null" or "Offline".
    virtual const char* GetName() const = 0;
    FAudioMixer& GetMixer() { return Mixer; }
    int32 GetSampleRate() const { return Mixer.GetSampleRate(); }

    // ---- Game thread ----

    // The listener follows this component (the player's camera) at every end of frame from now on.
    void SetListenerComponent(USceneComponent* Component);
    USceneComponent* GetListenerComponent() const;
    // Where the listener is while no listener component is set (or once it is gone).
    void SetListenerTransform(const FTransform& Transform);
    // Hands the listener's current transform to the audio thread (the engine loop calls this at the
    // end of every frame).
    void UpdateListener();

    // ---- Device output ----

    // Limits every sample to -1..1; NaN becomes 0.
    static void ClipToFullScale(float* Samples, int32 Count);

    // ---- Recording of the output ----

    // From now on every block the device hands out is also kept, until StopRecordingOutput; a
    // recording already running starts again. ExpectedSeconds only reserves room.
    void StartRecordingOutput(float ExpectedSeconds);
    bool IsRecordingOutput() const;
    // The recorded interleaved stereo samples; empty when nothing was recording.
    std::vector<float> StopRecordingOutput();

    // ---- The main device ----

    // Never null: a null device while no other is main.
    static FAudioDevice& GetMain();
    // Makes Device the main device (a new null device when Device is null); synths playing on the
    // previous main device move to it, and the previous one is closed. Game thread.
    static FAudioDevice& SetMain(std::unique_ptr<FAudioDevice> Device);

protected:
    // Any thread: the device output, already clipped, goes to the recording while one runs.
    void RecordOutput(const float* Interleaved, int32 NumFrames);

private:
    void StartSynth(USynthComponent* Synth);
    void StopSynth(USynthComponent* Synth);

    FAudioMixer Mixer;
    TWeakObjectPtr<USceneComponent> ListenerComponent;
    FTransform ListenerTransform = FTransform::Identity;
    mutable std::mutex RecordingLock;
    bool bRecording = false;
    std::vector<float> Recording;

    friend class USynthComponent;
};

// Plays nothing: synths are registered but never pulled.
class FNullAudioDevice final : public FAudioDevice
{
public:
    const char* GetName() const override { return "Null"; }
};

// Renders on the caller's thread, which acts as the audio thread for the call, in blocks of
// BlockFrames like a sound card would pull them.
class FOfflineAudioDevice final : public FAudioDevice
{
public:
    static constexpr int32 BlockFrames = 512;

    using FAudioDevice::FAudioDevice;
    const char* GetName() const override { return "Offline"; }

    // NumFrames interleaved stereo frames, clipped, appended to OutInterleaved.
    void Render(int32 NumFrames, std::vector<float>& OutInterleaved);
    // The same as a 16-bit stereo PCM WAV file (written atomically); false when it cannot be written.
    bool RenderToWavFile(int32 NumFrames, FStringView Path);

    // Interleaved stereo samples (-1..1) as a 16-bit PCM WAV file.
    static bool SaveWavFile(const std::vector<float>& Interleaved, int32 SampleRate, FStringView Path);
};
