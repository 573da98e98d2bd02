/*
 * Drives the user settings from setters through applying, saving and loading, and checks the
 * scalability levels that go with them. The fixture gives a test a new settings object and no user
 * config files, while a fake window takes the place of the real video target. The config cache,
 * the command line, the video target and the current settings object are process-wide, so tests
 * that change them must put them back. Where a test writes a config file itself, it has to reload
 * the cache before the settings can see the new text.
 */
#include "GameFramework/GameUserSettings.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Records the last settings handed over and how often that happened. The desktop size and the
// benchmark index are fixed, so a test can recognise them when they turn up in the settings.
struct FFakeWindow : IVideoSettingsTarget
{
    FIntPoint GetDesktopResolution() const override { return {2560, 1440}; }
    void ApplyVideoSettings(const FVideoSettings& Settings) override
    {
        Applied = Settings;
        ++NumApplied;
    }
    float RunGPUBenchmark(float WorkScale) override { return 42.f; }

    FVideoSettings Applied;
    int32 NumApplied = 0;
};

class FGameUserSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cleaning comes before the object is created, so files left by an aborted run cannot
        // influence its initial values.
        Clean();
        Settings = NewObject<UGameUserSettings>();
    }
    void TearDown() override
    {
        // The target is a static pointer, and the window behind it is a local of the test body
        // that is already destroyed here. Clearing it keeps a later ApplySettings from calling
        // into a dead object.
        UGameUserSettings::SetVideoSettingsTarget(nullptr);
        FCommandLine::Set("");
        Settings->MarkAsGarbage();
        Clean();
    }
    // Deletes the files first and reloads afterwards, so that the cache forgets what it had read
    // from them. The error_code overload keeps a failed removal from throwing out of SetUp or
    // TearDown.
    static void Clean()
    {
        std::error_code Error;
        std::filesystem::remove(FConfigCacheIni::GetUserConfigPath("GameUserSettings"), Error);
        std::filesystem::remove(FConfigCacheIni::GetUserConfigPath("Engine"), Error);
        FConfigCacheIni::Get().Reload("GameUserSettings");
        FConfigCacheIni::Get().Reload("Engine");
    }

    UGameUserSettings* Settings = nullptr;
};
} // namespace

TEST_F(FGameUserSettingsTest, ApplyHandsTheVideoSettingsToTheWindowOrKeepsThemAsData)
{
    Settings->SetScreenResolution({1280, 720});
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->SetVSyncEnabled(true);
    Settings->SetFrameRateLimit(144.f);
    const FVideoSettings Expected{{1280, 720}, EWindowMode::Windowed, true, 144.f};

    // No target is set yet, so the result can only be seen through GetAppliedVideoSettings.
    Settings->ApplySettings(false);
    EXPECT_EQ(Settings->GetAppliedVideoSettings(), Expected);

    FFakeWindow Window;
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    Settings->ApplySettings(false);
    EXPECT_EQ(Window.NumApplied, 1);
    EXPECT_EQ(Window.Applied, Expected);

    // Command-line overrides are for this run; the object keeps what the player chose.
    FCommandLine::Set("-ResX=800 -ResY=600 -fullscreen -ResX=10");
    // Passing true lets the command line override the stored values. ResX is given twice, and the
    // expected 800 shows that the first occurrence wins over the later 10.
    Settings->ApplySettings(true);
    EXPECT_EQ(Window.Applied.Resolution, FIntPoint(800, 600));
    EXPECT_EQ(Window.Applied.WindowMode, EWindowMode::Fullscreen);
    EXPECT_EQ(Settings->GetScreenResolution(), FIntPoint(1280, 720));
    EXPECT_EQ(Settings->GetFullscreenMode(), EWindowMode::Windowed);
}

TEST_F(FGameUserSettingsTest, UnusableStoredVideoValuesAreCorrectedBeforeUse)
{
    FFakeWindow Window;
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    Settings->SetScreenResolution({0, 0});
    // The mode is written to the field as a bare number, which lets the test plant a value that
    // matches no window mode. Applying turns 17 into WindowedFullscreen, the 0 by 0 resolution
    // into the desktop's 2560 by 1440, and the limit of -5 into 0.
    Settings->FullscreenMode = 17;
    Settings->FrameRateLimit = -5.f;
    Settings->ApplySettings(false);
    EXPECT_EQ(Window.Applied.Resolution, FIntPoint(2560, 1440));
    EXPECT_EQ(Window.Applied.WindowMode, EWindowMode::WindowedFullscreen);
    EXPECT_EQ(Window.Applied.FrameRateLimit, 0.f);
}

TEST_F(FGameUserSettingsTest, VideoAndScalabilityComeBackFromTheFile)
{
    Settings->SetScreenResolution({1600, 900});
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->SetVSyncEnabled(true);
    Settings->SetFrameRateLimit(90.f);
    Settings->SetOverallScalabilityLevel(1);
    // Raising one group to 4 after setting the rest to 1 leaves the levels mixed. That is why the
    // loaded object reports -1 as its overall level further down.
    Settings->SetQualityLevel(Scalability::EQualityGroup::Shadow, 4);
    Settings->ConfirmVideoMode();
    Settings->SaveSettings();

    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, FConfigCacheIni::GetUserConfigPath("GameUserSettings")));
    EXPECT_NE(Text.find("[ScalabilityGroups]\n"), FString::npos);
    EXPECT_NE(Text.find("sg.ShadowQuality=4\n"), FString::npos);
    EXPECT_NE(Text.find("ResolutionSizeX=1600\n"), FString::npos);

    // Without this reload the new object could be served from values still cached by SaveSettings,
    // and the test would not prove that the file holds them.
    FConfigCacheIni::Get().Reload("GameUserSettings");
    UGameUserSettings* Loaded = NewObject<UGameUserSettings>();
    Loaded->LoadSettings();
    EXPECT_EQ(Loaded->GetScreenResolution(), FIntPoint(1600, 900));
    EXPECT_EQ(Loaded->GetFullscreenMode(), EWindowMode::Windowed);
    EXPECT_TRUE(Loaded->IsVSyncEnabled());
    EXPECT_EQ(Loaded->GetFrameRateLimit(), 90.f);
    EXPECT_EQ(Loaded->GetQualityLevels(), Settings->GetQualityLevels());
    EXPECT_EQ(Loaded->GetOverallScalabilityLevel(), -1);
    Loaded->MarkAsGarbage();
}

// A file another version wrote is neither thrown away nor overwritten unseen: it is kept beside the
// new one, and what this version understands of it is read.
TEST_F(FGameUserSettingsTest, AFileOfAnotherVersionIsKeptBesideAndReadAsFarAsUnderstood)
{
    const FString Path = FConfigCacheIni::GetUserConfigPath("GameUserSettings");
    // Version 99 differs from the version 1 that saving writes. The limit is unreadable on
    // purpose: it must end up as 0 without spoiling the resolution beside it.
    const FString Old =
        "[/Script/Engine.GameUserSettings]\nVersion=99\nResolutionSizeX=640\nResolutionSizeY=480\n"
        "FrameRateLimit=not a number\n";
    ASSERT_TRUE(FFileHelper::SaveStringToFile(Old, Path));
    FConfigCacheIni::Get().Reload("GameUserSettings");
    Settings->LoadSettings();
    EXPECT_EQ(Settings->GetScreenResolution(), FIntPoint(640, 480));
    EXPECT_EQ(Settings->GetFrameRateLimit(), 0.f);
    Settings->SaveSettings();

    FString Backup;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Backup, Path + ".bak"));
    // The backup has to match the old text exactly, including the limit that could not be read.
    EXPECT_EQ(Backup, Old);
    FString Saved;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Saved, Path));
    EXPECT_NE(Saved.find("Version=1\n"), FString::npos) << Saved;
    EXPECT_NE(Saved.find("ResolutionSizeX=640\n"), FString::npos) << Saved;
    std::error_code Error;
    // Clean removes just the two config files, so the backup has to be deleted here.
    std::filesystem::remove(Path + ".bak", Error);
}

TEST(Scalability, OneLevelForAllGroupsOrCustom)
{
    Scalability::FQualityLevels Levels;
    EXPECT_EQ(Levels.GetSingleQualityLevel(), Scalability::EpicLevel);
    // Levels outside the range are clamped, not refused: 9 becomes the cinematic level and -2
    // becomes 0. Once a single group differs, no one level describes the set and the answer is -1.
    Levels.SetFromSingleQualityLevel(9);
    EXPECT_EQ(Levels.GetSingleQualityLevel(), Scalability::CinematicLevel);
    Levels.SetFromSingleQualityLevel(-2);
    EXPECT_EQ(Levels.GetSingleQualityLevel(), 0);
    Levels.Set(Scalability::EQualityGroup::Texture, 2);
    EXPECT_EQ(Levels.GetSingleQualityLevel(), -1);
}

TEST(Scalability, TheBenchmarkRecommendsLevelsFromThePerformanceIndices)
{
    using Scalability::EQualityGroup;
    struct FCase
    {
        float CPU;
        float GPU;
        int32 Shadow;       // follows the GPU
        int32 ViewDistance; // follows the lower of the two
    };
    // With 100 for the CPU and 30 for the GPU both groups get level 1, since 30 is the GPU index
    // and also the lower one. Swapped, shadows rise to 3 while view distance stays at 1. A
    // negative GPU index is left out, so 60 and -1 give level 2 for both from the CPU alone. Huge
    // indices stop at 3.
    const FCase Cases[] = {
        {10.f, -1.f, 0, 0},  {60.f, -1.f, 2, 2}, {100.f, 30.f, 1, 1},
        {30.f, 100.f, 3, 1}, {1e6f, 1e6f, 3, 3}, {20.f, 49.9f, 1, 1},
    };
    for (const FCase& Case : Cases)
    {
        const Scalability::FQualityLevels Levels = Scalability::BenchmarkQualityLevels({Case.CPU, Case.GPU});
        EXPECT_EQ(Levels.Get(EQualityGroup::Shadow), Case.Shadow) << Case.CPU << " " << Case.GPU;
        EXPECT_EQ(Levels.Get(EQualityGroup::ViewDistance), Case.ViewDistance) << Case.CPU << " " << Case.GPU;
    }
}

TEST_F(FGameUserSettingsTest, TheHardwareBenchmarkMeasuresAndItsResultsSetTheLevels)
{
    FFakeWindow Window;
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    Settings->RunHardwareBenchmark(0.1f);
    // The CPU result depends on the machine, so it is only required to be positive, while the GPU
    // result must be the fake window's 42. The expected levels below are therefore computed from
    // the measured CPU index instead of being written down.
    EXPECT_GT(Settings->GetLastCPUBenchmarkResult(), 0.f);
    EXPECT_EQ(Settings->GetLastGPUBenchmarkResult(), 42.f);
    Settings->ApplyHardwareBenchmarkResults();
    EXPECT_EQ(Settings->GetQualityLevels(),
              Scalability::BenchmarkQualityLevels({Settings->GetLastCPUBenchmarkResult(), 42.f}));
}

TEST_F(FGameUserSettingsTest, TheEngineMakesTheSettingsClassTheProjectNames)
{
    UGameUserSettings* Previous = UGameUserSettings::GetGameUserSettings();
    // With a current object in place CreateEngineSettings would return that one, so it is cleared
    // first and put back at the end.
    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);

    UGameUserSettings* Made = UGameUserSettings::CreateEngineSettings();
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->GetClass()->GetPathName(), "/Script/Blechballett.VQUserSettings");
    EXPECT_EQ(UGameUserSettings::CreateEngineSettings(), Made); // once per process
    // Marking the object as garbage empties the current settings, and the next
    // CreateEngineSettings call builds a new object. The loop below relies on this to get a fresh
    // choice of class for each name.
    Made->MarkAsGarbage();
    EXPECT_EQ(UGameUserSettings::GetGameUserSettings(), nullptr);

    // The first name is a class that is not a settings class, the second names nothing at all.
    // Both must fall back to the base settings class instead of returning null.
    for (const char* Named : {"/Script/Engine.Actor", "/Script/Nowhere.Nothing"})
    {
        ASSERT_TRUE(FFileHelper::SaveStringToFile(
            FString("[/Script/Engine.Engine]\nGameUserSettingsClassName=") + Named + "\n",
            FConfigCacheIni::GetUserConfigPath("Engine")));
        // The file was written past the config cache, so the class name takes effect only after a
        // reload.
        FConfigCacheIni::Get().Reload("Engine");
        UGameUserSettings* Fallback = UGameUserSettings::CreateEngineSettings();
        ASSERT_NE(Fallback, nullptr) << Named;
        EXPECT_EQ(Fallback->GetClass(), UGameUserSettings::StaticClass()) << Named;
        Fallback->MarkAsGarbage();
    }
    UGameUserSettings::SetGameUserSettingsForTesting(Previous);
}

// The settings load before the game window opens: a resolution taken without a desktop is replaced by
// the first window's desktop; one the file holds is kept.
TEST_F(FGameUserSettingsTest, TheFirstWindowsDesktopReplacesTheStandInResolution)
{
    UGameUserSettings* const Previous = UGameUserSettings::GetGameUserSettings();
    FFakeWindow Window;
    // The fixture created this object while no target was set, so there was no desktop to ask and
    // it holds the fallback resolution.
    ASSERT_EQ(Settings->GetScreenResolution(), UGameUserSettings::FallbackResolution);
    // The object must be the current one before the target is set, because setting the target is
    // what replaces the resolution. Nothing is loaded or applied between that call and the checks.
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    EXPECT_EQ(Settings->GetScreenResolution(), FIntPoint(2560, 1440));
    EXPECT_EQ(Settings->GetLastConfirmedScreenResolution(), FIntPoint(2560, 1440));

    Settings->SetScreenResolution({1600, 900});
    Settings->ConfirmVideoMode();
    Settings->SaveSettings();
    // Taking the window away again repeats the situation at startup: the second object loads
    // without a desktop and meets the window later. This time its 1600 by 900 came from the file,
    // so the desktop must not replace it.
    UGameUserSettings::SetVideoSettingsTarget(nullptr);
    UGameUserSettings* const Loaded = NewObject<UGameUserSettings>();
    Loaded->LoadSettings(true);
    UGameUserSettings::SetGameUserSettingsForTesting(Loaded);
    UGameUserSettings::SetVideoSettingsTarget(&Window);
    EXPECT_EQ(Loaded->GetScreenResolution(), FIntPoint(1600, 900));
    EXPECT_EQ(Loaded->GetLastConfirmedScreenResolution(), FIntPoint(1600, 900));
    UGameUserSettings::SetGameUserSettingsForTesting(Previous);
    Loaded->MarkAsGarbage();
}
