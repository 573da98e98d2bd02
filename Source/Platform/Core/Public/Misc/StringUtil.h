#pragma once

// UTF-8 string helpers. Case rules fold ASCII letters only: ids, keys and names of the game are ASCII,
// and folding bytes >= 0x80 one by one would corrupt multi-byte characters.

#include "CoreTypes.h"

#include <vector>

struct FStringUtil
{
    static constexpr char ToLowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C; }

    static FString ToLower(FStringView Text);
    static FString ToUpper(FStringView Text);
    static bool EqualsIgnoreCase(FStringView A, FStringView B);
    // Negative, zero or positive like strcmp, comparing ASCII-folded bytes.
    static int32 CompareIgnoreCase(FStringView A, FStringView B);
    static bool StartsWith(FStringView Text, FStringView Prefix, bool bIgnoreCase = true);
    static bool EndsWith(FStringView Text, FStringView Suffix, bool bIgnoreCase = true);
    static FStringView TrimStartAndEnd(FStringView Text);
    // Splits at every occurrence of Delimiter; empty pieces are dropped when bCullEmpty.
    static std::vector<FString> Split(FStringView Text, FStringView Delimiter, bool bCullEmpty = true);
    // Hash consistent with EqualsIgnoreCase.
    static size_t HashIgnoreCase(FStringView Text);
    static bool IsValidUtf8(FStringView Text);
    // The first Count code points of a UTF-8 text (all of it when shorter): a cut never splits a
    // character's bytes. Invalid bytes count as one code point each.
    static FString LeftCodePoints(FStringView Text, int32 Count);
    // A text's leading integer as the C library reads it (blanks, then an optional sign, then the
    // digits up to the first other character; 0 without digits), but saturated at the int32
    // limits instead of undefined on overflow.
    static int32 ParseLeadingInt(FStringView Text);
    // The longest start of Text of at most MaxBytes that does not end inside a UTF-8 sequence.
    static FStringView LeftUtf8(FStringView Text, size_t MaxBytes);
};

// Key functions for containers whose string keys compare without regard to case.
struct FCaseInsensitiveKeyFuncs
{
    static size_t Hash(FStringView Key) { return FStringUtil::HashIgnoreCase(Key); }
    static bool Equal(FStringView A, FStringView B) { return FStringUtil::EqualsIgnoreCase(A, B); }
};
