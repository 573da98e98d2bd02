// The server browser merging one reply from each of 500 servers of a master list into a list of 500
// placeholders: the list scan per reply by address or id, the field copy, the ping and the id merge.

#include "Online/Sockets.h"
#include "Protocol/VQDatagrams.h"
#include "UObject/UObjectGlobals.h"
#include "VQNetSubsystem.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int32 ServerCount = 500;

// Gives each index its own address: 250 hosts per third number, the last running from 1 to 250.
// Index 249 ends in 100.250, index 250 in 101.1 and index 499 in 101.250.
FString ServerAddress(int32 Index)
{
    return "198.51." + std::to_string(100 + Index / 250) + "." + std::to_string(1 + Index % 250) + ":47010";
}
} // namespace

static void BM_BrowserMerge500(benchmark::State& State)
{
    UVQNetSubsystem* Net = NewObject<UVQNetSubsystem>();
    std::vector<FVQServerReply> Replies(ServerCount);
    std::vector<FInternetAddr> Senders(ServerCount);
    std::vector<FVQServerInfo> Placeholders(ServerCount);
    for (int32 Index = 0; Index < ServerCount; ++Index)
    {
        const uint32 Nonce = 0x1000u + static_cast<uint32>(Index);
        // Each reply carries the nonce its query is filed under, so the two can be paired.
        Net->PendingQueries[Nonce] = {ServerAddress(Index), 0.0};
        Replies[Index].Nonce = Nonce;
        Replies[Index].Server.Port = 47010;
        Replies[Index].Server.Id = "server-" + std::to_string(Index);
        Replies[Index].Server.Name = "Server " + std::to_string(Index);
        Replies[Index].Server.Map = "CrashTest";
        Replies[Index].Server.Players = Index % 16;
        Replies[Index].Server.MaxPlayers = 16;
        bool bValid = false;
        FString Host = ServerAddress(Index);
        // SetIp gets the host alone, so the text is cut at the colon and the port set separately.
        Senders[Index].SetIp(Host.substr(0, Host.find(':')), bValid);
        Senders[Index].SetPort(47010);
        // The placeholder has the sender's address but is given no id here, so the address is what
        // links it to its reply.
        Placeholders[Index].Address = ServerAddress(Index);
        Placeholders[Index].Name = Placeholders[Index].Address;
        Placeholders[Index].bFromMaster = true;
    }
    for (auto _ : State)
    {
        State.PauseTiming();
        // Merging changes the list, so each iteration starts again from the untouched
        // placeholders, copied outside the timing.
        Net->Servers = Placeholders;
        State.ResumeTiming();
        for (int32 Index = 0; Index < ServerCount; ++Index)
        {
            Net->MergeServerReply(Replies[Index], Senders[Index], 0.02);
        }
        benchmark::DoNotOptimize(Net->Servers.data());
    }
    // One item is one merged reply, 500 per iteration.
    State.SetItemsProcessed(State.iterations() * ServerCount);
    Net->MarkAsGarbage();
}
BENCHMARK(BM_BrowserMerge500)->Unit(benchmark::kMicrosecond);
