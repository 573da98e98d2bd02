#pragma once

// The text side of the test runner, apart from any world: the test list as the command line gives
// it, printf-style lines, the results file's bytes and safe screenshot names.

#include "CoreMinimal.h"
#include "UObject/NameTypes.h"

#include <vector>

// The list "a,,b" as {"a", "b"}: split at commas, empty pieces dropped, spelling kept.
std::vector<FString> SplitTestList(FStringView Value);

// printf into a string: the result lines are printf formats.
FString TestPrintf(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// The bytes of the results file: every line followed by CR LF; plain 8-bit text when every character
// is ASCII, else UTF-16 little-endian with a byte-order mark (the lines are UTF-8; a byte that is not
// valid UTF-8 becomes U+FFFD).
FString EncodeResultsText(const std::vector<FString>& Lines);

// A file name made from a test name that stays inside the shots folder: every character other than a
// letter, digit, '_' or '-' becomes '_' (so no separator and no ".." survive); an empty name is "_".
FString SafeShotName(FStringView Name);

// Degrees wrapped to -180..180.
float WrapDegrees(float Degrees);

// The leading decimal number of Text as strtod reads it, 0 when there is none. Values that are not
// finite or lie outside Min..Max are clamped into that range (a non-finite one to Min) and
// bOutClamped says so.
float ReadSpeedSuffix(FStringView Text, float Min, float Max, bool& bOutClamped);

// A named count of the result lines' group tallies: beams strained, bent or broken per group.
struct FVQGroupCount
{
    FString Name;
    // Strained, bent or simply counted, as the tally says.
    int32 Count = 0;
    int32 Broken = 0;
};

// The entry of that name, appended with zero counts when missing, so entries keep the order of their
// first appearance.
FVQGroupCount& FindOrAddGroup(std::vector<FVQGroupCount>& Groups, const FString& Name);

// Appends Entry to Out, after Separator unless Out is still empty.
void AppendJoined(FString& Out, FStringView Separator, FStringView Entry);

// Test names compare without regard to case, whole or as a family prefix ("crash80" is a crash test).
bool TestNameIs(FStringView Name, FStringView Test);
bool TestNameBegins(FStringView Name, FStringView Prefix);

// A definition name as the result lines print it: "None" when it is not set.
FString NameOrNone(FName Name);
