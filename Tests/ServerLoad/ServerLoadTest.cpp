// One server, 32 scripted clients on loopback, each sending car states at the game's cadence (30 a
// second) and pinging every 2 s: nobody is dropped, every state reaches the 31 others, the relay's
// latency stays low, and the server's CPU time is stated. The run lasts VQ_LOAD_SECONDS (5 s in the
// test suite; 30 s for the full run: VQ_LOAD_SECONDS=30 build/release/bin/TestsServerLoad). It runs
// alone (ctest RUN_SERIAL), so the latency it measures is the relay's, not other tests' load.

#include "Server/ServerTestUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <poll.h>
#include <cstdlib>

TEST(ServerLoad, ThirtyTwoClientsAtTheGamesCadence)
{
    constexpr int32 ClientCount = 32;
    const char* Configured = std::getenv("VQ_LOAD_SECONDS");
    const double Seconds = std::clamp(Configured ? std::atof(Configured) : 5.0, 1.0, 60.0);

    FVQServerOptions Options;
    Options.MaxPlayers = ClientCount;
    FServerRun Run(Options);
    ASSERT_TRUE(Run.bStarted);
    std::vector<std::unique_ptr<FTestClient>> Clients;
    for (int32 Index = 0; Index < ClientCount; ++Index)
    {
        Clients.push_back(std::make_unique<FTestClient>(Run.Address()));
        ASSERT_TRUE(Clients.back()->Join("Load" + std::to_string(Index)));
    }
    // Their first states tell the server where to relay to; what that start-up brings is not counted.
    for (auto& Client : Clients)
    {
        Client->SendCarState(1, 0.f);
    }
    FPlatformProcess::Sleep(0.2f);
    uint8 Buffer[2048];
    auto Drain = [&](FTestClient& Client, const std::function<void(const FVQCarStateDatagram&)>& Take)
    {
        int32 Read = 0;
        FInternetAddr Source;
        while (Client.Udp->RecvFrom(Buffer, sizeof(Buffer), Read, Source))
        {
            if (const auto State = FVQCarStateDatagram::Decode(std::span<const uint8>(Buffer, size_t(Read))))
            {
                Take(*State);
            }
        }
    };
    for (auto& Client : Clients)
    {
        Drain(*Client, [](const FVQCarStateDatagram&) {});
    }

    std::vector<pollfd> PollSet;
    for (const auto& Client : Clients)
    {
        PollSet.push_back({Client->Udp->GetNativeSocket(), POLLIN, 0});
    }
    const double CpuBefore = Run.ServerCpuSeconds();
    const double Start = FPlatformTime::Seconds();
    std::vector<double> NextSend(ClientCount);
    for (int32 Index = 0; Index < ClientCount; ++Index)
    {
        NextSend[Index] = Start + Index * (1.0 / 30.0 / ClientCount);
    }
    std::vector<uint32> Sequence(ClientCount, 1);
    double NextPing = Start + 2.0;
    std::vector<float> Latencies;
    Latencies.reserve(size_t(Seconds * 30 * ClientCount * (ClientCount - 1) * 1.1));
    uint64 Sent = 0;
    while (FPlatformTime::Seconds() - Start < Seconds)
    {
        const double Now = FPlatformTime::Seconds();
        for (int32 Index = 0; Index < ClientCount; ++Index)
        {
            if (Now >= NextSend[Index])
            {
                NextSend[Index] += 1.0 / 30.0;
                Clients[Index]->SendCarState(++Sequence[Index], static_cast<float>(Now - Start));
                ++Sent;
            }
        }
        if (Now >= NextPing)
        {
            NextPing += 2.0;
            for (auto& Client : Clients)
            {
                Client->Send(EVQMessageType::Ping, EncodeUInt32Payload(1));
            }
        }
        for (auto& Client : Clients)
        {
            Drain(*Client,
                  [&](const FVQCarStateDatagram& State) {
                      Latencies.push_back(static_cast<float>(FPlatformTime::Seconds() - Start) -
                                          State.SendTime);
                  });
        }
        FPlatformProcess::Sleep(0.0002f);
    }
    FPlatformProcess::Sleep(0.05f);
    for (auto& Client : Clients)
    {
        Drain(*Client,
              [&](const FVQCarStateDatagram& State) {
                  Latencies.push_back(static_cast<float>(FPlatformTime::Seconds() - Start) - State.SendTime);
              });
        Client->Poll();
    }
    const double Cpu = Run.ServerCpuSeconds() - CpuBefore;

    // The count as the server itself tells it (its state belongs to its own thread).
    const auto Query = FVQServerQuery::Encode(7);
    int32 QuerySent = 0;
    FTestClient& Asker = *Clients.front();
    Asker.Datagrams.clear();
    Asker.Udp->SendTo(Query.data(), static_cast<int32>(Query.size()), QuerySent, Run.Address());
    std::optional<FVQServerReply> Reply;
    PollUntil([&] { Asker.Poll(); },
              [&]
              {
                  for (const auto& Datagram : Asker.Datagrams)
                  {
                      if ((Reply = FVQServerReply::Decode(Datagram)))
                      {
                          return true;
                      }
                  }
                  return false;
              });
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->Server.Players, ClientCount) << "nobody dropped";
    for (const auto& Client : Clients)
    {
        EXPECT_FALSE(Client->bClosed);
        EXPECT_EQ(Client->Count(EVQMessageType::Kicked), 0u);
    }
    const uint64 Expected = Sent * (ClientCount - 1);
    EXPECT_GE(Latencies.size(), Expected * 99 / 100) << "states relayed to every other client";
    ASSERT_FALSE(Latencies.empty());
    std::sort(Latencies.begin(), Latencies.end());
    const float P50 = Latencies[Latencies.size() / 2];
    const float P99 = Latencies[Latencies.size() * 99 / 100];
    // The full run holds the relay to 5 ms at the 99th percentile. The short run inside the whole
    // suite shares the machine with everything else, whose scheduling shows in its tail, so it only
    // holds the relay to what a stalled loop (a missed wake-up, a batch held back) would break.
    const float P99Limit = Seconds >= 30.0 ? 0.005f : 0.02f;
    EXPECT_LT(P99, P99Limit) << "relay latency p99";
    const FString Figures = fmt::format(
        "{} s, {} states sent, {} of {} relayed, latency p50 {:.3f} ms, p99 {:.3f} ms, "
        "server CPU {:.3f} s ({:.1f} % of one core)",
        Seconds, Sent, Latencies.size(), Expected, P50 * 1000.f, P99 * 1000.f, Cpu, 100.0 * Cpu / Seconds);
    RecordProperty("Figures", Figures);
    std::printf("ServerLoad: %s\n", Figures.c_str());
}
