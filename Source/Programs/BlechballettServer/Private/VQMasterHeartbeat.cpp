#include "VQMasterHeartbeat.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Logging/LogMacros.h"
#include "Misc/StringUtil.h"

#include <curl/curl.h>

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogVQServerMaster, Log);

namespace
{
constexpr size_t MaxReplyBytes = 4096;
// A master that cannot be reached is asked again this soon (or at the interval, when shorter).
constexpr double RetrySeconds = 10.0;

size_t CollectReply(char* Data, size_t Size, size_t Count, void* User)
{
    FString& Reply = *static_cast<FString*>(User);
    const size_t Bytes = Size * Count;
    if (Reply.size() + Bytes > MaxReplyBytes)
    {
        return 0; // ends the transfer with an error
    }
    Reply.append(Data, Bytes);
    return Bytes;
}
} // namespace

FString FVQMasterHeartbeat::MakeRegisterUrl(FStringView MasterUrl)
{
    FString Base(FStringUtil::TrimStartAndEnd(MasterUrl));
    if (!Base.empty() && Base.back() == '/')
    {
        Base.pop_back();
    }
    return Base + "/api/servers";
}

FVQMasterHeartbeat::FVQMasterHeartbeat(FStringView MasterUrl, int32 GamePort)
    : Url(MakeRegisterUrl(MasterUrl)), Body("{\"port\":" + std::to_string(GamePort) + "}")
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Multi = curl_multi_init();
    UE_LOG(LogVQServerMaster, Display, "Public: registering with the master server at {}", Url);
}

FVQMasterHeartbeat::~FVQMasterHeartbeat()
{
    if (Easy)
    {
        curl_multi_remove_handle(Multi, Easy);
        curl_easy_cleanup(Easy);
    }
    if (Multi)
    {
        curl_multi_cleanup(Multi);
    }
}

void FVQMasterHeartbeat::Tick(double NowSeconds)
{
    if (!Multi)
    {
        return;
    }
    if (!Easy && NowSeconds >= NextSendSeconds)
    {
        Easy = curl_easy_init();
        if (!Easy)
        {
            NextSendSeconds = NowSeconds + RetrySeconds;
            return;
        }
        Reply.clear();
        curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str());
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(Easy, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Body.c_str());
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
        curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, CollectReply);
        curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Reply);
        static curl_slist* const Headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
        curl_multi_add_handle(Multi, Easy);
    }
    if (!Easy)
    {
        return;
    }
    int Running = 0;
    curl_multi_perform(Multi, &Running);
    int Left = 0;
    while (CURLMsg* Message = curl_multi_info_read(Multi, &Left))
    {
        if (Message->msg == CURLMSG_DONE && Message->easy_handle == Easy)
        {
            Finish(Message->data.result == CURLE_OK, NowSeconds);
            return;
        }
    }
}

void FVQMasterHeartbeat::Finish(bool bTransferOk, double NowSeconds)
{
    long Status = 0;
    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Status);
    curl_multi_remove_handle(Multi, Easy);
    curl_easy_cleanup(Easy);
    Easy = nullptr;

    if (bTransferOk && Status == 200)
    {
        std::shared_ptr<FJsonObject> Object;
        double Interval = 0.0;
        if (FJsonSerializer::Deserialize(Reply, Object) &&
            Object->TryGetNumberField("heartbeatSeconds", Interval))
        {
            IntervalSeconds = std::clamp(Interval, 1.0, 300.0);
        }
        if (Accepted == 0 || bFailing)
        {
            UE_LOG(LogVQServerMaster, Display, "Listed by the master server (heartbeat every {} s)",
                   IntervalSeconds);
        }
        ++Accepted;
        bFailing = false;
        NextSendSeconds = NowSeconds + IntervalSeconds;
        return;
    }
    if (!bFailing)
    {
        UE_LOG(LogVQServerMaster, Warning,
               "The master server at {} did not take the heartbeat ({}); trying again", Url,
               bTransferOk ? "status " + std::to_string(Status) : FString("no answer"));
    }
    bFailing = true;
    NextSendSeconds = NowSeconds + std::min(RetrySeconds, IntervalSeconds);
}
