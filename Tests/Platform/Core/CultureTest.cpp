/*
 * Checks how numbers are written in a culture, how cultures are looked up, and two string helpers
 * that cut text and read leading integers. The number tests switch the process's current culture
 * through a scoped helper, because AsNumber takes its separators from there and not from an
 * argument. The string helpers are tested without setting a culture.
 */
#include "Internationalization/Culture.h"
#include "Internationalization/Text.h"
#include "Misc/StringUtil.h"
#include "Support/VQScopedTestCulture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Culture, NumbersAreWrittenWithTheCulturesSeparators)
{
    struct FCase
    {
        const char* Culture;
        double Value;
        bool bGrouping;
        int32 MinFraction;
        int32 MaxFraction;
        const char* Expected;
    };
    // Halves that a double holds exactly go to the even neighbour: -3.25 becomes -3,2 and 2.5
    // becomes 2. A value that rounds to zero loses its sign. The row without an expected text is
    // checked by length alone.
    const FCase Cases[] = {
        {"de", 1234567.891, true, 0, 2, "1.234.567,89"},
        {"de", 1234567.891, false, 0, 2, "1234567,89"},
        {"en", 1234567.891, true, 0, 2, "1,234,567.89"},
        {"de", 1000.0, true, 0, 3, "1.000"},
        {"de", 999.0, true, 0, 3, "999"},
        {"de", 1.0, false, 2, 2, "1,00"},
        {"de", 5.6, false, 1, 1, "5,6"},
        {"de", 1.5, false, 0, 3, "1,5"}, // trailing zeros above the minimum go
        {"de", 85.0, false, 0, 0, "85"},
        {"de", -3.25, false, 1, 1, "-3,2"}, // ties to even, like printf
        {"de", -0.04, false, 1, 1, "0,0"},  // no minus on a zero
        {"de", 0.5, false, 0, 0, "0"},
        {"de", 2.5, false, 0, 0, "2"},
        {"de", 1e300, true, 0, 0, nullptr},
        {"de", 0.1, false, 5, 2, "0,10000"}, // a minimum above the maximum wins
    };
    for (const FCase& Case : Cases)
    {
        FScopedTestCulture Culture(Case.Culture);
        const FNumberFormattingOptions Options = FNumberFormattingOptions()
                                                     .SetUseGrouping(Case.bGrouping)
                                                     .SetMinimumFractionalDigits(Case.MinFraction)
                                                     .SetMaximumFractionalDigits(Case.MaxFraction);
        const FString Text = FText::AsNumber(Case.Value, Options).ToString();
        if (Case.Expected)
        {
            EXPECT_EQ(Text, Case.Expected) << Case.Culture << " " << Case.Value;
        }
        else
        {
            // 1e300 has 301 digits before the decimal point. After the leading digit, the other
            // 300 form groups of three with a separator before each, which makes 100.
            EXPECT_EQ(Text.size(), 301u + 100u) << "301 digits and 100 separators";
        }
    }
    FScopedTestCulture German("de");
    EXPECT_EQ(FText::AsNumber(int64(-1234567), FNumberFormattingOptions::DefaultWithGrouping()).ToString(),
              "-1.234.567");
    // The smallest int64 has no positive counterpart in that type, so code that negated it before
    // writing the digits would overflow.
    EXPECT_EQ(
        FText::AsNumber(std::numeric_limits<int64>::min(), FNumberFormattingOptions::DefaultNoGrouping())
            .ToString(),
        "-9223372036854775808");
    EXPECT_EQ(FText::AsNumber(47010, FNumberFormattingOptions::DefaultNoGrouping()).ToString(), "47010");
    EXPECT_EQ(FText::AsNumber(std::nan(""), FNumberFormattingOptions::DefaultNoGrouping()).ToString(), "NaN");
}

TEST(Culture, CulturesAreFoundByTheirLanguage)
{
    // Region, encoding and letter case do not matter: these names lead to the one German culture.
    for (const char* Name : {"de", "de-DE", "de_AT.UTF-8", "DE"})
    {
        ASSERT_NE(FInternationalization::FindCulture(Name), nullptr) << Name;
        EXPECT_EQ(FInternationalization::FindCulture(Name)->GetName(), "de") << Name;
    }
    // The plain C locale names no language and is treated as English. A language that is not known
    // gives null, so callers must check the result.
    EXPECT_EQ(FInternationalization::FindCulture("C.UTF-8")->GetName(), "en");
    EXPECT_EQ(FInternationalization::FindCulture("xx-YY"), nullptr);

    FScopedTestCulture German("de");
    // German is set first so that a failed switch can be told from a fall back to some default.
    EXPECT_FALSE(FInternationalization::Get().SetCurrentCulture("xx"));
    EXPECT_EQ(FInternationalization::Get().GetCurrentCulture()->GetName(), "de")
        << "an unknown name changes nothing";
    // The whole-number text of files and logs stays culture-free.
    EXPECT_EQ(FText::AsNumber(int64(12000)).ToString(), "12000");
}

TEST(StringUtil, CutsAtCodePointsNeverInsideACharacter)
{
    struct FCase
    {
        const char* Text;
        int32 Count;
        const char* Expected;
    };
    // The count is in code points, not bytes: "Müller" cut to 2 keeps three bytes, where a cut
    // after two bytes would split the ü. The literal with the "b" is written in two pieces because
    // the letter would otherwise be read as part of the hex escape. A count beyond the length
    // returns the whole text.
    const FCase Cases[] = {
        {"Müller", 2, "Mü"},
        {"ÄÖÜ", 2, "ÄÖ"},
        {"a\xF0\x9F\x98\x80"
         "b",
         2, "a\xF0\x9F\x98\x80"}, // an emoji is one code point of four bytes
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
        {"kurz", 24, "kurz"},
        {"", 3, ""},
        {"abc", 0, ""},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FStringUtil::LeftCodePoints(Case.Text, Case.Count), Case.Expected) << Case.Text;
    }
}

TEST(StringUtil, LeadingIntegersReadLikeTheCLibraryButSaturate)
{
    struct FCase
    {
        const char* Text;
        int32 Expected;
    };
    // Reading skips leading white space, takes at most one sign and stops at the first character
    // that is not a digit, so "0x10" gives 0 and " 1 2" gives 1. 2147483648 is one too large and
    // becomes INT32_MAX, while -2147483648 still fits exactly.
    const FCase Cases[] = {
        {"47011abc", 47011},
        {"  \t+80", 80},
        {"-12", -12},
        {"", 0},
        {"abc", 0},
        {"--5", 0},
        {"+-5", 0},
        {" 1 2", 1},
        {"99999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0x10", 0},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FStringUtil::ParseLeadingInt(Case.Text), Case.Expected) << '"' << Case.Text << '"';
    }
}
