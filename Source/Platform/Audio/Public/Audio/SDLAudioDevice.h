#pragma once

// The sound card through SDL2: 48 kHz, stereo, 32-bit float, 512-frame blocks pulled by SDL's audio
// thread. SDL's disk driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=<file>) writes what would be
// played to a file instead, which is how the tests exercise this path.

#include "Audio/AudioDevice.h"
#include "CoreMinimal.h"

#include <memory>

class FSDLAudioDevice final : public FAudioDevice
{
public:
    static constexpr int32 BlockFrames = 512;

    // Null with OutError set when SDL's audio cannot be started or no device opens.
    static std::unique_ptr<FSDLAudioDevice> Open(FString& OutError);
    // Closes the SDL device (waiting for a block in progress) before the synths are let go.
    ~FSDLAudioDevice() override;

    const char* GetName() const override { return "SDL"; }
    // The SDL audio driver in use ("pulseaudio", "alsa", "disk" ...).
    const FString& GetDriverName() const { return DriverName; }

private:
    FSDLAudioDevice() = default;
    static void Callback(void* UserData, uint8* Stream, int Length);

    uint32 DeviceId = 0;
    FString DriverName;
};
