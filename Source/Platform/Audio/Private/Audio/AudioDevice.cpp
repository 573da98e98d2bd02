/*
 * Connects synth components to a mixer, keeps the program's main device, and renders audio offline
 * to memory or a WAV file. Starting a synth sets its back pointer and hands it to the mixer; it
 * must be stopped before it is destroyed, because the mixer holds raw pointers. Replacing the main
 * device carries the playing synths and the listener over to the new one. Recording shares one
 * buffer under RecordingLock, which lets one thread fill it while another starts or stops it.
 */
#include "Audio/AudioDevice.h"

#include "Components/SceneComponent.h"
#include "Components/SynthComponent.h"
#include "Misc/FileHelper.h"

#include <algorithm>
#include <cmath>

namespace
{
std::unique_ptr<FAudioDevice>& MainDeviceSlot()
{
    static std::unique_ptr<FAudioDevice> Main;
    return Main;
}
} // namespace

FAudioDevice::FAudioDevice(int32 SampleRate) : Mixer(SampleRate) {}

FAudioDevice::~FAudioDevice()
{
    // GetSynths returns a copy of the list, so StopSynth can remove entries while the loop runs.
    // Without this the synths would keep pointing at a destroyed device.
    for (USynthComponent* Synth : Mixer.GetSynths())
    {
        StopSynth(Synth);
    }
}

void FAudioDevice::SetListenerComponent(USceneComponent* Component)
{
    ListenerComponent = Component;
}

USceneComponent* FAudioDevice::GetListenerComponent() const
{
    return ListenerComponent.Get();
}

void FAudioDevice::SetListenerTransform(const FTransform& Transform)
{
    ListenerTransform = Transform;
}

void FAudioDevice::UpdateListener()
{
    // Without a component the last known transform stays in force.
    if (const USceneComponent* Component = ListenerComponent.Get())
    {
        ListenerTransform = Component->GetComponentTransform();
    }
    Mixer.SetListener(ListenerTransform.GetLocation(), ListenerTransform.GetRotation());
}

void FAudioDevice::ClipToFullScale(float* Samples, int32 Count)
{
    for (int32 I = 0; I < Count; ++I)
    {
        const float X = Samples[I];
        // NaN is tested first because both comparisons are false for it and it would pass through
        // unchanged.
        Samples[I] = std::isnan(X) ? 0.f : (X > 1.f ? 1.f : (X < -1.f ? -1.f : X));
    }
}

void FAudioDevice::StartSynth(USynthComponent* Synth)
{
    Synth->Device = this;
    // The location goes out before the mixer knows the synth, since a render on another thread may
    // ask for it at once.
    Synth->PublishLocation();
    Mixer.AddSynth(Synth);
}

void FAudioDevice::StopSynth(USynthComponent* Synth)
{
    Mixer.RemoveSynth(Synth);
    // A synth that has since been started on another device keeps that pointer.
    if (Synth->Device == this)
    {
        Synth->Device = nullptr;
    }
}

FAudioDevice& FAudioDevice::GetMain()
{
    std::unique_ptr<FAudioDevice>& Main = MainDeviceSlot();
    if (!Main)
    {
        Main = std::make_unique<FNullAudioDevice>();
    }
    return *Main;
}

FAudioDevice& FAudioDevice::SetMain(std::unique_ptr<FAudioDevice> Device)
{
    if (!Device)
    {
        Device = std::make_unique<FNullAudioDevice>();
    }
    std::unique_ptr<FAudioDevice>& Main = MainDeviceSlot();
    if (Main)
    {
        for (USynthComponent* Synth : Main->Mixer.GetSynths())
        {
            // Stopped on the old device first, so that two mixers do not render the same synth at
            // once.
            Main->StopSynth(Synth);
            Device->StartSynth(Synth);
        }
        Device->ListenerComponent = Main->ListenerComponent;
        Device->ListenerTransform = Main->ListenerTransform;
    }
    // The new mixer gets its listener before the swap; the assignment below then destroys the old
    // device, already emptied of synths.
    Device->UpdateListener();
    Main = std::move(Device);
    return *Main;
}

void FAudioDevice::StartRecordingOutput(float ExpectedSeconds)
{
    const std::lock_guard<std::mutex> Guard(RecordingLock);
    Recording.clear();
    // Only sizes the reservation; a longer recording still grows. 10 s at 48000 Hz reserves 480000
    // frames, or 960000 floats for two channels. NaN and infinity give 0.
    const double Seconds =
        std::isfinite(ExpectedSeconds) ? std::clamp(double(ExpectedSeconds), 0.0, 600.0) : 0.0;
    Recording.reserve(size_t(Seconds * GetSampleRate()) * FAudioMixer::NumOutputChannels);
    bRecording = true;
}

bool FAudioDevice::IsRecordingOutput() const
{
    const std::lock_guard<std::mutex> Guard(RecordingLock);
    return bRecording;
}

std::vector<float> FAudioDevice::StopRecordingOutput()
{
    const std::lock_guard<std::mutex> Guard(RecordingLock);
    bRecording = false;
    return std::move(Recording);
}

void FAudioDevice::RecordOutput(const float* Interleaved, int32 NumFrames)
{
    const std::lock_guard<std::mutex> Guard(RecordingLock);
    if (bRecording && NumFrames > 0)
    {
        Recording.insert(Recording.end(), Interleaved,
                         Interleaved + size_t(NumFrames) * FAudioMixer::NumOutputChannels);
    }
}

void FOfflineAudioDevice::Render(int32 NumFrames, std::vector<float>& OutInterleaved)
{
    if (NumFrames <= 0)
    {
        return;
    }
    const size_t Start = OutInterleaved.size();
    OutInterleaved.resize(Start + size_t(NumFrames) * FAudioMixer::NumOutputChannels);
    for (int32 Done = 0; Done < NumFrames; Done += BlockFrames)
    {
        const int32 Frames = std::min(BlockFrames, NumFrames - Done);
        // Worked out after the resize, which may move the buffer. Start skips the samples the
        // caller already had.
        float* Block = OutInterleaved.data() + Start + size_t(Done) * FAudioMixer::NumOutputChannels;
        GetMixer().Render(Block, Frames);
        ClipToFullScale(Block, Frames * FAudioMixer::NumOutputChannels);
        // Recorded after clipping, so the recording matches what the caller gets.
        RecordOutput(Block, Frames);
    }
}

bool FOfflineAudioDevice::RenderToWavFile(int32 NumFrames, FStringView Path)
{
    std::vector<float> Samples;
    Render(NumFrames, Samples);
    return SaveWavFile(Samples, GetSampleRate(), Path);
}

bool FOfflineAudioDevice::SaveWavFile(const std::vector<float>& Interleaved, int32 SampleRate,
                                      FStringView Path)
{
    constexpr uint16 Channels = FAudioMixer::NumOutputChannels;
    constexpr uint16 BitsPerSample = 16;
    const uint32 DataBytes = static_cast<uint32>(Interleaved.size() * sizeof(int16));
    FString Bytes;
    Bytes.reserve(44 + DataBytes);
    const auto Put = [&Bytes](uint32 Value, int32 Size)
    {
        for (int32 I = 0; I < Size; ++I)
        {
            Bytes.push_back(static_cast<char>((Value >> (8 * I)) & 0xFF));
        }
    };
    Bytes += "RIFF";
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36.
    Put(36 + DataBytes, 4);
    Bytes += "WAVEfmt ";
    Put(16, 4);
    Put(1, 2); // PCM
    Put(Channels, 2);
    Put(static_cast<uint32>(SampleRate), 4);
    Put(static_cast<uint32>(SampleRate) * Channels * BitsPerSample / 8, 4);
    Put(Channels * BitsPerSample / 8, 2);
    Put(BitsPerSample, 2);
    Bytes += "data";
    Put(DataBytes, 4);
    for (float Sample : Interleaved)
    {
        const float Clipped = std::isnan(Sample) ? 0.f : std::min(1.f, std::max(-1.f, Sample));
        // 0.5 x 32767 = 16383.5 rounds to 16384, and -1 becomes -32767, so both signs scale alike.
        Put(static_cast<uint16>(static_cast<int16>(std::lround(Clipped * 32767.f))), 2);
    }
    return FFileHelper::SaveStringToFile(Bytes, Path);
}
