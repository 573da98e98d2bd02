#pragma once

// Where the master server keeps its state: the public game servers with their expiry, the presence
// of each friend code, and for each code the SHA-256 of the secret it was first posted with. Two
// stores share this interface and its rules: one in the process's memory, and one in Redis, so that
// several master processes behind one address see the same servers and presence.
//
// Times are milliseconds of the wall clock, handed in by the caller, so that masters on different
// machines agree on when an entry lapses. An entry whose expiry is at or before now is gone.

#include "CoreTypes.h"

#include <memory>
#include <vector>

struct FVQStoreLimits
{
    int32 MaxServers = 10000;
    // Servers one list reply names (the freshest first).
    int32 MaxListedServers = 500;
    // Friend codes with a bound secret.
    int32 MaxCodes = 100000;
    int64 ServerTtlMs = 90 * 1000;
    int64 PresenceTtlMs = 90 * 1000;
    // A code's secret stays bound this long after its last accepted post.
    int64 SecretTtlMs = int64(30) * 24 * 3600 * 1000;
};

enum class EVQStoreResult : uint8
{
    Ok,
    // The post's secret is not the one first seen for its code.
    WrongSecret,
    // A new server or code would pass the store's cap.
    Full,
    // The backing service did not answer.
    Unavailable,
};

class IVQMasterStore
{
public:
    virtual ~IVQMasterStore() = default;

    // Lists the server (or refreshes its expiry); bOutNew tells whether it was not listed before.
    virtual EVQStoreResult RegisterServer(const FString& Address, int64 NowMs, bool& bOutNew) = 0;
    // Live servers, the most recently registered first, at most MaxListedServers.
    virtual EVQStoreResult ListServers(int64 NowMs, std::vector<FString>& OutAddresses) = 0;
    // Code is the lookup key (upper case); SecretHash the lower-case hexadecimal SHA-256 of the
    // secret; PresenceJson the object that polls return for the code. A code seen for the first time
    // binds the hash; later posts must carry the same one.
    virtual EVQStoreResult PostPresence(const FString& Code, const FString& SecretHash,
                                        const FString& PresenceJson, int64 NowMs) = 0;
    // The live presence objects of the codes, in the codes' order (codes without presence left out).
    virtual EVQStoreResult GetPresence(const std::vector<FString>& Codes, int64 NowMs,
                                       std::vector<FString>& OutPresenceJson) = 0;
    // Forgets what has lapsed (called about once a second).
    virtual void Purge(int64 NowMs) = 0;
    // A line for the log, e.g. "memory" or "Redis at 127.0.0.1:6379".
    virtual FString Describe() const = 0;
};

std::unique_ptr<IVQMasterStore> MakeMemoryStore(const FVQStoreLimits& Limits);

struct FVQRedisAddress
{
    FString Host = "127.0.0.1";
    int32 Port = 6379;
    int32 Database = 0;
};

// "redis://host[:port][/db]"; false with OutError for anything else.
bool ParseRedisUrl(FStringView Url, FVQRedisAddress& Out, FString& OutError);

// A store in Redis. Connects at once; null with OutError when Redis does not answer. A connection
// that breaks later is made again on the next request (requests until then are Unavailable).
// TimeoutMs bounds every exchange with Redis.
std::unique_ptr<IVQMasterStore> MakeRedisStore(const FVQRedisAddress& Address, const FVQStoreLimits& Limits,
                                               int32 TimeoutMs, FString& OutError);
