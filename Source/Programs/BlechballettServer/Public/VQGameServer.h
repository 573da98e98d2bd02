#pragma once

// The dedicated game server: one epoll event loop, no thread per client. TCP and UDP share one port.
// A client connects and gets a 16-byte challenge; its Join must prove the password (HMAC of the
// challenge) and carry protocol version 2, and is answered with Welcome or Rejected. Joined players
// hear of each other's arrival and departure, chat, damage and resets; car-state datagrams are relayed
// to every other player from the server's own address and port. Server queries are answered with a
// JSON description, on the game port and, for LAN discovery, on one of 47010..47013.
//
// Everything a client sends is bounded: players, pending connections, frame size, chat length and
// rate, message and datagram rates, unsent output and idle time. A client over a limit is kicked
// with a reason.

#include "CoreTypes.h"
#include "Online/MonotonicClock.h"
#include "Online/Sockets.h"
#include "VQMasterHeartbeat.h"
#include "VQServerOptions.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct FVQServerLimits
{
    // Largest frame a client may send (a full damage report fits with room to spare).
    uint32 MaxFrameLength = 256 * 1024;
    // Connections that have not joined yet, beyond the player limit.
    int32 MaxPendingConnections = 16;
    // Seconds for the Join after the challenge, and without any message from a joined player.
    double JoinTimeoutSeconds = 10.0;
    double IdleTimeoutSeconds = 30.0;
    // Chat: a bucket of ChatBurst lines that refills ChatPerSecond lines a second; lines beyond it
    // are dropped with a notice, and a player who keeps flooding is kicked.
    float ChatBurst = 5.f;
    float ChatPerSecond = 1.f;
    int32 ChatDropsBeforeKick = 10;
    // Car-state datagrams a player may send a second (the game sends about 30): more are dropped,
    // and KickDatagramsPerSecond in one second gets the player kicked.
    int32 DatagramsPerSecond = 120;
    int32 KickDatagramsPerSecond = 1000;
    // Other TCP messages a second (damage, reset, ping); beyond it the player is kicked.
    int32 MessagesPerSecond = 100;
    // Bytes queued for a client that does not read; beyond it the client is dropped.
    size_t MaxQueuedOutput = 4 * 1024 * 1024;
    // Query replies a second, all senders together (a reply is larger than the query).
    int32 QueryRepliesPerSecond = 200;
    // A kicked client's connection is closed once it has read its Kicked message, or after this.
    double CloseGraceSeconds = 2.0;
};

class FVQGameServer
{
public:
    FVQGameServer(FVQServerOptions InOptions, FVQServerLimits InLimits = FVQServerLimits(),
                  FMonotonicClock InClock = FMonotonicClock());
    ~FVQGameServer();
    FVQGameServer(const FVQGameServer&) = delete;
    FVQGameServer& operator=(const FVQGameServer&) = delete;

    // Opens the sockets (TCP listen and UDP on the port, the LAN discovery port when asked); false
    // with OutError when the port is taken or a socket cannot be made.
    bool Start(FString& OutError);
    // The game port actually bound (the system's choice for port 0).
    int32 GetPort() const { return Port; }
    // Waits up to TimeoutMs for events, handles them, then the timers.
    void RunOnce(int32 TimeoutMs);
    // Runs until RequestStop, then Shutdown.
    void Run();
    // Safe from a signal handler and from other threads.
    void RequestStop();
    bool IsStopRequested() const;
    // Tells every player that everyone leaves and that they are kicked, sends what can be sent and
    // closes every socket.
    void Shutdown(FStringView Reason);

    int32 GetPlayerCount() const;
    int32 GetConnectionCount() const { return static_cast<int32>(Clients.size()); }
    // Car-state datagrams relayed so far (one count per receiver).
    uint64 GetRelayedDatagrams() const { return RelayedDatagrams; }
    const FVQServerOptions& GetOptions() const { return Options; }

    // One datagram received on the game port, as the loop handles it (the benchmark feeds them
    // directly).
    void HandleGameDatagram(std::span<const uint8> Data, const FInternetAddr& Source)
    {
        HandleDatagram(Data, Source, *Udp);
    }

private:
    void HandleDatagram(std::span<const uint8> Data, const FInternetAddr& Source, FSocket& Socket);
    struct FClient;

    void AcceptClients();
    void ReadClient(FClient& Client);
    void HandleFrame(FClient& Client, uint8 Type, std::span<const uint8> Payload);
    void HandleJoin(FClient& Client, std::span<const uint8> Payload);
    void HandleChat(FClient& Client, std::span<const uint8> Payload);
    void ReadDatagrams(FSocket& Socket);
    void AnswerQuery(uint32 Nonce, const FInternetAddr& Source, FSocket& Socket);
    void Send(FClient& Client, uint8 Type, std::span<const uint8> Payload);
    void SendToJoined(uint8 Type, std::span<const uint8> Payload, const FClient* Except = nullptr);
    void Flush(FClient& Client);
    void UpdateInterest(FClient& Client);
    void Kick(FClient& Client, FStringView Reason);
    // Forgets the client; a joined player's departure is told to the others.
    void Drop(FClient& Client, FStringView LogReason);
    void RemoveDropped();
    void CheckTimers();
    FClient* FindPlayer(uint16 PlayerId);
    uint16 NextPlayerId() const;

    FVQServerOptions Options;
    FVQServerLimits Limits;
    FMonotonicClock Clock;
    FString ServerId;
    int32 Port = 0;
    int EpollFd = -1;
    int WakeFd = -1;
    std::unique_ptr<FSocket> Listener;
    std::unique_ptr<FSocket> Udp;
    std::unique_ptr<FSocket> LanUdp;
    std::vector<std::unique_ptr<FClient>> Clients;
    // Players in join order (ids of joined clients).
    std::vector<uint16> JoinOrder;
    uint64 RelayedDatagrams = 0;
    double QueryWindowStart = 0.0;
    int32 QueryRepliesInWindow = 0;
    bool bShutDown = false;
    std::array<uint8, 2048> DatagramBuffer{};
    // Where one car state goes, kept between datagrams.
    std::vector<FInternetAddr> RelayTargets;
    // Keeps a public server listed by the master server.
    std::unique_ptr<FVQMasterHeartbeat> MasterHeartbeat;
};
