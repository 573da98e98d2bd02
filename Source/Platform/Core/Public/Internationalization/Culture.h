#pragma once

// Cultures and number formatting: how a number is written for the player (decimal separator,
// digit grouping). The current culture starts as the one the process's locale names (LC_ALL,
// LC_NUMERIC, LANG: "de_DE.UTF-8" is German), English when it names none we know; tests pin it
// with FInternationalization::SetCurrentCulture. Game thread only.

#include "CoreTypes.h"

#include <memory>

// How many fractional digits, whether thousands are grouped. Rounding is to nearest, ties to even
// on the exact binary value (as printf does).
struct FNumberFormattingOptions
{
    bool UseGrouping = true;
    int32 MinimumIntegralDigits = 1;
    int32 MinimumFractionalDigits = 0;
    int32 MaximumFractionalDigits = 3;

    FNumberFormattingOptions& SetUseGrouping(bool bValue)
    {
        UseGrouping = bValue;
        return *this;
    }
    FNumberFormattingOptions& SetMinimumIntegralDigits(int32 Value)
    {
        MinimumIntegralDigits = Value;
        return *this;
    }
    FNumberFormattingOptions& SetMinimumFractionalDigits(int32 Value)
    {
        MinimumFractionalDigits = Value;
        return *this;
    }
    FNumberFormattingOptions& SetMaximumFractionalDigits(int32 Value)
    {
        MaximumFractionalDigits = Value;
        return *this;
    }

    static const FNumberFormattingOptions& DefaultWithGrouping();
    static const FNumberFormattingOptions& DefaultNoGrouping();
};

class FCulture
{
public:
    FCulture(FString InName, FString InDecimalSeparator, FString InGroupingSeparator);

    // "en", "de" ...
    const FString& GetName() const { return Name; }
    const FString& GetDecimalSeparator() const { return DecimalSeparator; }
    const FString& GetGroupingSeparator() const { return GroupingSeparator; }

    // Digits are clamped to sensible bounds (at most 15 fractional, 40 integral); a minimum above
    // the maximum raises the maximum. A value that is not a number is "NaN", infinities "∞"/"-∞";
    // a value that rounds to zero has no minus sign.
    FString FormatNumber(double Value, const FNumberFormattingOptions& Options) const;
    FString FormatNumber(int64 Value, const FNumberFormattingOptions& Options) const;

private:
    // Separators and sign around the plain digits ("-1234.5" from the C locale's writer).
    FString Decorate(bool bNegative, FStringView Integral, FStringView Fraction,
                     const FNumberFormattingOptions& Options) const;

    FString Name;
    FString DecimalSeparator;
    FString GroupingSeparator;
};

using FCultureRef = std::shared_ptr<const FCulture>;

class FInternationalization
{
public:
    static FInternationalization& Get();

    // Makes the named culture current ("de", "de-DE", "de_DE.UTF-8": the language decides). False,
    // and the current culture stays, when no culture of that language is known.
    bool SetCurrentCulture(FStringView Name);
    FCultureRef GetCurrentCulture() const;

    // A known culture by name as above; null when unknown.
    static FCultureRef FindCulture(FStringView Name);
    // Point and comma, the culture of files and protocols.
    static FCultureRef GetInvariantCulture();

private:
    FInternationalization();
    FCultureRef Current;
};
