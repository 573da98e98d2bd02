/*
 * Posts the game port to the master as a small JSON body and lets each outcome decide when the
 * next post is due. The constructor fixes address and body once; Tick, called again and again with
 * the current time, starts a request when none is under way and the due time has come. The
 * completion handler writes the next due time into the shared FState, which is how the outcome
 * gets back to Tick. A null State marks a refused address and turns Tick into a no-op.
 */
#include "VQMasterHeartbeat.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Logging/LogMacros.h"
#include "Misc/StringUtil.h"
#include "Online/Http.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogVQServerMaster, Log);

namespace
{
// A master that did not take a heartbeat is asked again this soon (or at the interval, when shorter).
constexpr double RetrySeconds = 10.0;
constexpr double RequestTimeoutSeconds = 10.0;
constexpr int64 MaxReplyBytes = 4096;
} // namespace

struct FVQMasterHeartbeat::FState
{
    // Zero makes the first heartbeat due on the first Tick, given a clock that reads zero or more.
    double NextSendSeconds = 0.0;
    double IntervalSeconds = 30.0;
    int32 Accepted = 0;
    // The last heartbeat failed (so a run of failures is logged once).
    bool bFailing = false;
    bool bInFlight = false;
    // When the answer arrives; the next heartbeat is counted from there.
    double NowSeconds = 0.0;
};

FString FVQMasterHeartbeat::MakeRegisterUrl(FStringView MasterUrl)
{
    FString Base(FStringUtil::TrimStartAndEnd(MasterUrl));
    // "host/" and "host" both become "host/api/servers". The empty check comes first because
    // back() on an empty string is undefined.
    if (!Base.empty() && Base.back() == '/')
    {
        Base.pop_back();
    }
    return Base + "/api/servers";
}

FVQMasterHeartbeat::FVQMasterHeartbeat(FStringView MasterUrl, int32 GamePort)
    : Url(MakeRegisterUrl(MasterUrl)), Body("{\"port\":" + std::to_string(GamePort) + "}"),
      State(std::make_shared<FState>())
{
    if (!FHttpModule::IsAllowedUrl(Url))
    {
        UE_LOG(LogVQServerMaster, Warning, "--master must be an http:// or https:// address, not \"{}\"",
               Url);
        State.reset();
        return;
    }
    UE_LOG(LogVQServerMaster, Display, "Public: registering with the master server at {}", Url);
}

FVQMasterHeartbeat::~FVQMasterHeartbeat()
{
    if (Pending && !Pending->IsFinished())
    {
        Pending->CancelRequest();
    }
}

void FVQMasterHeartbeat::Tick(double NowSeconds)
{
    if (!State)
    {
        return;
    }
    // Stored on every call, also while a request is under way, so the handler counts from a recent
    // time and not from when the request was sent.
    State->NowSeconds = NowSeconds;
    if (!State->bInFlight && NowSeconds >= State->NextSendSeconds)
    {
        Pending = FHttpModule::Get().CreateRequest();
        Pending->SetURL(Url);
        Pending->SetVerb("POST");
        Pending->SetHeader("Content-Type", "application/json");
        Pending->SetContentAsString(Body);
        Pending->SetTimeout(RequestTimeoutSeconds);
        Pending->SetMaxResponseBytes(MaxReplyBytes);
        // The handler captures no this: once the heartbeat object is gone, lock() yields null and
        // the handler returns without touching anything.
        const std::weak_ptr<FState> Weak = State;
        const FString Where = Url;
        Pending->OnProcessRequestComplete() =
            [Weak, Where](FHttpRequestPtr, FHttpResponsePtr Response, bool bOk)
        {
            const std::shared_ptr<FState> Owner = Weak.lock();
            if (!Owner)
            {
                return;
            }
            Owner->bInFlight = false;
            if (bOk && Response && Response->GetResponseCode() == 200)
            {
                std::shared_ptr<FJsonObject> Object;
                double Interval = 0.0;
                // Status 200 alone counts as accepted. A body that does not parse or lacks the
                // number leaves the previous interval in force.
                if (FJsonSerializer::Deserialize(Response->GetContentAsString(), Object) &&
                    Object->TryGetNumberField("heartbeatSeconds", Interval))
                {
                    // Keeps the master's number usable: 0 becomes 1 second, 3600 becomes 300.
                    Owner->IntervalSeconds = std::clamp(Interval, 1.0, 300.0);
                }
                if (Owner->Accepted == 0 || Owner->bFailing)
                {
                    UE_LOG(LogVQServerMaster, Display, "Listed by the master server (heartbeat every {} s)",
                           Owner->IntervalSeconds);
                }
                ++Owner->Accepted;
                Owner->bFailing = false;
                Owner->NextSendSeconds = Owner->NowSeconds + Owner->IntervalSeconds;
                return;
            }
            if (!Owner->bFailing)
            {
                UE_LOG(LogVQServerMaster, Warning,
                       "The master server at {} did not take the heartbeat ({}); trying again", Where,
                       Response ? "status " + std::to_string(Response->GetResponseCode())
                                : FString("no answer"));
            }
            Owner->bFailing = true;
            // With an interval of 30 the retry comes after 10 seconds, with an interval of 5 after
            // 5.
            Owner->NextSendSeconds = Owner->NowSeconds + std::min(RetrySeconds, Owner->IntervalSeconds);
        };
        State->bInFlight = Pending->ProcessRequest();
        // Without this delay a request that could not be started would be created anew on every
        // Tick.
        if (!State->bInFlight)
        {
            State->NextSendSeconds = NowSeconds + RetrySeconds;
        }
    }
    FHttpModule::Get().Tick();
}
