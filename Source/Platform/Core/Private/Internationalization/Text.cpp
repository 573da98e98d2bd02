/*
 * Builds text values and fills patterns with arguments. A text holds a pointer to shared data with
 * a source string and a display string, plus a namespace and key when it comes from FromLocalized.
 * The other factories leave the key empty, and ToUpper and Format return their results through
 * FromString, so a derived text no longer carries the key of its input. Both Format overloads run
 * the same pattern walker and differ in how they look up the name between braces.
 */
#include "Internationalization/Text.h"

#include "Internationalization/Culture.h"

#include <charconv>
#include <cmath>

FFormatArgumentValue::FFormatArgumentValue(const FText& Text) : Value(Text.ToString()) {}

// Numbers come out with at most three decimals and no trailing zeros: 2.5 is written as "2.500"
// and trimmed to "2.5", while 3.0 goes from "3.000" through "3." to "3".
FString FFormatArgumentValue::ToFormattedString() const
{
    if (const FString* Text = std::get_if<FString>(&Value))
    {
        return *Text;
    }
    if (const int64* Whole = std::get_if<int64>(&Value))
    {
        return std::to_string(*Whole);
    }
    // std::get throws if another type is held, so a new alternative of the variant needs its own
    // branch above this line.
    const double Number = std::get<double>(Value);
    if (!std::isfinite(Number))
    {
        return std::isnan(Number) ? "NaN" : (Number > 0 ? "Infinity" : "-Infinity");
    }
    // std::to_chars ignores the process locale, so a German locale still gets a point.
    char Buffer[64];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Number, std::chars_format::fixed, 3);
    FString Out(Buffer, Result.ptr);
    // Fixed format with three decimals always writes a point, which stops this loop before it can
    // eat zeros of the whole part: "100.000" becomes "100.", not "1".
    while (!Out.empty() && Out.back() == '0')
    {
        Out.pop_back();
    }
    if (!Out.empty() && Out.back() == '.')
    {
        Out.pop_back();
    }
    // A small negative number rounds to zero but keeps its sign: -0.0001 gives "-0.000", which
    // trims to "-0".
    return Out == "-0" ? FString("0") : Out;
}

// Sharing the empty text's data keeps Data non-null, which IdenticalTo relies on when it reads
// through the pointer.
FText::FText() : Data(GetEmpty().Data) {}

const FText& FText::GetEmpty()
{
    // This must use the constructor that takes data. The default constructor calls GetEmpty and
    // would re-enter the initialisation of this static.
    static const FText Empty(std::make_shared<const FTextData>());
    return Empty;
}

FText FText::FromString(FString Source)
{
    auto Data = std::make_shared<FTextData>();
    // Copy first and move second; the other way round Source would be taken from a moved-from
    // string.
    Data->Source = Source;
    Data->Display = std::move(Source);
    return FText(std::move(Data));
}

FText FText::AsCultureInvariant(FString Source)
{
    auto Data = std::make_shared<FTextData>();
    Data->Source = Source;
    Data->Display = std::move(Source);
    Data->bCultureInvariant = true;
    return FText(std::move(Data));
}

// Display starts as a copy of the source text. No translation is looked up here.
FText FText::FromLocalized(FStringView Namespace, FStringView Key, FStringView Source)
{
    auto Data = std::make_shared<FTextData>();
    Data->Namespace = FString(Namespace);
    Data->Key = FString(Key);
    Data->Source = FString(Source);
    Data->Display = FString(Source);
    return FText(std::move(Data));
}

// Bypasses the culture, so 1234567 stays "1234567" with no grouping marks. The overloads with
// options ask the current culture instead.
FText FText::AsNumber(int64 Value)
{
    return AsCultureInvariant(std::to_string(Value));
}

FText FText::AsNumber(double Value, const FNumberFormattingOptions& Options)
{
    return FromString(FInternationalization::Get().GetCurrentCulture()->FormatNumber(Value, Options));
}

FText FText::AsNumber(float Value, const FNumberFormattingOptions& Options)
{
    return AsNumber(double(Value), Options);
}

FText FText::AsNumber(int64 Value, const FNumberFormattingOptions& Options)
{
    return FromString(FInternationalization::Get().GetCurrentCulture()->FormatNumber(Value, Options));
}

FText FText::AsNumber(int32 Value, const FNumberFormattingOptions& Options)
{
    return AsNumber(int64(Value), Options);
}

// Works on UTF-8 bytes and changes ASCII letters and the two-byte characters that start with 0xC3.
// Other bytes are copied as they are, so longer sequences stay intact.
FText FText::ToUpper() const
{
    const FString& Source = ToString();
    FString Out;
    Out.reserve(Source.size() + 4);
    for (size_t I = 0; I < Source.size(); ++I)
    {
        const unsigned char C = static_cast<unsigned char>(Source[I]);
        if (C >= 'a' && C <= 'z')
        {
            Out.push_back(static_cast<char>(C - 'a' + 'A'));
        }
        else if (C == 0xC3 && I + 1 < Source.size())
        {
            // U+00E0..U+00FE (but not the division sign) lie 0x20 above their capitals; ß has none.
            const unsigned char Next = static_cast<unsigned char>(Source[++I]);
            // The bytes C3 9F are ß. Both have been consumed by now, so "SS" replaces the whole
            // character.
            if (Next == 0x9F)
            {
                Out += "SS";
                continue;
            }
            Out.push_back(static_cast<char>(C));
            // For example é is C3 A9 and becomes C3 89, É. The byte BF (ÿ) is left out of the
            // range because its capital, U+0178, does not lie 0x20 below it.
            Out.push_back(
                static_cast<char>(Next >= 0xA0 && Next <= 0xBE && Next != 0xB7 ? Next - 0x20 : Next));
        }
        else
        {
            Out.push_back(static_cast<char>(C));
        }
    }
    return FText::FromString(std::move(Out));
}

// Empty text gives true because the loop never runs. Just these four ASCII characters count as
// white space, so a no-break space makes the text non-empty.
bool FText::IsEmptyOrWhitespace() const
{
    for (const char C : ToString())
    {
        if (C != ' ' && C != '\t' && C != '\r' && C != '\n')
        {
            return false;
        }
    }
    return true;
}

// If either text has a key, identity is namespace, key and source, and a differing Display is
// ignored. A keyed text therefore never equals an unkeyed one with the same words, unless they
// share data. Two unkeyed texts are compared by what they display.
bool FText::IdenticalTo(const FText& Other) const
{
    if (Data == Other.Data)
    {
        return true;
    }
    if (!Data->Key.empty() || !Other.Data->Key.empty())
    {
        return Data->Namespace == Other.Data->Namespace && Data->Key == Other.Data->Key &&
               Data->Source == Other.Data->Source;
    }
    return Data->Display == Other.Data->Display;
}

namespace
{
// Walks the pattern once; Lookup gives the argument for the text between braces, or null.
template <typename TLookup> FString FormatPattern(const FString& Pattern, TLookup&& Lookup)
{
    FString Out;
    Out.reserve(Pattern.size());
    for (size_t I = 0; I < Pattern.size(); ++I)
    {
        const char C = Pattern[I];
        // A backtick makes the next character literal: "`{0}" yields "{0}", since the brace is
        // copied here and never starts a placeholder. A backtick at the very end has nothing to
        // escape and is kept.
        if (C == '`' && I + 1 < Pattern.size())
        {
            Out.push_back(Pattern[++I]);
            continue;
        }
        if (C == '{')
        {
            // The first closing brace ends the name, so placeholders do not nest. In "{a{b}" the
            // name tried first is "a{b"; if that is unknown, the walk goes on and reaches "{b}" by
            // itself.
            const size_t Close = Pattern.find('}', I + 1);
            if (Close != FString::npos)
            {
                const FStringView Name(Pattern.data() + I + 1, Close - I - 1);
                if (const FFormatArgumentValue* Argument = Lookup(Name))
                {
                    // The inserted text is not scanned again, so braces inside an argument are
                    // never expanded.
                    Out += Argument->ToFormattedString();
                    I = Close;
                    continue;
                }
            }
        }
        // A brace with no closing partner or no matching argument lands here too, which leaves an
        // unknown placeholder visible in the output.
        Out.push_back(C);
    }
    return Out;
}

} // namespace

FText FText::Format(const FText& Pattern, const FFormatOrderedArguments& Arguments)
{
    FString Display =
        FormatPattern(Pattern.ToString(),
                      [&](FStringView Name) -> const FFormatArgumentValue*
                      {
                          int32 Index = -1;
                          // The whole name must be a number in range. With two arguments "{1}" is
                          // replaced, while "{2}", "{-1}", "{1x}" and "{}" stay in the text as
                          // written.
                          const auto Result = std::from_chars(Name.data(), Name.data() + Name.size(), Index);
                          if (Result.ec != std::errc() || Result.ptr != Name.data() + Name.size() ||
                              Index < 0 || size_t(Index) >= Arguments.size())
                          {
                              return nullptr;
                          }
                          return &Arguments[size_t(Index)];
                      });
    return FromString(std::move(Display));
}

FText FText::Format(const FText& Pattern, const FFormatNamedArguments& Arguments)
{
    FString Display = FormatPattern(Pattern.ToString(),
                                    [&](FStringView Name) -> const FFormatArgumentValue*
                                    { return Arguments.Find(FString(Name)); });
    return FromString(std::move(Display));
}
