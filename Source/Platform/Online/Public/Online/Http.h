#pragma once

// HTTP requests over libcurl's multi interface, driven from the game thread: FHttpModule::Tick moves
// every transfer a step without waiting and runs the progress and completion handlers there, so a
// handler never runs on another thread. Only http and https are spoken (also after a redirect), TLS
// certificates and host names are always verified, a reply body is capped (a longer one fails the
// request) and every request has a time-out.
//
// Handlers are plain callables: a handler that refers to an object that may go away first captures a
// weak reference to it and checks it when it runs.

#include "CoreTypes.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FHttpResponse
{
public:
    int32 GetResponseCode() const { return ResponseCode; }
    // The body as received (UTF-8 for text).
    FString GetContentAsString() const { return FString(Content.begin(), Content.end()); }
    const std::vector<uint8>& GetContent() const { return Content; }

    int32 ResponseCode = 0;
    std::vector<uint8> Content;
};

class FHttpRequest;
using FHttpRequestPtr = std::shared_ptr<FHttpRequest>;
using FHttpResponsePtr = std::shared_ptr<FHttpResponse>;
// (request, response or null, whether a reply arrived at all)
using FHttpRequestCompleteHandler = std::function<void(FHttpRequestPtr, FHttpResponsePtr, bool)>;
// (request, bytes sent, bytes received so far)
using FHttpRequestProgressHandler = std::function<void(FHttpRequestPtr, int64, int64)>;

class FHttpRequest : public std::enable_shared_from_this<FHttpRequest>
{
public:
    static constexpr double DefaultTimeoutSeconds = 30.0;
    static constexpr int64 DefaultMaxResponseBytes = 4 * 1024 * 1024;

    void SetURL(FStringView InUrl) { Url = FString(InUrl); }
    const FString& GetURL() const { return Url; }
    // "GET" (the default) or "POST".
    void SetVerb(FStringView InVerb) { Verb = FString(InVerb); }
    const FString& GetVerb() const { return Verb; }
    void SetHeader(FStringView Name, FStringView Value) { Headers.emplace_back(Name, Value); }
    void SetContentAsString(FStringView Text) { Body = FString(Text); }
    const FString& GetContent() const { return Body; }
    // The whole transfer, connect included.
    void SetTimeout(double Seconds) { TimeoutSeconds = Seconds; }
    double GetTimeout() const { return TimeoutSeconds; }
    // A reply body longer than this fails the request (no response is handed on).
    void SetMaxResponseBytes(int64 Bytes) { MaxResponseBytes = Bytes; }
    int64 GetMaxResponseBytes() const { return MaxResponseBytes; }

    FHttpRequestCompleteHandler& OnProcessRequestComplete() { return CompleteHandler; }
    FHttpRequestProgressHandler& OnRequestProgress() { return ProgressHandler; }

    // Queues the transfer; false (and no handler call) when the address is not http or https or the
    // request cannot be set up. The module keeps the request alive until its completion has run.
    bool ProcessRequest();
    // Ends a running transfer; its completion runs at the next tick as a failure.
    void CancelRequest();
    bool IsFinished() const { return bFinished; }

private:
    friend class FHttpModule;

    FString Url;
    FString Verb = "GET";
    std::vector<std::pair<FString, FString>> Headers;
    FString Body;
    double TimeoutSeconds = DefaultTimeoutSeconds;
    int64 MaxResponseBytes = DefaultMaxResponseBytes;
    FHttpRequestCompleteHandler CompleteHandler;
    FHttpRequestProgressHandler ProgressHandler;
    bool bFinished = false;
};

class FHttpModule
{
public:
    static FHttpModule& Get();

    FHttpRequestPtr CreateRequest() const { return std::make_shared<FHttpRequest>(); }

    // Moves every transfer on without waiting and runs the handlers of those that made progress or
    // ended. Called once per frame by the game; tests call it in their own loops.
    void Tick();
    // Transfers started and not yet completed.
    int32 GetPendingCount() const;
    // Whether the address is one the module speaks (http:// or https://, any letter case).
    static bool IsAllowedUrl(FStringView Url);

    struct FImpl;

private:
    FHttpModule();
    ~FHttpModule();
    friend class FHttpRequest;
    std::unique_ptr<FImpl> Impl;
};
