#pragma once

// Command-line parsing with the engine's rules: "Key=Value" pairs and "-Switch" parameters inside one
// command-line string, keys compared without regard to case.

#include "CoreTypes.h"

struct FParse
{
    // Finds Match (e.g. "VQMap=") at the start of a token and returns the text after it up to the
    // next white space; a value in double quotes may contain spaces, and inside them \" and \\ stand
    // for '"' and '\\'. False when absent.
    static bool Value(FStringView Stream, FStringView Match, FString& OutValue);
    // Numeric forms: false when the key is absent or its value is not a whole number / number.
    static bool Value(FStringView Stream, FStringView Match, int32& OutValue);
    static bool Value(FStringView Stream, FStringView Match, float& OutValue);
    // True when Param appears as a whole token, optionally led by '-' or '/' ("-nullrhi").
    static bool Param(FStringView Stream, FStringView Param);
};

// The process command line: the program arguments after the executable, joined with spaces. An argument
// holding white space or a quote is quoted (only its value, for "Key=Value"), with '"' and '\\'
// escaped by a backslash inside the quotes, so that each argument is one token and its quotes are
// characters of its value.
struct FCommandLine
{
    static const FString& Get();
    static void Set(FStringView CommandLine);
    static void SetFromArguments(int ArgC, const char* const* ArgV);
};
