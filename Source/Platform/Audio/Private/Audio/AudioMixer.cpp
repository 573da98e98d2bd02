/*
 * Mixes mono synths into interleaved stereo, turning distance and direction into one gain per
 * channel. AddSynth and RemoveSynth edit the entry list under Lock, and Render holds the same lock
 * while it walks that list, so the mixer no longer touches a synth once RemoveSynth has returned.
 * The listener travels separately through atomics. Each entry remembers the gains its last piece
 * ended on, and the next piece ramps on from there.
 */
#include "Audio/AudioMixer.h"

#include "Audio/ScopedFlushDenormals.h"
#include "Components/SynthComponent.h"
#include "Math/MathUtility.h"

#include <algorithm>
#include <cmath>

// A rate of 0 or less falls back to the default. Scratch is sized once for the largest piece, so
// rendering need not allocate it.
FAudioMixer::FAudioMixer(int32 InSampleRate)
    : SampleRate(InSampleRate > 0 ? InSampleRate : DefaultSampleRate),
      Scratch(static_cast<size_t>(MaxBlockFrames), 0.f)
{
}

void FAudioMixer::AddSynth(USynthComponent* Synth)
{
    if (!Synth)
    {
        return;
    }
    FEntry Entry;
    Entry.Synth = Synth;
    // The settings are taken here, so a later change on the component has no effect until it is
    // removed and added again.
    Entry.bAttenuate = Synth->bOverrideAttenuation;
    Entry.Attenuation = Synth->AttenuationOverrides;
    Entry.bSpatialize =
        Synth->bAllowSpatialization && Synth->bOverrideAttenuation && Synth->AttenuationOverrides.bSpatialize;
    // Only the mono render path exists; other channel counts stay silent rather than being misread.
    Entry.bPlayable = Synth->NumChannels == 1;
    std::lock_guard Guard(Lock);
    if (std::any_of(Entries.begin(), Entries.end(), [Synth](const FEntry& E) { return E.Synth == Synth; }))
    {
        return;
    }
    Entries.push_back(Entry);
}

void FAudioMixer::RemoveSynth(USynthComponent* Synth)
{
    std::lock_guard Guard(Lock);
    Entries.erase(
        std::remove_if(Entries.begin(), Entries.end(), [Synth](const FEntry& E) { return E.Synth == Synth; }),
        Entries.end());
}

bool FAudioMixer::HasSynth(const USynthComponent* Synth) const
{
    std::lock_guard Guard(Lock);
    return std::any_of(Entries.begin(), Entries.end(), [Synth](const FEntry& E) { return E.Synth == Synth; });
}

std::vector<USynthComponent*> FAudioMixer::GetSynths() const
{
    std::lock_guard Guard(Lock);
    std::vector<USynthComponent*> Result;
    Result.reserve(Entries.size());
    for (const FEntry& Entry : Entries)
    {
        Result.push_back(Entry.Synth);
    }
    return Result;
}

void FAudioMixer::SetListener(const FVector& Location, const FQuat& Rotation)
{
    const FVector Right = Rotation.GetRightVector();
    // Stored without Lock, so moving the listener does not wait for a running Render.
    ListenerX.store(Location.X, std::memory_order_relaxed);
    ListenerY.store(Location.Y, std::memory_order_relaxed);
    ListenerZ.store(Location.Z, std::memory_order_relaxed);
    ListenerRightX.store(static_cast<float>(Right.X), std::memory_order_relaxed);
    ListenerRightY.store(static_cast<float>(Right.Y), std::memory_order_relaxed);
    ListenerRightZ.store(static_cast<float>(Right.Z), std::memory_order_relaxed);
}

FVector FAudioMixer::GetListenerLocation() const
{
    return FVector(ListenerX.load(std::memory_order_relaxed), ListenerY.load(std::memory_order_relaxed),
                   ListenerZ.load(std::memory_order_relaxed));
}

void FAudioMixer::ComputeGains(const FSoundAttenuationSettings& Attenuation, bool bSpatialize,
                               const FVector& ListenerLocation, const FVector& ListenerRight,
                               const FVector& SourceLocation, float& OutLeft, float& OutRight)
{
    const FVector ToSource = SourceLocation - ListenerLocation;
    const double Distance = ToSource.Size();
    const float Volume = Attenuation.Evaluate(Distance);
    // -1 fully left .. 1 fully right; a source on the listener sits in the middle.
    double Pan = 0.0;
    if (bSpatialize && Distance > 1.0)
    {
        Pan = FMath::Clamp(FVector::DotProduct(ToSource, ListenerRight) / Distance, -1.0, 1.0);
    }
    // Equal-power panning: the squares of both gains add up to Volume squared. For ToSource (3, 4,
    // 0) and ListenerRight (0, 1, 0) the distance is 5 and Pan 0.8, which at Volume 1 gives about
    // 0.16 left and 0.99 right.
    const double Angle = (Pan + 1.0) * (UE_DOUBLE_PI * 0.25);
    OutLeft = Volume * static_cast<float>(std::cos(Angle));
    OutRight = Volume * static_cast<float>(std::sin(Angle));
}

void FAudioMixer::Render(float* OutInterleaved, int32 NumFrames)
{
    if (!OutInterleaved || NumFrames <= 0)
    {
        return;
    }
    FScopedFlushDenormals FlushDenormals;
    // RenderPiece adds to the output, so it has to start from zero.
    std::fill(OutInterleaved, OutInterleaved + size_t(NumFrames) * NumOutputChannels, 0.f);
    const FVector ListenerLocation = GetListenerLocation();
    FVector ListenerRight(ListenerRightX.load(std::memory_order_relaxed),
                          ListenerRightY.load(std::memory_order_relaxed),
                          ListenerRightZ.load(std::memory_order_relaxed));
    // Held across Init and OnGenerateAudio, so a synth must not add or remove synths from inside
    // either.
    std::lock_guard Guard(Lock);
    // Scratch holds only MaxBlockFrames, so a longer request is cut into pieces, each with its own
    // gain ramp.
    for (int32 Done = 0; Done < NumFrames; Done += MaxBlockFrames)
    {
        const int32 Piece = std::min(MaxBlockFrames, NumFrames - Done);
        RenderPiece(OutInterleaved + size_t(Done) * NumOutputChannels, Piece, ListenerLocation,
                    ListenerRight);
    }
}

void FAudioMixer::RenderPiece(float* Out, int32 NumFrames, const FVector& ListenerLocation,
                              const FVector& ListenerRight)
{
    float* Mono = Scratch.data();
    for (FEntry& Entry : Entries)
    {
        USynthComponent* Synth = Entry.Synth;
        // Init runs once, on the first render. An entry that fails it stays silent for good, and
        // one that is not mono is not initialized at all.
        if (!Entry.bInitialized)
        {
            Entry.bInitialized = true;
            int32 Rate = SampleRate;
            Entry.bPlayable = Entry.bPlayable && Synth->Init(Rate);
        }
        if (!Entry.bPlayable)
        {
            continue;
        }
        float Left = 0.f;
        float Right = 0.f;
        if (Entry.bAttenuate)
        {
            ComputeGains(Entry.Attenuation, Entry.bSpatialize, ListenerLocation, ListenerRight,
                         Synth->GetPublishedLocation(), Left, Right);
        }
        else
        {
            FSoundAttenuationSettings None;
            None.bAttenuate = false;
            // The listener stands in as the source: distance 0 and Pan 0, so both sides get the
            // same gain, about 0.707 of the volume.
            ComputeGains(None, false, ListenerLocation, ListenerRight, ListenerLocation, Left, Right);
        }
        // Silent from the first frame to the last (the ramp starts and ends at zero): the synth is
        // told so and may skip its rendering, and nothing is mixed.
        const bool bSilentStart = !Entry.bHasGains || (Entry.GainLeft == 0.f && Entry.GainRight == 0.f);
        Synth->bOutOfEarshot = bSilentStart && Left == 0.f && Right == 0.f;
        // Still called when out of earshot. The clamp keeps the fill below inside the block
        // whatever count comes back.
        const int32 Written = std::clamp(Synth->OnGenerateAudio(Mono, NumFrames), 0, NumFrames);
        if (Synth->bOutOfEarshot)
        {
            Entry.GainLeft = Entry.GainRight = 0.f;
            Entry.bHasGains = true;
            continue;
        }
        // Scratch is shared, so the unwritten rest may hold samples of the synth before.
        std::fill(Mono + Written, Mono + NumFrames, 0.f);

        // An entry audible in its very first piece starts at its full gains instead of fading in.
        if (!Entry.bHasGains)
        {
            Entry.GainLeft = Left;
            Entry.GainRight = Right;
            Entry.bHasGains = true;
        }
        // Ramp from the last block's gains so that a moving car does not click at block edges.
        const float StepLeft = (Left - Entry.GainLeft) / float(NumFrames);
        const float StepRight = (Right - Entry.GainRight) / float(NumFrames);
        float GainLeft = Entry.GainLeft;
        float GainRight = Entry.GainRight;
        for (int32 Frame = 0; Frame < NumFrames; ++Frame)
        {
            // Stepped before use, so the last frame reaches the target: 0 to 0.5 in 4 frames gives
            // 0.125, 0.25, 0.375, 0.5.
            GainLeft += StepLeft;
            GainRight += StepRight;
            Out[2 * Frame] += Mono[Frame] * GainLeft;
            Out[2 * Frame + 1] += Mono[Frame] * GainRight;
        }
        // The exact target is stored rather than the summed ramp, whose rounding error could
        // defeat the tests for exactly 0.
        Entry.GainLeft = Left;
        Entry.GainRight = Right;
    }
}
