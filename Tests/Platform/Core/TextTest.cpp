/*
 * Checks that a localizable text keeps its namespace, key and source string, and that format
 * patterns are filled from ordered and named arguments. LOCTEXT takes its namespace from
 * LOCTEXT_NAMESPACE, which therefore has to be defined before the first use.
 */
#include "Internationalization/Text.h"

#include <gtest/gtest.h>

#define LOCTEXT_NAMESPACE "VQTest"

TEST(Text, LocalizableTextsKeepNamespaceKeyAndSource)
{
    const FText Text = LOCTEXT("Greeting", "Grüß Gott");
    EXPECT_EQ(Text.GetNamespace(), "VQTest");
    EXPECT_EQ(Text.GetKey(), "Greeting");
    EXPECT_EQ(Text.ToString(), "Grüß Gott");
    EXPECT_TRUE(Text.ShouldGatherForLocalization());
    EXPECT_TRUE(Text.IdenticalTo(NSLOCTEXT("VQTest", "Greeting", "Grüß Gott")));
    // The same words without namespace and key are a different text; EqualTo below compares only
    // what is displayed.
    EXPECT_FALSE(Text.IdenticalTo(FText::FromString("Grüß Gott")));
    EXPECT_TRUE(Text.EqualTo(FText::FromString("Grüß Gott")));

    const FText Typed = FText::FromString("Jana");
    EXPECT_TRUE(Typed.GetKey().empty());
    EXPECT_FALSE(Typed.ShouldGatherForLocalization());
    EXPECT_TRUE(FText().IsEmpty());
    EXPECT_TRUE(FText::FromString(" \t").IsEmptyOrWhitespace());
    EXPECT_TRUE(INVTEXT("FPS").IsCultureInvariant());
}

TEST(Text, FormatFillsOrderedAndNamedArguments)
{
    struct FCase
    {
        const char* Pattern;
        const char* Expected;
    };
    // Four arguments fill {0} to {3}, so {4} stays as written. A backtick makes the brace after it
    // literal, and 2.0 / 3.0 is shown as 0.667.
    const FCase Ordered[] = {
        {"{0} fährt {1} km/h", "Jana fährt 120 km/h"},
        {"{1}{0}{1}", "120Jana120"},
        {"{4} bleibt", "{4} bleibt"},
        {"{x} {-1} {} {", "{x} {-1} {} {"},
        {"`{0`} ist {0}", "{0} ist Jana"},
        {"Anteil {3}", "Anteil 0.667"},
    };
    for (const FCase& Case : Ordered)
    {
        EXPECT_EQ(
            FText::Format(FText::FromString(Case.Pattern), FText::FromString("Jana"), 120, "x", 2.0 / 3.0)
                .ToString(),
            Case.Expected)
            << Case.Pattern;
    }

    FFormatNamedArguments Named;
    Named.Add("Name", FText::FromString("Jana"));
    Named.Add("Ping", 35);
    Named.Add("Ratio", 0.5f);
    // {name} finds "Name" regardless of case, and a placeholder without an argument stays in the
    // text.
    EXPECT_EQ(FText::Format(LOCTEXT("Row", "{name}: {Ping} ms, {Ratio}, {Missing}"), Named).ToString(),
              "Jana: 35 ms, 0.5, {Missing}");
}

#undef LOCTEXT_NAMESPACE
