// Child processes: the argument vector arrives as given (no shell), only the given environment and the
// standard streams reach the child, the working folder and the own process group are set, and a stop
// ends the whole group, with SIGKILL for members that ignore SIGTERM.

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
// The macro's folder has to end in a slash, as nothing is put between it and the rest.
const FString Probe = FString(VQ_TESTS_DIR) + "Platform/Core/Fixtures/process_probe.py";

class PlatformProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dir = (std::filesystem::temp_directory_path() / ("vq_process_" + std::to_string(getpid()))).string() +
              "/";
        std::filesystem::create_directories(Dir + "work");
        Report = Dir + "report.json";
    }
    void TearDown() override
    {
        // The child goes before the folder it works and writes in. This runs after a failed
        // assertion too, so a waiting child does not outlive its test.
        FPlatformProcess::TerminateProc(Handle, true, 0.5);
        std::filesystem::remove_all(Dir);
    }
    // Waits for the child's report (it writes the file atomically).
    std::shared_ptr<FJsonObject> ReadReport()
    {
        // Polls for up to 20 seconds. After that the load below fails and the caller gets null, so
        // a child that never reports cannot hang the test.
        const double Deadline = FPlatformTime::Seconds() + 20.0;
        while (!FPaths::FileExists(Report) && FPlatformTime::Seconds() < Deadline)
        {
            FPlatformProcess::Sleep(0.01f);
        }
        FString Text;
        std::shared_ptr<FJsonObject> Object;
        if (!FFileHelper::LoadFileToString(Text, Report) || !FJsonSerializer::Deserialize(Text, Object))
        {
            return nullptr;
        }
        return Object;
    }

    FString Dir;
    FString Report;
    FProcHandle Handle;
};
} // namespace

TEST_F(PlatformProcess, ArgumentsEnvironmentFolderGroupAndDescriptors)
{
    // A shell would end the argument at the quote, run touch and expand $HOME. The file "pwned"
    // would then give it away.
    const FString Tricky = "a b\"; touch " + Dir + "pwned; echo $HOME";
    // A descriptor of the parent that is not marked close-on-exec.
    constexpr int LeakCandidate = 57;
    // The copy made by dup2 has close-on-exec cleared, so 57 would stay open in the child unless
    // the start closes it.
    ASSERT_EQ(dup2(STDERR_FILENO, LeakCandidate), LeakCandidate);
    Handle =
        FPlatformProcess::CreateProc(Probe, {Report, "wait", Tricky}, {"ONLY=this", "EMPTY="}, Dir + "work");
    close(LeakCandidate);
    ASSERT_TRUE(Handle.IsValid());
    const auto Object = ReadReport();
    ASSERT_NE(Object, nullptr);

    const FJsonValueArray& Argv = Object->GetArrayField("argv");
    // The script itself, the report's path, "wait" and Tricky, which makes Tricky index 3.
    ASSERT_EQ(Argv.size(), 4u);
    EXPECT_EQ(Argv[3]->AsString(), Tricky);
    EXPECT_FALSE(FPaths::FileExists(Dir + "pwned"));
    const auto Env = Object->GetObjectField("env");
    EXPECT_EQ(Env->GetStringField("ONLY"), "this");
    // A variable with an empty value still has to arrive; it is not the same as a missing one.
    EXPECT_TRUE(Env->TryGetField("EMPTY"));
    EXPECT_FALSE(Env->TryGetField("HOME")) << "nothing of the parent's environment is inherited";
    // The temporary folder may itself be reached through a link, so both sides are resolved before
    // they are compared.
    EXPECT_EQ(std::filesystem::canonical(Object->GetStringField("cwd")),
              std::filesystem::canonical(Dir + "work"));
    // A group's leader has its own process id as group id. The group must also differ from the
    // parent's, or a group stop would hit the test program.
    EXPECT_EQ(Object->GetNumberField("pgid"), Object->GetNumberField("pid"));
    EXPECT_NE(Object->GetNumberField("pgid"), double(getpgid(0)));
    // Python's own listing opens one descriptor (3) for the folder it lists.
    for (const auto& Fd : Object->GetArrayField("fds"))
    {
        EXPECT_LE(Fd->AsNumber(), 3.0);
    }
    EXPECT_TRUE(FPlatformProcess::IsProcRunning(Handle));
}

TEST_F(PlatformProcess, ExitStatusAndStartErrors)
{
    Handle = FPlatformProcess::CreateProc(Probe, {Report, "exit3"}, {}, "");
    ASSERT_TRUE(FPlatformProcess::WaitForProc(Handle, 20.0));
    EXPECT_FALSE(FPlatformProcess::IsProcRunning(Handle));
    // The system hands out an exit status once, so the handle has to keep it for later reads.
    EXPECT_EQ(Handle.ReturnCode, 3);

    FString Error;
    EXPECT_FALSE(FPlatformProcess::CreateProc(Dir + "missing", {}, {}, "", &Error).IsValid());
    EXPECT_NE(Error.find("missing"), FString::npos);
    // Probe exists, so the missing working folder is what has to make this start fail.
    EXPECT_FALSE(FPlatformProcess::CreateProc(Probe, {}, {}, Dir + "no/such/folder", &Error).IsValid());
}

TEST_F(PlatformProcess, GroupStopEndsGrandchildrenThatIgnoreSigterm)
{
    Handle = FPlatformProcess::CreateProc(Probe, {Report, "stubborn"}, {}, "");
    const auto Object = ReadReport();
    ASSERT_NE(Object, nullptr);
    const int32 Grandchild = static_cast<int32>(Object->GetNumberField("grandchild"));
    // Without this check, a grandchild that had never run would pass the last expectation.
    ASSERT_TRUE(FPlatformProcess::IsPidRunning(Grandchild));

    // The grandchild ignores SIGTERM, so the call has to go on to SIGKILL.
    FPlatformProcess::TerminateProc(Handle, true, 0.3);
    EXPECT_TRUE(Handle.bReaped);
    EXPECT_FALSE(FPlatformProcess::IsProcessGroupRunning(Handle.Pid));
    EXPECT_FALSE(FPlatformProcess::IsPidRunning(Grandchild));
}

// Both old PW entries go and one new entry is put at the end. An empty value keeps the variable,
// as "PW=", and does not remove it.
TEST(PlatformEnvironment, WithVariableReplacesEveryEarlierEntry)
{
    const std::vector<FString> Result =
        FPlatformProcess::WithEnvironmentVariable({"A=1", "PW=old", "B=2", "PW=older"}, "PW", "");
    EXPECT_EQ(Result, (std::vector<FString>{"A=1", "B=2", "PW="}));
}
