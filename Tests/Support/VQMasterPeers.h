#pragma once

// Peers of the master server for tests and benchmarks: a plain blocking HTTP connection over a
// socket, so the caller sees the bytes the server sends, and a real redis-server of the caller's own
// on a loopback port (VQ_REDIS_SERVER_EXE names the program, empty when it is not installed).

#include "CoreTypes.h"
#include "HAL/PlatformProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct FRawResponse
{
    int32 Status = 0;
    FString Head;
    FString Body;
    // The server closed the connection after this answer.
    bool bClosed = false;
};

// A blocking client connection to 127.0.0.1:Port (5 s receive time-out).
class FTestConnection
{
public:
    explicit FTestConnection(int32 Port)
    {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(static_cast<uint16>(Port));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval Timeout{5, 0};
        setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
        bConnected = ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
    }
    ~FTestConnection() { ::close(Fd); }
    FTestConnection(const FTestConnection&) = delete;
    FTestConnection& operator=(const FTestConnection&) = delete;

    bool Send(FStringView Bytes)
    {
        return ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == ssize_t(Bytes.size());
    }

    // Reads one answer (head, then Content-Length bytes of body); Status 0 when none came.
    FRawResponse Read()
    {
        FRawResponse Response;
        size_t HeadEnd;
        while ((HeadEnd = Buffer.find("\r\n\r\n")) == FString::npos)
        {
            if (!Fill())
            {
                Response.bClosed = true;
                return Response;
            }
        }
        Response.Head = Buffer.substr(0, HeadEnd + 2);
        Buffer.erase(0, HeadEnd + 4);
        Response.Status = std::atoi(Response.Head.c_str() + 9);
        size_t Length = 0;
        if (const size_t At = Response.Head.find("Content-Length: "); At != FString::npos)
        {
            Length = std::stoul(Response.Head.substr(At + 16));
        }
        while (Buffer.size() < Length && Fill())
        {
        }
        Response.Body = Buffer.substr(0, Length);
        Buffer.erase(0, Length);
        Response.bClosed = Response.Head.find("Connection: close") != FString::npos;
        return Response;
    }

    // True when the server closes the connection within the receive time-out.
    bool WaitClosed()
    {
        while (Fill())
        {
        }
        return bEof;
    }

    bool bConnected = false;

private:
    bool Fill()
    {
        char Chunk[4096];
        const ssize_t Got = ::recv(Fd, Chunk, sizeof(Chunk), 0);
        if (Got <= 0)
        {
            bEof = Got == 0 || errno == ECONNRESET;
            return false;
        }
        Buffer.append(Chunk, size_t(Got));
        return true;
    }

    int Fd = -1;
    FString Buffer;
    bool bEof = false;
};

inline FString MakeRequest(FStringView Method, FStringView Target, FStringView Body = {},
                           FStringView Extra = {})
{
    FString Text =
        FString(Method) + " " + FString(Target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + FString(Extra);
    if (Method == "POST")
    {
        Text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n";
    }
    return Text + "\r\n" + FString(Body);
}

// One request on a connection of its own.
inline FRawResponse Exchange(int32 Port, FStringView Method, FStringView Target, FStringView Body = {})
{
    FTestConnection Connection(Port);
    Connection.Send(MakeRequest(Method, Target, Body));
    return Connection.Read();
}

// A redis-server of the test's own on 127.0.0.1, without persistence. Redis cannot be told to pick
// its port, so a free one is found first (and another tried should it be taken in the meantime).
class FRedisRun
{
public:
    static bool IsInstalled() { return FString(VQ_REDIS_SERVER_EXE).size() > 0; }

    // bReady tells whether it came up.
    FRedisRun()
    {
        for (int32 Attempt = 0; Attempt < 5 && !bReady; ++Attempt)
        {
            Port = FreePort();
            Process =
                FPlatformProcess::CreateProc(VQ_REDIS_SERVER_EXE,
                                             {"--bind", "127.0.0.1", "--port", std::to_string(Port), "--save",
                                              "", "--appendonly", "no", "--loglevel", "warning"},
                                             {}, "");
            for (int32 Wait = 0; Wait < 200 && Process.IsValid() && FPlatformProcess::IsProcRunning(Process);
                 ++Wait)
            {
                if (FTestConnection(Port).bConnected)
                {
                    bReady = true;
                    break;
                }
                FPlatformProcess::Sleep(0.01f);
            }
            if (!bReady)
            {
                FPlatformProcess::TerminateProc(Process);
            }
        }
    }
    ~FRedisRun() { FPlatformProcess::TerminateProc(Process); }
    FString Url(int32 Database = 0) const
    {
        return "redis://127.0.0.1:" + std::to_string(Port) + "/" + std::to_string(Database);
    }

    int32 Port = 0;
    bool bReady = false;
    FProcHandle Process;

private:
    static int32 FreePort()
    {
        const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
        ::close(Fd);
        return ntohs(Address.sin_port);
    }
};
