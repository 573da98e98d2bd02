#pragma once

// Getters and setters that bind a settings row to a member of the user settings object: the getter
// is read every frame, the setter writes the object in memory only. Without a settings object the
// getters give the type's zero and the setters do nothing.

#include "UI/Settings/VQSettingsPanel.h"
#include "VQUserSettings.h"

namespace VQSettingsBindings
{
inline SVQSettingsPanel::FBoolGetter GetBool(bool UVQUserSettings::*Member)
{
    return [Member]
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        return Settings && Settings->*Member;
    };
}

inline SVQSettingsPanel::FBoolSetter SetBool(bool UVQUserSettings::*Member)
{
    return [Member](bool bValue)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->*Member = bValue;
        }
    };
}

// A stored float shown times Scale (percent of a factor, metres of centimetres).
inline SVQSettingsPanel::FFloatGetter GetScaled(float UVQUserSettings::*Member, float Scale)
{
    return [Member, Scale]
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        return Settings ? Settings->*Member * Scale : 0.f;
    };
}

// Stores Convert(the slider's value).
inline SVQSettingsPanel::FFloatSetter SetConverted(float UVQUserSettings::*Member, float (*Convert)(float))
{
    return [Member, Convert](float Value)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->*Member = Convert(Value);
        }
    };
}

// An option row whose chips map to stored values through ToChip and FromChip.
inline SVQSettingsPanel::FIntGetter GetChip(int32 UVQUserSettings::*Member, int32 (*ToChip)(int32))
{
    return [Member, ToChip]
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        return Settings ? ToChip(Settings->*Member) : -1;
    };
}

inline SVQSettingsPanel::FIntSetter SetChip(int32 UVQUserSettings::*Member, int32 (*FromChip)(int32))
{
    return [Member, FromChip](int32 Chip)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->*Member = FromChip(Chip);
        }
    };
}

// A two-chip row over a flag: the chip of the set flag is 1 when bSetIsSecond, else 0.
inline SVQSettingsPanel::FIntGetter GetChip(bool UVQUserSettings::*Member, bool bSetIsSecond)
{
    return [Member, bSetIsSecond]
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        return Settings ? int32(Settings->*Member == bSetIsSecond) : -1;
    };
}

inline SVQSettingsPanel::FIntSetter SetChip(bool UVQUserSettings::*Member, bool bSetIsSecond)
{
    return [Member, bSetIsSecond](int32 Chip)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->*Member = (Chip == 1) == bSetIsSecond;
        }
    };
}

inline int32 SameChip(int32 Value)
{
    return Value;
}
} // namespace VQSettingsBindings
