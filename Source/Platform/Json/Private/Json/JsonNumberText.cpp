/*
 * Converts doubles to and from text with the standard charconv functions, which ignore the locale.
 * Append picks between integer and floating-point output; Parse first checks the grammar by moving
 * a position over the text, then lets from_chars compute the value.
 */
#include "Json/JsonNumberText.h"

#include <charconv>
#include <cmath>

namespace
{
constexpr double MaxExactInteger = 9007199254740992.0; // 2^53

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Length of the run of digits starting at Pos.
size_t CountDigits(FStringView Text, size_t Pos)
{
    size_t End = Pos;
    while (End < Text.size() && IsDigit(Text[End]))
    {
        ++End;
    }
    return End - Pos;
}
} // namespace

void JsonNumberText::Append(FString& Out, double Value)
{
    char Buffer[64];
    std::to_chars_result Result;
    // Without this branch large whole numbers could come out with an exponent: 1e15 is written
    // 1000000000000000, not 1e+15. The bound also keeps the cast to int64 in range.
    if (std::trunc(Value) == Value && std::fabs(Value) <= MaxExactInteger)
    {
        Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), static_cast<int64>(Value));
    }
    else
    {
        Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    }
    Out.append(Buffer, Result.ptr);
}

bool JsonNumberText::Parse(FStringView Text, double& Out)
{
    size_t Pos = 0;
    if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
    {
        ++Pos;
    }
    // from_chars takes no leading '+'.
    const size_t NumberStart = (Text.empty() || Text[0] != '+') ? 0 : 1;

    const size_t IntegerDigits = CountDigits(Text, Pos);
    Pos += IntegerDigits;
    size_t FractionDigits = 0;
    if (Pos < Text.size() && Text[Pos] == '.')
    {
        ++Pos;
        FractionDigits = CountDigits(Text, Pos);
        Pos += FractionDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (IntegerDigits + FractionDigits == 0)
    {
        return false;
    }
    if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E'))
    {
        ++Pos;
        if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
        {
            ++Pos;
        }
        const size_t ExponentDigits = CountDigits(Text, Pos);
        if (ExponentDigits == 0)
        {
            return false;
        }
        Pos += ExponentDigits;
    }
    // For "-1.5e3" the position goes 1, 2, 4, 6 and meets the size. This scan also keeps out "inf"
    // and "nan", which from_chars would accept.
    if (Pos != Text.size())
    {
        return false;
    }

    double Value = 0.0;
    const char* const End = Text.data() + Text.size();
    const std::from_chars_result Result = std::from_chars(Text.data() + NumberStart, End, Value);
    // "1e999" fits the grammar but ends here as out of range; Out keeps its old value on every
    // failure.
    if (Result.ec != std::errc() || Result.ptr != End || !std::isfinite(Value))
    {
        return false;
    }
    Out = Value;
    return true;
}
