/*
 * Checks how values and switches are found in a command line and how an argument array becomes
 * such a line. The first test passes its text to the parser directly; the others store arguments
 * in the process-wide command line and read them back through the same parser. What matters
 * throughout is where a token begins and ends.
 */
#include "Misc/Parse.h"

#include <gtest/gtest.h>

TEST(CommandLine, ValuesAndParams)
{
    const FString Line =
        "-nullrhi VQMap=Harbor -VQCar=Falco VQName=\"Jo Doe\" VQRate=2000 VQScale=0.5 VQBad=12x "
        "-nosoundfx";
    struct FValueCase
    {
        const char* Key;
        bool bFound;
        const char* Value;
    };
    const FValueCase Values[] = {
        {"VQMap=", true, "Harbor"}, {"vqmap=", true, "Harbor"},
        {"VQCar=", true, "Falco"},  {"VQName=", true, "Jo Doe"},
        {"VQJoin=", false, ""},     {"Map=", false, ""}, // whole token start only
    };
    // A key includes its equals sign and is matched without regard to case. Value is compared only
    // when the key was found.
    for (const FValueCase& Case : Values)
    {
        FString Value;
        EXPECT_EQ(FParse::Value(Line, Case.Key, Value), Case.bFound) << Case.Key;
        if (Case.bFound)
        {
            EXPECT_EQ(Value, Case.Value) << Case.Key;
        }
    }

    int32 Rate = 0;
    EXPECT_TRUE(FParse::Value(Line, "VQRate=", Rate));
    EXPECT_EQ(Rate, 2000);
    int32 Bad = 7;
    // "12x" is refused as a whole instead of being read as 12, and the caller's 7 survives. This
    // lets a caller put its default in the variable beforehand.
    EXPECT_FALSE(FParse::Value(Line, "VQBad=", Bad));
    EXPECT_EQ(Bad, 7);
    float Scale = 0.f;
    EXPECT_TRUE(FParse::Value(Line, "VQScale=", Scale));
    EXPECT_FLOAT_EQ(Scale, 0.5f);

    struct FParamCase
    {
        const char* Name;
        bool bFound;
    };
    // A switch must match the whole token, so "VQMap" is not found although the line holds a value
    // under that key.
    const FParamCase Params[] = {
        {"nullrhi", true},   {"NULLRHI", true}, {"nosound", false}, // "-nosoundfx" is another token
        {"nosoundfx", true}, {"VQMap", false},
    };
    for (const FParamCase& Case : Params)
    {
        EXPECT_EQ(FParse::Param(Line, Case.Name), Case.bFound) << Case.Name;
    }
}

TEST(CommandLine, ArgumentsWithSpacesStayOneToken)
{
    const char* Args[] = {"Blechballett", "-nullrhi", "VQName=Jo Doe", "VQMap=Harbor"};
    // The count includes the program name. The space in the third argument would split it if the
    // arguments were simply joined.
    FCommandLine::SetFromArguments(4, Args);
    FString Name;
    EXPECT_TRUE(FParse::Value(FCommandLine::Get(), "VQName=", Name));
    EXPECT_EQ(Name, "Jo Doe");
    FString Map;
    EXPECT_TRUE(FParse::Value(FCommandLine::Get(), "VQMap=", Map));
    EXPECT_EQ(Map, "Harbor");
}

// Whatever an argument holds, it is one token: a quote does not swallow the arguments after it, and
// a line break does not split it.
TEST(CommandLine, EveryArgumentIsOneTokenWithItsQuotesAsCharacters)
{
    struct FCase
    {
        const char* Argument;
        const char* Key;
        const char* Value;
    };
    // Quotes inside an argument belong to the value here, whereas in a line written as text they
    // enclose it and are removed. The backslash rows check that escaping the quotes does not alter
    // backslashes already present.
    const FCase Cases[] = {
        {"VQCar=Falco\"", "VQCar=", "Falco\""},
        {"VQName=\"Jo\" Doe", "VQName=", "\"Jo\" Doe"},
        {"VQName=a\\\"b", "VQName=", "a\\\"b"},
        {"VQName=ends in \\", "VQName=", "ends in \\"},
        {"VQName=two\r\nlines -nullrhi", "VQName=", "two\r\nlines -nullrhi"},
        {"VQName=\"", "VQName=", "\""},
    };
    for (const FCase& Case : Cases)
    {
        const char* Args[] = {"Blechballett", Case.Argument, "-nosound", "VQMap=Harbor"};
        FCommandLine::SetFromArguments(4, Args);
        const FString& Line = FCommandLine::Get();
        FString Value;
        EXPECT_TRUE(FParse::Value(Line, Case.Key, Value)) << Line;
        EXPECT_EQ(Value, Case.Value) << Line;
        EXPECT_TRUE(FParse::Param(Line, "nosound")) << Line;
        // One case carries "-nullrhi" inside a value after a line break. It must not turn into a
        // switch of its own.
        EXPECT_FALSE(FParse::Param(Line, "nullrhi")) << Line;
        FString Map;
        EXPECT_TRUE(FParse::Value(Line, "VQMap=", Map)) << Line;
        EXPECT_EQ(Map, "Harbor") << Line;
    }
    // The command line outlives this test, so it is emptied for those that follow.
    FCommandLine::Set("");
}
