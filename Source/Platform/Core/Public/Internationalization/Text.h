#pragma once

// FText: text shown to the player. A localizable text carries the namespace and key it is known by
// and its source string (the German text written in the code); there is no translation table yet,
// so a text always shows its source string. Texts made from a string at run time (a player's name,
// a number) carry no key.
//
//   NSLOCTEXT("VQSettings", "Throttle", "Gas")
//   #define LOCTEXT_NAMESPACE "VQSettings"  ...  LOCTEXT("Throttle", "Gas")  ...  #undef LOCTEXT_NAMESPACE
//
// Format fills "{0}", "{1}" ... from ordered arguments or "{Name}" from named ones; a backtick quotes
// the next character ("`{" is a literal brace). An argument that is not given stays as written, so a
// wrong pattern shows itself instead of losing text.

#include "CoreTypes.h"
#include "Containers/OrderedMap.h"

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class FText;
struct FNumberFormattingOptions;

// One argument of FText::Format: a text, a string, or a number.
class FFormatArgumentValue
{
public:
    FFormatArgumentValue() = default;
    FFormatArgumentValue(const FText& Value);
    FFormatArgumentValue(FString Value) : Value(std::move(Value)) {}
    FFormatArgumentValue(const char* Value) : Value(FString(Value ? Value : "")) {}
    FFormatArgumentValue(int32 Value) : Value(int64(Value)) {}
    FFormatArgumentValue(int64 Value) : Value(Value) {}
    FFormatArgumentValue(uint32 Value) : Value(int64(Value)) {}
    FFormatArgumentValue(float Value) : Value(double(Value)) {}
    FFormatArgumentValue(double Value) : Value(Value) {}

    // Whole numbers in decimal; fractions with at most three decimals (trailing zeros dropped), with
    // a point whatever the process locale.
    FString ToFormattedString() const;

private:
    std::variant<FString, int64, double> Value;
};

using FFormatOrderedArguments = std::vector<FFormatArgumentValue>;
using FFormatNamedArguments = TOrderedMap<FString, FFormatArgumentValue, FCaseInsensitiveKeyFuncs>;

class FText
{
public:
    // The empty text.
    FText();

    // A text made at run time from a string; it has no key and is not localizable.
    static FText FromString(FString Source);
    // The same, marked as not to be translated (technical labels, numbers).
    static FText AsCultureInvariant(FString Source);
    // A localizable text; the macros NSLOCTEXT and LOCTEXT call this.
    static FText FromLocalized(FStringView Namespace, FStringView Key, FStringView Source);
    static const FText& GetEmpty();
    // A whole number as text ("1200", no digit grouping).
    static FText AsNumber(int64 Value);
    // A number written in the current culture (FInternationalization) with the given options.
    static FText AsNumber(double Value, const FNumberFormattingOptions& Options);
    static FText AsNumber(float Value, const FNumberFormattingOptions& Options);
    static FText AsNumber(int64 Value, const FNumberFormattingOptions& Options);
    static FText AsNumber(int32 Value, const FNumberFormattingOptions& Options);

    static FText Format(const FText& Pattern, const FFormatOrderedArguments& Arguments);
    static FText Format(const FText& Pattern, const FFormatNamedArguments& Arguments);
    // FText::Format(Pattern, A, B, C) fills {0}, {1}, {2}.
    template <typename... TArgs>
    requires(sizeof...(TArgs) > 0 && !(std::is_same_v<std::decay_t<TArgs>, FFormatOrderedArguments> || ...) &&
             !(std::is_same_v<std::decay_t<TArgs>, FFormatNamedArguments> || ...)) static FText
        Format(const FText& Pattern, TArgs&&... Arguments)
    {
        return Format(Pattern,
                      FFormatOrderedArguments{FFormatArgumentValue(std::forward<TArgs>(Arguments))...});
    }

    // What is shown.
    const FString& ToString() const { return Data->Display; }
    bool IsEmpty() const { return Data->Display.empty(); }
    bool IsEmptyOrWhitespace() const;
    // The text in capitals, as shown to the player: ASCII and the Latin-1 letters (ä -> Ä ...), and ß
    // as SS. A text made from a string at run time.
    FText ToUpper() const;

    // Empty for texts made from strings.
    const FString& GetNamespace() const { return Data->Namespace; }
    const FString& GetKey() const { return Data->Key; }
    // The source string of a localizable text (what the code wrote); the shown string otherwise.
    const FString& GetSourceString() const { return Data->Source; }
    bool IsCultureInvariant() const { return Data->bCultureInvariant; }
    // A localizable text with a key (made by NSLOCTEXT/LOCTEXT or formatted from one).
    bool ShouldGatherForLocalization() const { return !Data->Key.empty(); }

    // Same shown string (the engine's comparison for display purposes).
    bool EqualTo(const FText& Other) const { return ToString() == Other.ToString(); }
    // Same namespace, key and source, or the same shown string for texts without key.
    bool IdenticalTo(const FText& Other) const;

private:
    struct FTextData
    {
        FString Namespace;
        FString Key;
        FString Source;
        FString Display;
        bool bCultureInvariant = false;
    };
    explicit FText(std::shared_ptr<const FTextData> InData) : Data(std::move(InData)) {}

    // Shared and immutable, so copies of a text are cheap.
    std::shared_ptr<const FTextData> Data;
};

#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::FromLocalized(InNamespace, InKey, InTextLiteral)
// Uses the LOCTEXT_NAMESPACE the file defines.
#define LOCTEXT(InKey, InTextLiteral) FText::FromLocalized(LOCTEXT_NAMESPACE, InKey, InTextLiteral)
#define INVTEXT(InTextLiteral) FText::AsCultureInvariant(InTextLiteral)
