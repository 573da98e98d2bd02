#pragma once

// The master server in-process on 127.0.0.1 with an ephemeral port and a clock the test moves, its
// loop on a thread of its own.

#include "Support/VQMasterPeers.h"
#include "VQMasterServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
