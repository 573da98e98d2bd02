/*
 * Keeps registered servers and the presence posted under each code in two hash maps inside the
 * process, so the state ends with the object. Entries carry absolute expiry times in milliseconds,
 * computed from the time the caller passes in and compared with it again on reading, so a lapsed
 * entry is not returned even while it is still in its map. Purge removes such entries, and the two
 * writing methods call it themselves only when a new entry meets a full map. No lock guards the
 * maps, so calls must not overlap.
 */
#include "Online/Hmac.h"
#include "VQMasterStore.h"

#include <algorithm>
#include <unordered_map>

namespace
{
class FVQMemoryStore final : public IVQMasterStore
{
public:
    explicit FVQMemoryStore(const FVQStoreLimits& InLimits) : Limits(InLimits) {}

    EVQStoreResult RegisterServer(const FString& Address, int64 NowMs, bool& bOutNew) override
    {
        auto Found = Servers.find(Address);
        // An entry past its expiry counts as new even if no purge has removed it: with an expiry
        // of 5000, a call at 4999 is a refresh and one at 5000 is new.
        bOutNew = Found == Servers.end() || Found->second <= NowMs;
        if (Found == Servers.end())
        {
            if (static_cast<int32>(Servers.size()) >= Limits.MaxServers)
            {
                // Sweeping only at the cap spares ordinary registrations a walk over both maps. If
                // the map is still full afterwards, its entries are all live.
                Purge(NowMs);
                if (static_cast<int32>(Servers.size()) >= Limits.MaxServers)
                {
                    return EVQStoreResult::Full;
                }
            }
            Found = Servers.emplace(Address, 0).first;
        }
        Found->second = NowMs + Limits.ServerTtlMs;
        return EVQStoreResult::Ok;
    }

    EVQStoreResult ListServers(int64 NowMs, std::vector<FString>& OutAddresses) override
    {
        // The order Redis's sorted set gives: latest expiry first, ties by address descending.
        std::vector<std::pair<int64, const FString*>> Live;
        for (const auto& [Address, Expiry] : Servers)
        {
            if (Expiry > NowMs)
            {
                // Points at the map's own key, so addresses cut off by the list cap are never
                // copied. The map must not change until the loop below has copied the rest.
                Live.emplace_back(Expiry, &Address);
            }
        }
        std::sort(Live.begin(), Live.end(),
                  [](const auto& A, const auto& B)
                  { return A.first != B.first ? A.first > B.first : *A.second > *B.second; });
        OutAddresses.clear();
        for (size_t Index = 0; Index < Live.size() && Index < size_t(Limits.MaxListedServers); ++Index)
        {
            OutAddresses.push_back(*Live[Index].second);
        }
        return EVQStoreResult::Ok;
    }

    EVQStoreResult PostPresence(const FString& Code, const FString& SecretHash, const FString& PresenceJson,
                                int64 NowMs) override
    {
        auto Found = Codes.find(Code);
        // A lapsed binding is forgotten before the secret is compared, so the code can be claimed
        // again with a different secret.
        if (Found != Codes.end() && Found->second.BindingExpiry <= NowMs)
        {
            Codes.erase(Found);
            Found = Codes.end();
        }
        if (Found == Codes.end())
        {
            if (static_cast<int32>(Codes.size()) >= Limits.MaxCodes)
            {
                Purge(NowMs);
                if (static_cast<int32>(Codes.size()) >= Limits.MaxCodes)
                {
                    return EVQStoreResult::Full;
                }
            }
            FCodeRecord Record;
            Record.SecretHash = SecretHash;
            Found = Codes.emplace(Code, std::move(Record)).first;
        }
        else if (!FHmacSha256::ConstantTimeEquals(Found->second.SecretHash, SecretHash))
        {
            // Returned before the record is touched: a wrong secret neither extends the binding
            // nor replaces the presence.
            return EVQStoreResult::WrongSecret;
        }
        FCodeRecord& Record = Found->second;
        Record.BindingExpiry = NowMs + Limits.SecretTtlMs;
        Record.Presence = PresenceJson;
        Record.PresenceExpiry = NowMs + Limits.PresenceTtlMs;
        return EVQStoreResult::Ok;
    }

    EVQStoreResult GetPresence(const std::vector<FString>& Keys, int64 NowMs,
                               std::vector<FString>& OutPresenceJson) override
    {
        OutPresenceJson.clear();
        for (const FString& Key : Keys)
        {
            const auto Found = Codes.find(Key);
            // Unknown and lapsed codes are skipped, so the output can be shorter than Keys and its
            // positions need not match. A repeated key repeats its presence.
            if (Found != Codes.end() && Found->second.PresenceExpiry > NowMs &&
                Found->second.BindingExpiry > NowMs)
            {
                OutPresenceJson.push_back(Found->second.Presence);
            }
        }
        return EVQStoreResult::Ok;
    }

    void Purge(int64 NowMs) override
    {
        std::erase_if(Servers, [NowMs](const auto& Entry) { return Entry.second <= NowMs; });
        std::erase_if(Codes, [NowMs](const auto& Entry) { return Entry.second.BindingExpiry <= NowMs; });
        for (auto& [Code, Record] : Codes)
        {
            // Only the text goes; the record stays, because its secret must hold the code until
            // the binding lapses too.
            if (Record.PresenceExpiry <= NowMs && !Record.Presence.empty())
            {
                Record.Presence.clear();
                Record.Presence.shrink_to_fit();
            }
        }
    }

    FString Describe() const override { return "memory"; }

private:
    struct FCodeRecord
    {
        FString SecretHash;
        int64 BindingExpiry = 0;
        FString Presence;
        int64 PresenceExpiry = 0;
    };

    FVQStoreLimits Limits;
    std::unordered_map<FString, int64> Servers;
    std::unordered_map<FString, FCodeRecord> Codes;
};
} // namespace

std::unique_ptr<IVQMasterStore> MakeMemoryStore(const FVQStoreLimits& Limits)
{
    return std::make_unique<FVQMemoryStore>(Limits);
}
