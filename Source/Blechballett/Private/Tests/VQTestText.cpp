/*
 * Turns test names, numbers and log lines into the forms the test runner needs, and encodes the
 * collected result lines as bytes for a text file. The helpers share no state: what they need
 * comes in as arguments, and some append to a string or list owned by the caller. The encoder
 * works in two passes, first checking for plain ASCII and then, if that fails, decoding UTF-8 and
 * writing UTF-16.
 */
#include "Tests/VQTestText.h"

#include "Misc/StringUtil.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::vector<FString> SplitTestList(FStringView Value)
{
    std::vector<FString> Out;
    size_t Start = 0;
    while (Start <= Value.size())
    {
        size_t End = Value.find(',', Start);
        if (End == FStringView::npos)
        {
            End = Value.size();
        }
        // Empty entries are skipped, so "a,,b" gives two names. Spaces are kept as part of a name.
        if (End > Start)
        {
            Out.emplace_back(Value.substr(Start, End - Start));
        }
        Start = End + 1;
    }
    return Out;
}

FString TestPrintf(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    va_list Copy;
    // Measuring the length uses up an argument list, so it works on a copy and leaves Args for the
    // real write.
    va_copy(Copy, Args);
    const int Length = std::vsnprintf(nullptr, 0, Format, Copy);
    va_end(Copy);
    FString Out;
    if (Length > 0)
    {
        // One extra byte makes room for the terminating zero, which the second resize cuts off. An
        // empty or failed format returns an empty string.
        Out.resize(static_cast<size_t>(Length) + 1);
        std::vsnprintf(Out.data(), Out.size(), Format, Args);
        Out.resize(static_cast<size_t>(Length));
    }
    va_end(Args);
    return Out;
}

namespace
{
// The next code point of UTF-8 text from Index (advanced); U+FFFD for a malformed sequence.
uint32 NextCodePoint(const FString& Text, size_t& Index)
{
    const auto Byte = [&](size_t At) { return static_cast<uint8>(Text[At]); };
    // The lead byte is read unchecked, so Index must be inside the text.
    const uint8 Lead = Byte(Index++);
    int32 More = 0;
    uint32 Code = 0;
    if (Lead < 0x80)
    {
        return Lead;
    }
    if ((Lead & 0xE0) == 0xC0)
    {
        More = 1;
        Code = Lead & 0x1F;
    }
    else if ((Lead & 0xF0) == 0xE0)
    {
        More = 2;
        Code = Lead & 0x0F;
    }
    else if ((Lead & 0xF8) == 0xF0)
    {
        More = 3;
        Code = Lead & 0x07;
    }
    else
    {
        return 0xFFFD;
    }
    for (int32 I = 0; I < More; ++I)
    {
        // The offending byte is not consumed, so decoding resumes with it and a valid character
        // after a broken sequence survives.
        if (Index >= Text.size() || (Byte(Index) & 0xC0) != 0x80)
        {
            return 0xFFFD;
        }
        // Each following byte adds six bits: E2 82 AC builds 0x2, 0x82 and then 0x20AC.
        Code = (Code << 6) | (Byte(Index++) & 0x3F);
    }
    return Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF) ? 0xFFFD : Code;
}

void AppendUtf16(FString& Out, uint32 Unit)
{
    Out.push_back(static_cast<char>(Unit & 0xFF));
    Out.push_back(static_cast<char>((Unit >> 8) & 0xFF));
}
} // namespace

FString EncodeResultsText(const std::vector<FString>& Lines)
{
    bool bAscii = true;
    for (const FString& Line : Lines)
    {
        for (const char C : Line)
        {
            bAscii = bAscii && static_cast<uint8>(C) < 0x80;
        }
    }
    FString Out;
    if (bAscii)
    {
        for (const FString& Line : Lines)
        {
            Out += Line;
            Out += "\r\n";
        }
        return Out;
    }
    // The little-endian byte order mark, which matches the low byte first order of AppendUtf16.
    Out += "\xFF\xFE";
    for (const FString& Line : Lines)
    {
        size_t Index = 0;
        while (Index < Line.size())
        {
            const uint32 Code = NextCodePoint(Line, Index);
            if (Code >= 0x10000)
            {
                // Codes above 16 bits become a surrogate pair: 0x1F600 leaves 0xF600 and gives
                // D83D, DE00.
                AppendUtf16(Out, 0xD800 + ((Code - 0x10000) >> 10));
                AppendUtf16(Out, 0xDC00 + ((Code - 0x10000) & 0x3FF));
            }
            else
            {
                AppendUtf16(Out, Code);
            }
        }
        AppendUtf16(Out, '\r');
        AppendUtf16(Out, '\n');
    }
    return Out;
}

FString SafeShotName(FStringView Name)
{
    FString Out;
    for (const char C : Name)
    {
        const bool bPlain = std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-';
        // isalnum depends on the locale, so bytes from 0x80 up are ruled out separately. A
        // multi-byte character becomes one underscore per byte, and different names can end up the
        // same.
        Out.push_back(bPlain && static_cast<uint8>(C) < 0x80 ? C : '_');
    }
    return Out.empty() ? FString("_") : Out;
}

float WrapDegrees(float Degrees)
{
    if (!std::isfinite(Degrees))
    {
        return 0.f;
    }
    // fmod keeps the sign of its input, hence the correction below. 190 gives 10 and then -170;
    // -190 gives -10, 350 and then 170; 180 itself becomes -180.
    float Wrapped = std::fmod(Degrees + 180.f, 360.f);
    if (Wrapped < 0.f)
    {
        Wrapped += 360.f;
    }
    return Wrapped - 180.f;
}

float ReadSpeedSuffix(FStringView Text, float Min, float Max, bool& bOutClamped)
{
    const FString Copy(Text);
    const double Value = std::strtod(Copy.c_str(), nullptr);
    bOutClamped = false;
    // Infinity and NaN fall back to Min, even if the text was meant as a huge speed. Text without
    // a leading number reads as 0 and goes through the range check.
    if (!std::isfinite(Value))
    {
        bOutClamped = true;
        return Min;
    }
    if (Value < Min || Value > Max)
    {
        bOutClamped = true;
        return static_cast<float>(Value < Min ? Min : Max);
    }
    return static_cast<float>(Value);
}

bool TestNameIs(FStringView Name, FStringView Test)
{
    return FStringUtil::EqualsIgnoreCase(Name, Test);
}

bool TestNameBegins(FStringView Name, FStringView Prefix)
{
    return FStringUtil::StartsWith(Name, Prefix, true);
}

FString NameOrNone(FName Name)
{
    return Name.IsNone() ? FString("None") : Name.ToString();
}

// Groups stay in the order of their first appearance, which the stable sorts of the callers build
// on. The returned reference must be used before the next call, as adding a group can move the
// list.
FVQGroupCount& FindOrAddGroup(std::vector<FVQGroupCount>& Groups, const FString& Name)
{
    for (FVQGroupCount& Group : Groups)
    {
        if (Group.Name == Name)
        {
            return Group;
        }
    }
    Groups.push_back({Name});
    return Groups.back();
}

void AppendJoined(FString& Out, FStringView Separator, FStringView Entry)
{
    if (!Out.empty())
    {
        Out += Separator;
    }
    Out += Entry;
}
