#pragma once

// The car's sound: a synth component that generates engine, exhaust, tyres, road, wind, scraping and
// one-shot crash, break and glass voices procedurally on the audio thread (Vehicle/VQVehicleSynth.h).
// Its game-thread half turns the soft body's state into published parameters once per frame and
// impacts and breaking beams into voices queued for the audio thread.
//
// The car creates it as its subobject "Audio" attached to its root; it starts rendering at begin-play,
// is bound to the car in the car's begin-play and fed by the car's visual sync every frame.

#include "Components/SynthComponent.h"
#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"
#include "Vehicle/VQVehicleSynth.h"

class AVQVehicle;
class FVQSoftBody;

UCLASS()
class UVQVehicleAudio : public USynthComponent, public FVQVehicleSoundControl
{
    DECLARE_CLASS(UVQVehicleAudio, USynthComponent)

public:
    UVQVehicleAudio();

    // The owning car; its camera mode decides the cockpit sound.
    TWeakObjectPtr<AVQVehicle> Vehicle;
    // The definition's sound section has not been copied yet.
    bool bSoundParamsPending = true;
    // Rate limiting of impact and break voices: s, level, s.
    float ImpactCooldown = 0.f;
    float LastImpactLevel = 0.f;
    float BreakCooldown = 0.f;

    // The audio-thread state (rendered from Init and OnGenerateAudio only).
    FVQVehicleSynth Synth;

    void BeginPlay() override;
    void BindVehicle(AVQVehicle* InVehicle);
    // Once per frame after the physics step. The body's frame events (impacts, scrapes, broken beams)
    // are heard once per stepped frame: a paused frame's sync (0 s) finds them claimed already.
    // BodyVelocity: the body's GetVelocity() when the caller has it already (m/s).
    void UpdateFromSim(const FVQSoftBody& Body, float DeltaSeconds, const FVector3f* BodyVelocity = nullptr);

    // Build a one-shot voice and queue it (drawn from the C library's rand()).
    void PlayImpact(float Intensity);
    void PlayBreak(float Intensity, bool bSuspension);
    void PlayGlassBreak(float Intensity);
    // Queues a copy while fewer than eight voices wait for the audio thread; a ninth is dropped.
    void QueueSoundEvent(const FVQSoundVoice& Voice);
    // Band1..3 of a voice at the synth's sample rate.
    void SetVoiceBands(FVQSoundVoice& Voice, float Frequency1, float Frequency2, float Frequency3) const;

    // Audio thread: the exhaust from the published sound parameters.
    void RebuildExhaust() { Synth.RebuildExhaust(); }

protected:
    bool Init(int32& InSampleRate) override;
    int32 OnGenerateAudio(float* OutAudio, int32 NumSamples) override;

private:
    // The steps of UpdateFromSim: volumes, engine and sound parameters to the audio thread; the
    // loudest tyre's squeal; the frame's scrapes and impacts; the cracks of broken beams.
    void PublishEngineState(const FVQSoftBody& Body);
    void PublishTyreSqueal(const FVQSoftBody& Body, const FVector3f* BodyVelocity);
    void HearContactEvents(const FVQSoftBody& Body, bool bNewEvents, float Dt);
    void HearBrokenBeams(const FVQSoftBody& Body);

    // The post-step number whose events this component last heard.
    uint32 ClaimedEventFrame = 0;
};
