#pragma once

// The master server in-process on 127.0.0.1 with an ephemeral port and a clock the test moves, its
// loop on a thread of its own; and the BlechballettMaster program started on an ephemeral port.

#include "Misc/FileHelper.h"
#include "Support/VQMasterPeers.h"
#include "VQMasterServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

// Where the master keeps its state; the suites that run on both name their cases after it.
enum class EStore
{
    Memory,
    Redis,
};
inline FString StoreName(const testing::TestParamInfo<EStore>& Info)
{
    return Info.param == EStore::Memory ? "Memory" : "Redis";
}

// The master server in-process; its clock starts at a fixed wall-clock time and moves only when the
// test moves it.
class FMasterRun
{
public:
    explicit FMasterRun(FVQMasterOptions Options = FVQMasterOptions())
    {
        Options.Port = 0;
        Options.Bind = "127.0.0.1";
        Server = std::make_unique<FVQMasterServer>(Options, [this] { return NowMs.load(); });
        FString Error;
        bStarted = Server->Start(Error);
        EXPECT_TRUE(bStarted) << Error;
        if (bStarted)
        {
            Thread = std::thread([this] { Server->Run(); });
        }
    }
    ~FMasterRun()
    {
        if (Thread.joinable())
        {
            Server->RequestStop();
            Thread.join();
        }
    }
    int32 Port() const { return Server->GetPort(); }
    void Advance(double Seconds) { NowMs += int64(Seconds * 1000.0); }

    std::atomic<int64> NowMs{int64(1'800'000'000'000)};
    std::unique_ptr<FVQMasterServer> Server;
    bool bStarted = false;

private:
    std::thread Thread;
};

inline FString ScratchFolder(FStringView Name)
{
    const FString Folder = std::filesystem::temp_directory_path().string() + "/" + FString(Name) + "/";
    std::filesystem::create_directories(Folder);
    return Folder;
}

// Waits for the port file a program writes once it listens; 0 when none comes within 10 s.
inline int32 WaitForPort(const FString& PortFile)
{
    for (int32 Attempt = 0; Attempt < 500; ++Attempt)
    {
        FString Text;
        if (FFileHelper::LoadFileToString(Text, PortFile) && std::atoi(Text.c_str()) > 0)
        {
            return std::atoi(Text.c_str());
        }
        FPlatformProcess::Sleep(0.02f);
    }
    return 0;
}

inline bool PollFor(double Seconds, const std::function<bool()>& Condition)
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

// BlechballettMaster on 127.0.0.1 and an ephemeral port, which it writes to Folder's "master.port".
inline FProcHandle StartMaster(const FString& Folder, std::vector<FString> Extra = {})
{
    std::vector<FString> Arguments = {"--port",    "0",           "--bind",
                                      "127.0.0.1", "--port-file", Folder + "master.port"};
    Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
    return FPlatformProcess::CreateProc(VQ_MASTER_EXE, Arguments, FPlatformProcess::GetEnvironment(), Folder);
}
