/*
 * Turns a host name into an IPv4 address in host byte order, either blocking the caller or on a
 * detached thread that the caller polls. Thread and lookup object share one state block.
 */
#include "Online/AddressResolver.h"

#include <arpa/inet.h>
#include <atomic>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

struct FAddressLookupState
{
    std::atomic<bool> bDone{false};
    std::optional<uint32> Result;
};

std::optional<uint32> FAddressLookup::ResolveNow(FStringView Host)
{
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    // Naming one socket type avoids getting each address once per type.
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    const FString Name(Host);
    if (Name.empty() || getaddrinfo(Name.c_str(), nullptr, &Hints, &Found) != 0 || !Found)
    {
        return std::nullopt;
    }
    std::optional<uint32> Result;
    for (const addrinfo* Entry = Found; Entry; Entry = Entry->ai_next)
    {
        if (Entry->ai_family == AF_INET)
        {
            Result = ntohl(reinterpret_cast<const sockaddr_in*>(Entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(Found);
    return Result;
}

FAddressLookup::FAddressLookup(FStringView Host) : State(std::make_shared<FAddressLookupState>())
{
    // The lambda owns a copy of the name and a share of the state, so the lookup may be destroyed
    // while the thread still runs.
    std::thread(
        [State = State, Name = FString(Host)]
        {
            State->Result = ResolveNow(Name);
            // Stored after Result: the release pairs with the acquire in IsDone(), so a reader
            // that sees true also sees the finished Result.
            State->bDone.store(true, std::memory_order_release);
        })
        .detach();
}

FAddressLookup::~FAddressLookup() = default;

bool FAddressLookup::IsDone() const
{
    return State->bDone.load(std::memory_order_acquire);
}

std::optional<uint32> FAddressLookup::GetResult() const
{
    return IsDone() ? State->Result : std::nullopt;
}
