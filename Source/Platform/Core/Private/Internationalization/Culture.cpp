/*
 * Formats numbers with the separators of a culture and keeps track of the current culture. Both
 * FormatNumber overloads reduce the value to a sign, plain integral digits and a fraction, and
 * Decorate then adds padding, grouping and the decimal separator. Only English and German exist,
 * as shared objects found by the language part of a name; the environment picks the first current
 * culture, with English as the fallback.
 */
#include "Internationalization/Culture.h"

#include "Misc/StringUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int32 MaxFractionalDigits = 15;
constexpr int32 MaxIntegralDigits = 40;

// The language part of a culture or locale name: "de" of "de-DE", "de_AT.UTF-8", "DE".
FString LanguageOf(FStringView Name)
{
    FStringView Trimmed = FStringUtil::TrimStartAndEnd(Name);
    // Without a separator the position is npos and the whole name is kept.
    const size_t End = Trimmed.find_first_of("-_.@");
    return FStringUtil::ToLower(Trimmed.substr(0, End));
}
} // namespace

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultWithGrouping()
{
    static const FNumberFormattingOptions Options;
    return Options;
}

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultNoGrouping()
{
    static const FNumberFormattingOptions Options = FNumberFormattingOptions().SetUseGrouping(false);
    return Options;
}

FCulture::FCulture(FString InName, FString InDecimalSeparator, FString InGroupingSeparator)
    : Name(std::move(InName)), DecimalSeparator(std::move(InDecimalSeparator)),
      GroupingSeparator(std::move(InGroupingSeparator))
{
}

FString FCulture::Decorate(bool bNegative, FStringView Integral, FStringView Fraction,
                           const FNumberFormattingOptions& Options) const
{
    // At least one integral digit is written, and the upper limit bounds the padding: 7 with a
    // minimum of 3 becomes "007".
    const int32 MinIntegral = std::clamp(Options.MinimumIntegralDigits, 1, MaxIntegralDigits);
    FString Digits(size_t(std::max<int32>(0, MinIntegral - int32(Integral.size()))), '0');
    Digits += Integral;
    FString Out;
    // A value that rounds to zero loses its minus sign: -0.001 with two decimals must not read as
    // "-0".
    const bool bAllZero = std::all_of(Digits.begin(), Digits.end(), [](char C) { return C == '0'; }) &&
                          std::all_of(Fraction.begin(), Fraction.end(), [](char C) { return C == '0'; });
    if (bNegative && !bAllZero)
    {
        Out += '-';
    }
    // Groups of three from the right; a four-digit number is grouped too ("1.000").
    for (size_t I = 0; I < Digits.size(); ++I)
    {
        const size_t Left = Digits.size() - I;
        if (Options.UseGrouping && I > 0 && Left % 3 == 0)
        {
            Out += GroupingSeparator;
        }
        Out += Digits[I];
    }
    if (!Fraction.empty())
    {
        Out += DecimalSeparator;
        Out += Fraction;
    }
    return Out;
}

FString FCulture::FormatNumber(double Value, const FNumberFormattingOptions& Options) const
{
    if (std::isnan(Value))
    {
        return "NaN";
    }
    if (std::isinf(Value))
    {
        return Value < 0 ? "-\u221E" : "\u221E";
    }
    const int32 MinFraction = std::clamp(Options.MinimumFractionalDigits, 0, MaxFractionalDigits);
    // When the two limits conflict, the minimum wins and raises the maximum.
    const int32 MaxFraction = std::clamp(Options.MaximumFractionalDigits, MinFraction, MaxFractionalDigits);
    // 309 integral digits at most, the fraction, a point.
    char Buffer[400];
    // Formats the magnitude, as Decorate adds the sign. The text has a point as separator in every
    // locale and never an exponent.
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), std::fabs(Value),
                                      std::chars_format::fixed, MaxFraction);
    const FStringView Plain(Buffer, size_t(Result.ptr - Buffer));
    const size_t Point = Plain.find('.');
    // With no decimals there is no point, and the whole text is the integral part.
    const FStringView Integral = Plain.substr(0, Point);
    FStringView Fraction = Point == FStringView::npos ? FStringView() : Plain.substr(Point + 1);
    // 2.5 with limits 1 and 3 arrives as "2.500" and ends as "2.5". With a minimum of 0, "2.000"
    // loses its whole fraction, and Decorate then writes no separator.
    while (int32(Fraction.size()) > MinFraction && Fraction.back() == '0')
    {
        Fraction.remove_suffix(1);
    }
    return Decorate(Value < 0, Integral, Fraction, Options);
}

FString FCulture::FormatNumber(int64 Value, const FNumberFormattingOptions& Options) const
{
    // The magnitude as unsigned, so the smallest int64 has one too.
    const uint64 Magnitude = Value < 0 ? uint64(0) - uint64(Value) : uint64(Value);
    // The largest magnitude has 20 digits.
    char Buffer[24];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude);
    // An integer has only zeros to show as decimals, so just the minimum matters: 5 with a minimum
    // of 2 becomes "5.00" in English.
    const FString Fraction(size_t(std::clamp(Options.MinimumFractionalDigits, 0, MaxFractionalDigits)), '0');
    return Decorate(Value < 0, FStringView(Buffer, size_t(Result.ptr - Buffer)), Fraction, Options);
}

FInternationalization& FInternationalization::Get()
{
    static FInternationalization Instance;
    return Instance;
}

FInternationalization::FInternationalization()
{
    for (const char* Variable : {"LC_ALL", "LC_NUMERIC", "LANG"})
    {
        const char* Value = std::getenv(Variable);
        // The first variable that is set and not empty decides, even if its culture is unknown;
        // later ones are then not consulted.
        if (Value && *Value)
        {
            Current = FindCulture(Value);
            break;
        }
    }
    // Keeps Current from ever being null after construction.
    if (!Current)
    {
        Current = FindCulture("en");
    }
}

FCultureRef FInternationalization::FindCulture(FStringView Name)
{
    static const FCultureRef English = std::make_shared<FCulture>("en", ".", ",");
    static const FCultureRef German = std::make_shared<FCulture>("de", ",", ".");
    const FString Language = LanguageOf(Name);
    // The plain locales "C" and "POSIX" use English separators; "C.UTF-8" is already cut to "c"
    // here.
    if (Language == "en" || Language == "c" || Language == "posix")
    {
        return English;
    }
    if (Language == "de")
    {
        return German;
    }
    return nullptr;
}

FCultureRef FInternationalization::GetInvariantCulture()
{
    return FindCulture("en");
}

bool FInternationalization::SetCurrentCulture(FStringView Name)
{
    FCultureRef Culture = FindCulture(Name);
    // An unknown name leaves the current culture as it was.
    if (!Culture)
    {
        return false;
    }
    Current = std::move(Culture);
    return true;
}

FCultureRef FInternationalization::GetCurrentCulture() const
{
    return Current;
}
