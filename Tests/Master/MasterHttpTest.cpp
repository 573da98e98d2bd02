// The master server's HTTP layer: the request reader as a pure function, then the limits a hostile
// client meets on a real connection (time, size, rate, connections) and keep-alive.

#include "Logging/LogMacros.h"
#include "MasterTestUtil.h"

#include <mutex>

TEST(MasterHttpParseTest, ReadsWhatTheGameSendsAndRefusesWhatItDoesNot)
{
    // ErrorStatus is the HTTP status to refuse with. It is 0 for every state but Error.
    struct FCase
    {
        const char* What;
        FString Input;
        EVQHttpParse State;
        int32 ErrorStatus;
    };
    // The head may have 256 bytes and the body 32. The 300-character targets below exceed the
    // first, and the announced length of 33 is one over the second.
    const FVQHttpLimits Limits{256, 32};
    // Limits must apply before everything has arrived: the endless head has no blank line yet, and
    // the body over the limit is refused on its announced length with no byte of it sent.
    // HeadComplete stands apart from Incomplete for a request whose head is whole but whose body
    // is short, here 2 of 5 bytes.
    const FCase Cases[] = {
        {"a GET", "GET /api/servers HTTP/1.1\r\nHost: x\r\n\r\n", EVQHttpParse::Complete, 0},
        {"a POST with its body", "POST /api/presence HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         EVQHttpParse::Complete, 0},
        {"a head still arriving", "GET /api/servers HTTP/1.1\r\nHost:", EVQHttpParse::Incomplete, 0},
        {"a body still arriving", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}",
         EVQHttpParse::HeadComplete, 0},
        {"a head over the limit", "GET /" + FString(300, 'a') + " HTTP/1.1\r\n\r\n", EVQHttpParse::Error,
         431},
        {"an endless head", "GET /" + FString(300, 'a'), EVQHttpParse::Error, 431},
        {"a body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 33\r\n\r\n", EVQHttpParse::Error, 413},
        {"chunked transfer", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", EVQHttpParse::Error,
         501},
        {"two lengths that differ", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         EVQHttpParse::Error, 400},
        {"a signed length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", EVQHttpParse::Error, 400},
        {"a folded header", "GET /a HTTP/1.1\r\nHost: x\r\n y\r\n\r\n", EVQHttpParse::Error, 400},
        {"a space before the colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", EVQHttpParse::Error, 400},
        {"HTTP/2 text", "GET /a HTTP/2.0\r\n\r\n", EVQHttpParse::Error, 505},
        {"a target without '/'", "GET api HTTP/1.1\r\n\r\n", EVQHttpParse::Error, 400},
        {"a request line with three spaces", "GET /a b HTTP/1.1\r\n\r\n", EVQHttpParse::Error, 400},
    };
    for (const FCase& Case : Cases)
    {
        // A new request for each case, so nothing parsed earlier can carry over.
        FVQHttpRequest Request;
        const FVQHttpParseResult Result = ParseHttpRequest(Case.Input, Limits, Request);
        EXPECT_EQ(Result.State, Case.State) << Case.What;
        EXPECT_EQ(Result.ErrorStatus, Case.ErrorStatus) << Case.What;
    }

    FVQHttpRequest Request;
    // One input for several rules: a lower-case header name, a query to split off, an HTTP/1.0
    // version, an Expect header and the start of a second request right behind the body.
    const FString Two =
        "POST /api/presence?x=1 HTTP/1.0\r\ncontent-length: 2\r\nExpect: 100-continue\r\n\r\n{}GET /b";
    const FVQHttpParseResult Result = ParseHttpRequest(Two, Limits, Request);
    ASSERT_EQ(Result.State, EVQHttpParse::Complete);
    // Consumed covers the head and the body, so cutting that many bytes off the front leaves
    // exactly the next request.
    EXPECT_EQ(Two.substr(Result.Consumed), "GET /b") << "the next request's bytes stay";
    EXPECT_EQ(Request.Method, "POST");
    EXPECT_EQ(Request.Path, "/api/presence");
    EXPECT_EQ(Request.Query, "x=1");
    EXPECT_EQ(Request.Body, "{}");
    EXPECT_FALSE(Request.bKeepAlive) << "HTTP/1.0 closes unless asked otherwise";
    EXPECT_TRUE(Request.bExpectContinue);
}

TEST(MasterHttpTest, KeepAliveAnswersInOrderAndCloseCloses)
{
    FMasterRun Master;
    FTestConnection Connection(Master.Port());
    // Two requests in one write: both are answered, in order.
    ASSERT_TRUE(Connection.Send(MakeRequest("GET", "/api/servers") + MakeRequest("GET", "/nowhere")));
    EXPECT_EQ(Connection.Read().Status, 200);
    // An unknown path is an ordinary answer, not a broken request, so the connection stays open
    // for the requests that follow.
    const FRawResponse Missing = Connection.Read();
    EXPECT_EQ(Missing.Status, 404);
    EXPECT_FALSE(Missing.bClosed);
    // The path exists but not for this method, hence 405 with an Allow header instead of 404. The
    // next request goes out on the same connection, so this must not close it either.
    ASSERT_TRUE(Connection.Send(MakeRequest("PUT", "/api/presence", {}, "Content-Length: 0\r\n")));
    const FRawResponse Wrong = Connection.Read();
    EXPECT_EQ(Wrong.Status, 405);
    EXPECT_NE(Wrong.Head.find("Allow: GET, POST"), FString::npos);
    ASSERT_TRUE(Connection.Send(MakeRequest("GET", "/api/servers", {}, "Connection: close\r\n")));
    const FRawResponse Last = Connection.Read();
    EXPECT_EQ(Last.Status, 200);
    EXPECT_TRUE(Last.bClosed);
    EXPECT_TRUE(Connection.WaitClosed());
}

TEST(MasterHttpTest, ARequestThatNeverFinishesArrivingIsCutOff)
{
    FMasterRun Master;
    FTestConnection Slow(Master.Port());
    // The head announces 100 bytes but only 8 follow, so the request stays unfinished.
    ASSERT_TRUE(Slow.Send("POST /api/presence HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"code\":"));
    // This is real time, for the server to take in the bytes before its clock is moved forward.
    FPlatformProcess::Sleep(0.2f);
    Master.Advance(11.0);
    const FRawResponse Response = Slow.Read();
    EXPECT_EQ(Response.Status, 408);
    EXPECT_TRUE(Slow.WaitClosed());

    FTestConnection Idle(Master.Port());
    ASSERT_TRUE(Idle.Send(MakeRequest("GET", "/api/servers")));
    EXPECT_EQ(Idle.Read().Status, 200);
    // The server notes when the answer left only after sending it.
    FPlatformProcess::Sleep(0.2f);
    // Nothing is being received here, so the connection just closes. The unfinished request above
    // got a 408 first.
    Master.Advance(16.0);
    EXPECT_TRUE(Idle.WaitClosed()) << "an idle kept-alive connection is closed";
}

TEST(MasterHttpTest, OversizedAndChunkedRequestsAreRefusedAndTheConnectionCloses)
{
    FMasterRun Master;
    // In order: a body of 5000 bytes, a header of 9000 and a chunked body. The last is wrapped in
    // FString because the elements of a braced list must share one type.
    for (const FString& Request :
         {MakeRequest("POST", "/api/presence", FString(5000, ' ')),
          "GET /api/servers HTTP/1.1\r\nX-Filler: " + FString(9000, 'a') + "\r\n\r\n",
          FString("POST /api/presence HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")})
    {
        FTestConnection Connection(Master.Port());
        // The result is not checked, because the server may refuse and close before the whole
        // request is written.
        Connection.Send(Request);
        const FRawResponse Response = Connection.Read();
        EXPECT_TRUE(Response.Status == 413 || Response.Status == 431 || Response.Status == 501)
            << Response.Status;
        EXPECT_TRUE(Response.bClosed);
        EXPECT_TRUE(Connection.WaitClosed());
    }
    // Refusing those three must not keep the server from answering others.
    EXPECT_EQ(Exchange(Master.Port(), "GET", "/api/servers").Status, 200);
}

TEST(MasterHttpTest, AnAnnouncedBodyIsAwaitedAfter100Continue)
{
    FMasterRun Master;
    FTestConnection Connection(Master.Port());
    const FString Body = R"({"port":47010})";
    // Only the head is sent. The body follows after the 100 has been read, so a server that waited
    // silently for the body would fail here.
    Connection.Send("POST /api/servers HTTP/1.1\r\nContent-Length: " + std::to_string(Body.size()) +
                    "\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(Connection.Read().Status, 100);
    Connection.Send(Body);
    EXPECT_EQ(Connection.Read().Status, 200);
}

TEST(MasterHttpTest, EachAddressHasARequestRateAndAConnectionCap)
{
    FVQMasterOptions Options;
    Options.Limits.RequestBurst = 3;
    Options.Limits.RequestsPerSecond = 1;
    Options.Limits.MaxConnectionsPerAddress = 2;
    FMasterRun Master(Options);
    // These three requests use up the burst of 3, so the next one is over the rate.
    for (int32 Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(Exchange(Master.Port(), "GET", "/api/servers").Status, 200);
    }
    const FRawResponse Limited = Exchange(Master.Port(), "GET", "/api/servers");
    EXPECT_EQ(Limited.Status, 429);
    EXPECT_NE(Limited.Head.find("Retry-After: 1"), FString::npos);
    // With the rate unspent this body would get a 400 for its missing code, so 429 shows that the
    // rate is checked first.
    EXPECT_EQ(Exchange(Master.Port(), "POST", "/api/presence", "{}").Status, 429)
        << "before the body is looked at";
    // At one request per second this earns back exactly one request.
    Master.Advance(1.0);
    EXPECT_EQ(Exchange(Master.Port(), "GET", "/api/servers").Status, 200);

    // A full bucket again, and time for the server to see the closed connections go.
    Master.Advance(10.0);
    FPlatformProcess::Sleep(0.2f);
    FTestConnection First(Master.Port());
    FTestConnection Second(Master.Port());
    ASSERT_TRUE(First.Send(MakeRequest("GET", "/nowhere")));
    ASSERT_TRUE(Second.Send(MakeRequest("GET", "/nowhere")));
    // Reading both answers makes sure the server has taken both connections before the third
    // arrives. Kept alive, they still count towards the cap of 2.
    EXPECT_EQ(First.Read().Status, 404);
    EXPECT_EQ(Second.Read().Status, 404);
    // The refilled burst of 3 covers this request too, so the connection cap is what turns it
    // away. Status 0 means no answer was read, where the rate limit would have sent a 429.
    FTestConnection Third(Master.Port());
    Third.Send(MakeRequest("GET", "/nowhere"));
    EXPECT_EQ(Third.Read().Status, 0) << "a third connection from one address is closed unanswered";
}

TEST(MasterHttpTest, SecretsNeverReachTheLog)
{
    // The sink can be called from the server's thread while the test reads the text, so both take
    // this mutex.
    std::mutex Mutex;
    FString Logged;
    const FLog::FSink Previous = FLog::SetSink(
        [&](const FLogCategory&, ELogVerbosity, const FString& Message)
        {
            std::lock_guard Lock(Mutex);
            Logged += Message + "\n";
        });
    {
        // Lives in an inner block so that the master is gone before the former sink returns and
        // the captured locals end.
        FMasterRun Master;
        const FString Secret = "do-not-log-me-4f1c";
        Exchange(Master.Port(), "POST", "/api/presence",
                 R"({"code":"VQ-ABC234","secret":")" + Secret + R"("})");
        Exchange(Master.Port(), "POST", "/api/presence", R"({"code":"VQ-ABC234","secret":"other"})");
        // The JSON breaks off right after the secret, which would put it in the log if a parse
        // error quoted its input.
        Exchange(Master.Port(), "POST", "/api/presence",
                 R"({"code":"VQ-ABC234","secret":")" + Secret + R"(",)");
        Exchange(Master.Port(), "POST", "/api/presence",
                 R"({"code":"VQ-ABC234","secret":")" + Secret + R"(","name":1})");
        // Declared after Master and so released before it is destroyed; a message logged during
        // its shutdown would otherwise wait for this lock forever.
        std::lock_guard Lock(Mutex);
        // The refused secret must have left a 403 in the log. Without this check an empty log
        // would pass the two below.
        EXPECT_NE(Logged.find("403"), FString::npos) << Logged;
        EXPECT_EQ(Logged.find(Secret), FString::npos) << Logged;
        // This matches the word anywhere, so a log message that happens to contain "other" fails
        // the test too.
        EXPECT_EQ(Logged.find("other"), FString::npos) << Logged;
    }
    // The sink refers to locals of this test, so it must be replaced before they go. An ASSERT
    // added above would return early and skip this.
    FLog::SetSink(Previous);
}
