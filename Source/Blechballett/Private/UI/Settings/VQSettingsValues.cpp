/*
 * Converts between what the settings rows show and what is stored: slider numbers into text, chip
 * positions into stored values and back, typed text into cut, trimmed or clamped values. The
 * functions keep no state, so the pages can hand them to their bindings as plain function
 * pointers. Values from outside are brought into range before they index a table.
 */
#include "UI/Settings/VQSettingsValues.h"

#include "Internationalization/Culture.h"
#include "Internationalization/Text.h"
#include "Misc/StringUtil.h"

#include <cmath>

namespace
{
// The position is the chip's number. The closing 0 means no limit, and UnlimitedFrameRateChip must
// be its position.
constexpr float FrameRateChips[] = {30.f, 60.f, 120.f, 144.f, 0.f};
constexpr int32 AntiAliasingChips[] = {4, 2, 1, 0};
constexpr int32 PhysicsRates[] = {1000, 2000, 3000};

void ReplaceAll(FString& Text, FStringView From, FStringView To)
{
    // Searching goes on behind the inserted text, so "%%%%" becomes "%%" and not a single "%".
    // From must not be empty.
    for (size_t At = Text.find(From); At != FString::npos; At = Text.find(From, At + To.size()))
    {
        Text.replace(At, From.size(), To);
    }
}
} // namespace

FString FVQSettingsValues::FormatSliderValue(FStringView Pattern, float Value)
{
    FString Result(Pattern);
    const size_t Field = Pattern.find("%.");
    // Only a field with one digit, such as "%.1f", is replaced; otherwise the pattern stays and
    // only "%%" is reduced. With "%.0f %%" the value 80 gives "80 %". The decimal sign follows the
    // current culture.
    if (Field != FStringView::npos && Field + 3 < Pattern.size() && Pattern[Field + 2] >= '0' &&
        Pattern[Field + 2] <= '9' && Pattern[Field + 3] == 'f')
    {
        const int32 Digits = Pattern[Field + 2] - '0';
        const FNumberFormattingOptions Options = FNumberFormattingOptions()
                                                     .SetUseGrouping(false)
                                                     .SetMinimumFractionalDigits(Digits)
                                                     .SetMaximumFractionalDigits(Digits);
        Result = FString(Pattern.substr(0, Field)) + FText::AsNumber(double(Value), Options).ToString() +
                 FString(Pattern.substr(Field + 4));
    }
    ReplaceAll(Result, "%%", "%");
    return Result;
}

float FVQSettingsValues::RoundHalfUp(float Value)
{
    // Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
    return std::floor(Value + 0.5f);
}

int32 FVQSettingsValues::FrameRateChip(float Limit)
{
    // Written as a negation so that NaN also counts as unlimited, along with zero and negative
    // limits.
    if (!(Limit > 0.f))
    {
        return UnlimitedFrameRateChip;
    }
    if (Limit <= 30.f)
    {
        return 0;
    }
    if (Limit <= 60.f)
    {
        return 1;
    }
    return Limit <= 120.f ? 2 : 3;
}

float FVQSettingsValues::FrameRateForChip(int32 Chip)
{
    return FrameRateChips[FMath::Clamp(Chip, 0, UnlimitedFrameRateChip)];
}

int32 FVQSettingsValues::AntiAliasingChip(int32 StoredMethod)
{
    for (int32 Chip = 0; Chip < 4; ++Chip)
    {
        if (AntiAliasingChips[Chip] == StoredMethod)
        {
            return Chip;
        }
    }
    // An unknown stored method falls back to the first chip.
    return 0;
}

int32 FVQSettingsValues::AntiAliasingForChip(int32 Chip)
{
    return AntiAliasingChips[FMath::Clamp(Chip, 0, 3)];
}

int32 FVQSettingsValues::TrafficChip(int32 Density)
{
    return FMath::Clamp(Density, 0, 3);
}

int32 FVQSettingsValues::PhysicsRateChip(int32 Rate)
{
    return Rate <= 1000 ? 0 : Rate <= 2000 ? 1 : 2;
}

int32 FVQSettingsValues::PhysicsRateForChip(int32 Chip)
{
    return PhysicsRates[FMath::Clamp(Chip, 0, 2)];
}

FString FVQSettingsValues::PlayerNameFromText(FStringView Text)
{
    return FStringUtil::LeftCodePoints(Text, MaxPlayerNameCodePoints);
}

FString FVQSettingsValues::MasterServerUrlFromText(FStringView Text)
{
    return FString(FStringUtil::TrimStartAndEnd(Text));
}

int32 FVQSettingsValues::HostPortFromText(FStringView Text)
{
    return FMath::Clamp(FStringUtil::ParseLeadingInt(Text), MinHostPort, MaxHostPort);
}

int32 FVQSettingsValues::HostPlayersFromText(FStringView Text)
{
    return FMath::Clamp(FStringUtil::ParseLeadingInt(Text), MinHostPlayers, MaxHostPlayers);
}

FString FVQSettingsValues::ServerNameFromText(FStringView Text)
{
    return FStringUtil::LeftCodePoints(Text, MaxServerNameCodePoints);
}

int32 FVQSettingsValues::ClampMapIndex(int32 Selected, int32 NumMaps)
{
    // Without maps the upper bound would be -1, so 0 is returned although there is no map to
    // select.
    return NumMaps > 0 ? FMath::Clamp(Selected, 0, NumMaps - 1) : 0;
}

FString FVQSettingsValues::HostPortText(int32 Port)
{
    // Without grouping, as a port is written 47080 and not with a thousands separator.
    return FText::AsNumber(Port, FNumberFormattingOptions::DefaultNoGrouping()).ToString();
}

FString FVQSettingsValues::HostPlayersText(int32 Players)
{
    return FText::AsNumber(Players, FNumberFormattingOptions::DefaultWithGrouping()).ToString();
}
