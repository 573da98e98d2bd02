// Letter-case rules the game relies on: names, string-keyed maps and string helpers ignore ASCII case;
// maps keep insertion order.

#include "Containers/OrderedMap.h"
#include "Misc/StringUtil.h"
#include "UObject/NameTypes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CaseRules, NamesCompareWithoutRegardToCase)
{
    struct FCase
    {
        const char* A;
        const char* B;
        bool bEqual;
    };
    // The empty string and "None" are the same name. Folding stops at ASCII, so the two spellings
    // of the German word stay different.
    const FCase Cases[] = {
        {"glass_ws", "GLASS_WS", true}, {"Door", "door", true}, {"", "None", true},    {"", "", true},
        {"door", "doors", false},       {"a", "b", false},      {"Tür", "TÜR", false}, // only ASCII folds
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FName(Case.A) == FName(Case.B), Case.bEqual) << Case.A << " vs " << Case.B;
    }
    EXPECT_TRUE(FName("").IsNone());
    EXPECT_TRUE(FName().IsNone());
    EXPECT_FALSE(FName("x").IsNone());
}

TEST(CaseRules, NameKeepsFirstSpellingAndIsThreadSafe)
{
    // The spelling seen first is kept for the whole process, so this text must not be used in
    // another case by a test that runs earlier.
    const FName First("CaseRulesFirstSpelling");
    EXPECT_EQ(FName("CASERULESFIRSTSPELLING").ToString(), "CaseRulesFirstSpelling");
    EXPECT_EQ(FName().ToString(), "None");

    std::vector<std::thread> Threads;
    // Sized before the threads start, so the vector never moves while they run. A thread writes
    // just the slot of its own T, which is captured by value because the loop goes on changing it;
    // the results therefore need no lock.
    std::vector<FName> Results(8);
    for (int32 T = 0; T < 8; ++T)
    {
        Threads.emplace_back(
            [&Results, T]
            {
                // Alternating two spellings makes the threads race to enter the same name.
                // Whichever comes first, they must end up with equal names.
                for (int32 I = 0; I < 200; ++I)
                {
                    Results[T] = FName(I % 2 ? "Shared_Name" : "SHARED_name");
                }
            });
    }
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
    for (const FName& Name : Results)
    {
        EXPECT_EQ(Name, Results[0]);
    }
}

TEST(CaseRules, StringMapIgnoresCaseAndKeepsOrder)
{
    TStringMap<int32> Map;
    Map.Add("Zeta", 1);
    Map.Add("alpha", 2);
    Map.Add("Mid", 3);
    Map.Add("ZETA", 4); // replaces in place, keeps the first spelling

    // Four calls to Add leave three entries, because "ZETA" meets the existing "Zeta".
    ASSERT_EQ(Map.Num(), 3);
    ASSERT_NE(Map.Find("zeta"), nullptr);
    EXPECT_EQ(*Map.Find("zeta"), 4);
    EXPECT_TRUE(Map.Contains("ALPHA"));
    EXPECT_EQ(Map.Find("missing"), nullptr);

    std::vector<FString> Keys;
    for (const auto& [Key, Value] : Map)
    {
        Keys.push_back(Key);
    }
    EXPECT_EQ(Keys, (std::vector<FString>{"Zeta", "alpha", "Mid"}));

    // Removing the middle entry must not upset lookup of those after it: "mid" still finds 3. The
    // second removal returns false because the key is already gone.
    EXPECT_TRUE(Map.Remove("Alpha"));
    EXPECT_FALSE(Map.Remove("alpha"));
    ASSERT_NE(Map.Find("mid"), nullptr);
    EXPECT_EQ(*Map.Find("mid"), 3);
    EXPECT_EQ(Map.begin()->first, "Zeta");
}

TEST(CaseRules, StringHelpers)
{
    EXPECT_TRUE(FStringUtil::StartsWith("GlassFront", "glass"));
    // The text is shorter than the prefix, so the comparison must not run past its end.
    EXPECT_FALSE(FStringUtil::StartsWith("glas", "glass"));
    // The last argument switches to a comparison that respects case.
    EXPECT_FALSE(FStringUtil::StartsWith("GlassFront", "glass", false));
    EXPECT_TRUE(FStringUtil::EndsWith("Vortice.VQBEAM.json", ".vqbeam.json"));
    EXPECT_EQ(FStringUtil::ToLower("AbC-Ä"), "abc-Ä");
    EXPECT_EQ(FStringUtil::TrimStartAndEnd("  x y \n"), "x y");
    // Empty pieces are dropped unless the last argument is false, so "a,,b," gives two pieces by
    // default, while "a,,b" keeps its empty middle on request.
    EXPECT_EQ(FStringUtil::Split("a,,b,", ","), (std::vector<FString>{"a", "b"}));
    EXPECT_EQ(FStringUtil::Split("a,,b", ",", false), (std::vector<FString>{"a", "", "b"}));
    // Texts that compare equal without case must hash alike, or a hashed lookup would miss a key
    // spelled differently.
    EXPECT_EQ(FStringUtil::HashIgnoreCase("Door"), FStringUtil::HashIgnoreCase("dOOR"));
    EXPECT_LT(FStringUtil::CompareIgnoreCase("apple", "Banana"), 0);
}

TEST(CaseRules, Utf8Validation)
{
    struct FCase
    {
        FString Text;
        bool bValid;
    };
    // The refused rows go beyond broken sequences: an overlong form, a surrogate and a value past
    // the Unicode range have the usual byte pattern but are still invalid.
    const FCase Cases[] = {
        {"plain", true},
        {"Sportcoup\xC3\xA9", true},
        {"\xE2\x82\xAC", true},      // euro sign
        {"\xF0\x9F\x9A\x97", true},  // four-byte character
        {"\xC3", false},             // truncated
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},             // stray continuation byte
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FStringUtil::IsValidUtf8(Case.Text), Case.bValid) << Case.Text;
    }
}
