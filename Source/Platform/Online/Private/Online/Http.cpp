/*
 * Runs HTTP requests on one libcurl multi handle that is polled from Tick. ProcessRequest sets up
 * an easy handle and puts it in the module's transfer list; Tick moves data, takes finished and
 * cancelled transfers out of the list, and then calls the handlers. A transfer shares ownership of
 * its request, so the caller may drop its own pointer meanwhile. The list has no lock, so
 * starting, cancelling and ticking belong on one thread.
 */
#include "Online/Http.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtil.h"

#include <curl/curl.h>

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogHttp, Log);

namespace
{
// Redirects followed before a request fails.
constexpr long MaxRedirects = 5;
// Connecting alone may not take the whole time-out of a long download.
constexpr long ConnectTimeoutMs = 10000;

// libcurl keeps this object's address for the write callback and as private data, so it must stay
// in place while its handle is in use. Moving the unique_ptr that owns it is fine.
struct FTransfer
{
    FHttpRequestPtr Request;
    CURL* Easy = nullptr;
    curl_slist* HeaderList = nullptr;
    std::vector<uint8> Received;
    int64 ReportedBytes = 0;
    bool bTooLarge = false;
    bool bCancelled = false;
};

// Checks the running total, which also stops replies that declare no length. A reply of exactly
// the maximum size is accepted.
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User)
{
    FTransfer& Transfer = *static_cast<FTransfer*>(User);
    const size_t Bytes = Size * Count;
    if (static_cast<int64>(Transfer.Received.size() + Bytes) > Transfer.Request->GetMaxResponseBytes())
    {
        // Returning less than was given makes libcurl end the transfer with a write error.
        Transfer.bTooLarge = true;
        return 0;
    }
    Transfer.Received.insert(Transfer.Received.end(), Data, Data + Bytes);
    return Bytes;
}
} // namespace

struct FHttpModule::FImpl
{
    CURLM* Multi = nullptr;
    std::vector<std::unique_ptr<FTransfer>> Transfers;
};

FHttpModule::FHttpModule() : Impl(std::make_unique<FImpl>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Impl->Multi = curl_multi_init();
}

FHttpModule::~FHttpModule()
{
    // Requests still pending here end without their completion handler being called.
    for (auto& Transfer : Impl->Transfers)
    {
        curl_multi_remove_handle(Impl->Multi, Transfer->Easy);
        curl_easy_cleanup(Transfer->Easy);
        curl_slist_free_all(Transfer->HeaderList);
    }
    curl_multi_cleanup(Impl->Multi);
}

FHttpModule& FHttpModule::Get()
{
    static FHttpModule Module;
    return Module;
}

bool FHttpModule::IsAllowedUrl(FStringView Url)
{
    return FStringUtil::StartsWith(Url, "http://") || FStringUtil::StartsWith(Url, "https://");
}

int32 FHttpModule::GetPendingCount() const
{
    return static_cast<int32>(Impl->Transfers.size());
}

// Returns false when the address is refused, the request has finished or is still running, or
// libcurl fails; the completion handler is not called then. On true, the transfer waits for Tick
// to drive it.
bool FHttpRequest::ProcessRequest()
{
    if (!FHttpModule::IsAllowedUrl(Url) || bFinished)
    {
        return false;
    }
    FHttpModule::FImpl& Module = *FHttpModule::Get().Impl;
    for (const auto& Transfer : Module.Transfers)
    {
        if (Transfer->Request.get() == this)
        {
            return false;
        }
    }
    auto Transfer = std::make_unique<FTransfer>();
    Transfer->Request = shared_from_this();
    CURL* Easy = curl_easy_init();
    if (!Easy)
    {
        return false;
    }
    Transfer->Easy = Easy;
    curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // IsAllowedUrl saw only the first address; this holds redirects to the same two schemes.
    curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    // The floor gives 1 ms, because libcurl reads 0 as no time-out at all. With 30 seconds the
    // total is 30000 ms and connecting gets 10000; with 2.5 seconds both are 2500.
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0.001, TimeoutSeconds) * 1000.0));
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(ConnectTimeoutMs, static_cast<long>(std::max(0.001, TimeoutSeconds) * 1000.0)));
    // A declared length beyond the cap fails before any byte is kept.
    curl_easy_setopt(Easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxResponseBytes));
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, Transfer.get());
    curl_easy_setopt(Easy, CURLOPT_PRIVATE, Transfer.get());
    if (FStringUtil::EqualsIgnoreCase(Verb, "POST"))
    {
        curl_easy_setopt(Easy, CURLOPT_POST, 1L);
        // The size has to be set before the body: COPYPOSTFIELDS copies that many bytes at once,
        // and without a size it would stop at the first zero byte.
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
        curl_easy_setopt(Easy, CURLOPT_COPYPOSTFIELDS, Body.c_str());
    }
    else if (!FStringUtil::EqualsIgnoreCase(Verb, "GET"))
    {
        curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, Verb.c_str());
    }
    for (const auto& [Name, Value] : Headers)
    {
        const FString Line = Name + ": " + Value;
        // A line break inside a name or value would start another header, so such a header is left
        // out and the request goes on without it.
        if (Line.find_first_of("\r\n") != FString::npos)
        {
            continue;
        }
        Transfer->HeaderList = curl_slist_append(Transfer->HeaderList, Line.c_str());
    }
    if (Transfer->HeaderList)
    {
        // libcurl does not copy the list, so it is freed only after the easy handle is cleaned up.
        curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Transfer->HeaderList);
    }
    if (curl_multi_add_handle(Module.Multi, Easy) != CURLM_OK)
    {
        curl_easy_cleanup(Easy);
        curl_slist_free_all(Transfer->HeaderList);
        return false;
    }
    Module.Transfers.push_back(std::move(Transfer));
    return true;
}

// Only sets a flag. The next Tick drops the transfer and calls the completion handler with no
// response; a request that is not pending is left alone.
void FHttpRequest::CancelRequest()
{
    for (const auto& Transfer : FHttpModule::Get().Impl->Transfers)
    {
        if (Transfer->Request.get() == this)
        {
            Transfer->bCancelled = true;
        }
    }
}

void FHttpModule::Tick()
{
    int Running = 0;
    curl_multi_perform(Impl->Multi, &Running);

    std::vector<std::pair<std::unique_ptr<FTransfer>, bool>> Done;
    int Queued = 0;
    while (CURLMsg* Message = curl_multi_info_read(Impl->Multi, &Queued))
    {
        if (Message->msg != CURLMSG_DONE)
        {
            continue;
        }
        FTransfer* Finished = nullptr;
        curl_easy_getinfo(Message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&Finished));
        const CURLcode Result = Message->data.result;
        auto It = std::find_if(Impl->Transfers.begin(), Impl->Transfers.end(),
                               [Finished](const auto& Transfer) { return Transfer.get() == Finished; });
        if (It == Impl->Transfers.end())
        {
            continue;
        }
        if (Result != CURLE_OK)
        {
            // The address only: bodies may hold secrets.
            UE_LOG(LogHttp, Verbose, "{} {} failed: {}{}", Finished->Request->GetVerb(),
                   Finished->Request->GetURL(), curl_easy_strerror(Result),
                   Finished->bTooLarge ? " (reply too large)" : "");
        }
        // Only ownership moves, so the address libcurl holds stays valid until the handle is
        // cleaned up below.
        Done.emplace_back(std::move(*It), Result == CURLE_OK && !Finished->bTooLarge);
        Impl->Transfers.erase(It);
    }
    // Runs after the finished transfers were taken out, so one that completed in this same pass
    // keeps its real result even if it was cancelled.
    for (auto It = Impl->Transfers.begin(); It != Impl->Transfers.end();)
    {
        if ((*It)->bCancelled)
        {
            Done.emplace_back(std::move(*It), false);
            It = Impl->Transfers.erase(It);
        }
        else
        {
            ++It;
        }
    }

    // Handlers run last, on a list of their own, so they may start new requests.
    std::vector<FTransfer*> Progressing;
    for (const auto& Transfer : Impl->Transfers)
    {
        Progressing.push_back(Transfer.get());
    }
    // A handler may start a request and so grow Transfers, which would break a loop over that
    // vector. The raw pointers stay valid because CancelRequest erases nothing; a handler must not
    // call Tick, which could free them.
    for (FTransfer* Transfer : Progressing)
    {
        const int64 Bytes = static_cast<int64>(Transfer->Received.size());
        if (Bytes != Transfer->ReportedBytes && Transfer->Request->OnRequestProgress())
        {
            Transfer->ReportedBytes = Bytes;
            Transfer->Request->OnRequestProgress()(Transfer->Request, 0, Bytes);
        }
    }
    for (auto& [Transfer, bSucceeded] : Done)
    {
        curl_multi_remove_handle(Impl->Multi, Transfer->Easy);
        FHttpResponsePtr Response;
        // Success means that the transfer completed, whatever the status: a 404 arrives here with
        // its code and content. After a failure or a cancel, Response stays null.
        if (bSucceeded)
        {
            long Code = 0;
            curl_easy_getinfo(Transfer->Easy, CURLINFO_RESPONSE_CODE, &Code);
            Response = std::make_shared<FHttpResponse>();
            Response->ResponseCode = static_cast<int32>(Code);
            Response->Content = std::move(Transfer->Received);
            // Finished transfers were no longer in the list for the progress loop above, so their
            // last bytes are reported here. A small reply that arrives in one pass gets its only
            // progress call this way.
            if (Transfer->Request->OnRequestProgress() &&
                static_cast<int64>(Response->Content.size()) != Transfer->ReportedBytes)
            {
                Transfer->Request->OnRequestProgress()(Transfer->Request, 0,
                                                       static_cast<int64>(Response->Content.size()));
            }
        }
        curl_easy_cleanup(Transfer->Easy);
        curl_slist_free_all(Transfer->HeaderList);
        // Set before the handler runs, so calling ProcessRequest on this same request from inside
        // its handler returns false.
        Transfer->Request->bFinished = true;
        if (Transfer->Request->OnProcessRequestComplete())
        {
            Transfer->Request->OnProcessRequestComplete()(Transfer->Request, Response, bSucceeded);
        }
    }
}
