/*
 * Turns raw bytes from a connection into one HTTP request, and supplies percent-decoding and
 * status texts. ParseHttpRequest keeps no state between calls: the caller passes the bytes
 * gathered so far and calls again from the start when more arrive. It finds the blank line that
 * ends the head, checks the request line, then the headers, then whether the body has arrived. The
 * result says whether to wait, to answer with an error status, or how many bytes the finished
 * request used up.
 */
#include "VQHttpRequest.h"

#include "Misc/StringUtil.h"
#include "Online/Crypto.h"

#include <algorithm>
#include <charconv>

namespace
{
bool IsTokenChar(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           FStringView("!#$%&'*+-.^_`|~").find(C) != FStringView::npos;
}

FStringView TrimSpaces(FStringView Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
    {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
    {
        Text.remove_suffix(1);
    }
    return Text;
}

// No consumed length is set: after a malformed request the start of the next one is unknown, so
// the caller has to give up the connection.
FVQHttpParseResult Fail(int32 Status, FString Reason)
{
    FVQHttpParseResult Result;
    Result.State = EVQHttpParse::Error;
    Result.ErrorStatus = Status;
    Result.ErrorReason = std::move(Reason);
    return Result;
}

} // namespace

// Out is filled as parsing proceeds, so after an error it may be half set. With HeadComplete its
// head fields are valid and Body is empty, which lets the caller act on bExpectContinue before the
// body comes.
FVQHttpParseResult ParseHttpRequest(FStringView Input, const FVQHttpLimits& Limits, FVQHttpRequest& Out)
{
    const size_t HeadEnd = Input.find("\r\n\r\n");
    if (HeadEnd == FStringView::npos)
    {
        // Without this check a client that never sends the blank line could make the caller's
        // buffer grow past the head limit.
        if (Input.size() > Limits.MaxHeadBytes)
        {
            return Fail(431, "request head too large");
        }
        return {};
    }
    if (HeadEnd + 4 > Limits.MaxHeadBytes)
    {
        return Fail(431, "request head too large");
    }

    // Keeps the CRLF of the last header line, so the loop below finds a line end for each line.
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" HeadEnd is 23, Head has 25 bytes, and "Host: a\r\n"
    // is left once the request line is removed.
    FStringView Head = Input.substr(0, HeadEnd + 2);
    const size_t LineEnd = Head.find("\r\n");
    const FStringView RequestLine = Head.substr(0, LineEnd);
    Head.remove_prefix(LineEnd + 2);

    // METHOD SP target SP HTTP/1.x
    const size_t FirstSpace = RequestLine.find(' ');
    const size_t SecondSpace =
        FirstSpace == FStringView::npos ? FStringView::npos : RequestLine.find(' ', FirstSpace + 1);
    // Exactly two spaces are accepted, so "GET /a b HTTP/1.1" is refused rather than guessed at.
    if (SecondSpace == FStringView::npos || RequestLine.find(' ', SecondSpace + 1) != FStringView::npos)
    {
        return Fail(400, "malformed request line");
    }
    const FStringView Method = RequestLine.substr(0, FirstSpace);
    const FStringView Target = RequestLine.substr(FirstSpace + 1, SecondSpace - FirstSpace - 1);
    const FStringView Version = RequestLine.substr(SecondSpace + 1);
    if (Method.empty() || !std::all_of(Method.begin(), Method.end(), IsTokenChar))
    {
        return Fail(400, "malformed method");
    }
    // Only the path form of a target passes; "*" and absolute URLs do not. Where char is signed,
    // bytes from 128 up compare as negative and are refused too.
    if (Target.empty() || Target.front() != '/' ||
        std::any_of(Target.begin(), Target.end(), [](char C) { return C <= ' ' || C == 127; }))
    {
        return Fail(400, "malformed request target");
    }
    if (Version == "HTTP/1.1")
    {
        Out.MinorVersion = 1;
    }
    else if (Version == "HTTP/1.0")
    {
        Out.MinorVersion = 0;
    }
    else
    {
        return Fail(505, "HTTP version not supported");
    }
    Out.Method = FString(Method);
    // "/api/servers?x=1" gives Path "/api/servers" and Query "x=1". Without a '?' the substr up to
    // npos takes the whole target. Both parts stay percent-encoded.
    const size_t Question = Target.find('?');
    Out.Path = FString(Target.substr(0, Question));
    Out.Query = Question == FStringView::npos ? FString() : FString(Target.substr(Question + 1));
    // HTTP/1.1 keeps the connection open unless told otherwise and HTTP/1.0 closes it; a
    // Connection header below can change this.
    Out.bKeepAlive = Out.MinorVersion == 1;
    Out.bExpectContinue = false;
    Out.Body.clear();

    bool bHasLength = false;
    size_t ContentLength = 0;
    while (!Head.empty())
    {
        const size_t End = Head.find("\r\n");
        const FStringView Line = Head.substr(0, End);
        Head.remove_prefix(End + 2);
        const size_t Colon = Line.find(':');
        // A line folded onto the one before it, or a name with spaces, is how requests are smuggled
        // past proxies that read them otherwise: refused.
        if (Colon == FStringView::npos || Colon == 0 ||
            !std::all_of(Line.begin(), Line.begin() + Colon, IsTokenChar))
        {
            return Fail(400, "malformed header line");
        }
        const FStringView Name = Line.substr(0, Colon);
        const FStringView Value = TrimSpaces(Line.substr(Colon + 1));
        // Also catches a lone CR or LF inside a value, since lines are split at the CRLF pair.
        if (std::any_of(Value.begin(), Value.end(),
                        [](char C) { return (C < ' ' && C != '\t') || C == 127; }))
        {
            return Fail(400, "control character in a header");
        }
        if (FStringUtil::EqualsIgnoreCase(Name, "Content-Length"))
        {
            size_t Length = 0;
            const auto [Ptr, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Length);
            // The whole value must be digits: "+5", "5, 5" and a number too big for size_t are
            // refused. A repeated header passes if it gives the same length, because two different
            // lengths would leave the end of the body in doubt.
            if (Value.empty() || Error != std::errc() || Ptr != Value.data() + Value.size() ||
                (bHasLength && Length != ContentLength))
            {
                return Fail(400, "malformed Content-Length");
            }
            bHasLength = true;
            ContentLength = Length;
        }
        else if (FStringUtil::EqualsIgnoreCase(Name, "Transfer-Encoding"))
        {
            // Refused rather than ignored: taking the body length as 0 would make the body read as
            // the next request.
            return Fail(501, "Transfer-Encoding is not supported; send a Content-Length");
        }
        else if (FStringUtil::EqualsIgnoreCase(Name, "Connection"))
        {
            if (FStringUtil::EqualsIgnoreCase(Value, "close"))
            {
                Out.bKeepAlive = false;
            }
            else if (FStringUtil::EqualsIgnoreCase(Value, "keep-alive") && Out.MinorVersion == 0)
            {
                Out.bKeepAlive = true;
            }
        }
        else if (FStringUtil::EqualsIgnoreCase(Name, "Expect"))
        {
            if (!FStringUtil::EqualsIgnoreCase(Value, "100-continue"))
            {
                return Fail(417, "unsupported expectation");
            }
            Out.bExpectContinue = true;
        }
    }
    // Checked before waiting for the body, so an oversized upload is refused from its declared
    // length alone. It also keeps the sum of BodyStart and ContentLength small.
    if (ContentLength > Limits.MaxBodyBytes)
    {
        return Fail(413, "request body too large");
    }
    const size_t BodyStart = HeadEnd + 4;
    // Cannot wrap below zero, as the blank line was found and Input therefore has at least
    // BodyStart bytes.
    if (Input.size() - BodyStart < ContentLength)
    {
        FVQHttpParseResult Result;
        Result.State = EVQHttpParse::HeadComplete;
        return Result;
    }
    Out.Body = FString(Input.substr(BodyStart, ContentLength));
    FVQHttpParseResult Result;
    Result.State = EVQHttpParse::Complete;
    // Bytes after the body belong to the next request and stay with the caller.
    Result.Consumed = BodyStart + ContentLength;
    return Result;
}

// A '+' is kept as it is, not turned into a space. On false, Out holds the part decoded so far.
bool PercentDecode(FStringView Text, FString& Out)
{
    Out.clear();
    Out.reserve(Text.size());
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        if (Text[Index] != '%')
        {
            Out.push_back(Text[Index]);
            continue;
        }
        // Both digits must be there: in "%41" Index + 2 is 2 and the size is 3, which passes; "%4"
        // fails.
        if (Index + 2 >= Text.size())
        {
            return false;
        }
        const int High = FHex::DigitValue(Text[Index + 1]);
        const int Low = FHex::DigitValue(Text[Index + 2]);
        if (High < 0 || Low < 0)
        {
            return false;
        }
        Out.push_back(static_cast<char>(High * 16 + Low));
        Index += 2;
    }
    return true;
}

const char* HttpStatusText(int32 Status)
{
    switch (Status)
    {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 417:
        return "Expectation Failed";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}
