/*
 * Wraps POSIX IPv4 sockets, converting between host-order addresses and the system's network-order
 * form at each boundary. A stream is created, then connected or bound and put to listen;
 * GetConnectionState is polled to finish a pending connect and to notice a closed peer. Transfers
 * pass MSG_DONTWAIT, so they return at once whatever the descriptor's mode. Connect, Recv, Send
 * and GetConnectionState record lasting errors in bFailed, which is not cleared again, while the
 * datagram calls that carry an address leave it alone.
 */
#include "Online/Sockets.h"

#include <fmt/format.h>

#include <array>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in ToNative(const FInternetAddr& Address)
{
    sockaddr_in Native{};
    Native.sin_family = AF_INET;
    // Network order puts the highest byte first: 0x7F000001 becomes the bytes 127, 0, 0, 1.
    Native.sin_addr.s_addr = htonl(Address.GetIp());
    Native.sin_port = htons(static_cast<uint16>(Address.GetPort()));
    return Native;
}

FInternetAddr FromNative(const sockaddr_in& Native)
{
    return FInternetAddr(ntohl(Native.sin_addr.s_addr), ntohs(Native.sin_port));
}

bool WouldBlock(int Error)
{
    // These errors pass by themselves: nothing was ready, or a signal interrupted the call.
    // Callers must not mark the socket as failed for them.
    return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR;
}

bool SetIntOption(int Fd, int Level, int Name, int Value)
{
    return setsockopt(Fd, Level, Name, &Value, sizeof(Value)) == 0;
}
} // namespace

void FInternetAddr::SetIp(FStringView Text, bool& bIsValid)
{
    in_addr Parsed{};
    const FString Copy(Text);
    // inet_pton accepts exactly four dotted decimal parts, nothing before or after.
    bIsValid = inet_pton(AF_INET, Copy.c_str(), &Parsed) == 1;
    if (bIsValid)
    {
        Ip = ntohl(Parsed.s_addr);
    }
}

FString FInternetAddr::ToString(bool bAppendPort) const
{
    if (bAppendPort)
    {
        // Each shift brings one byte to the bottom, highest first: 0x7F000001 gives 127, 0, 0 and
        // 1. The top part needs no mask because Ip is unsigned and 32 bits wide.
        return fmt::format("{}.{}.{}.{}:{}", Ip >> 24, (Ip >> 16) & 0xFF, (Ip >> 8) & 0xFF, Ip & 0xFF, Port);
    }
    return fmt::format("{}.{}.{}.{}", Ip >> 24, (Ip >> 16) & 0xFF, (Ip >> 8) & 0xFF, Ip & 0xFF);
}

std::unique_ptr<FSocket> FSocket::Create(ESocketType Type, FStringView Description)
{
    // Close-on-exec keeps the descriptor from leaking into programs that this process starts.
    const int Fd =
        socket(AF_INET, (Type == ESocketType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (Fd < 0)
    {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FSocket>(new FSocket(Fd, Type, Description));
}

FSocket::FSocket(int InFd, ESocketType InType, FStringView InDescription)
    : Fd(InFd), Type(InType), Description(InDescription)
{
}

FSocket::~FSocket()
{
    Close();
}

void FSocket::Close()
{
    if (Fd >= 0)
    {
        ::close(Fd);
        // Makes a second Close, or the destructor after it, do nothing. The system may soon give
        // the same number to another file, which a repeated close would hit.
        Fd = -1;
    }
}

bool FSocket::SetNonBlocking(bool bNonBlocking)
{
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    const int Flags = fcntl(Fd, F_GETFL, 0);
    if (Flags < 0)
    {
        return false;
    }
    return fcntl(Fd, F_SETFL, bNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK)) == 0;
}

bool FSocket::SetNoDelay(bool bNoDelay)
{
    return SetIntOption(Fd, IPPROTO_TCP, TCP_NODELAY, bNoDelay ? 1 : 0);
}

bool FSocket::SetBroadcast(bool bAllow)
{
    return SetIntOption(Fd, SOL_SOCKET, SO_BROADCAST, bAllow ? 1 : 0);
}

bool FSocket::SetReuseAddr(bool bAllow)
{
    return SetIntOption(Fd, SOL_SOCKET, SO_REUSEADDR, bAllow ? 1 : 0);
}

bool FSocket::Bind(const FInternetAddr& Address)
{
    const sockaddr_in Native = ToNative(Address);
    return ::bind(Fd, reinterpret_cast<const sockaddr*>(&Native), sizeof(Native)) == 0;
}

bool FSocket::Listen(int32 Backlog)
{
    return ::listen(Fd, Backlog) == 0;
}

std::unique_ptr<FSocket> FSocket::Accept(FInternetAddr& OutPeer)
{
    sockaddr_in Native{};
    socklen_t Length = sizeof(Native);
    // The new socket does not inherit non-blocking mode from the listener on Linux, so both flags
    // are asked for here, in the same step as the accept.
    const int Client =
        accept4(Fd, reinterpret_cast<sockaddr*>(&Native), &Length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Client < 0)
    {
        return nullptr;
    }
    OutPeer = FromNative(Native);
    return std::unique_ptr<FSocket>(new FSocket(Client, ESocketType::Stream, Description));
}

bool FSocket::Connect(const FInternetAddr& Address)
{
    const sockaddr_in Native = ToNative(Address);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Native), sizeof(Native)) == 0)
    {
        return true;
    }
    // In both cases the system goes on connecting in the background. The true result then means
    // started, and GetConnectionState reports the outcome.
    if (errno == EINPROGRESS || errno == EINTR)
    {
        bConnecting = true;
        return true;
    }
    bFailed = true;
    return false;
}

ESocketConnectionState FSocket::GetConnectionState()
{
    if (bFailed || Fd < 0)
    {
        return ESocketConnectionState::ConnectionError;
    }
    // A pending connect shows its end by becoming writable, whereas a closed peer makes a
    // connected stream readable.
    pollfd Poll{Fd, static_cast<short>(bConnecting ? POLLOUT : POLLIN), 0};
    const int Ready = ::poll(&Poll, 1, 0);
    // A failed poll, for instance one interrupted by a signal, says nothing about the connection,
    // so the last known state is reported.
    if (Ready < 0)
    {
        return bConnecting ? ESocketConnectionState::NotConnected : ESocketConnectionState::Connected;
    }
    if (bConnecting)
    {
        if (Ready == 0)
        {
            return ESocketConnectionState::NotConnected;
        }
        int Error = 0;
        socklen_t Length = sizeof(Error);
        // Writable alone does not mean connected: a refused connect wakes the poll as well and
        // leaves its reason in SO_ERROR. Reading that option clears it, so the failure is kept in
        // bFailed.
        if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0 || Error != 0 ||
            (Poll.revents & (POLLERR | POLLHUP)))
        {
            bFailed = true;
            return ESocketConnectionState::ConnectionError;
        }
        bConnecting = false;
        return ESocketConnectionState::Connected;
    }
    // Datagram sockets are left out because an empty datagram also reads as 0 bytes without
    // meaning that anything closed.
    if (Type == ESocketType::Stream && Ready > 0)
    {
        // Readable without data means the peer has closed its end; a pending error shows the same way.
        uint8 Byte = 0;
        // Peeking leaves the byte in place for the next Recv. If the peer sent data and then
        // closed, this returns 1 until that data has been read, so the state stays Connected and
        // the rest can be fetched.
        const ssize_t Peeked = ::recv(Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (Peeked == 0 || (Peeked < 0 && !WouldBlock(errno)))
        {
            bFailed = true;
            return ESocketConnectionState::ConnectionError;
        }
    }
    return ESocketConnectionState::Connected;
}

bool FSocket::HasPendingData(uint32& OutPendingSize) const
{
    OutPendingSize = 0;
    int Size = 0;
    if (Fd < 0 || ioctl(Fd, FIONREAD, &Size) != 0)
    {
        return false;
    }
    // A closed stream has a size of 0 as well and ends up as false below; the close itself shows
    // in Recv or GetConnectionState.
    if (Size > 0)
    {
        OutPendingSize = static_cast<uint32>(Size);
        return true;
    }
    if (Type == ESocketType::Datagram)
    {
        // An empty datagram waits with a size of 0 too.
        pollfd Poll{Fd, POLLIN, 0};
        return ::poll(&Poll, 1, 0) > 0 && (Poll.revents & POLLIN);
    }
    return false;
}

bool FSocket::Recv(uint8* Data, int32 BufferSize, int32& BytesRead)
{
    BytesRead = 0;
    // A zero-length read on a stream would return 0 and be taken for a closed peer, so an empty
    // buffer is refused first.
    if (Fd < 0 || BufferSize <= 0)
    {
        return false;
    }
    const ssize_t Result = ::recv(Fd, Data, static_cast<size_t>(BufferSize), MSG_DONTWAIT);
    if (Result > 0)
    {
        BytesRead = static_cast<int32>(Result);
        return true;
    }
    // Zero bytes end a stream, but on a datagram socket they are an empty datagram, which returns
    // false without marking a failure.
    if ((Result == 0 && Type == ESocketType::Stream) || (Result < 0 && !WouldBlock(errno)))
    {
        bFailed = true;
    }
    return false;
}

bool FSocket::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
    BytesSent = 0;
    if (Fd < 0 || Count < 0)
    {
        return false;
    }
    const ssize_t Result = ::send(Fd, Data, static_cast<size_t>(Count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Result < 0)
    {
        if (!WouldBlock(errno))
        {
            bFailed = true;
        }
        return false;
    }
    // A stream may take only part: with 1000 bytes given and 600 taken, the result is true and the
    // caller must send the last 400 itself.
    BytesSent = static_cast<int32>(Result);
    return true;
}

bool FSocket::SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination)
{
    BytesSent = 0;
    if (Fd < 0 || Count < 0)
    {
        return false;
    }
    const sockaddr_in Native = ToNative(Destination);
    const ssize_t Result = ::sendto(Fd, Data, static_cast<size_t>(Count), MSG_NOSIGNAL | MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&Native), sizeof(Native));
    // bFailed stays untouched, since an error for one destination need not concern the others
    // served by the same socket.
    if (Result < 0)
    {
        return false;
    }
    BytesSent = static_cast<int32>(Result);
    return true;
}

int32 FSocket::SendToEach(const uint8* Data, int32 Count, std::span<const FInternetAddr> Destinations)
{
    // Bounds the arrays on the stack. 150 destinations make three rounds of 64, 64 and 22.
    constexpr size_t Batch = 64;
    if (Fd < 0 || Count < 0)
    {
        return 0;
    }
    std::array<sockaddr_in, Batch> Natives{};
    std::array<iovec, Batch> Vectors{};
    std::array<mmsghdr, Batch> Messages{};
    int32 Handed = 0;
    for (size_t First = 0; First < Destinations.size(); First += Batch)
    {
        const size_t Size = std::min(Batch, Destinations.size() - First);
        for (size_t Index = 0; Index < Size; ++Index)
        {
            Natives[Index] = ToNative(Destinations[First + Index]);
            // iovec has no const form; sending only reads the bytes, and all messages share the
            // same buffer.
            Vectors[Index] = {const_cast<uint8*>(Data), static_cast<size_t>(Count)};
            // The slots are reused from round to round and the system writes its results into
            // them, so each starts from zero.
            Messages[Index] = {};
            // The header points into the arrays beside it, which must therefore stay in place
            // until the call below returns.
            Messages[Index].msg_hdr.msg_name = &Natives[Index];
            Messages[Index].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            Messages[Index].msg_hdr.msg_iov = &Vectors[Index];
            Messages[Index].msg_hdr.msg_iovlen = 1;
        }
        const int Sent =
            ::sendmmsg(Fd, Messages.data(), static_cast<unsigned int>(Size), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Ends the loop but keeps the count from the earlier rounds; a failure in the first round
        // gives 0.
        if (Sent < 0)
        {
            break;
        }
        Handed += Sent;
    }
    return Handed;
}

bool FSocket::RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& OutSource)
{
    BytesRead = 0;
    if (Fd < 0 || BufferSize < 0)
    {
        return false;
    }
    sockaddr_in Native{};
    socklen_t Length = sizeof(Native);
    const ssize_t Result = ::recvfrom(Fd, Data, static_cast<size_t>(BufferSize), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&Native), &Length);
    if (Result < 0)
    {
        return false;
    }
    // May be 0 with a true result, for an empty datagram; callers must go by the return value to
    // learn whether one arrived.
    BytesRead = static_cast<int32>(Result);
    OutSource = FromNative(Native);
    return true;
}

bool FSocket::ShutdownSend()
{
    return Fd >= 0 && ::shutdown(Fd, SHUT_WR) == 0;
}

bool FSocket::GetAddress(FInternetAddr& OutAddress) const
{
    sockaddr_in Native{};
    socklen_t Length = sizeof(Native);
    // After binding to port 0 this yields the port that the system picked.
    if (Fd < 0 || getsockname(Fd, reinterpret_cast<sockaddr*>(&Native), &Length) != 0)
    {
        return false;
    }
    OutAddress = FromNative(Native);
    return true;
}

int32 FSocket::GetPortNo() const
{
    FInternetAddr Address;
    // 0 stands for a failed query and also for a socket that has no port yet.
    return GetAddress(Address) ? Address.GetPort() : 0;
}
