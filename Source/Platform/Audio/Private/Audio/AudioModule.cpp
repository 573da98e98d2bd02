#include "Audio/AudioModule.h"

#include "Audio/AudioDevice.h"
#include "Audio/SDLAudioDevice.h"
#include "Camera/CameraComponent.h"
#include "Engine/EngineLoop.h"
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
        // The player hears from where they look: the listener follows the camera the frame is
        // drawn through (the player controller's view target).
        if (UCameraComponent* View = UCameraComponent::GetViewCamera(Loop.GetGameWorld()))
        {
            FAudioDevice::GetMain().SetListenerComponent(View);
        }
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
