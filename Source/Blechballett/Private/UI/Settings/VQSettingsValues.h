#pragma once

// The conversions between what the settings rows show and what the settings object stores, as pure
// functions, so each rule lives in one place and the rows only bind them: the slider value texts,
// percent and metre sliders, the chip rows whose stored values are not their indices, the text
// boxes that take a name, an address or a port. The host page's value ranges are here too; the
// network page's port box reads the same way.

#include "CoreMinimal.h"

#include <cmath>

struct FVQSettingsValues
{
    // The value text of a slider row: Pattern holds at most one number field "%.Nf" (N one digit)
    // and "%%" for a percent sign. The number is written with exactly N fractional digits, without
    // grouping, in the current culture (a decimal comma in German). Only the first "%." is looked
    // at, and only a digit followed by 'f' makes it a field; otherwise the pattern has none and is
    // shown as it stands. Every "%%" of the result then becomes "%".
    static FString FormatSliderValue(FStringView Pattern, float Value);

    // Volumes, head-movement strength and HUD scale: stored as factors, shown in percent.
    static float FactorToPercent(float Factor) { return Factor * 100.f; }
    static float PercentToFactor(float Percent) { return Percent * 0.01f; }
    // Fields of view are stored in whole degrees, halves rounded up.
    static float RoundHalfUp(float Value);
    // The chase camera: stored in centimetres, shown in metres.
    static float CentimetresToMetres(float Centimetres) { return Centimetres * 0.01f; }
    static float MetresToCentimetres(float Metres) { return Metres * 100.f; }
    // The wheel's rotation is stored in steps of 10 degrees, halves rounded up.
    static float WheelRotationFromSlider(float Degrees) { return std::floor(Degrees / 10.f + 0.5f) * 10.f; }
    // Render scale: a whole percent.
    static int32 RenderScaleFromSlider(float Value) { return int32(RoundHalfUp(Value)); }

    // The frame-rate chips "30", "60", "120", "144", "Unbegrenzt": a limit shows the chip of the
    // band it falls in (75 shows "120"); 0 or less is unlimited.
    static constexpr int32 UnlimitedFrameRateChip = 4;
    static int32 FrameRateChip(float Limit);
    static float FrameRateForChip(int32 Chip);

    // The anti-aliasing chips TSR, TAA, FXAA, off store 4, 2, 1, 0; any other stored value shows TSR.
    static int32 AntiAliasingChip(int32 StoredMethod);
    static int32 AntiAliasingForChip(int32 Chip);

    // Two-way chips whose stored value may be any number: above 0 is the second chip.
    static int32 PositiveToChip(int32 Stored) { return Stored > 0 ? 1 : 0; }
    // Traffic density 0..3; an edited file's 7 shows the last chip.
    static int32 TrafficChip(int32 Density);
    // The physics-rate chips 1000, 2000, 3000 Hz: at most 1000, 1001 to 2000, above 2000.
    static int32 PhysicsRateChip(int32 Rate);
    static int32 PhysicsRateForChip(int32 Chip);

    // Names are cut at code points, never inside a character.
    static constexpr int32 MaxPlayerNameCodePoints = 24;
    static FString PlayerNameFromText(FStringView Text);
    // Without surrounding white space; empty clears the address.
    static FString MasterServerUrlFromText(FStringView Text);

    // The host page and the network page's port box: the text's leading integer, saturated, then
    // clamped (an empty or non-numeric text gives the lower end).
    static constexpr int32 MinHostPort = 1024;
    static constexpr int32 MaxHostPort = 65535;
    static constexpr int32 MinHostPlayers = 2;
    static constexpr int32 MaxHostPlayers = 64;
    static constexpr int32 MaxServerNameCodePoints = 48;
    static int32 HostPortFromText(FStringView Text);
    static int32 HostPlayersFromText(FStringView Text);
    // Not trimmed; may be empty.
    static FString ServerNameFromText(FStringView Text);
    // SelectedMap clamped to the map table (0 for an empty one).
    static int32 ClampMapIndex(int32 Selected, int32 NumMaps);
    // What the host page's boxes show: the port without grouping (so that it reads back the same),
    // the player limit as a number of the current culture.
    static FString HostPortText(int32 Port);
    static FString HostPlayersText(int32 Players);
};
