// The runner's text rules: the test list, the results file's bytes, shot names and kerb speeds.

#include "Tests/VQTestText.h"

#include <cmath>
#include <gtest/gtest.h>

// Feeds small tables of inputs to the runner's text and number helpers and compares the results,
// without a game world. The cases sit at the edges: empty input, bytes outside ASCII, characters
// that mean something in a path, and numbers that are not finite or out of range.
TEST(TestText, TheListSplitsAtCommasAndDropsEmptyPieces)
{
    struct FCase
    {
        const char* Value;
        std::vector<FString> Tests;
    };
    for (const FCase& Case : {FCase{"brake,,accel", {"brake", "accel"}}, FCase{"BRAKE", {"BRAKE"}},
                              FCase{",,", {}}, FCase{"", {}}, FCase{",crash80,", {"crash80"}}})
    {
        EXPECT_EQ(SplitTestList(Case.Value), Case.Tests) << Case.Value;
    }
}

TEST(TestText, ResultsAreAsciiWithCrLfOrUtf16WithAByteOrderMark)
{
    // Pure ASCII gets no byte order mark and one byte per character.
    EXPECT_EQ(EncodeResultsText({"=== a ===", "RESULT x: 1"}), "=== a ===\r\nRESULT x: 1\r\n");
    // "ß" (U+00DF) and a character outside the basic plane (U+1F697) as a surrogate pair.
    const FString Bytes = EncodeResultsText({"a\xC3\x9F", "\xF0\x9F\x9A\x97"});
    // The length is given because the text holds zero bytes: 2 for the mark, 8 for the first line
    // and 8 for the second make 18, low byte first.
    const FString Expected("\xFF\xFE"
                           "a\0\xDF\0\r\0\n\0"
                           "\x3D\xD8\x97\xDE\r\0\n\0",
                           18);
    EXPECT_EQ(Bytes, Expected);
    // A stray byte that is not UTF-8 becomes the replacement character, never a crash.
    EXPECT_EQ(EncodeResultsText({"\xFF"}), FString("\xFF\xFE\xFD\xFF\r\0\n\0", 8));
}

TEST(TestText, ShotNamesStayInsideTheShotsFolder)
{
    struct FCase
    {
        const char* Name;
        const char* Safe;
    };
    // Replacement goes byte by byte: "../../" gives six underscores and the two-byte "ß" gives
    // two. An empty name still yields a usable one.
    for (const FCase& Case : {FCase{"crash56", "crash56"}, FCase{"../../etc/x", "______etc_x"},
                              FCase{"a/b\\c", "a_b_c"}, FCase{"", "_"},
                              FCase{"Stra\xC3\x9F"
                                    "e",
                                    "Stra__e"},
                              FCase{"pole_wheel-2", "pole_wheel-2"}})
    {
        EXPECT_EQ(SafeShotName(Case.Name), Case.Safe) << Case.Name;
    }
}

TEST(TestText, KerbSpeedsAreReadLikeStrtodAndHeldToASaneRange)
{
    struct FCase
    {
        const char* Text;
        float Speed;
        bool bClamped;
    };
    // Trailing letters are ignored and empty text is 0 without a clamp. 1e9 is held at 150, but
    // infinity becomes 0, not the upper limit.
    for (const FCase& Case : {FCase{"30", 30.f, false}, FCase{"", 0.f, false}, FCase{"12.5kmh", 12.5f, false},
                              FCase{"inf", 0.f, true}, FCase{"nan", 0.f, true}, FCase{"1e9", 150.f, true},
                              FCase{"-5", 0.f, true}})
    {
        bool bClamped = false;
        EXPECT_EQ(ReadSpeedSuffix(Case.Text, 0.f, 150.f, bClamped), Case.Speed) << Case.Text;
        EXPECT_EQ(bClamped, Case.bClamped) << Case.Text;
    }
}

TEST(TestText, YawDifferencesWrapAcrossTheHalfTurn)
{
    // 179 - -179 = 358, and 358 - 360 = -2, the short way round.
    EXPECT_FLOAT_EQ(WrapDegrees(179.f - -179.f), -2.f);
    EXPECT_FLOAT_EQ(WrapDegrees(-350.f), 10.f);
    // A value that is not a number counts as no turn.
    EXPECT_FLOAT_EQ(WrapDegrees(std::nanf("")), 0.f);
}
