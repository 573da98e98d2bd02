/*
 * Keeps the master's state in a Redis database, so that it can be shared between processes and
 * outlive them. The store's methods turn their arguments into text, pass them with a Lua script to
 * Run, and translate the integer or array that comes back into a store result. Run owns the
 * recovery of the connection: a broken one is dropped, the call in progress fails as Unavailable,
 * and a later call connects again. ParseRedisUrl and MakeRedisStore form the entry path, and the
 * latter hands out a store only after a first successful connection.
 */
#include "Logging/LogMacros.h"
#include "VQMasterStore.h"

#include <hiredis/hiredis.h>

#include <chrono>
#include <charconv>

DEFINE_LOG_CATEGORY_STATIC(LogVQMasterRedis, Log);

namespace
{
// Each operation is one Lua script, so a check and the write after it are one atomic step for every
// master process that shares the database. Times are the callers' wall-clock milliseconds.
// Keys: servers (sorted set address -> expiry), codes (sorted set code -> binding expiry), secrets
// (hash code -> secret digest), presence (hash code -> JSON object), presence expiry (sorted set).
const char* const KeyServers = "vqmaster:servers";
// PostScript counts this set against the cap, so a code that has a digest must also have its
// member here.
const char* const KeyCodes = "vqmaster:codes";
// A hash field has no score to expire by, so PostScript deletes the digest together with the
// code's member in the codes set.
const char* const KeySecrets = "vqmaster:secrets";
const char* const KeyPresence = "vqmaster:presence";
// Kept apart from the codes set because presence has its own lifetime: when it lapses, the JSON
// goes while the digest still holds the code.
const char* const KeyPresenceExpiry = "vqmaster:presence-expiry";

// KEYS servers; ARGV now, address, expiry, cap. Returns 1 new, 0 refreshed, -1 full.
const char* const RegisterScript = R"(
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', ARGV[1])
local known = redis.call('ZSCORE', KEYS[1], ARGV[2])
if not known and redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[4]) then return -1 end
redis.call('ZADD', KEYS[1], ARGV[3], ARGV[2])
if known then return 0 end
return 1
)";

// KEYS servers; ARGV now, cap.
const char* const ListScript = R"(
return redis.call('ZREVRANGEBYSCORE', KEYS[1], '+inf', '(' .. ARGV[1], 'LIMIT', 0, tonumber(ARGV[2]))
)";

// KEYS codes, secrets, presence, presence expiry; ARGV now, code, digest, presence, presence expiry,
// binding expiry, cap. Returns 1 accepted, 0 wrong secret, -1 full. Lapsed entries are forgotten a
// bounded batch at a time, so no post waits for a long sweep. The digests are compared without an
// early exit, so the time taken does not tell how much of a guess was right.
const char* const PostScript = R"(
local now = tonumber(ARGV[1])
local lapsed = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', now, 'LIMIT', 0, 64)
for _, code in ipairs(lapsed) do
  redis.call('HDEL', KEYS[2], code)
  redis.call('HDEL', KEYS[3], code)
  redis.call('ZREM', KEYS[4], code)
  redis.call('ZREM', KEYS[1], code)
end
local gone = redis.call('ZRANGEBYSCORE', KEYS[4], '-inf', now, 'LIMIT', 0, 64)
for _, code in ipairs(gone) do
  redis.call('HDEL', KEYS[3], code)
  redis.call('ZREM', KEYS[4], code)
end
local stored = redis.call('HGET', KEYS[2], ARGV[2])
if stored then
  local given = ARGV[3]
  local diff = 0
  if #stored ~= #given then diff = 1 end
  for i = 1, #given do
    diff = bit.bor(diff, bit.bxor(string.byte(stored, i) or 0, string.byte(given, i)))
  end
  if diff ~= 0 then return 0 end
else
  if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[7]) then return -1 end
  redis.call('HSET', KEYS[2], ARGV[2], ARGV[3])
end
redis.call('ZADD', KEYS[1], ARGV[6], ARGV[2])
redis.call('HSET', KEYS[3], ARGV[2], ARGV[4])
redis.call('ZADD', KEYS[4], ARGV[5], ARGV[2])
return 1
)";

// KEYS presence, presence expiry; ARGV now, codes... Returns the live presence objects in order.
const char* const GetScript = R"(
local now = tonumber(ARGV[1])
local found = {}
for i = 2, #ARGV do
  local expiry = redis.call('ZSCORE', KEYS[2], ARGV[i])
  if expiry and tonumber(expiry) > now then
    local presence = redis.call('HGET', KEYS[1], ARGV[i])
    if presence then found[#found + 1] = presence end
  end
end
return found
)";

// Lets FReply free a hiredis reply on every return path. The unique_ptr does not call it for null,
// which is how Run reports failure.
struct FReplyDeleter
{
    void operator()(redisReply* Reply) const { freeReplyObject(Reply); }
};
using FReply = std::unique_ptr<redisReply, FReplyDeleter>;

// Owns one blocking hiredis context. A null Context means disconnected, a state in which each
// method can still be called, because Run connects on demand.
class FVQRedisStore final : public IVQMasterStore
{
public:
    FVQRedisStore(const FVQRedisAddress& InAddress, const FVQStoreLimits& InLimits, int32 InTimeoutMs)
        : Address(InAddress), Limits(InLimits), TimeoutMs(InTimeoutMs)
    {
    }
    ~FVQRedisStore() override
    {
        if (Context)
        {
            redisFree(Context);
        }
    }

    // Makes a fresh connection, replacing any old one, and selects the database. On failure
    // Context is null again, so callers never see a half-prepared connection.
    bool Connect(FString& OutError)
    {
        if (Context)
        {
            redisFree(Context);
            Context = nullptr;
        }
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
        const timeval Timeout{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
        Context = redisConnectWithTimeout(Address.Host.c_str(), Address.Port, Timeout);
        if (!Context || Context->err)
        {
            // The message lives inside the context, so it is copied before Drop frees it. A null
            // context means that hiredis could not allocate one.
            OutError = Context ? FString(Context->errstr) : FString("out of memory");
            Drop();
            return false;
        }
        // The timeout given above covers only connecting; this one bounds the wait for each later
        // command.
        redisSetTimeout(Context, Timeout);
        // A new connection starts in database 0, so the selection has to be repeated after every
        // reconnect and can be left out for 0.
        if (Address.Database != 0)
        {
            const FReply Reply(
                static_cast<redisReply*>(redisCommand(Context, "SELECT %d", Address.Database)));
            // A null reply is a connection failure described by the context; an error reply is
            // Redis's own refusal and carries its own text.
            if (!Reply || Reply->type == REDIS_REPLY_ERROR)
            {
                OutError = Reply ? FString(Reply->str, Reply->len) : FString(Context->errstr);
                Drop();
                return false;
            }
        }
        return true;
    }

    EVQStoreResult RegisterServer(const FString& Server, int64 NowMs, bool& bOutNew) override
    {
        const FString Now = std::to_string(NowMs);
        const FString Expiry = std::to_string(NowMs + Limits.ServerTtlMs);
        const FString Cap = std::to_string(Limits.MaxServers);
        // The "1" tells EVAL how many of the following arguments are KEYS; the rest become ARGV in
        // this order, which must match the script. The script deletes lapsed servers before its
        // lookup, so a returning one is reported as new.
        const FReply Reply = Run({"EVAL", RegisterScript, "1", KeyServers, Now, Server, Expiry, Cap});
        if (!Reply || Reply->type != REDIS_REPLY_INTEGER)
        {
            return EVQStoreResult::Unavailable;
        }
        bOutNew = Reply->integer == 1;
        return Reply->integer < 0 ? EVQStoreResult::Full : EVQStoreResult::Ok;
    }

    EVQStoreResult ListServers(int64 NowMs, std::vector<FString>& OutAddresses) override
    {
        // The '(' in the script makes the lower bound exclusive, so a server whose expiry equals
        // NowMs is already left out.
        const FReply Reply = Run({"EVAL", ListScript, "1", KeyServers, std::to_string(NowMs),
                                  std::to_string(Limits.MaxListedServers)});
        return ReadStrings(Reply, OutAddresses);
    }

    EVQStoreResult PostPresence(const FString& Code, const FString& SecretHash, const FString& PresenceJson,
                                int64 NowMs) override
    {
        // Four keys, then ARGV 1 to 7. Presence expiry comes before binding expiry; swapping them
        // would give each the other's lifetime without any error from Redis.
        const FReply Reply =
            Run({"EVAL", PostScript, "4", KeyCodes, KeySecrets, KeyPresence, KeyPresenceExpiry,
                 std::to_string(NowMs), Code, SecretHash, PresenceJson,
                 std::to_string(NowMs + Limits.PresenceTtlMs), std::to_string(NowMs + Limits.SecretTtlMs),
                 std::to_string(Limits.MaxCodes)});
        if (!Reply || Reply->type != REDIS_REPLY_INTEGER)
        {
            return EVQStoreResult::Unavailable;
        }
        return Reply->integer == 1   ? EVQStoreResult::Ok
               : Reply->integer == 0 ? EVQStoreResult::WrongSecret
                                     : EVQStoreResult::Full;
    }

    EVQStoreResult GetPresence(const std::vector<FString>& Codes, int64 NowMs,
                               std::vector<FString>& OutPresenceJson) override
    {
        // The time is ARGV[1], which is why the script's loop over the codes starts at 2. With no
        // codes the loop does not run and the result is an empty list with Ok.
        std::vector<FString> Arguments = {"EVAL",      GetScript,         "2",
                                          KeyPresence, KeyPresenceExpiry, std::to_string(NowMs)};
        Arguments.insert(Arguments.end(), Codes.begin(), Codes.end());
        return ReadStrings(Run(Arguments), OutPresenceJson);
    }

    // Lapsed entries are dropped by the scripts themselves.
    void Purge(int64) override {}

    FString Describe() const override
    {
        return "Redis at " + Address.Host + ":" + std::to_string(Address.Port) + " database " +
               std::to_string(Address.Database);
    }

private:
    // One command with its arguments as binary-safe strings; null when Redis cannot be reached (the
    // connection is then made again at the next command, at most once a second).
    FReply Run(const std::vector<FString>& Arguments)
    {
        // Reconnecting happens inside the caller's command, so the wait for it is paid by that
        // call.
        if (!Context)
        {
            // The steady clock keeps the pause right when the wall clock is set; NowMs is used
            // only for expiry times.
            const auto Now = std::chrono::steady_clock::now();
            if (Now - LastConnectAttempt < std::chrono::seconds(1))
            {
                return nullptr;
            }
            // Stored before connecting, so failed attempts count too. An attempt begun at 0 ms
            // that fails after 300 ms blocks others until 1000 ms; calls in between fail at once
            // instead of each waiting for a timeout.
            LastConnectAttempt = Now;
            FString Error;
            if (!Connect(Error))
            {
                UE_LOG(LogVQMasterRedis, Warning, "Redis at {}:{} still unreachable: {}", Address.Host,
                       Address.Port, Error);
                return nullptr;
            }
            UE_LOG(LogVQMasterRedis, Display, "Connected to Redis at {}:{} again", Address.Host,
                   Address.Port);
        }
        // Parallel arrays that point into Arguments, which outlives the call. Explicit lengths let
        // spaces, quotes and zero bytes in a value pass through unchanged.
        std::vector<const char*> Pointers;
        std::vector<size_t> Lengths;
        for (const FString& Argument : Arguments)
        {
            Pointers.push_back(Argument.data());
            Lengths.push_back(Argument.size());
        }
        FReply Reply(static_cast<redisReply*>(
            redisCommandArgv(Context, static_cast<int>(Arguments.size()), Pointers.data(), Lengths.data())));
        // After a null reply hiredis does not allow the context to be used again, hence the drop.
        // The command is not repeated here, since Redis may have run it before the connection
        // broke.
        if (!Reply)
        {
            UE_LOG(LogVQMasterRedis, Warning, "Lost Redis at {}:{}: {}", Address.Host, Address.Port,
                   Context->errstr);
            Drop();
            return nullptr;
        }
        // An error reply leaves the connection usable, so it is kept; callers see the same null as
        // for a lost connection.
        if (Reply->type == REDIS_REPLY_ERROR)
        {
            UE_LOG(LogVQMasterRedis, Error, "Redis refused a command: {}", FString(Reply->str, Reply->len));
            return nullptr;
        }
        return Reply;
    }

    // Clears Out before looking at the reply, so a failed call leaves an empty list and not the
    // caller's earlier contents.
    static EVQStoreResult ReadStrings(const FReply& Reply, std::vector<FString>& Out)
    {
        Out.clear();
        if (!Reply || Reply->type != REDIS_REPLY_ARRAY)
        {
            return EVQStoreResult::Unavailable;
        }
        for (size_t Index = 0; Index < Reply->elements; ++Index)
        {
            const redisReply* Element = Reply->element[Index];
            if (Element->type == REDIS_REPLY_STRING)
            {
                // Built from pointer and length, so text with embedded zero bytes is not cut
                // short.
                Out.emplace_back(Element->str, Element->len);
            }
        }
        return EVQStoreResult::Ok;
    }

    // Resetting the pointer matters as much as freeing: null is what makes Run reconnect and keeps
    // the destructor from freeing twice.
    void Drop()
    {
        if (Context)
        {
            redisFree(Context);
            Context = nullptr;
        }
    }

    FVQRedisAddress Address;
    FVQStoreLimits Limits;
    int32 TimeoutMs;
    redisContext* Context = nullptr;
    std::chrono::steady_clock::time_point LastConnectAttempt{};
};
} // namespace

bool ParseRedisUrl(FStringView Url, FVQRedisAddress& Out, FString& OutError)
{
    constexpr FStringView Scheme = "redis://";
    if (Url.substr(0, Scheme.size()) != Scheme)
    {
        OutError = "a Redis address begins with \"redis://\"";
        return false;
    }
    FStringView Rest = Url.substr(Scheme.size());
    // Filled separately and copied to Out only at the end, so a refused address leaves Out
    // unchanged. Parts that are absent keep this struct's defaults.
    FVQRedisAddress Parsed;
    auto ParseNumber = [](FStringView Text, int32 Min, int32 Max, int32& Value)
    {
        // Parsing stops at the first character that is no digit, so the End check is what refuses
        // "6380x". Too many digits for an int32 set Error.
        const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        return !Text.empty() && Error == std::errc() && End == Text.data() + Text.size() && Value >= Min &&
               Value <= Max;
    };
    if (const size_t Slash = Rest.find('/'); Slash != FStringView::npos)
    {
        // A slash with nothing after it is accepted and keeps the default database.
        if (Slash + 1 < Rest.size() && !ParseNumber(Rest.substr(Slash + 1), 0, 1000000, Parsed.Database))
        {
            OutError = "the Redis database must be a number";
            return false;
        }
        Rest = Rest.substr(0, Slash);
    }
    if (Rest.find('@') != FStringView::npos)
    {
        OutError = "a password in the Redis address is not supported";
        return false;
    }
    // Runs after the database is cut off, so the text behind the last colon must be the port
    // alone. "host:" is refused because its port is empty.
    if (const size_t Colon = Rest.rfind(':'); Colon != FStringView::npos)
    {
        if (!ParseNumber(Rest.substr(Colon + 1), 1, 65535, Parsed.Port))
        {
            OutError = "the Redis port must be 1..65535";
            return false;
        }
        Rest = Rest.substr(0, Colon);
    }
    if (Rest.empty())
    {
        OutError = "the Redis address names no host";
        return false;
    }
    Parsed.Host = FString(Rest);
    Out = Parsed;
    return true;
}

std::unique_ptr<IVQMasterStore> MakeRedisStore(const FVQRedisAddress& Address, const FVQStoreLimits& Limits,
                                               int32 TimeoutMs, FString& OutError)
{
    auto Store = std::make_unique<FVQRedisStore>(Address, Limits, TimeoutMs);
    // An unreachable Redis is an error here, with OutError set, whereas a connection lost later is
    // left to Run to restore.
    if (!Store->Connect(OutError))
    {
        return nullptr;
    }
    return Store;
}
