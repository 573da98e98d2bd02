#pragma once

// A small HTTP/1.1 server for tests on 127.0.0.1 with an ephemeral port. It answers each request from
// a table of routes (path with its query -> status and body; unknown paths get 404) on a thread of its
// own, one request per connection, and records what it received, so a test can pump the game's HTTP
// client on its own thread and then look at the requests.

#include "CoreTypes.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct FVQTestHttpRoute
{
    int32 Status = 200;
    FString Body;
    // Without a Content-Length header the body ends when the connection closes.
    bool bSendLength = true;
    // Further header lines ("Location: ...").
    std::vector<FString> Headers;
};

struct FVQTestHttpRequest
{
    FString Method;
    // With its query.
    FString Path;
    std::map<FString, FString> Headers;
    FString Body;
};

class FVQTestHttpServer
{
public:
    FVQTestHttpServer();
    ~FVQTestHttpServer();
    FVQTestHttpServer(const FVQTestHttpServer&) = delete;
    FVQTestHttpServer& operator=(const FVQTestHttpServer&) = delete;

    int32 GetPort() const { return Port; }
    // "http://127.0.0.1:<port>" followed by Path.
    FString Url(FStringView Path) const;

    void SetRoute(FStringView Path, FVQTestHttpRoute Route);
    // Answers every request with a route made by the function (it runs on the server's thread).
    void SetHandler(std::function<FVQTestHttpRoute(const FVQTestHttpRequest&)> InHandler);
    std::vector<FVQTestHttpRequest> GetRequests() const;

private:
    void Run();
    void Serve(int Client);

    int Listener = -1;
    int32 Port = 0;
    std::atomic<bool> bStop{false};
    mutable std::mutex Mutex;
    std::map<FString, FVQTestHttpRoute> Routes;
    std::function<FVQTestHttpRoute(const FVQTestHttpRequest&)> Handler;
    std::vector<FVQTestHttpRequest> Requests;
    std::thread Thread;
};

// A TCP port on 127.0.0.1 that listens and never accepts: connections complete in the kernel and no
// reply ever comes, so a request to it runs until its time-out.
class FSilentListener
{
public:
    FSilentListener();
    ~FSilentListener();
    FSilentListener(const FSilentListener&) = delete;
    FSilentListener& operator=(const FSilentListener&) = delete;
    FString Url() const { return "http://127.0.0.1:" + std::to_string(Port) + "/"; }

private:
    int Socket = -1;
    int32 Port = 0;
};

// Pumps the HTTP client until Done holds or Seconds of wall-clock time pass; returns Done().
bool PumpHttpUntil(const std::function<bool()>& Done, double Seconds = 10.0);
