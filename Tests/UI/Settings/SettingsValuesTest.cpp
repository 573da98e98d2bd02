/*
 * Checks the conversions between stored settings, slider positions, chip indices and typed text by
 * feeding fixed inputs to the static functions of FVQSettingsValues. Where several inputs share
 * one rule they sit in a table, and a loop streams the failing input into the message so that the
 * row can be found. Text that depends on the decimal separator is produced while a culture object
 * is in scope. No widget, window or settings object takes part.
 */
#include "Support/VQScopedTestCulture.h"
#include "UI/Settings/VQSettingsValues.h"

#include <gtest/gtest.h>

using V = FVQSettingsValues;

TEST(SettingsValues, SliderTextsFollowThePatternAndTheCulture)
{
    struct FCase
    {
        const char* Culture;
        const char* Pattern;
        float Value;
        const char* Expected;
    };
    const FCase Cases[] = {
        {"de", "%.0f %%", 85.f, "85 %"},
        {"de", "%.2f", 1.f, "1,00"},
        {"en", "%.2f", 1.f, "1.00"},
        {"de", "%.1f m", 5.6f, "5,6 m"},
        {"de", "%.0f°", 75.f, "75°"},
        {"de", "%.0f %%", 1234.f, "1234 %"}, // never grouped
        // Only a digit followed by 'f' is a field; otherwise the pattern stands as it is.
        {"de", "%.xf", 3.f, "%.xf"},
        {"de", "%.1g", 3.f, "%.1g"},
        {"de", "%.1", 3.f, "%.1"},
        {"de", "%.", 3.f, "%."},
        {"de", "100 %%", 3.f, "100 %"},
        {"de", "", 3.f, ""},
        // Only the first "%." is looked at.
        {"de", "%.x %.1f", 3.f, "%.x %.1f"},
    };
    for (const FCase& Case : Cases)
    {
        // Constructed inside the loop, so a culture lasts for one row and the same pattern can
        // give "1,00" in one row and "1.00" in the next.
        FScopedTestCulture Culture(Case.Culture);
        EXPECT_EQ(V::FormatSliderValue(Case.Pattern, Case.Value), Case.Expected)
            << Case.Culture << " \"" << Case.Pattern << "\"";
    }
}

TEST(SettingsValues, PageConversionsRoundAndConvertAsTheRowsShowThem)
{
    // Whole numbers of this size are exact in a float, so plain equality is enough; the scaled
    // values below need the tolerance of EXPECT_FLOAT_EQ.
    EXPECT_EQ(V::RoundHalfUp(75.4f), 75.f);
    EXPECT_EQ(V::RoundHalfUp(75.5f), 76.f);
    EXPECT_FLOAT_EQ(V::CentimetresToMetres(560.f), 5.6f);
    EXPECT_FLOAT_EQ(V::MetresToCentimetres(7.3f), 730.f);
    EXPECT_FLOAT_EQ(V::FactorToPercent(0.8f), 80.f);
    EXPECT_FLOAT_EQ(V::PercentToFactor(140.f), 1.4f);
    EXPECT_EQ(V::RenderScaleFromSlider(72.5f), 73);
    {
        FScopedTestCulture Culture("de");
        // The chase height moves in 5 cm steps while its text shows one decimal.
        EXPECT_EQ(V::FormatSliderValue("%.1f m", V::CentimetresToMetres(175.f)), "1,8 m");
        EXPECT_EQ(V::FormatSliderValue("%.0f %%", V::FactorToPercent(1.f)), "100 %");
    }

    struct FChipCase
    {
        int32 (*Chip)(int32);
        int32 Stored;
        int32 Expected;
    };
    // Anti-aliasing is not stored in chip order: 4, 2, 1 and 0 show chips 0, 1, 2 and 3, and an
    // unknown value such as 3 or -7 shows chip 0. The physics bands include their upper end: 1000
    // is still chip 0, 1001 to 2000 is chip 1.
    const FChipCase ChipCases[] = {
        {&V::AntiAliasingChip, 4, 0},   {&V::AntiAliasingChip, 2, 1},   {&V::AntiAliasingChip, 1, 2},
        {&V::AntiAliasingChip, 0, 3},   {&V::AntiAliasingChip, 3, 0},   {&V::AntiAliasingChip, -7, 0},
        {&V::TrafficChip, 7, 3},        {&V::TrafficChip, -1, 0},       {&V::PhysicsRateChip, 500, 0},
        {&V::PhysicsRateChip, 1000, 0}, {&V::PhysicsRateChip, 1001, 1}, {&V::PhysicsRateChip, 1500, 1},
        {&V::PhysicsRateChip, 2000, 1}, {&V::PhysicsRateChip, 2500, 2}, {&V::PositiveToChip, 2, 1},
        {&V::PositiveToChip, 0, 0},     {&V::PositiveToChip, -3, 0},
    };
    for (const FChipCase& Case : ChipCases)
    {
        EXPECT_EQ(Case.Chip(Case.Stored), Case.Expected) << Case.Stored;
    }
    EXPECT_EQ(V::AntiAliasingForChip(1), 2);
    EXPECT_EQ(V::AntiAliasingForChip(9), 0);
    EXPECT_EQ(V::PhysicsRateForChip(2), 3000);
}

TEST(SettingsValues, FrameRateLimitsShowTheirBand)
{
    struct FCase
    {
        float Limit;
        int32 Chip;
    };
    // Bands include their upper end too: 30 is chip 0, 31 is chip 1. Zero and below show chip 4;
    // comparing with the upper ends alone would put -5 into chip 0.
    const FCase Cases[] = {{0.f, 4},  {-5.f, 4},  {10.f, 0},  {30.f, 0},  {31.f, 1}, {60.f, 1},
                           {75.f, 2}, {120.f, 2}, {121.f, 3}, {144.f, 3}, {500.f, 3}};
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(V::FrameRateChip(Case.Limit), Case.Chip) << Case.Limit;
    }
    // The round trip holds from chip to limit and back, not the other way: 75 and 120 both show
    // chip 2, which stands for a single limit.
    for (int32 Chip = 0; Chip <= 4; ++Chip)
    {
        EXPECT_EQ(V::FrameRateChip(V::FrameRateForChip(Chip)), Chip) << "a chip's limit shows that chip";
    }
}

TEST(SettingsValues, HostAndNetworkBoxesClampWhatWasTyped)
{
    struct FCase
    {
        const char* Text;
        int32 Port;
        int32 Players;
    };
    // The leading integer counts and text without one reads as 0; the result is then held to
    // 1024..65535 for ports and 2..64 for players. So "80" gives port 1024 but 64 players.
    const FCase Cases[] = {
        {"80", 1024, 64},
        {"70000", 65535, 64},
        {"0", 1024, 2},
        {"", 1024, 2},
        {"abc", 1024, 2},
        {"47011abc", 47011, 64},
        {"1", 1024, 2},
        {"100", 1024, 64},
        {"8", 1024, 8},
        {"  -5", 1024, 2},
        {"99999999999999999999", 65535, 64}, // saturated, not wrapped to a small or negative value
        {"-99999999999999999999", 1024, 2},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(V::HostPortFromText(Case.Text), Case.Port) << '"' << Case.Text << '"';
        EXPECT_EQ(V::HostPlayersFromText(Case.Text), Case.Players) << '"' << Case.Text << '"';
    }
    // The second argument is the number of maps. With none the result is 0, which is no valid
    // index into an empty list.
    EXPECT_EQ(V::ClampMapIndex(5, 3), 2);
    EXPECT_EQ(V::ClampMapIndex(-1, 3), 0);
    EXPECT_EQ(V::ClampMapIndex(0, 0), 0);

    // German groups thousands with a dot. A port written as "47.010" would be read back as 47 and
    // raised to 1024.
    FScopedTestCulture Culture("de");
    EXPECT_EQ(V::HostPortText(47010), "47010") << "the port box reads back the same number";
    EXPECT_EQ(V::HostPortFromText(V::HostPortText(47010)), 47010);
    EXPECT_EQ(V::MasterServerUrlFromText("  http://master.example.org:47080 \t"),
              "http://master.example.org:47080");
}

TEST(SettingsValues, NamesAreCutAtCodePoints)
{
    const FString Umlauts = "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜäöüß"; // 28 characters of two bytes each
    // 24 characters are kept, here 48 bytes.
    EXPECT_EQ(V::PlayerNameFromText(Umlauts), "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜ");
    const FString Emoji = "\xF0\x9F\x9A\x97"; // a car, four bytes
    FString ManyCars;
    for (int32 I = 0; I < 50; ++I)
    {
        ManyCars += Emoji;
    }
    const FString Server = V::ServerNameFromText(ManyCars);
    EXPECT_EQ(Server.size(), 48u * 4u) << "48 whole emoji, not 48 bytes";
    EXPECT_EQ(V::ServerNameFromText(FString(60, 'a')), FString(48, 'a'));
    EXPECT_EQ(V::PlayerNameFromText("    "), "    ") << "not trimmed";
    EXPECT_EQ(V::PlayerNameFromText(""), "");
}

TEST(SettingsValues, TheWheelRotationIsStoredInStepsOfTen)
{
    struct FCase
    {
        float Slider;
        float Stored;
    };
    // Halves go up to the next ten: 895 becomes 900, while 894.9 becomes 890.
    for (const FCase& Case :
         {FCase{895.f, 900.f}, FCase{899.9f, 900.f}, FCase{904.9f, 900.f}, FCase{905.f, 910.f},
          FCase{894.9f, 890.f}, FCase{180.f, 180.f}, FCase{1080.f, 1080.f}})
    {
        EXPECT_FLOAT_EQ(V::WheelRotationFromSlider(Case.Slider), Case.Stored) << Case.Slider;
    }
}
