#pragma once

// A public server's registration with the master server: "POST <master>/api/servers" with the game
// port, repeated at the interval the master's reply asks for, so the server stays listed while it
// runs and lapses from the list once it stops. The request runs on libcurl's multi interface and is
// moved along by Tick from the server's loop, which never waits for it (names are resolved off the
// thread). Only http and https, no redirects, bounded time and reply size.

#include "CoreTypes.h"

class FVQMasterHeartbeat
{
public:
    FVQMasterHeartbeat(FStringView MasterUrl, int32 GamePort);
    ~FVQMasterHeartbeat();
    FVQMasterHeartbeat(const FVQMasterHeartbeat&) = delete;
    FVQMasterHeartbeat& operator=(const FVQMasterHeartbeat&) = delete;

    // Sends a heartbeat when one is due and advances the one under way; returns at once.
    void Tick(double NowSeconds);

    // Heartbeats the master has accepted so far.
    int32 GetAccepted() const { return Accepted; }

    // The master's base address with one trailing '/' dropped, followed by "/api/servers".
    static FString MakeRegisterUrl(FStringView MasterUrl);

private:
    void Finish(bool bTransferOk, double NowSeconds);

    FString Url;
    FString Body;
    FString Reply;
    void* Multi = nullptr;
    void* Easy = nullptr;
    double NextSendSeconds = 0.0;
    double IntervalSeconds = 30.0;
    int32 Accepted = 0;
    // Whether the last heartbeat failed (so a run of failures is logged once).
    bool bFailing = false;
};
