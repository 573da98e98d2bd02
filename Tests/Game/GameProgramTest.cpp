// The game program as a player starts it from a shell: --help lists the keys and exits; without a
// display and without -nullrhi it says why and exits with status 1 instead of running unseen;
// -nullrhi says in one line that it runs without a window.

#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace
{
struct FRun
{
    bool bEnded = false;
    int32 ReturnCode = -1;
    FString Output;
};

// Runs the game with the arguments and no display, its standard output and error in one file; a
// program still running after Seconds is stopped.
FRun RunGame(const std::vector<FString>& Arguments, double Seconds)
{
    std::vector<FString> Environment;
    for (const FString& Entry : FPlatformProcess::GetEnvironment())
    {
        if (!FStringUtil::StartsWith(Entry, "DISPLAY=", false) &&
            !FStringUtil::StartsWith(Entry, "WAYLAND_DISPLAY=", false))
        {
            Environment.push_back(Entry);
        }
    }
    Environment = FPlatformProcess::WithEnvironmentVariable(Environment, "SDL_AUDIODRIVER", "dummy");
    // One file per test process: the cases may run side by side.
    const FString File =
        (std::filesystem::temp_directory_path() / ("game_output_" + std::to_string(getpid()) + ".txt"))
            .string();
    // The child inherits the standard streams: point them at the file while it starts.
    std::fflush(stdout);
    std::fflush(stderr);
    const int Out = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int SavedOut = dup(1);
    const int SavedErr = dup(2);
    dup2(Out, 1);
    dup2(Out, 2);
    FString Error;
    FProcHandle Handle = FPlatformProcess::CreateProc(VQ_GAME_PROGRAM, Arguments, Environment, "", &Error);
    dup2(SavedOut, 1);
    dup2(SavedErr, 2);
    close(SavedOut);
    close(SavedErr);
    close(Out);
    FRun Run;
    EXPECT_TRUE(Handle.IsValid()) << Error;
    Run.bEnded = FPlatformProcess::WaitForProc(Handle, Seconds);
    if (!Run.bEnded)
    {
        FPlatformProcess::TerminateProc(Handle);
    }
    Run.ReturnCode = Handle.ReturnCode;
    FPlatformProcess::CloseProc(Handle);
    FFileHelper::LoadFileToString(Run.Output, File);
    std::filesystem::remove(File);
    return Run;
}
} // namespace

TEST(GameProgram, HelpListsTheKeysAndExits)
{
    for (const char* Switch : {"--help", "-help"})
    {
        const FRun Run = RunGame({Switch}, 30.0);
        ASSERT_TRUE(Run.bEnded) << Switch;
        EXPECT_EQ(Run.ReturnCode, 0) << Switch;
        for (const char* Key : {"VQMap=", "VQCar=", "VQSusp=", "VQDamage=", "VQTest=", "-nullrhi", "-nosound",
                                "-fixedframetime=", "ResX=", "-windowed"})
        {
            EXPECT_NE(Run.Output.find(Key), FString::npos) << Switch << " lists " << Key << ":\n"
                                                           << Run.Output;
        }
    }
}

TEST(GameProgram, WithoutADisplayItSaysSoAndExitsWithAnError)
{
    const FRun Run = RunGame({"VQMap=CrashTest", "VQCar=Vortice"}, 60.0);
    ASSERT_TRUE(Run.bEnded) << "it does not run on unseen:\n" << Run.Output;
    EXPECT_EQ(Run.ReturnCode, 1);
    EXPECT_NE(Run.Output.find("cannot open its window: no display could be opened"), FString::npos)
        << Run.Output;
    EXPECT_NE(Run.Output.find("-nullrhi"), FString::npos) << Run.Output;
}

TEST(GameProgram, NullRhiSaysItRunsWithoutAWindow)
{
    // It stays in the main menu until it is stopped.
    const FRun Run = RunGame({"-nullrhi"}, 3.0);
    EXPECT_NE(Run.Output.find("runs without a window (-nullrhi)"), FString::npos) << Run.Output;
    EXPECT_EQ(Run.Output.find("cannot open its window"), FString::npos) << Run.Output;
}
