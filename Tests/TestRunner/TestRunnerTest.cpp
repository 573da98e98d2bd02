// The runner in a headless game: the results file's lines in order, unknown names, the exit after
// the last result, an empty list, a car lost mid-test, and the wheel test's hold on the settings.

#include "Game/GameTestUtil.h"
#include "Audio/AudioDevice.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Settings/VQDirectInputManager.h"
#include "Tests/VQTestMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQTestRunner.h"
#include "VQVehicle.h"

namespace
{
// Starts a real game world from a command line and judges the test runner by the lines it logs and
// by the state it changes. Tests call StartGame first, which sets the switches and ticks once,
// then step frames until the loop asks to exit or a frame limit is reached. LogLines is the record
// most checks read, and results.txt must match it byte for byte. The wheel and sound tests instead
// watch settings, devices and config values that are shared with the rest of the process, so they
// also check that these are handed back.
class TestRunner : public FGameTest
{
protected:
    void StartGame(const FString& CommandLine)
    {
        // Set before the game instance starts, because the runner and its car must already exist
        // after the single tick below.
        FCommandLine::Set(CommandLine);
        FString Error;
        // A fatal assertion leaves only this helper, not the calling test, so callers that use the
        // runner check its pointer themselves.
        ASSERT_TRUE(GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath,
                                                    UVQGameInstance::MenuGameModeOptions, Error))
            << Error;
        Tick();
        ASSERT_NE(World(), nullptr);
        ASSERT_EQ(World()->GetMapName(), "CrashTest");
    }
    AVQTestRunner* Runner() const
    {
        // The iterator is false when the world holds no runner, which gives null.
        TActorIterator<AVQTestRunner> It(World());
        return It ? *It : nullptr;
    }
    // Ticks until the game asks to quit; the frames that took.
    int32 RunToExit(int32 MaxFrames)
    {
        int32 Frames = 0;
        // The frame limit stops a run that never asks to exit from hanging; callers therefore
        // check IsExitRequested as well as the count.
        while (!Loop.IsExitRequested() && Frames < MaxFrames)
        {
            Tick();
            ++Frames;
        }
        return Frames;
    }
    static FString ResultsBytes()
    {
        FString Text;
        FFileHelper::LoadFileToString(Text, GetTestOutputDir() + "results.txt");
        return Text;
    }
};
} // namespace

TEST_F(TestRunner, RunsTheListInOrderWritesCrLfLinesAndQuitsAfterTheLastResult)
{
    // The double comma makes an empty piece that must not run. The unknown name comes last, so its
    // result line marks the end of the tests.
    StartGame("VQTest=BRAKE,,bogus VQTestExit VQCar=Vortice");
    AVQTestRunner* Run = Runner();
    ASSERT_NE(Run, nullptr);
    ASSERT_NE(Run->Car, nullptr) << "the runner spawns its own car";
    EXPECT_NEAR(Run->StartLocation.X, -30000.0, 1.0);
    // -1 means the last result has not been seen yet; the frame that shows it counts as 0.
    int32 FramesAfterLastResult = -1;
    for (int32 Frame = 0; Frame < 3000 && !Loop.IsExitRequested(); ++Frame)
    {
        Tick();
        // Once counting has begun the last line is no longer looked at, since "=== done ==="
        // follows and would hide the result.
        if (FramesAfterLastResult >= 0)
        {
            ++FramesAfterLastResult;
        }
        else if (Run->LogLines.back() == "RESULT bogus: unknown test")
        {
            FramesAfterLastResult = 0;
        }
    }
    ASSERT_TRUE(Loop.IsExitRequested());
    // The 0.6 s pause and the 1 s wait, on 20 ms frames.
    EXPECT_NEAR(FramesAfterLastResult, 80, 2);
    const std::vector<FString>& Lines = Run->LogLines;
    // Heading, two test headers, two results and the closing line make six; this also guards the
    // indexing from the end below.
    ASSERT_GE(Lines.size(), 6u);
    EXPECT_EQ(Lines.front(), "=== Blechballett tests: BRAKE,,bogus ===");
    EXPECT_EQ(Lines[1], "--- BRAKE ---");
    const auto Find = [&](FStringView Prefix)
    {
        // rfind from position 0 can match only at the start, so this is a prefix test and the
        // measured figures behind it may vary.
        return std::find_if(Lines.begin(), Lines.end(),
                            [&](const FString& L) { return L.rfind(Prefix, 0) == 0; });
    };
    ASSERT_NE(Find("RESULT BRAKE: stopping distance from 100 km/h"), Lines.end());
    EXPECT_NE(Find("  momentum change "), Lines.end());
    EXPECT_EQ(Lines[Lines.size() - 3], "--- bogus ---");
    EXPECT_EQ(Lines[Lines.size() - 2], "RESULT bogus: unknown test");
    EXPECT_EQ(Lines.back(), "=== done ===");
    FString Expected;
    // The last line ends in CR LF too, and comparing the whole text also catches extra or missing
    // lines.
    for (const FString& Line : Lines)
    {
        Expected += Line + "\r\n";
    }
    EXPECT_EQ(ResultsBytes(), Expected);
}

TEST_F(TestRunner, AnEmptyListStillEndsAnUnattendedRun)
{
    // Both commas yield only empty pieces, so no test runs, yet the run must still log a result
    // and quit.
    StartGame("VQTest=,, VQTestExit");
    AVQTestRunner* Run = Runner();
    ASSERT_NE(Run, nullptr);
    // No test ran, so there is no 0.6 s pause: 1 s / 0.02 s = 50 frames, far below the limit of
    // 500.
    const int32 Frames = RunToExit(500);
    EXPECT_TRUE(Loop.IsExitRequested());
    // 1 s on 20 ms frames.
    EXPECT_NEAR(Frames, 50, 2);
    EXPECT_EQ(Run->LogLines, (std::vector<FString>{"=== Blechballett tests: ,, ===",
                                                   "RESULT -: no test named in VQTest=", "=== done ==="}));
}

TEST_F(TestRunner, ACarLostMidTestEndsThatTestAndTheNextOneRuns)
{
    StartGame("VQTest=settle,bogus VQTestExit");
    AVQTestRunner* Run = Runner();
    ASSERT_NE(Run, nullptr);
    // Ten frames are 0.2 s, so the settle test is still running when its car goes.
    Tick(10);
    ASSERT_NE(Run->Car, nullptr);
    Run->Car->Destroy();
    RunToExit(500);
    EXPECT_TRUE(Loop.IsExitRequested());
    const std::vector<FString>& Lines = Run->LogLines;
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), "RESULT settle: FAILED: the test car was lost"),
              Lines.end());
    // The second result proves that the run went on after the failure.
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), "RESULT bogus: unknown test"), Lines.end());
}

TEST_F(TestRunner, TheWheelTestNeverLetsItsSettingsBeSaved)
{
    // These player values are set before the start and differ from the test's own, so a missing
    // restore would show.
    Settings->WheelRotationDeg = 720.f;
    Settings->ForceFeedbackStrength = 0.4f;
    StartGame("VQTest=wheelinput");
    Tick(5);
    EXPECT_TRUE(GVQWheelTestPassThrough);
    // By now the test has put its own bindings, lock and virtual wheel in place of the player's.
    EXPECT_EQ(Settings->AxisBindings.size(), 4u);
    EXPECT_EQ(Settings->WheelRotationDeg, 900.f);
    EXPECT_EQ(Settings->ForceFeedbackDevice, AVQTestRunner::TestWheelGuid);
    ASSERT_NE(FVQDirectInputManager::Get().FindDevice(AVQTestRunner::TestWheelGuid), nullptr);
    // A save meanwhile (as the engine's save at exit) stores the player's values.
    Settings->SaveSettings();
    // Saving ends the pass-through as well: the player's values return and the virtual wheel
    // leaves the device manager.
    EXPECT_FALSE(GVQWheelTestPassThrough);
    EXPECT_TRUE(Settings->AxisBindings.empty());
    EXPECT_EQ(Settings->WheelRotationDeg, 720.f);
    EXPECT_EQ(Settings->ForceFeedbackStrength, 0.4f);
    EXPECT_TRUE(Settings->ForceFeedbackDevice.empty());
    EXPECT_EQ(FVQDirectInputManager::Get().FindDevice(AVQTestRunner::TestWheelGuid), nullptr);
}

TEST_F(TestRunner, TheSoundTestsVolumeNeverReachesAConfigFileAndItsRecorderGoesWithTheRun)
{
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    // A player value other than the test's 1.0, so that each switch between the two is visible.
    Config.SetString("Audio", "UnfocusedVolumeMultiplier", "0.3", "Engine");
    // Reads the key afresh on each call, so every check sees the value of that moment.
    auto Volume = [&Config]
    {
        FString Value;
        Config.GetString("Audio", "UnfocusedVolumeMultiplier", Value, "Engine");
        return Value;
    };
    // Without a sound card the test renders its recording through its own offline device.
    const FString Before = FAudioDevice::GetMain().GetName();
    StartGame("VQTest=soundcheck");
    // The change and the recording start 0.5 s in.
    Tick(30);
    EXPECT_EQ(Volume(), "1.0");
    // Only the silent "Null" device is replaced; a real one stays and is recorded directly.
    EXPECT_EQ(FString(FAudioDevice::GetMain().GetName()), Before == "Null" ? FString("Offline") : Before);
    EXPECT_TRUE(FAudioDevice::GetMain().IsRecordingOutput());
    // Any config write meanwhile (the settings' save at exit writes one) stores the player's value.
    Settings->SaveSettings();
    EXPECT_EQ(Volume(), "0.3");
    // A run cut short: the world goes before the test ends, and the test's device with it.
    Tick(10);
    // Exit ends the world while the test is still running, so the clean-up cannot depend on the
    // test reaching its end.
    Loop.Exit();
    EXPECT_NE(FString(FAudioDevice::GetMain().GetName()), "Offline");
    // No restore hook may stay behind in the config cache, which outlives this run.
    EXPECT_FALSE(Config.RestoreBeforeFlush);
    EXPECT_EQ(Volume(), "0.3");
    // The config cache is shared by the whole process, so the key is removed for later tests.
    Config.RemoveKey("Audio", "UnfocusedVolumeMultiplier", "Engine");
}

TEST_F(TestRunner, KerbTestsBuildTheKerbOnceAndTheNextOtherTestRemovesIt)
{
    // The two spellings name the same kerb test, but let the loop below tell the second run from
    // the first.
    StartGame("VQTest=curb,CURB,bogus VQTestExit");
    AVQTestRunner* Run = Runner();
    ASSERT_NE(Run, nullptr);
    const UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(World());
    ASSERT_NE(Physics, nullptr);
    ASSERT_NE(Run->CurbActor, nullptr);
    ASSERT_EQ(Run->CurbParts.size(), 2u);
    // Kept only to compare addresses; it is not followed after the kerb has been removed.
    const AActor* Kerb = Run->CurbActor;
    // Counted with the kerb's two blocks already in, so the end must be exactly two lower.
    const size_t WithKerb = Physics->Collision.ConvexShapes.size();
    bool bSecondStarted = false;
    for (int32 Frame = 0; Frame < 3000 && !Loop.IsExitRequested(); ++Frame)
    {
        Tick();
        if (Run->CurrentTest == "CURB")
        {
            bSecondStarted = true;
            EXPECT_EQ(Run->CurbActor, Kerb) << "built once for both";
            EXPECT_EQ(Run->CurbParts.size(), 2u);
        }
    }
    // Without this, the checks inside the loop could pass by never having run.
    EXPECT_TRUE(bSecondStarted);
    EXPECT_TRUE(Run->CurbParts.empty());
    EXPECT_EQ(Run->CurbActor, nullptr);
    EXPECT_EQ(Physics->Collision.ConvexShapes.size(), WithKerb - 2) << "the collision world lost both blocks";
    const std::vector<FString>& Lines = Run->LogLines;
    // The lower-case name picks the first run's line; without a speed in the name the kerb test
    // reports 0 km/h.
    EXPECT_NE(std::find_if(Lines.begin(), Lines.end(),
                           [](const FString& L)
                           { return L.rfind("RESULT curb: kerb 8 cm (sloped edge) at 0 km/h", 0) == 0; }),
              Lines.end());
}
