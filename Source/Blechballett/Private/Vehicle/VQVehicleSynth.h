#pragma once

// The car's procedural sound, as plain DSP code: the audio-thread state of a car's synth (engine
// firing into two exhaust delay lines, intake and hiss, pops, tyre squeal, rumble, wind, scraping and
// twelve one-shot voices), and the record the game thread shares with it (FVQVehicleSoundControl:
// the published parameters and the pending voices). UVQVehicleAudio is the component that joins the
// two; the synth itself knows nothing of cars, components or devices, so it renders offline as well.
//
// Threads: FVQVehicleSynth belongs to the audio thread. Of the control record, every published value
// is an atomic the game thread stores and the audio thread reads once per block (relaxed: a block may
// see one frame's values mixed with the next's); the vehicle's sound parameters are stored before
// bRebuildExhaust is set with release order, so the block that takes the flag sees them all. The
// pending voices are the only shared structure, behind the control's lock.

#include "CoreTypes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

// A second-order filter of the Audio EQ Cookbook in transposed direct form II (a0 normalised to 1).
// A new filter passes its input unchanged.
struct FVQBiquad
{
    float B0 = 1.f;
    float B1 = 0.f;
    float B2 = 0.f;
    float A1 = 0.f;
    float A2 = 0.f;
    float Z1 = 0.f;
    float Z2 = 0.f;

    float Process(float X)
    {
        const float Y = B0 * X + Z1;
        Z1 = B1 * X - A1 * Y + Z2;
        Z2 = B2 * X - A2 * Y;
        return Y;
    }
    // Takes Other's coefficients and keeps this filter's state, so a retuned filter does not click.
    void SetCoefficients(const FVQBiquad& Other)
    {
        B0 = Other.B0;
        B1 = Other.B1;
        B2 = Other.B2;
        A1 = Other.A1;
        A2 = Other.A2;
    }
};

// Coefficients for a frequency (limited to 20 Hz .. 0.45 x SampleRate), a Q and a sample rate, with
// a zero state. The band-pass has 0 dB peak gain.
FVQBiquad MakeLowPassBiquad(float Frequency, float Q, float SampleRate);
FVQBiquad MakeHighPassBiquad(float Frequency, float Q, float SampleRate);
FVQBiquad MakeBandPassBiquad(float Frequency, float Q, float SampleRate);

// One delay line of the exhaust: a pulse travels to the pipe's end and back.
struct FVQExhaustLine
{
    static constexpr uint32 RingSize = 4096;
    static constexpr uint32 RingMask = RingSize - 1;
    // Longest and shortest delay, samples.
    static constexpr int32 MaxLength = 4094;
    static constexpr int32 MinLength = 32;

    std::array<float, RingSize> Buffer{};
    // Unsigned and masked on use: the read position (write minus delay) wraps into the ring for the
    // first samples, and the count may run past 2^32 after a day without harm.
    uint32 WriteIndex = 0;
    int32 Length = 600;
    float Excitation = 0.f;
    // State of the loop filter.
    float Lowpass = 0.f;
};

enum class EVQSoundVoiceType : uint8
{
    Knock = 0,
    Crash = 1,
    SuspensionSnap = 2,
    PartOff = 3,
    Glass = 4,
};

// One one-shot voice (knock, crash, breaking part, glass).
struct FVQSoundVoice
{
    static constexpr int32 NumPartials = 3;
    static constexpr int32 NumChimes = 6;

    EVQSoundVoiceType Type = EVQSoundVoiceType::Knock;
    bool bActive = false;
    float Gain = 0.f;
    float Age = 0.f;      // s
    float Duration = 0.f; // s
    // Amplitude of the low thump (knock, crash, suspension snap).
    float Thump = 0.f;
    // Crunch amount (crash) and the level of its current burst.
    float Crunch = 0.f;
    float CrunchBurst = 0.f;
    // Three decaying sine partials: Hz, phase 0..1, amplitude, decay rate 1/s.
    std::array<float, NumPartials> PartialFreq{};
    std::array<float, NumPartials> PartialPhase{};
    std::array<float, NumPartials> PartialAmp{};
    std::array<float, NumPartials> PartialDecay{};
    // Six glass chimes.
    std::array<float, NumChimes> ChimeFreq{};
    std::array<float, NumChimes> ChimePhase{};
    std::array<float, NumChimes> ChimeAmp{};
    // Slow random walk of the crunch.
    float CrunchWalk = 0.f;
    FVQBiquad Band1;
    FVQBiquad Band2;
    FVQBiquad Band3;
};

// The vehicle file's sound section, as the synth uses it.
struct FVQSynthSoundParams
{
    int32 Cylinders = 8;
    float ExhaustLength = 2.2f; // m
    float BankSplit = 0.08f;
    float Muffler = 2400.f; // Hz
    float Boom = 120.f;     // Hz
    float Rasp = 0.35f;
    float Intake = 0.5f;
    float Pops = 0.5f;
};

// What the game thread hands one car's synth. The member names are the component's (UVQVehicleAudio
// derives from this record).
struct FVQVehicleSoundControl
{
    static constexpr int32 MaxPendingVoices = 8;

    FVQVehicleSoundControl() { PendingVoices.reserve(MaxPendingVoices); }
    FVQVehicleSoundControl(const FVQVehicleSoundControl&) = delete;
    FVQVehicleSoundControl& operator=(const FVQVehicleSoundControl&) = delete;

    // Written by the synth's Init, Hz.
    std::atomic<float> SampleRate{48000.f};

    // ---- Published every frame ----
    std::atomic<float> TargetRpm{850.f};
    std::atomic<float> TargetLoad{0.f};
    std::atomic<float> SquealAmount{0.f};
    std::atomic<float> SquealPitch{1.f};
    std::atomic<float> Speed{0.f}; // m/s
    std::atomic<float> ScrapeLevel{0.f};
    std::atomic<float> MasterGain{1.f};
    std::atomic<float> EngineGain{1.f};
    std::atomic<float> EffectsGain{1.f};
    std::atomic<bool> bNearLimiter{false};
    std::atomic<bool> bCockpitView{false};
    std::atomic<int32> Gear{0};

    // ---- The vehicle's sound parameters, published once ----
    std::atomic<int32> Cylinders{8};
    std::atomic<float> ExhaustLength{2.2f};
    std::atomic<float> BankSplit{0.08f};
    std::atomic<float> Muffler{2400.f};
    std::atomic<float> Boom{120.f};
    std::atomic<float> Rasp{0.35f};
    std::atomic<float> Intake{0.5f};
    std::atomic<float> Pops{0.5f};
    std::atomic<bool> bRebuildExhaust{false};

    // Game thread: the sound parameters, then the flag that makes the audio thread rebuild with them.
    void PublishSoundParams(const FVQSynthSoundParams& Params);
    // Audio thread: the sound parameters as published.
    FVQSynthSoundParams ReadSoundParams() const;

    // Game thread: appends a copy under the lock while fewer than MaxPendingVoices wait; otherwise
    // the voice is dropped. True when it was queued.
    bool TryQueueVoice(const FVQSoundVoice& Voice);
    // Audio thread: moves the pending voices (in queue order) into Out and empties the queue; returns
    // their number.
    int32 TakePendingVoices(std::array<FVQSoundVoice, MaxPendingVoices>& Out);
    int32 GetNumPendingVoices() const;

    // Voices waiting for the audio thread (capacity reserved once, so queueing never allocates);
    // guarded by PendingLock.
    std::vector<FVQSoundVoice> PendingVoices;
    mutable std::mutex PendingLock;
};

// The audio-thread state of one car's synth and its rendering.
class FVQVehicleSynth
{
public:
    static constexpr int32 NumVoices = 12;
    static constexpr int32 NumRaspEntries = 16;
    static constexpr uint32 NoiseSeed = 22222;

    explicit FVQVehicleSynth(FVQVehicleSoundControl& InControl) : Control(InControl) {}

    // Mono at SampleRate: the fixed filters, the rasp table (drawn from the running noise) and the
    // exhaust. Voices, lines and envelopes keep their state.
    void Init(int32 InSampleRate);
    // NumSamples mono samples into Out; returns NumSamples.
    int32 Render(float* Out, int32 NumSamples);
    // NumSamples pass unheard (the car is out of earshot): the published values and voices are taken,
    // and what follows time moves on as rendering would (smoothed rpm, load and view, the engine
    // cycle, the voices' ages, the shift cut), but nothing is rendered. The exhaust lines and filters
    // fall silent, so the car comes back without an echo of where it left. Returns NumSamples.
    int32 Skip(int32 NumSamples);
    // The exhaust delay lengths and the three exhaust filters from the published sound parameters;
    // buffers and filter states stay.
    void RebuildExhaust();
    // Band1..3 as band-passes at the three frequencies with Q 0.9, 1.1 and 1.3.
    static void SetVoiceBands(FVQSoundVoice& Voice, float Frequency1, float Frequency2, float Frequency3,
                              float SampleRate);

    // Next value of the synth's own generator, 0..32767.
    uint32 NextRandom()
    {
        NoiseState = NoiseState * 1664525u + 1013904223u;
        return (NoiseState >> 9) & 0x7FFFu;
    }
    // Scaled by a multiplication: a division per draw would cost a tenth of the whole synth.
    float NextNoise() { return float(NextRandom()) * (2.f / 32767.f) - 1.f; }
    float NextUniform() { return float(NextRandom()) * (1.f / 32767.f); }

    FVQVehicleSoundControl& Control;
    float SampleRate = 48000.f;
    // The sound parameters of the last rebuild.
    FVQSynthSoundParams Params;

    // ---- Engine ----
    // Position in the current four-stroke cycle, 0..1.
    double CyclePhase = 0.0;
    int32 NextCylinder = 0;
    std::array<float, NumRaspEntries> RaspTable{};
    float CycleJitter = 0.f;
    int32 CycleCount = 0;
    int32 PreviousGear = 0;
    float ShiftCutTimer = 0.f; // s
    float FiringEnvelope = 0.f;
    float PopEnvelope = 0.f;
    // 0 outside .. 1 in the cockpit.
    float InteriorBlend = 0.f;
    float RpmSmoothed = 850.f;
    float LoadSmoothed = 0.f;
    float ScrapeWalk = 0.f;
    std::array<FVQExhaustLine, 2> ExhaustLines;

    // ---- Filters ----
    FVQBiquad MufflerLow;
    FVQBiquad MufflerLow2;
    FVQBiquad BoomBand;
    FVQBiquad ExhaustHighPass;
    FVQBiquad IntakeBand;
    FVQBiquad HissBand;
    FVQBiquad InteriorLow;
    FVQBiquad SquealBandLow;
    FVQBiquad SquealBandHigh;
    FVQBiquad RumbleLow;
    FVQBiquad WindLow;
    FVQBiquad ScrapeBandHigh;
    FVQBiquad ScrapeBandLow;

    uint32 NoiseState = NoiseSeed;
    std::array<FVQSoundVoice, NumVoices> Voices{};

    // Lines the engine fires into: line 1 takes the odd cylinders of engines with more than four.
    int32 NumActiveLines() const { return std::max(Params.Cylinders, 1) > 4 ? 2 : 1; }

private:
    // The published values of one block.
    struct FBlock
    {
        float TargetRpm;
        float TargetLoad;
        float SquealAmount;
        float Speed;
        float ScrapeLevel;
        float MasterGain;
        float EngineGain;
        float EffectsGain;
        bool bNearLimiter;
        bool bCockpitView;
        float RumbleGain;
        float WindGain;
        float LoopFactor;
        float ExcitationDecay;
        float FiringDecay;
    };

    // The decaying exponentials e^(-k t) a voice uses, carried from sample to sample by one
    // multiplication each instead of an exp per sample: the voice's own rates first (by type), then
    // the partials' decays.
    struct FVoiceDecays
    {
        static constexpr int32 MaxRates = 5 + FVQSoundVoice::NumPartials;
        std::array<float, MaxRates> Value{};
        std::array<float, MaxRates> Step{};
        // The phase steps of the partials and chimes (frequency / sample rate), divided once per
        // block rather than per sample; a chime that rings anew gets its own.
        std::array<float, FVQSoundVoice::NumPartials> PartialStep{};
        std::array<float, FVQSoundVoice::NumChimes> ChimeStep{};
    };

    void BeginBlock(FBlock& Block);
    void AdmitVoice(const FVQSoundVoice& Voice);
    // Decays at the voice's next sample.
    void PrepareDecays(const FVQSoundVoice& Voice, FVoiceDecays& Decays) const;
    void FireCylinder(int32 Cylinder, const FBlock& Block, int32 NumCylinders);
    float RenderVoice(FVQSoundVoice& Voice, FVoiceDecays& Decays);
    // Prepares the decays of the playing voices; false when none plays this block.
    bool PrepareVoices();
    // One sample of all playing voices, summed.
    float RenderVoices();

    std::array<FVoiceDecays, NumVoices> VoiceDecays{};
    // The last block was skipped and the lines and filters are already silent.
    bool bSkipped = false;
};
