#pragma once

// The master server: a small HTTP/1.1 service on one epoll event loop. It lists public game servers
// ("GET /api/servers"; a server registers and keeps itself listed with "POST /api/servers" carrying
// its game port, and lapses when its heartbeats stop), and relays friends' presence ("POST
// /api/presence" with the player's code and secret, "GET /api/presence?codes=A,B").
//
// A registering server is listed under the address its request came from, never under one it
// names, so nobody can make the game clients send queries to a third party. A code's presence is
// accepted only with the secret that was first posted for it; the store keeps the secret's SHA-256,
// and no secret is ever written to the log.
//
// Every limit a hostile client could push is bounded: connections (all and per address), the size of
// a request's head and body, the time a request may take to arrive, requests per second per address,
// the codes one poll asks for and the servers one list reply names.

#include "CoreTypes.h"
#include "Online/Sockets.h"
#include "VQHttpRequest.h"
#include "VQMasterStore.h"

#include <functional>
#include <memory>
#include <unordered_map>

struct FVQMasterLimits
{
    FVQHttpLimits Http;
    int32 MaxConnections = 1024;
    int32 MaxConnectionsPerAddress = 32;
    // A request must arrive whole within this time of its first byte; a kept-alive connection
    // without a request is closed after IdleTimeout; an answer the client does not read, after
    // WriteTimeout.
    int64 RequestTimeoutMs = 10 * 1000;
    int64 IdleTimeoutMs = 15 * 1000;
    int64 WriteTimeoutMs = 10 * 1000;
    int32 MaxRequestsPerConnection = 1000;
    // Requests per client address: a bucket of RequestBurst that refills RequestsPerSecond a second.
    double RequestsPerSecond = 10.0;
    double RequestBurst = 60.0;
    int32 MaxTrackedAddresses = 65536;
    int32 MaxCodesPerPoll = 200;
    // Longest text of a presence field, and of a friend code.
    size_t MaxFieldBytes = 256;
    size_t MaxCodeBytes = 64;
};

struct FVQMasterOptions
{
    // Dotted IPv4 address to listen on.
    FString Bind = "0.0.0.0";
    // 0 lets the system choose (tests).
    int32 Port = 47080;
    // Empty: state in memory.
    FString RedisUrl;
    int32 RedisTimeoutMs = 1000;
    FVQStoreLimits Store;
    FVQMasterLimits Limits;
    // Written once listening: the port in decimal.
    FString PortFile;
    bool bHelp = false;

    // False with OutError for an unknown option, a missing value or a value out of range.
    bool Parse(const std::vector<FString>& Arguments, FString& OutError);
    static FString GetUsage();
};

class FVQMasterServer
{
public:
    // NowMs: the wall clock in milliseconds (empty: the system's); tests hand in a clock of their own.
    FVQMasterServer(FVQMasterOptions InOptions, std::function<int64()> InNowMs = {});
    ~FVQMasterServer();
    FVQMasterServer(const FVQMasterServer&) = delete;
    FVQMasterServer& operator=(const FVQMasterServer&) = delete;

    // Opens the store (connects to Redis when asked) and the listening socket; false with OutError.
    bool Start(FString& OutError);
    int32 GetPort() const { return Port; }
    void RunOnce(int32 TimeoutMs);
    // Runs until RequestStop, then closes every connection.
    void Run();
    // Safe from a signal handler and from other threads.
    void RequestStop();
    bool IsStopRequested() const;
    int32 GetConnectionCount() const { return static_cast<int32>(Connections.size()); }

    // One request as the loop answers it, without a socket (the benchmark calls it directly).
    struct FResponse
    {
        int32 Status = 200;
        FString Body;
        // Extra header lines, each ending in CRLF.
        FString Headers;
    };
    FResponse Handle(const FVQHttpRequest& Request, uint32 PeerIp);

private:
    struct FConnection;

    int64 Now() const { return NowMs(); }
    void Accept();
    void Read(FConnection& Connection);
    void Pump(FConnection& Connection);
    void Respond(FConnection& Connection, const FResponse& Response, bool bKeepAlive);
    void Flush(FConnection& Connection);
    void UpdateInterest(FConnection& Connection);
    void Close(FConnection& Connection);
    void RemoveClosed();
    void CheckTimers();
    // Takes one request's token from the address's bucket; false when it is empty.
    bool TakeToken(uint32 PeerIp);
    void PruneBuckets(int64 NowValue);

    FResponse HandleServers(const FVQHttpRequest& Request, uint32 PeerIp);
    FResponse HandlePresencePost(const FVQHttpRequest& Request);
    FResponse HandlePresenceGet(const FVQHttpRequest& Request);

    FVQMasterOptions Options;
    std::function<int64()> NowMs;
    std::unique_ptr<IVQMasterStore> Store;
    std::unique_ptr<FSocket> Listener;
    int EpollFd = -1;
    int WakeFd = -1;
    int32 Port = 0;
    uint64 NextConnectionId = 1;
    std::unordered_map<uint64, std::unique_ptr<FConnection>> Connections;
    std::unordered_map<uint32, int32> ConnectionsPerAddress;
    struct FBucket
    {
        double Tokens = 0.0;
        int64 LastMs = 0;
        bool bLogged = false;
    };
    std::unordered_map<uint32, FBucket> Buckets;
    int64 LastPurgeMs = 0;
    int64 LastTimerCheckMs = 0;
};
