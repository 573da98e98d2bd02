#pragma once

// A public server's registration with the master server: "POST <master>/api/servers" with the game
// port, repeated at the interval the master's reply asks for, so the server stays listed while it
// runs and lapses from the list once it stops. The request goes through the platform's HTTP module
// (libcurl's multi interface), which Tick moves along from the server's loop without ever waiting.

#include "CoreTypes.h"

#include <memory>

class FHttpRequest;

class FVQMasterHeartbeat
{
public:
    FVQMasterHeartbeat(FStringView MasterUrl, int32 GamePort);
    ~FVQMasterHeartbeat();
    FVQMasterHeartbeat(const FVQMasterHeartbeat&) = delete;
    FVQMasterHeartbeat& operator=(const FVQMasterHeartbeat&) = delete;

    // Sends a heartbeat when one is due and moves the transfers along; returns at once.
    void Tick(double NowSeconds);

    // The master's base address with one trailing '/' dropped, followed by "/api/servers".
    static FString MakeRegisterUrl(FStringView MasterUrl);

private:
    struct FState;

    FString Url;
    FString Body;
    // Shared with the completion handler of the request under way, which holds it weakly.
    std::shared_ptr<FState> State;
    std::shared_ptr<FHttpRequest> Pending;
};
