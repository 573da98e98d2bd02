// The master server's presence traffic: one player's presence post followed by one friends poll
// (ten codes), as the game sends them, over a kept-alive loopback connection to one master process
// whose loop runs on a thread of its own; state in memory (0) or in a redis-server the benchmark
// starts (1). Items per second counts the requests.

#include "Support/VQMasterPeers.h"
#include "VQMasterServer.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
void BM_MasterPresence(benchmark::State& State)
{
    const bool bRedis = State.range(0) == 1;
    std::unique_ptr<FRedisRun> Redis;
    FVQMasterOptions Options;
    Options.Port = 0;
    Options.Bind = "127.0.0.1";
    // One client sends every request: no rate limit here.
    Options.Limits.RequestsPerSecond = 1e9;
    Options.Limits.RequestBurst = 1e9;
    Options.Limits.MaxRequestsPerConnection = 1 << 30;
    if (bRedis)
    {
        if (!FRedisRun::IsInstalled() || !(Redis = std::make_unique<FRedisRun>())->bReady)
        {
            State.SkipWithError("redis-server is not installed or did not start");
            return;
        }
        Options.RedisUrl = Redis->Url();
    }
    FVQMasterServer Server(Options);
    FString Error;
    if (!Server.Start(Error))
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    std::thread Loop([&] { Server.Run(); });
    {
        FTestConnection Connection(Server.GetPort());
        FString Codes;
        for (int32 Friend = 0; Friend < 10; ++Friend)
        {
            Codes += (Friend ? "," : "") + FString("VQ-FRND") + char('A' + Friend) + "2";
            Connection.Send(MakeRequest("POST", "/api/presence",
                                        R"({"code":"VQ-FRND)" + FString(1, char('A' + Friend)) +
                                            R"(2","secret":"friend-secret","name":"F","state":"menu"})"));
            Connection.Read();
        }
        const FString Post = MakeRequest(
            "POST", "/api/presence",
            R"({"code":"VQ-ABC234","secret":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
            R"("name":"Bench","state":"server","server":"127.0.0.1:47010","serverName":"Bench","map":"Crash Test"})");
        const FString Poll = MakeRequest("GET", "/api/presence?codes=" + Codes);
        for (auto _ : State)
        {
            Connection.Send(Post);
            const FRawResponse Posted = Connection.Read();
            Connection.Send(Poll);
            const FRawResponse Polled = Connection.Read();
            if (Posted.Status != 204 || Polled.Status != 200)
            {
                State.SkipWithError("the master refused a request");
                break;
            }
            benchmark::DoNotOptimize(Polled.Body.data());
        }
    }
    State.SetItemsProcessed(State.iterations() * 2);
    State.SetLabel(bRedis ? "Redis" : "memory");
    Server.RequestStop();
    Loop.join();
}
BENCHMARK(BM_MasterPresence)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
