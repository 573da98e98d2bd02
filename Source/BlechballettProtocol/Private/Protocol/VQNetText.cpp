/*
 * Walks UTF-8 text one code point at a time; both public functions share the same decoder. A
 * decoded length of 0 is the sign of a bad sequence, because the returned 0 is also the valid code
 * point U+0000. Sanitizing steps over bad bytes and goes on, while truncating stops at the first
 * one.
 */
#include "Protocol/VQNetText.h"

namespace
{
// The code point at Text[At] and its length in bytes; Length 0 for an invalid sequence (overlong
// forms, surrogates and values beyond U+10FFFF count as invalid).
uint32 DecodeUtf8(FStringView Text, size_t At, size_t& Length)
{
    const uint8 Lead = static_cast<uint8>(Text[At]);
    Length = 0;
    uint32 CodePoint = 0;
    size_t Count = 0;
    uint32 Min = 0;
    if (Lead < 0x80)
    {
        Length = 1;
        return Lead;
    }
    if ((Lead & 0xE0) == 0xC0)
    {
        CodePoint = Lead & 0x1F;
        Count = 2;
        Min = 0x80;
    }
    else if ((Lead & 0xF0) == 0xE0)
    {
        CodePoint = Lead & 0x0F;
        Count = 3;
        Min = 0x800;
    }
    else if ((Lead & 0xF8) == 0xF0)
    {
        CodePoint = Lead & 0x07;
        Count = 4;
        Min = 0x10000;
    }
    else
    {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; without this test the loop below would
    // read past it.
    if (At + Count > Text.size())
    {
        return 0;
    }
    for (size_t Index = 1; Index < Count; ++Index)
    {
        const uint8 Next = static_cast<uint8>(Text[At + Index]);
        if ((Next & 0xC0) != 0x80)
        {
            return 0;
        }
        CodePoint = (CodePoint << 6) | (Next & 0x3F);
    }
    // Min catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
    {
        return 0;
    }
    Length = Count;
    return CodePoint;
}

bool IsHidden(uint32 CodePoint)
{
    return CodePoint < 0x20 || (CodePoint >= 0x7F && CodePoint <= 0x9F) ||
           // Marks, embeddings, overrides and isolates that reorder the text around them.
           CodePoint == 0x061C || CodePoint == 0x200E || CodePoint == 0x200F ||
           (CodePoint >= 0x202A && CodePoint <= 0x202E) || (CodePoint >= 0x2066 && CodePoint <= 0x2069);
}
} // namespace

FString SanitizeNetText(FStringView Text, int32 MaxCodePoints)
{
    FString Result;
    // A code point takes at most 4 bytes. The max with 0 keeps a negative limit from becoming a
    // huge size_t.
    Result.reserve(std::min<size_t>(Text.size(), size_t(std::max(MaxCodePoints, 0)) * 4));
    int32 Count = 0;
    size_t At = 0;
    while (At < Text.size() && Count < MaxCodePoints)
    {
        size_t Length = 0;
        const uint32 CodePoint = DecodeUtf8(Text, At, Length);
        if (Length == 0)
        {
            // Only one byte is skipped, so a valid character right after a broken lead survives:
            // E2 41 still yields "A".
            ++At;
            continue;
        }
        // Tested before IsHidden, which would drop the tab as a control character.
        if (CodePoint == '\t')
        {
            Result.push_back(' ');
            ++Count;
        }
        else if (!IsHidden(CodePoint))
        {
            Result.append(Text.substr(At, Length));
            ++Count;
        }
        At += Length;
    }
    return Result;
}

FString TruncateUtf16(FStringView Text, int32 MaxUnits)
{
    int32 Units = 0;
    size_t At = 0;
    while (At < Text.size())
    {
        size_t Length = 0;
        const uint32 CodePoint = DecodeUtf8(Text, At, Length);
        // With MaxUnits 3, two ASCII letters and an emoji would need 4 units, so only the letters
        // are kept.
        const int32 Needed = CodePoint >= 0x10000 ? 2 : 1;
        if (Length == 0 || Units + Needed > MaxUnits)
        {
            break;
        }
        Units += Needed;
        At += Length;
    }
    return FString(Text.substr(0, At));
}
