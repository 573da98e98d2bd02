#pragma once

// One HTTP/1.1 request read from a connection's input: the request line, the headers the master
// server needs and a body of Content-Length bytes. The reader is strict: lines end in CRLF, a body
// needs a Content-Length (chunked transfer is refused), and the head and the body have size limits.

#include "CoreTypes.h"

struct FVQHttpRequest
{
    FString Method;
    // The path of the target, and what follows its '?' (without it).
    FString Path;
    FString Query;
    // 0 for HTTP/1.0, 1 for HTTP/1.1.
    int32 MinorVersion = 1;
    bool bKeepAlive = true;
    bool bExpectContinue = false;
    FString Body;
};

enum class EVQHttpParse : uint8
{
    // More bytes are needed.
    Incomplete,
    // The head is complete and announces a body that still has to arrive: answer "100 Continue" now
    // when the client asked to wait for it.
    HeadComplete,
    Complete,
    // The input is not a request this server takes; the connection answers ErrorStatus and closes.
    Error,
};

struct FVQHttpLimits
{
    size_t MaxHeadBytes = 8 * 1024;
    size_t MaxBodyBytes = 4 * 1024;
};

struct FVQHttpParseResult
{
    EVQHttpParse State = EVQHttpParse::Incomplete;
    // Bytes of the input that the complete request took.
    size_t Consumed = 0;
    int32 ErrorStatus = 0;
    FString ErrorReason;
};

// Reads the request at the start of Input (bytes after it belong to the next request).
FVQHttpParseResult ParseHttpRequest(FStringView Input, const FVQHttpLimits& Limits, FVQHttpRequest& Out);

// "%XX" escapes decoded (a '+' stays a '+'); false for a malformed escape.
bool PercentDecode(FStringView Text, FString& Out);

// The reason phrase of the status codes this server sends.
const char* HttpStatusText(int32 Status);
