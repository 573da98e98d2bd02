/*
 * Serves canned HTTP replies from a background thread, one connection at a time. Run waits for a
 * connection and hands it to Serve, which reads one request, records it, picks the reply and
 * writes it out before the connection is closed. Routes, Handler and Requests are shared with the
 * test's thread and are touched only under Mutex. PumpHttpUntil drives the client's side from the
 * calling thread, so both ends make progress together.
 */
#include "VQTestHttpServer.h"

#include "Online/Http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace
{
// A TCP socket listening on 127.0.0.1 at a port the system picks.
int ListenOnLoopback(int32& OutPort)
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    // The port is left at zero, so the kernel assigns a free one at bind; getsockname then reports
    // which.
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
    ::listen(Socket, 16);
    socklen_t Length = sizeof(Address);
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    OutPort = ntohs(Address.sin_port);
    return Socket;
}
} // namespace

FVQTestHttpServer::FVQTestHttpServer()
{
    Listener = ListenOnLoopback(Port);
    // The thread starts last, since Run reads Listener without a lock.
    Thread = std::thread([this] { Run(); });
}

FVQTestHttpServer::~FVQTestHttpServer()
{
    // The flag has to be set before the join, or Run would never return. The listener is closed
    // only after the join, so the thread cannot poll a descriptor that is already closed.
    bStop = true;
    Thread.join();
    ::close(Listener);
}

FString FVQTestHttpServer::Url(FStringView Path) const
{
    return "http://127.0.0.1:" + std::to_string(Port) + FString(Path);
}

void FVQTestHttpServer::SetRoute(FStringView Path, FVQTestHttpRoute Route)
{
    std::lock_guard Lock(Mutex);
    Routes[FString(Path)] = std::move(Route);
}

void FVQTestHttpServer::SetHandler(std::function<FVQTestHttpRoute(const FVQTestHttpRequest&)> InHandler)
{
    std::lock_guard Lock(Mutex);
    Handler = std::move(InHandler);
}

std::vector<FVQTestHttpRequest> FVQTestHttpServer::GetRequests() const
{
    std::lock_guard Lock(Mutex);
    return Requests;
}

void FVQTestHttpServer::Run()
{
    while (!bStop)
    {
        pollfd Waiting{Listener, POLLIN, 0};
        // The wait of 20 ms bounds how long an idle server takes to notice bStop.
        if (::poll(&Waiting, 1, 20) > 0)
        {
            const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Client >= 0)
            {
                Serve(Client);
                ::close(Client);
            }
        }
    }
}

void FVQTestHttpServer::Serve(int Client)
{
    FString Received;
    size_t HeaderEnd = FString::npos;
    size_t ContentLength = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < Deadline)
    {
        // The 4 is the blank line's "\r\n\r\n". With HeaderEnd at 60 and a body of 5 bytes, the
        // request is whole at 69 bytes.
        if (HeaderEnd != FString::npos && Received.size() >= HeaderEnd + 4 + ContentLength)
        {
            break;
        }
        pollfd Waiting{Client, POLLIN, 0};
        if (::poll(&Waiting, 1, 50) <= 0)
        {
            continue;
        }
        char Chunk[4096];
        const ssize_t Count = ::recv(Client, Chunk, sizeof(Chunk), 0);
        if (Count <= 0)
        {
            return;
        }
        Received.append(Chunk, static_cast<size_t>(Count));
        // Searches all that was received, as the blank line may be split between two chunks. The
        // length is looked up once, when the headers are complete; without that header it stays 0
        // and the request ends at the blank line. The 15 skips the name and its colon.
        if (HeaderEnd == FString::npos && (HeaderEnd = Received.find("\r\n\r\n")) != FString::npos)
        {
            const size_t At = Received.find("Content-Length:");
            if (At != FString::npos && At < HeaderEnd)
            {
                ContentLength = std::strtoul(Received.c_str() + At + 15, nullptr, 10);
            }
        }
    }
    // Headers that never completed in time get no reply and are not recorded. A body still short
    // at the deadline is recorded and answered as far as it came.
    if (HeaderEnd == FString::npos)
    {
        return;
    }
    FVQTestHttpRequest Request;
    const size_t LineEnd = Received.find("\r\n");
    const FString RequestLine = Received.substr(0, LineEnd);
    const size_t FirstSpace = RequestLine.find(' ');
    const size_t SecondSpace = RequestLine.find(' ', FirstSpace + 1);
    Request.Method = RequestLine.substr(0, FirstSpace);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
    // 4.
    Request.Path = RequestLine.substr(FirstSpace + 1, SecondSpace - FirstSpace - 1);
    for (size_t At = LineEnd + 2; At < HeaderEnd;)
    {
        const size_t End = Received.find("\r\n", At);
        const FString Line = Received.substr(At, End - At);
        if (const size_t Colon = Line.find(':'); Colon != FString::npos)
        {
            Request.Headers[Line.substr(0, Colon)] = Line.substr(Line.find_first_not_of(' ', Colon + 1));
        }
        At = End + 2;
    }
    Request.Body = Received.substr(HeaderEnd + 4);

    FVQTestHttpRoute Route{404, "not found"};
    {
        // Handler runs with the lock held, so it must not call SetRoute, SetHandler or GetRequests
        // on this server: the mutex is not recursive. The request is recorded before the reply
        // goes out, so a client that has its answer can already find it in GetRequests.
        std::lock_guard Lock(Mutex);
        Requests.push_back(Request);
        if (Handler)
        {
            Route = Handler(Request);
        }
        else if (const auto It = Routes.find(Request.Path); It != Routes.end())
        {
            Route = It->second;
        }
    }
    FString Reply = "HTTP/1.1 " + std::to_string(Route.Status) + " X\r\nConnection: close\r\n";
    if (Route.bSendLength)
    {
        Reply += "Content-Length: " + std::to_string(Route.Body.size()) + "\r\n";
    }
    for (const FString& Header : Route.Headers)
    {
        Reply += Header + "\r\n";
    }
    Reply += "\r\n" + Route.Body;
    for (size_t Sent = 0; Sent < Reply.size();)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test program.
        const ssize_t Count = ::send(Client, Reply.data() + Sent, Reply.size() - Sent, MSG_NOSIGNAL);
        if (Count <= 0)
        {
            break;
        }
        Sent += static_cast<size_t>(Count);
    }
}

FSilentListener::FSilentListener()
{
    Socket = ListenOnLoopback(Port);
}

FSilentListener::~FSilentListener()
{
    ::close(Socket);
}

bool PumpHttpUntil(const std::function<bool()>& Done, double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    // Done is asked before the clock, so a condition that already holds returns true without a
    // tick.
    while (!Done())
    {
        if (std::chrono::steady_clock::now() > Deadline)
        {
            return false;
        }
        FHttpModule::Get().Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
