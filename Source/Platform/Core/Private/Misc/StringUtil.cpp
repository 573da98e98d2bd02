/*
 * Byte-level string helpers: case folding, comparison, trimming, splitting, hashing, UTF-8 checks
 * and cuts, and integer parsing. The functions keep no shared state and need no call order.
 * Case-insensitive equality, ordering and hashing fold each byte through ToLowerAscii, so they
 * agree on which texts are the same. Trimming and the byte-limited cut return views into the
 * caller's text, which must outlive them; the other text results are new strings.
 */
#include "Misc/StringUtil.h"

#include <charconv>
#include <cstdint>

FString FStringUtil::ToLower(FStringView Text)
{
    FString Out(Text);
    for (char& C : Out)
    {
        C = ToLowerAscii(C);
    }
    return Out;
}

FString FStringUtil::ToUpper(FStringView Text)
{
    FString Out(Text);
    for (char& C : Out)
    {
        if (C >= 'a' && C <= 'z')
        {
            C = char(C - 'a' + 'A');
        }
    }
    return Out;
}

// Unequal lengths settle the answer early, since folding replaces bytes one for one and cannot
// change a length.
bool FStringUtil::EqualsIgnoreCase(FStringView A, FStringView B)
{
    if (A.size() != B.size())
    {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I)
    {
        if (ToLowerAscii(A[I]) != ToLowerAscii(B[I]))
        {
            return false;
        }
    }
    return true;
}

int32 FStringUtil::CompareIgnoreCase(FStringView A, FStringView B)
{
    const size_t N = A.size() < B.size() ? A.size() : B.size();
    for (size_t I = 0; I < N; ++I)
    {
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where plain char
        // is signed.
        const unsigned char CA = static_cast<unsigned char>(ToLowerAscii(A[I]));
        const unsigned char CB = static_cast<unsigned char>(ToLowerAscii(B[I]));
        if (CA != CB)
        {
            return CA < CB ? -1 : 1;
        }
    }
    // With the common part equal, the shorter text sorts first: "car" against "Cars" gives -1.
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool FStringUtil::StartsWith(FStringView Text, FStringView Prefix, bool bIgnoreCase)
{
    if (Prefix.size() > Text.size())
    {
        return false;
    }
    const FStringView Head = Text.substr(0, Prefix.size());
    return bIgnoreCase ? EqualsIgnoreCase(Head, Prefix) : Head == Prefix;
}

bool FStringUtil::EndsWith(FStringView Text, FStringView Suffix, bool bIgnoreCase)
{
    if (Suffix.size() > Text.size())
    {
        return false;
    }
    // The length test above keeps this subtraction from wrapping around.
    const FStringView Tail = Text.substr(Text.size() - Suffix.size());
    return bIgnoreCase ? EqualsIgnoreCase(Tail, Suffix) : Tail == Suffix;
}

FStringView FStringUtil::TrimStartAndEnd(FStringView Text)
{
    auto IsSpace = [](char C)
    { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\v' || C == '\f'; };
    size_t Begin = 0;
    size_t End = Text.size();
    while (Begin < End && IsSpace(Text[Begin]))
    {
        ++Begin;
    }
    // Stopping at Begin makes an all-blank text an empty view instead of letting End run below
    // Begin.
    while (End > Begin && IsSpace(Text[End - 1]))
    {
        --End;
    }
    return Text.substr(Begin, End - Begin);
}

std::vector<FString> FStringUtil::Split(FStringView Text, FStringView Delimiter, bool bCullEmpty)
{
    std::vector<FString> Parts;
    // An empty delimiter is found at every position without moving Start, so the loop below would
    // never end; the text is returned whole instead.
    if (Delimiter.empty())
    {
        if (!Text.empty() || !bCullEmpty)
        {
            Parts.emplace_back(Text);
        }
        return Parts;
    }
    size_t Start = 0;
    while (true)
    {
        const size_t Pos = Text.find(Delimiter, Start);
        // After a trailing delimiter Start equals Text.size(), which substr still accepts. "a,"
        // therefore yields "a" and an empty piece, and the latter is dropped when bCullEmpty is
        // set.
        const FStringView Piece =
            Text.substr(Start, Pos == FStringView::npos ? FStringView::npos : Pos - Start);
        if (!Piece.empty() || !bCullEmpty)
        {
            Parts.emplace_back(Piece);
        }
        if (Pos == FStringView::npos)
        {
            break;
        }
        Start = Pos + Delimiter.size();
    }
    return Parts;
}

// Must fold exactly as EqualsIgnoreCase does, or keys that compare equal would land in different
// hash buckets.
size_t FStringUtil::HashIgnoreCase(FStringView Text)
{
    // FNV-1a over the folded bytes.
    uint64 Hash = 14695981039346656037ull;
    for (char C : Text)
    {
        Hash ^= static_cast<unsigned char>(ToLowerAscii(C));
        Hash *= 1099511628211ull;
    }
    return static_cast<size_t>(Hash);
}

bool FStringUtil::IsValidUtf8(FStringView Text)
{
    size_t I = 0;
    const size_t N = Text.size();
    while (I < N)
    {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        int32 Extra = 0;
        uint32 CodePoint = 0;
        if (C < 0x80)
        {
            ++I;
            continue;
        }
        else if ((C & 0xE0) == 0xC0)
        {
            Extra = 1;
            CodePoint = C & 0x1F;
        }
        else if ((C & 0xF0) == 0xE0)
        {
            Extra = 2;
            CodePoint = C & 0x0F;
        }
        else if ((C & 0xF8) == 0xF0)
        {
            Extra = 3;
            CodePoint = C & 0x07;
        }
        else
        {
            return false;
        }
        // The last continuation byte sits at I + Extra, so it must lie below N; a two-byte lead at
        // the very end fails here before anything past the text is read.
        if (I + Extra >= N)
        {
            return false;
        }
        for (int32 K = 1; K <= Extra; ++K)
        {
            const unsigned char Next = static_cast<unsigned char>(Text[I + K]);
            if ((Next & 0xC0) != 0x80)
            {
                return false;
            }
            // Each continuation byte adds six bits: C3 A4 starts as 0x03 and becomes 0xC0 | 0x24 =
            // 0xE4.
            CodePoint = (CodePoint << 6) | (Next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
        static constexpr uint32 MinForLength[4] = {0, 0x80, 0x800, 0x10000};
        if (CodePoint < MinForLength[Extra] || CodePoint > 0x10FFFF ||
            (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        {
            return false;
        }
        I += Extra + 1;
    }
    return true;
}

// A zero or negative Count gives an empty string. The input is not validated: a stray leading
// continuation byte counts as a code point together with those that follow it.
FString FStringUtil::LeftCodePoints(FStringView Text, int32 Count)
{
    size_t End = 0;
    for (int32 Taken = 0; End < Text.size() && Taken < Count; ++Taken)
    {
        // A lead byte, then the continuation bytes (10xxxxxx) that follow it.
        ++End;
        while (End < Text.size() && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
        {
            ++End;
        }
    }
    return FString(Text.substr(0, End));
}

int32 FStringUtil::ParseLeadingInt(FStringView Text)
{
    size_t Index = 0;
    // The C library's blanks: space, \t, \n, \v, \f, \r.
    while (Index < Text.size() && (Text[Index] == ' ' || (Text[Index] >= '\t' && Text[Index] <= '\r')))
    {
        ++Index;
    }
    bool bNegative = false;
    if (Index < Text.size() && (Text[Index] == '+' || Text[Index] == '-'))
    {
        bNegative = Text[Index] == '-';
        ++Index;
    }
    const char* First = Text.data() + Index;
    const char* Last = Text.data() + Text.size();
    // Digits only (from_chars would take a second sign); an overlong run saturates.
    uint64 Magnitude = 0;
    const auto Result = std::from_chars(First, Last, Magnitude);
    if (Result.ptr == First)
    {
        return 0;
    }
    // On overflow from_chars leaves Magnitude at 0, so the error code has to be tested as well.
    // The limit is 2147483648, the magnitude of INT32_MIN.
    if (Result.ec == std::errc::result_out_of_range || Magnitude > uint64(INT32_MAX) + 1)
    {
        return bNegative ? INT32_MIN : INT32_MAX;
    }
    if (bNegative)
    {
        // 2147483648 does not fit in int32, so INT32_MIN is returned directly rather than by
        // negation.
        return Magnitude == uint64(INT32_MAX) + 1 ? INT32_MIN : -int32(Magnitude);
    }
    return Magnitude > uint64(INT32_MAX) ? INT32_MAX : int32(Magnitude);
}

FStringView FStringUtil::LeftUtf8(FStringView Text, size_t MaxBytes)
{
    if (Text.size() <= MaxBytes)
    {
        return Text;
    }
    size_t End = MaxBytes;
    // Back to the first byte of the sequence the cut falls in (continuation bytes are 10xxxxxx).
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
    {
        --End;
    }
    return Text.substr(0, End);
}
