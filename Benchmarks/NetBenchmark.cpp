// The multiplayer hot paths: the dedicated server relaying one second of 32 players' car states
// (30 a second each, to the 31 others over real loopback sockets), encoding one car-state datagram,
// and one frame of a remote car driven from its received state.

#include "Engine/World.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Online/Sockets.h"
#include "Physics/VQSoftBody.h"
#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "VQGameServer.h"
#include "VQNetSubsystem.h"
#include "VQVehicle.h"

#include <benchmark/benchmark.h>

namespace
{
// A joined player of the benchmark's server: its sockets and what the welcome gave it.
struct FBenchPlayer
{
    std::unique_ptr<FSocket> Tcp;
    std::unique_ptr<FSocket> Udp;
    FInternetAddr UdpAddress;
    uint16 Id = 0;
    uint32 Token = 0;
};

// Reads frames from the player's connection, running the server's loop, until one of the type comes.
std::vector<uint8> AwaitFrame(FVQGameServer& Server, FBenchPlayer& Player, EVQMessageType Type,
                              std::vector<uint8>& Buffer)
{
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    while (FPlatformTime::Seconds() < Deadline)
    {
        Server.RunOnce(1);
        uint8 Chunk[4096];
        int32 Read = 0;
        while (Player.Tcp->Recv(Chunk, sizeof(Chunk), Read))
        {
            Buffer.insert(Buffer.end(), Chunk, Chunk + Read);
        }
        FVQFrameView Frame;
        while (PeekFrame(Buffer, Frame) == EVQFrameResult::Frame)
        {
            const bool bWanted = Frame.Type == uint8(Type);
            std::vector<uint8> Payload(Frame.Payload.begin(), Frame.Payload.end());
            Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Frame.FrameBytes));
            if (bWanted)
            {
                return Payload;
            }
        }
    }
    return {};
}

void BM_ServerRelay(benchmark::State& State)
{
    const int32 PlayerCount = static_cast<int32>(State.range(0));
    // The server's own clock moves one second per iteration, so its per-second datagram limit sees
    // exactly one second of traffic each time.
    double FakeNow = 1000.0;
    FVQServerOptions Options;
    Options.Port = 0;
    Options.bLanDiscovery = false;
    Options.MaxPlayers = PlayerCount;
    FMonotonicClock Clock;
    Clock.Source = [&FakeNow] { return FakeNow; };
    FVQGameServer Server(Options, FVQServerLimits(), Clock);
    FString Error;
    if (!Server.Start(Error))
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    std::vector<FBenchPlayer> Players(PlayerCount);
    for (FBenchPlayer& Player : Players)
    {
        std::vector<uint8> Buffer;
        Player.Tcp = FSocket::Create(ESocketType::Stream, "bench");
        Player.Tcp->SetNonBlocking();
        Player.Tcp->Connect(FInternetAddr(0x7F000001, Server.GetPort()));
        AwaitFrame(Server, Player, EVQMessageType::Challenge, Buffer);
        FVQJoinMessage Join;
        Join.PlayerName = "Bench";
        Join.Vehicle = "Vortice";
        std::vector<uint8> Frame;
        AppendFrame(Frame, uint8(EVQMessageType::Join), Join.Encode());
        int32 Sent = 0;
        Player.Tcp->Send(Frame.data(), static_cast<int32>(Frame.size()), Sent);
        FVQWelcomeMessage Welcome;
        Welcome.Decode(AwaitFrame(Server, Player, EVQMessageType::Welcome, Buffer));
        Player.Id = Welcome.PlayerId;
        Player.Token = Welcome.UdpToken;
        Player.Udp = FSocket::Create(ESocketType::Datagram, "bench UDP");
        Player.Udp->SetNonBlocking();
        Player.Udp->Bind(FInternetAddr(0x7F000001, 0));
        Player.UdpAddress = FInternetAddr(0x7F000001, Player.Udp->GetPortNo());
    }
    if (Server.GetPlayerCount() != PlayerCount)
    {
        State.SkipWithError("not every player joined");
        return;
    }
    std::vector<std::array<uint8, FVQCarStateDatagram::Size>> Datagrams;
    for (const FBenchPlayer& Player : Players)
    {
        FVQCarStateDatagram Car;
        Car.PlayerId = Player.Id;
        Car.UdpToken = Player.Token;
        Car.Sequence = 1;
        Datagrams.push_back(Car.Encode());
    }
    uint8 Drain[2048];
    for (auto _ : State)
    {
        FakeNow += 1.0;
        for (int32 Tick = 0; Tick < 30; ++Tick)
        {
            for (int32 Index = 0; Index < PlayerCount; ++Index)
            {
                Server.HandleGameDatagram(Datagrams[Index], Players[Index].UdpAddress);
            }
        }
        State.PauseTiming();
        // The receivers read what came, so their buffers never fill.
        for (FBenchPlayer& Player : Players)
        {
            int32 Read = 0;
            FInternetAddr Source;
            while (Player.Udp->RecvFrom(Drain, sizeof(Drain), Read, Source))
            {
            }
        }
        State.ResumeTiming();
    }
    // Datagrams sent on to the others.
    State.SetItemsProcessed(State.iterations() * 30 * PlayerCount * (PlayerCount - 1));
}
BENCHMARK(BM_ServerRelay)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_EncodeCarState(benchmark::State& State)
{
    FVQCarStateDatagram Car;
    Car.PlayerId = 3;
    Car.UdpToken = 0x12345678;
    Car.Position = {12.5f, -300.f, 4.f};
    Car.Velocity = {20.f, 1.f, 0.f};
    Car.Rotation = {100, -200, 3000, 32000};
    for (auto _ : State)
    {
        ++Car.Sequence;
        auto Bytes = Car.Encode();
        benchmark::DoNotOptimize(Bytes);
    }
}
BENCHMARK(BM_EncodeCarState);

void BM_ApplyRemoteCar(benchmark::State& State)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "NetBenchmark");
    World->BeginPlay();
    AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(FVector(0.0, 0.0, 40.0)));
    if (!Car || !Car->SoftBody)
    {
        State.SkipWithError("the car did not build");
        return;
    }
    FVQCarStateDatagram Datagram;
    Datagram.PlayerId = 1;
    Datagram.Position = {0.5f, 0.f, 0.4f};
    Datagram.Velocity = {10.f, 0.f, 0.f};
    Datagram.Throttle = 128;
    Datagram.Gear = 2;
    FVQRemoteCar Record;
    double Now = 100.0;
    for (auto _ : State)
    {
        // One frame: the state that arrived in it, decoded and accepted, then the car driven.
        ++Datagram.Sequence;
        const auto Bytes = Datagram.Encode();
        const auto Decoded = FVQCarStateDatagram::Decode(Bytes);
        UVQNetSubsystem::AcceptCarState(Record, *Decoded, Now);
        Now += 1.0 / 60.0;
        UVQNetSubsystem::DriveRemoteCar(*Car, Record, Now, 40, 1.f / 60.f);
    }
    World->DestroyWorld();
}
BENCHMARK(BM_ApplyRemoteCar);
} // namespace
