#include "Audio/SDLAudioDevice.h"

#include <SDL.h>

#include <cstring>

std::unique_ptr<FSDLAudioDevice> FSDLAudioDevice::Open(FString& OutError)
{
    // SDL's hint list is not thread-safe, and the audio thread reads it while it starts. The input
    // layer sets this hint when joysticks start, which may be after the device opens: setting it
    // here first, to the value the input layer gives it, leaves that later call nothing to write.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        OutError = FString("SDL audio does not start: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<FSDLAudioDevice> Device(new FSDLAudioDevice());
    SDL_AudioSpec Wanted{};
    Wanted.freq = Device->GetSampleRate();
    Wanted.format = AUDIO_F32SYS;
    Wanted.channels = FAudioMixer::NumOutputChannels;
    Wanted.samples = BlockFrames;
    Wanted.callback = &FSDLAudioDevice::Callback;
    Wanted.userdata = Device.get();
    SDL_AudioSpec Obtained{};
    // No changes allowed: SDL converts to whatever the card wants, so the mixer always runs at 48 kHz
    // float stereo.
    const SDL_AudioDeviceID Id = SDL_OpenAudioDevice(nullptr, 0, &Wanted, &Obtained, 0);
    if (Id == 0)
    {
        OutError = FString("No sound device opens: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Device->DeviceId = Id;
    const char* Driver = SDL_GetCurrentAudioDriver();
    Device->DriverName = Driver ? Driver : "";
    SDL_PauseAudioDevice(Id, 0);
    return Device;
}

FSDLAudioDevice::~FSDLAudioDevice()
{
    if (DeviceId != 0)
    {
        // Returns once the callback has finished its block, so the synths can be let go after.
        SDL_CloseAudioDevice(DeviceId);
        DeviceId = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void FSDLAudioDevice::Callback(void* UserData, uint8* Stream, int Length)
{
    auto* Device = static_cast<FSDLAudioDevice*>(UserData);
    const int32 Samples = Length / int32(sizeof(float));
    const int32 Frames = Samples / FAudioMixer::NumOutputChannels;
    float* Out = reinterpret_cast<float*>(Stream);
    Device->GetMixer().Render(Out, Frames);
    ClipToFullScale(Out, Frames * FAudioMixer::NumOutputChannels);
    Device->RecordOutput(Out, Frames);
    // A stray partial frame (never asked for with this format) stays silent.
    std::memset(Stream + size_t(Frames) * FAudioMixer::NumOutputChannels * sizeof(float), 0,
                size_t(Length) - size_t(Frames) * FAudioMixer::NumOutputChannels * sizeof(float));
}
