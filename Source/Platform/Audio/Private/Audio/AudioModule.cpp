#include "Audio/AudioModule.h"

#include "Audio/AudioDevice.h"
#include "Audio/SDLAudioDevice.h"
#include "Engine/EngineLoopHooks.h"
#include "Logging/LogMacros.h"
#include "Misc/Parse.h"

DEFINE_LOG_CATEGORY_STATIC(LogAudio, Log);

FAudioDevice& FAudioModule::OpenMainDevice(FStringView CommandLine)
{
    if (FParse::Param(CommandLine, "nosound"))
    {
        UE_LOG(LogAudio, Log, "-nosound: no sound device");
        return FAudioDevice::SetMain(nullptr);
    }
    FString Error;
    std::unique_ptr<FSDLAudioDevice> Device = FSDLAudioDevice::Open(Error);
    if (!Device)
    {
        UE_LOG(LogAudio, Warning, "{}; the game runs without sound", Error);
        return FAudioDevice::SetMain(nullptr);
    }
    UE_LOG(LogAudio, Log, "Sound through SDL ({}), {} Hz", Device->GetDriverName(), Device->GetSampleRate());
    return FAudioDevice::SetMain(std::move(Device));
}

void FAudioModule::CloseMainDevice()
{
    FAudioDevice::SetMain(nullptr);
}

namespace
{
class FAudioEngineLoopHook final : public IEngineLoopHook
{
public:
    void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) override
    {
        FAudioModule::OpenMainDevice(CommandLine);
    }
    void OnEndFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        FAudioDevice::GetMain().UpdateListener();
    }
    void OnEngineExit(FEngineLoop& Loop) override { FAudioModule::CloseMainDevice(); }
};

const struct FAudioStartup
{
    FAudioStartup()
    {
        static FAudioEngineLoopHook Hook;
        FEngineLoopHooks::Register(&Hook, FEngineLoopHooks::AudioPriority);
    }
} GAudioStartup;
} // namespace

// Referenced from the module's link options, so every program that links the module has the hook.
extern "C"
{
    int VQAudioModuleAnchor = 0;
}
