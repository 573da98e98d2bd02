#pragma once

// Secure per-user storage for small secrets (a server password): the user's keyring through the
// desktop's secret service (libsecret), or an in-memory store for tests. A secret is a UTF-8 text
// under a key of this application; nothing is ever written to a file of ours, and no key to it is
// kept beside our files. Where no secret service runs (a bare machine, CI) the process-wide store
// is unavailable: storing fails, reading finds nothing, and the first attempt says so in the log.
//
// Game thread only.

#include "CoreMinimal.h"

#include <memory>
#include <unordered_map>

class ISecretStore
{
public:
    virtual ~ISecretStore() = default;

    // Whether secrets can be kept at all.
    virtual bool IsAvailable() = 0;
    // False when the store is unavailable or refused. Storing an empty text removes the secret.
    virtual bool Store(FStringView Key, FStringView Secret) = 0;
    // False when nothing is stored under the key (or the store is unavailable).
    virtual bool Load(FStringView Key, FString& OutSecret) = 0;
    virtual bool Remove(FStringView Key) = 0;
};

// A store in memory, for tests; counts its writes so a test can see that nothing was rewritten.
class FInMemorySecretStore final : public ISecretStore
{
public:
    bool IsAvailable() override { return bAvailable; }
    bool Store(FStringView Key, FStringView Secret) override;
    bool Load(FStringView Key, FString& OutSecret) override;
    bool Remove(FStringView Key) override;

    // Pretends to be a machine without a secret service.
    bool bAvailable = true;
    int32 NumWrites = 0;
    std::unordered_map<FString, FString> Secrets;
};

struct FSecretStore
{
    // The process-wide store: the test override when set, else the user's keyring (made on first
    // use; it asks the secret service once whether it runs).
    static ISecretStore& Get();
    // Not owned; null goes back to the keyring.
    static void SetOverride(ISecretStore* Store);
    static ISecretStore* GetOverride();
    // The keyring store alone, for callers that must not fall back to the override.
    static std::unique_ptr<ISecretStore> CreateKeyringStore(FStringView ApplicationName);
};
