#pragma once

// Host names to IPv4 addresses off the calling thread: a lookup runs on a worker of its own and is
// polled, so a slow name server never holds up a frame. A lookup that is dropped before it ends
// finishes on its worker and is forgotten.

#include "CoreTypes.h"

#include <memory>
#include <optional>

struct FAddressLookupState;

class FAddressLookup
{
public:
    // Starts resolving Host (IPv4 results only).
    explicit FAddressLookup(FStringView Host);
    ~FAddressLookup();
    FAddressLookup(const FAddressLookup&) = delete;
    FAddressLookup& operator=(const FAddressLookup&) = delete;

    bool IsDone() const;
    // After IsDone: the first IPv4 address (host byte order), or nothing when the name has none.
    std::optional<uint32> GetResult() const;

    // The same lookup on the calling thread (it may wait for the name server).
    static std::optional<uint32> ResolveNow(FStringView Host);

private:
    std::shared_ptr<FAddressLookupState> State;
};
