#pragma once

// Non-blocking IPv4 sockets over POSIX: TCP streams (connect polled once a frame, listen and accept)
// and UDP datagrams. Every call returns at once. A TCP socket whose peer has closed the connection
// reports a connection error, so a client notices a server that went away; sends never raise SIGPIPE.

#include "CoreTypes.h"

#include <memory>
#include <span>

// An IPv4 address and port, both kept in host byte order.
class FInternetAddr
{
public:
    FInternetAddr() = default;
    FInternetAddr(uint32 InIp, int32 InPort) : Ip(InIp), Port(InPort) {}

    void SetIp(uint32 InIp) { Ip = InIp; }
    // A dotted numeric IPv4 text ("127.0.0.1"); bIsValid false (and the address unchanged) otherwise.
    void SetIp(FStringView Text, bool& bIsValid);
    void SetAnyAddress() { Ip = 0; }
    void SetLoopbackAddress() { Ip = 0x7F000001u; }
    void SetBroadcastAddress() { Ip = 0xFFFFFFFFu; }
    void SetPort(int32 InPort) { Port = InPort; }
    uint32 GetIp() const { return Ip; }
    int32 GetPort() const { return Port; }
    // "a.b.c.d" or "a.b.c.d:port".
    FString ToString(bool bAppendPort) const;

    bool operator==(const FInternetAddr& Other) const { return Ip == Other.Ip && Port == Other.Port; }
    bool operator!=(const FInternetAddr& Other) const { return !(*this == Other); }

private:
    uint32 Ip = 0;
    int32 Port = 0;
};

enum class ESocketType : uint8
{
    Stream,
    Datagram,
};

enum class ESocketConnectionState : uint8
{
    NotConnected,
    Connected,
    ConnectionError,
};

class FSocket
{
public:
    // An IPv4 socket of the type; null when the system refuses one. The description is for logs.
    static std::unique_ptr<FSocket> Create(ESocketType Type, FStringView Description);
    ~FSocket();
    FSocket(const FSocket&) = delete;
    FSocket& operator=(const FSocket&) = delete;

    bool SetNonBlocking(bool bNonBlocking = true);
    // TCP: Nagle's algorithm off.
    bool SetNoDelay(bool bNoDelay = true);
    // UDP: sending to the broadcast address allowed.
    bool SetBroadcast(bool bAllow = true);
    bool SetReuseAddr(bool bAllow = true);

    bool Bind(const FInternetAddr& Address);
    bool Listen(int32 Backlog);
    // A pending connection as a new socket (non-blocking like this one), or null when none waits.
    std::unique_ptr<FSocket> Accept(FInternetAddr& OutPeer);
    // Starts the connect; a non-blocking one is then in progress (GetConnectionState tells).
    bool Connect(const FInternetAddr& Address);
    // A connect in progress is checked without waiting. A connected stream whose peer has closed, or
    // that saw a failed read or send, reports ConnectionError.
    ESocketConnectionState GetConnectionState();

    // Bytes that a read would return now (for UDP, the size of the next datagram).
    bool HasPendingData(uint32& OutPendingSize) const;
    // False when nothing could be read: nothing waiting (BytesRead 0, no error), the peer closed the
    // stream or the read failed (both then count as a connection error).
    bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead);
    // False when the system took nothing; BytesSent may be short of Count.
    bool Send(const uint8* Data, int32 Count, int32& BytesSent);
    bool SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination);
    // The same datagram to each destination, in as few system calls as the system allows; the
    // number of destinations it was handed to.
    int32 SendToEach(const uint8* Data, int32 Count, std::span<const FInternetAddr> Destinations);
    // One datagram; false when none waits or the read failed. A datagram longer than the buffer is
    // cut to it.
    bool RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& OutSource);

    // TCP: no more sends (the peer reads what was sent, then the end of the stream).
    bool ShutdownSend();

    // The local address the socket is bound to.
    bool GetAddress(FInternetAddr& OutAddress) const;
    int32 GetPortNo() const;
    // Whether an earlier read or send failed for good (also a closed peer).
    bool HasFailed() const { return bFailed; }
    // The descriptor, for an event loop that waits on many sockets.
    int GetNativeSocket() const { return Fd; }
    ESocketType GetType() const { return Type; }
    const FString& GetDescription() const { return Description; }
    void Close();

private:
    FSocket(int InFd, ESocketType InType, FStringView InDescription);

    int Fd = -1;
    ESocketType Type = ESocketType::Stream;
    FString Description;
    bool bConnecting = false;
    bool bFailed = false;
};
