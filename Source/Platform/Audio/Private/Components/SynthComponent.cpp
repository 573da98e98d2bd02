/*
 * Ties a synth's playback to the life of its component: beginning play may start it on the main
 * audio device, while end of play, unregistration and destruction stop it before the base class
 * tears anything down. The component's location is copied into atomics at registration and on
 * transform updates, so a reader on another thread need not touch the transform itself.
 */
#include "Components/SynthComponent.h"

#include "Audio/AudioDevice.h"

IMPLEMENT_CLASS(USynthComponent, "AudioMixer")
{
    Class.AddProperty("NumChannels", &USynthComponent::NumChannels);
    Class.AddProperty("bAutoActivate", &USynthComponent::bAutoActivate);
    Class.AddProperty("bAllowSpatialization", &USynthComponent::bAllowSpatialization);
    Class.AddProperty("bOverrideAttenuation", &USynthComponent::bOverrideAttenuation);
}

USynthComponent::USynthComponent() = default;

USynthComponent::~USynthComponent()
{
    // Normally stopped long before (end of play, unregistration, destruction); this is the last
    // guard that no block reads freed memory.
    Stop();
}

void USynthComponent::Start()
{
    // A synth already on a device is not added again, and a template object never plays.
    if (Device || IsTemplate())
    {
        return;
    }
    FAudioDevice::GetMain().StartSynth(this);
}

void USynthComponent::Stop()
{
    // Uses the device that holds the synth, and does nothing without one, so several teardown
    // paths may call this in turn.
    if (Device)
    {
        Device->StopSynth(this);
    }
}

FVector USynthComponent::GetPublishedLocation() const
{
    // Each coordinate is atomic by itself, not the three as one set.
    return FVector(PublishedX.load(std::memory_order_relaxed), PublishedY.load(std::memory_order_relaxed),
                   PublishedZ.load(std::memory_order_relaxed));
}

void USynthComponent::BeginPlay()
{
    Super::BeginPlay();
    if (bAutoActivate)
    {
        Start();
    }
}

void USynthComponent::EndPlay(EEndPlayReason::Type Reason)
{
    Stop();
    Super::EndPlay(Reason);
}

void USynthComponent::OnRegister()
{
    Super::OnRegister();
    PublishLocation();
}

void USynthComponent::OnUnregister()
{
    Stop();
    Super::OnUnregister();
}

void USynthComponent::OnUpdateTransform(ETeleportType Teleport)
{
    Super::OnUpdateTransform(Teleport);
    PublishLocation();
}

void USynthComponent::BeginDestroy()
{
    Stop();
    Super::BeginDestroy();
}

void USynthComponent::PublishLocation()
{
    const FVector Location = GetComponentLocation();
    PublishedX.store(Location.X, std::memory_order_relaxed);
    PublishedY.store(Location.Y, std::memory_order_relaxed);
    PublishedZ.store(Location.Z, std::memory_order_relaxed);
}
