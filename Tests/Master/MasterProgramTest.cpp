// The programs themselves: BlechballettMaster's command line, its start and clean stop, and a public
// BlechballettServer that registers with it, stays listed while it runs and lapses once stopped.

#include "Misc/FileHelper.h"
#include "MasterTestUtil.h"

#include <csignal>
#include <filesystem>
#include <functional>

namespace
{
// The trailing slash lets callers append a file name directly. A folder that already exists is
// kept with what is in it.
FString ScratchFolder(FStringView Name)
{
    const FString Folder = std::filesystem::temp_directory_path().string() + "/" + FString(Name) + "/";
    std::filesystem::create_directories(Folder);
    return Folder;
}

// Waits for the port file a program writes once it listens; 0 when none comes within 10 s.
int32 WaitForPort(const FString& PortFile)
{
    // 500 tries with 20 ms of sleep after each make up the 10 s.
    for (int32 Attempt = 0; Attempt < 500; ++Attempt)
    {
        FString Text;
        // atoi gives 0 for text without a number, so a port file that exists but is still empty
        // counts as not ready and is read again.
        if (FFileHelper::LoadFileToString(Text, PortFile) && std::atoi(Text.c_str()) > 0)
        {
            return std::atoi(Text.c_str());
        }
        FPlatformProcess::Sleep(0.02f);
    }
    return 0;
}

// Checks the condition about every 50 ms and once more after the time is up, so a change during
// the last sleep still counts. Only the sleeps are added up: a slow condition, such as an exchange
// with the master, makes the real wait longer than Seconds.
bool PollFor(double Seconds, const std::function<bool()>& Condition)
{
    for (double Waited = 0.0; Waited < Seconds; Waited += 0.05)
    {
        if (Condition())
        {
            return true;
        }
        FPlatformProcess::Sleep(0.05f);
    }
    return Condition();
}

// Port 0 lets the system pick a free port, which callers then learn by passing the same folder's
// master.port to WaitForPort. The process runs until the caller stops it.
FProcHandle StartMaster(const FString& Folder, std::vector<FString> Extra = {})
{
    std::vector<FString> Arguments = {"--port",    "0",           "--bind",
                                      "127.0.0.1", "--port-file", Folder + "master.port"};
    Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
    return FPlatformProcess::CreateProc(VQ_MASTER_EXE, Arguments, FPlatformProcess::GetEnvironment(), Folder);
}
} // namespace

TEST(MasterProgramTest, HelpBadOptionsStartAndCleanStop)
{
    FProcHandle Help = FPlatformProcess::CreateProc(VQ_MASTER_EXE, {"--help"}, {}, "");
    ASSERT_TRUE(FPlatformProcess::WaitForProc(Help, 10.0));
    EXPECT_EQ(Help.ReturnCode, 0);
    // In turn: a port above 65535, an unknown option, an option without its value, a URL of the
    // wrong scheme and a time that is no number. Each has to end the program by itself, as a
    // master that started anyway would fail the 10 s wait.
    for (const std::vector<FString>& Bad : {std::vector<FString>{"--port", "70000"},
                                            {"--frobnicate"},
                                            {"--redis"},
                                            {"--redis", "http://127.0.0.1:6379"},
                                            {"--server-ttl", "soon"}})
    {
        FProcHandle Refused = FPlatformProcess::CreateProc(VQ_MASTER_EXE, Bad, {}, "");
        ASSERT_TRUE(FPlatformProcess::WaitForProc(Refused, 10.0));
        EXPECT_NE(Refused.ReturnCode, 0) << Bad[0];
    }

    const FString Folder = ScratchFolder("master-program");
    FProcHandle Master = StartMaster(Folder);
    const int32 Port = WaitForPort(Folder + "master.port");
    ASSERT_GT(Port, 0);
    EXPECT_EQ(Exchange(Port, "GET", "/api/servers").Body, "[]");
    // Stays connected without sending a request until the test ends, so the stop below happens
    // with a client attached.
    FTestConnection Open(Port);
    ::kill(Master.Pid, SIGTERM);
    EXPECT_TRUE(FPlatformProcess::WaitForProc(Master, 5.0)) << "SIGTERM stops it, open connections or not";
    EXPECT_EQ(Master.ReturnCode, 0);
    FPlatformProcess::TerminateProc(Master);
}

// The master has to be listening before the game server starts, because its port goes into the
// server's command line.
TEST(MasterProgramTest, APublicServerIsListedWhileItRunsAndLapsesOnceStopped)
{
    const FString Folder = ScratchFolder("master-public");
    // Listed for 2 s after a heartbeat, so the master asks for one every second.
    FProcHandle Master = StartMaster(Folder, {"--server-ttl", "2"});
    const int32 MasterPort = WaitForPort(Folder + "master.port");
    ASSERT_GT(MasterPort, 0);

    FProcHandle Server = FPlatformProcess::CreateProc(
        VQ_SERVER_EXE,
        {"--name", "Public", "--port", "0", "--no-lan", "--public", "--master",
         "http://127.0.0.1:" + std::to_string(MasterPort) + "/", "--port-file", Folder + "server.port"},
        FPlatformProcess::GetEnvironment(), Folder);
    const int32 GamePort = WaitForPort(Folder + "server.port");
    ASSERT_GT(GamePort, 0);
    // The whole body is compared, so a second entry or an additional field would fail as well.
    const FString Listed = "[{\"address\":\"127.0.0.1:" + std::to_string(GamePort) + "\"}]";
    auto List = [&] { return Exchange(MasterPort, "GET", "/api/servers").Body; };

    EXPECT_TRUE(PollFor(5.0, [&] { return List() == Listed; })) << List();
    // Three times the listing's lifetime: the heartbeats keep it.
    FPlatformProcess::Sleep(6.0f);
    EXPECT_EQ(List(), Listed);

    ::kill(Server.Pid, SIGTERM);
    EXPECT_TRUE(FPlatformProcess::WaitForProc(Server, 5.0));
    // 4 s is twice the listing's lifetime, enough for the last heartbeat to run out after the
    // stop.
    EXPECT_TRUE(PollFor(4.0, [&] { return List() == "[]"; })) << List();

    FPlatformProcess::TerminateProc(Server);
    FPlatformProcess::TerminateProc(Master);
}
