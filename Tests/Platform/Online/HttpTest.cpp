// The HTTP client against a loopback server: replies and their status, posted bodies and headers,
// the schemes it speaks (also after a redirect), the body cap and the time-out.

#include "Online/Http.h"
#include "Support/VQTestHttpServer.h"

#include <gtest/gtest.h>

namespace
{
// Collects what the callbacks of one request reported. LastProgress stays -1 when there was no
// progress report, which keeps that apart from a report of 0 bytes.
struct FOutcome
{
    bool bDone = false;
    bool bSucceeded = false;
    FHttpResponsePtr Response;
    int64 LastProgress = -1;
};

// Sends the request and pumps until its completion ran.
FOutcome Send(const FHttpRequestPtr& Request, double Seconds = 10.0)
{
    // Both callbacks write to this local by reference, so they have to run while Send is still
    // pumping. They are set before ProcessRequest so that no report is missed.
    FOutcome Outcome;
    Request->OnProcessRequestComplete() = [&Outcome](FHttpRequestPtr, FHttpResponsePtr Response,
                                                     bool bSucceeded) {
        // Assigning the whole struct would reset LastProgress, so its value is carried over.
        Outcome = {true, bSucceeded, Response, Outcome.LastProgress};
    };
    Request->OnRequestProgress() = [&Outcome](FHttpRequestPtr, int64, int64 Received)
    { Outcome.LastProgress = Received; };
    EXPECT_TRUE(Request->ProcessRequest());
    EXPECT_TRUE(PumpHttpUntil([&] { return Outcome.bDone; }, Seconds));
    return Outcome;
}

FHttpRequestPtr Get(const FString& Url)
{
    FHttpRequestPtr Request = FHttpModule::Get().CreateRequest();
    Request->SetURL(Url);
    return Request;
}
} // namespace

TEST(Http, GetHandsOverStatusAndBodyWhateverTheStatus)
{
    FVQTestHttpServer Server;
    Server.SetRoute("/a?x=1", {200, "hello"});
    const FOutcome Ok = Send(Get(Server.Url("/a?x=1")));
    // bSucceeded means that a reply arrived; whether the server could serve the request is told by
    // the response code.
    ASSERT_TRUE(Ok.bSucceeded && Ok.Response);
    EXPECT_EQ(Ok.Response->GetResponseCode(), 200);
    EXPECT_EQ(Ok.Response->GetContentAsString(), "hello");
    EXPECT_EQ(Ok.LastProgress, 5);

    const FOutcome Missing = Send(Get(Server.Url("/nothing")));
    ASSERT_TRUE(Missing.bSucceeded && Missing.Response) << "an error status is still a reply";
    EXPECT_EQ(Missing.Response->GetResponseCode(), 404);
    EXPECT_EQ(FHttpModule::Get().GetPendingCount(), 0);
}

TEST(Http, PostSendsItsBodyAndHeaders)
{
    FVQTestHttpServer Server;
    Server.SetRoute("/api/presence", {204, ""});
    FHttpRequestPtr Request = Get(Server.Url("/api/presence"));
    Request->SetVerb("POST");
    Request->SetHeader("Content-Type", "application/json");
    // Sent as it stands, the line break would end this header and start a second one named
    // Injected. The whole header is dropped, and the request still goes out.
    Request->SetHeader("X-Bad", "a\r\nInjected: yes");
    Request->SetContentAsString(R"({"code":"VQ-ABCDEF"})");
    ASSERT_TRUE(Send(Request).bSucceeded);
    const std::vector<FVQTestHttpRequest> Requests = Server.GetRequests();
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Method, "POST");
    EXPECT_EQ(Requests[0].Body, R"({"code":"VQ-ABCDEF"})");
    EXPECT_EQ(Requests[0].Headers.at("Content-Type"), "application/json");
    EXPECT_EQ(Requests[0].Headers.count("Injected"), 0u) << "a header with a line break is not sent";
    EXPECT_EQ(Requests[0].Headers.count("X-Bad"), 0u);
}

TEST(Http, SpeaksOnlyHttpAndHttpsAlsoAfterARedirect)
{
    for (const char* Url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/relative", ""})
    {
        bool bCalled = false;
        FHttpRequestPtr Request = Get(Url);
        Request->OnProcessRequestComplete() = [&](FHttpRequestPtr, FHttpResponsePtr, bool)
        { bCalled = true; };
        // The refusal is the return value of ProcessRequest. The tick after it would run a
        // completion that had been queued all the same.
        EXPECT_FALSE(Request->ProcessRequest()) << Url;
        FHttpModule::Get().Tick();
        EXPECT_FALSE(bCalled) << Url;
    }
    EXPECT_TRUE(FHttpModule::IsAllowedUrl("HTTPS://example.invalid/"));

    FVQTestHttpServer Server;
    // The first URL is allowed, so the scheme has to be checked again for the redirect's target.
    // The request then fails without a response instead of handing over the 302.
    Server.SetRoute("/moved", {302, "", true, {"Location: file:///etc/passwd"}});
    const FOutcome Redirected = Send(Get(Server.Url("/moved")));
    EXPECT_FALSE(Redirected.bSucceeded);
    EXPECT_EQ(Redirected.Response, nullptr);

    // A Location without scheme and host is resolved against the URL that was requested.
    Server.SetRoute("/here", {301, "", true, {"Location: /there"}});
    Server.SetRoute("/there", {200, "arrived"});
    const FOutcome Followed = Send(Get(Server.Url("/here")));
    ASSERT_TRUE(Followed.bSucceeded && Followed.Response);
    EXPECT_EQ(Followed.Response->GetContentAsString(), "arrived");
}

TEST(Http, ABodyBeyondTheCapFailsTheRequest)
{
    FVQTestHttpServer Server;
    Server.SetRoute("/declared", {200, FString(2000, 'x')});
    Server.SetRoute("/undeclared", {200, FString(200000, 'x'), false});
    Server.SetRoute("/exact", {200, FString(1000, 'x'), false});
    struct FCase
    {
        const char* Path;
        int64 Cap;
        bool bSucceeds;
    };
    // The cap is the largest size still accepted: 1000 bytes pass a cap of 1000, while 2000 bytes
    // fail one of 1999. When the length is not announced, the client can find out only by counting
    // what arrives.
    for (const FCase& Case : {FCase{"/declared", 1999, false}, FCase{"/undeclared", 1000, false},
                              FCase{"/exact", 1000, true}, FCase{"/declared", 2000, true}})
    {
        FHttpRequestPtr Request = Get(Server.Url(Case.Path));
        Request->SetMaxResponseBytes(Case.Cap);
        const FOutcome Outcome = Send(Request);
        EXPECT_EQ(Outcome.bSucceeded, Case.bSucceeds) << Case.Path << " cap " << Case.Cap;
        // A body that went over the cap is not handed over in part.
        EXPECT_EQ(Outcome.Response != nullptr, Case.bSucceeds) << Case.Path;
    }
}

TEST(Http, AServerThatNeverAnswersTimesOut)
{
    const FSilentListener Silent;
    FHttpRequestPtr Request = Get(Silent.Url());
    Request->SetTimeout(0.3);
    // The 5 seconds limit the pumping and are far longer than the request's own 0.3, so a
    // completion within them comes from the request's time-out. A request that times out must
    // still run its completion callback.
    const FOutcome Outcome = Send(Request, 5.0);
    EXPECT_TRUE(Outcome.bDone);
    EXPECT_FALSE(Outcome.bSucceeded);
}
