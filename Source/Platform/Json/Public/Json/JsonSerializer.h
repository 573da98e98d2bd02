#pragma once

// Reading and writing JSON text. Nothing here throws: every failure is a false return.
//
// Reading is strict JSON (no comments, no trailing commas; a UTF-8 byte order mark is skipped).
// Numbers become doubles, so integers beyond 2^53 may round. Nesting deeper than JsonMaxDepth fails.
// Writing gives integers without a fraction, other numbers in their shortest round-trip form,
// non-finite numbers as null, and replaces invalid UTF-8 in strings with U+FFFD. Pretty output
// indents with tabs; compact output has no whitespace at all.

#include "Json/JsonTypes.h"

// Where and why a text failed to read: line and column count from 1 (bytes within the line), 0 when
// the failure has no place (nesting too deep, a top level that is not an object).
struct FJsonReadError
{
    int32 Line = 0;
    int32 Column = 0;
    FString Message;

    // "line 3, column 7: <message>", or the message alone without a place.
    FString ToString() const;
};

struct FJsonSerializer
{
    // Fails (Out reset) for invalid text or a top level that is not an object.
    static bool Deserialize(FStringView Text, std::shared_ptr<FJsonObject>& Out);
    // Any value may stand at the top level. Fails with Out reset for invalid text.
    static bool Deserialize(FStringView Text, std::shared_ptr<FJsonValue>& Out);
    // As above, saying on failure where and why.
    static bool Deserialize(FStringView Text, std::shared_ptr<FJsonObject>& Out, FJsonReadError& OutError);

    // Fails for a null pointer or nesting deeper than JsonMaxDepth (a self-containing object);
    // Out is then empty.
    static bool Serialize(const std::shared_ptr<FJsonObject>& Object, FString& Out, bool bPretty = true);
    static bool Serialize(const std::shared_ptr<FJsonValue>& Value, FString& Out, bool bPretty = true);
};
