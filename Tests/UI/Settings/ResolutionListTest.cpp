/*
 * Checks how the resolution choices are assembled and labelled. The list merges the sizes reported
 * by the display, the desktop, the standard sizes and the chosen size, removes duplicates and
 * sorts from large to small. Most cases pass plain values; the last one goes through the settings
 * object and the registered window, which supply the same inputs.
 */
#include "GameFramework/FakeVideoSettingsTarget.h"
#include "UI/Settings/VQResolutionList.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

using L = FVQResolutionList;

TEST(ResolutionList, TheDisplaysSizesTheDesktopAndTheStandardSizesThatFitLargestFirst)
{
    const std::vector<FIntPoint> Supported = {{640, 480},   {800, 600},   {1024, 768}, {1920, 1080},
                                              {1920, 1200}, {2560, 1440}, {1024, 768}};
    // 1600 x 900 and 1280 x 720 are not among the display's sizes; they come from the standard
    // sizes that fit the desktop.
    const std::vector<FIntPoint> List = L::Build(Supported, {2560, 1440}, {1920, 1080});
    const std::vector<FIntPoint> Expected = {{2560, 1440}, {1920, 1200}, {1920, 1080}, {1600, 900},
                                             {1280, 720},  {1024, 768},  {800, 600}};
    EXPECT_EQ(List, Expected) << "no 640 x 480, no 3840 x 2160, nothing twice";

    // A chosen size below 800 x 600 or above the desktop is still there.
    const std::vector<FIntPoint> WithSmall = L::Build(Supported, {2560, 1440}, {720, 480});
    EXPECT_EQ(WithSmall.back(), FIntPoint(720, 480));
    EXPECT_EQ(L::Build({}, {1920, 1080}, {3840, 2160}).front(), FIntPoint(3840, 2160));

    // Nothing from the display and no desktop: every standard size.
    const std::vector<FIntPoint> Bare = L::Build({}, {0, 0}, {0, 0});
    // A zero desktop sets no upper limit, and a chosen size of 0 x 0 is not added as an entry.
    EXPECT_EQ(Bare.size(), std::size(L::StandardSizes));
    EXPECT_EQ(Bare.front(), FIntPoint(3840, 2160));
}

TEST(ResolutionList, AspectLabelsAndTheDesktopMark)
{
    struct FCase
    {
        FIntPoint Size;
        const char* Label;
    };
    // Ratios match within a tolerance: 1366 / 768 is 1.779 against 1.778 for 16:9, while 1024 /
    // 600 is 1.707 and gets no label. A height of zero gives an empty label too.
    const FCase Cases[] = {{{1366, 768}, "16:9"},  {{1280, 1024}, "5:4"},  {{1920, 1200}, "16:10"},
                           {{2560, 1080}, "21:9"}, {{1024, 600}, ""},      {{5120, 1440}, "32:9"},
                           {{1024, 768}, "4:3"},   {{1920, 1080}, "16:9"}, {{800, 0}, ""}};
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(L::GetAspectLabel(Case.Size), Case.Label) << Case.Size.X << "x" << Case.Size.Y;
    }
    EXPECT_EQ(L::GetLabel({2560, 1440}, {2560, 1440}), "16:9  \u00B7  Desktop");
    EXPECT_EQ(L::GetLabel({1024, 600}, {1024, 600}), "Desktop");
    EXPECT_EQ(L::GetLabel({1920, 1080}, {2560, 1440}), "16:9");
    EXPECT_EQ(L::FormatSize({1920, 1080}), "1920 \u00D7 1080");
}

TEST(ResolutionList, BuiltFromTheSettingsAndTheWindow)
{
    UGameUserSettings* Settings = NewObject<UGameUserSettings>();
    Settings->SetScreenResolution({1280, 720});
    FIntPoint Desktop;
    EXPECT_EQ(L::Build(Settings, Desktop).size(), 5u)
        << "without a window: the standard sizes, the chosen among them";
    EXPECT_EQ(Desktop, FIntPoint(0, 0));

    FFakeVideoSettingsTarget Window;
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    const std::vector<FIntPoint> List = L::Build(Settings, Desktop);
    // Unregistered before the checks, since the static target would otherwise point at a local
    // object after the test.
    UGameUserSettings::SetVideoSettingsTarget(nullptr);
    EXPECT_EQ(Desktop, Window.Desktop);
    const std::vector<FIntPoint> Expected = {
        {2560, 1440}, {1920, 1080}, {1600, 900}, {1280, 720}, {800, 600}};
    EXPECT_EQ(List, Expected);
    Settings->MarkAsGarbage();
}
