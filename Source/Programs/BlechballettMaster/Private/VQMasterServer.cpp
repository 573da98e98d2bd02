/*
 * Serves a list of public game servers and players' presence as JSON over HTTP, from one epoll
 * loop. Start makes the store, the listener and the loop's descriptors; Run repeats RunOnce until
 * RequestStop has written to the wake-up counter. For a ready connection, Read gathers bytes, Pump
 * parses requests and passes them to Handle, and Respond and Flush send the answers. Close only
 * marks a connection, and RemoveClosed erases it at the end of the round, so references held
 * during a round stay valid. Server and presence records live in the store, while connections and
 * rate buckets belong to this object.
 */
#include "VQMasterServer.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Logging/LogMacros.h"
#include "Misc/FileHelper.h"
#include "Misc/StringUtil.h"
#include "Online/Crypto.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogVQMaster, Log);

namespace
{
// epoll tags of the listener and the wake-up counter; connections carry their ids, which start above.
constexpr uint64 ListenerTag = 1;
constexpr uint64 WakeTag = 2;
// Ids count up from here and are not reused, so an event can't be taken for one of a later
// connection.
constexpr uint64 FirstConnectionId = 16;
// Bytes read from one connection per wake-up, so one busy client does not hold up the others.
constexpr size_t ReadBudgetBytes = 64 * 1024;
// A connection that was told to close may finish sending for this long before it is cut.
constexpr int64 LingerMs = 2000;
// Requests on one connection wait while this much of an answer is still unsent.
constexpr size_t MaxPendingOutput = 64 * 1024;
// The texts copied from a presence post into the stored record; other fields of the request are
// dropped.
constexpr std::array<FStringView, 5> PresenceTextFields = {"name", "state", "server", "serverName", "map"};

// Wall-clock time, which can step backwards; CheckTimers and TakeToken allow for that.
int64 SystemNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Built with the serializer because reasons can contain quotes, as in "\"port\" must be...", which
// need escaping.
FString ErrorBody(FStringView Reason)
{
    auto Object = std::make_shared<FJsonObject>();
    Object->SetStringField("error", FString(Reason));
    FString Text;
    FJsonSerializer::Serialize(Object, Text, false);
    return Text;
}

// Headers must be complete lines, each with its CRLF, since Respond pastes them into the head
// unchanged.
FVQMasterServer::FResponse Error(int32 Status, FStringView Reason, FString Headers = FString())
{
    return {Status, ErrorBody(Reason), std::move(Headers)};
}

// Whatever is not Full is reported as unavailable, so a caller has to deal with WrongSecret first.
FVQMasterServer::FResponse StoreError(EVQStoreResult Result)
{
    return Result == EVQStoreResult::Full ? Error(503, "the master server is full")
                                          : Error(503, "the master server's store is unavailable");
}

// The string field of a request object: false when present but not a string, or longer than MaxBytes.
bool ReadTextField(const FJsonObject& Object, FStringView Key, size_t MaxBytes, FString& Out)
{
    Out.clear();
    const std::shared_ptr<FJsonValue> Value = Object.TryGetField(FString(Key));
    if (!Value)
    {
        // A missing field counts as an empty text; callers that need a value test for empty
        // themselves.
        return true;
    }
    // The type is tested as well, so that a number or a bool is not accepted as text.
    return Value->Type == EJson::String && Value->TryGetString(Out) && Out.size() <= MaxBytes;
}

// Friend codes are matched without regard to case, so the store's key is the upper-case form. A code
// with a control character or a ',' (which separates codes in a poll) is not one the game makes.
bool MakeCodeKey(FStringView Code, size_t MaxBytes, FString& OutKey)
{
    // The cast to uint8 keeps bytes from 128 up, as in UTF-8 text, from comparing as negative and
    // being taken for control characters. The length is counted in bytes.
    if (Code.empty() || Code.size() > MaxBytes ||
        std::any_of(Code.begin(), Code.end(), [](char C) { return uint8(C) < 32 || C == 127 || C == ','; }))
    {
        return false;
    }
    OutKey = FStringUtil::ToUpper(Code);
    return true;
}
} // namespace

// State of one client connection. The loop's methods share it by reference, and it outlives Close
// until RemoveClosed runs.
struct FVQMasterServer::FConnection
{
    // Both the key in Connections and the connection's epoll tag.
    uint64 Id = 0;
    std::unique_ptr<FSocket> Socket;
    uint32 PeerIp = 0;
    // Bytes received but not yet consumed; it may hold part of a request or several requests sent
    // in a row.
    FString In;
    FString Out;
    // Out from this offset on is still unsent. When the offset equals the size of Out, nothing is
    // waiting.
    size_t OutOffset = 0;
    int32 Requests = 0;
    // When the first byte of the request now arriving came (0: none under way), when the connection
    // last became idle, when the answer now unsent began to wait.
    int64 RequestStartMs = 0;
    int64 IdleSinceMs = 0;
    int64 WriteSinceMs = 0;
    // The parser reports HeadComplete again on each read until the body is whole; this keeps the
    // interim answer from being sent twice for one request.
    bool bSentContinue = false;
    // No more requests: once the output is gone, the sending side is shut and the rest is read away.
    bool bCloseAfterWrite = false;
    bool bLingering = false;
    int64 LingerUntilMs = 0;
    bool bPeerClosed = false;
    bool bClosed = false;
    // The event mask last given to epoll, so UpdateInterest makes a system call only on a change.
    uint32 Interest = 0;
};

// An empty clock function means the system clock; passing another lets the caller control the
// timeouts.
FVQMasterServer::FVQMasterServer(FVQMasterOptions InOptions, std::function<int64()> InNowMs)
    : Options(std::move(InOptions)), NowMs(InNowMs ? std::move(InNowMs) : std::function<int64()>(SystemNowMs))
{
}

// Also has to work after a Start that failed halfway, hence the tests on the descriptors. WakeFd
// stays open until here, so RequestStop still has a valid descriptor after Run has returned.
FVQMasterServer::~FVQMasterServer()
{
    for (auto& [Id, Connection] : Connections)
    {
        Connection->Socket->Close();
    }
    Connections.clear();
    Listener.reset();
    if (EpollFd >= 0)
    {
        ::close(EpollFd);
    }
    if (WakeFd >= 0)
    {
        ::close(WakeFd);
    }
}

// The store comes first, so a bad Redis setting fails before a port is opened. The port file comes
// last, so whoever waits for it can connect as soon as it appears.
bool FVQMasterServer::Start(FString& OutError)
{
    if (Options.RedisUrl.empty())
    {
        Store = MakeMemoryStore(Options.Store);
    }
    else
    {
        FVQRedisAddress Address;
        if (!ParseRedisUrl(Options.RedisUrl, Address, OutError))
        {
            return false;
        }
        FString Error;
        Store = MakeRedisStore(Address, Options.Store, Options.RedisTimeoutMs, Error);
        if (!Store)
        {
            OutError =
                "cannot reach Redis at " + Address.Host + ":" + std::to_string(Address.Port) + ": " + Error;
            return false;
        }
    }

    FInternetAddr BindAddress;
    bool bValid = false;
    BindAddress.SetIp(Options.Bind, bValid);
    if (!bValid)
    {
        OutError = "--bind must be a dotted IPv4 address, not \"" + Options.Bind + "\"";
        return false;
    }
    BindAddress.SetPort(Options.Port);
    Listener = FSocket::Create(ESocketType::Stream, "VQ Master");
    // The listener must not block, because Accept calls it until no connection is waiting. The
    // address reuse has to be set before Bind to have an effect; it lets a restart take the port
    // while old connections still linger in the system.
    if (!Listener || !Listener->SetNonBlocking() || !Listener->SetReuseAddr() ||
        !Listener->Bind(BindAddress) || !Listener->Listen(256))
    {
        OutError = "cannot listen on " + BindAddress.ToString(true) + " (taken?)";
        Listener.reset();
        return false;
    }
    // Read back from the socket, since with port 0 the system chose the number.
    Port = Listener->GetPortNo();
    EpollFd = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so the write in RequestStop cannot hang its caller.
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (EpollFd < 0 || WakeFd < 0)
    {
        OutError = "cannot make the event loop";
        return false;
    }
    // Level-triggered, as EPOLLET is not set: data left unread is reported again in the next
    // round. Read's budget relies on this.
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = ListenerTag;
    epoll_ctl(EpollFd, EPOLL_CTL_ADD, Listener->GetNativeSocket(), &Event);
    Event.data.u64 = WakeTag;
    epoll_ctl(EpollFd, EPOLL_CTL_ADD, WakeFd, &Event);
    NextConnectionId = FirstConnectionId;

    if (!Options.PortFile.empty() &&
        !FFileHelper::SaveStringToFile(std::to_string(Port) + "\n", Options.PortFile))
    {
        OutError = "cannot write the port file " + Options.PortFile;
        return false;
    }
    UE_LOG(LogVQMaster, Display, "Master server listening on {}:{}, state in {}", Options.Bind, Port,
           Store->Describe());
    return true;
}

// Just one write to the counter, which wakes epoll_wait at once instead of after its timeout. It
// does nothing before Start has made the counter.
void FVQMasterServer::RequestStop()
{
    if (WakeFd >= 0)
    {
        const uint64 One = 1;
        [[maybe_unused]] const ssize_t Written = ::write(WakeFd, &One, sizeof(One));
    }
}

bool FVQMasterServer::IsStopRequested() const
{
    // The counter stays set once written (nobody reads it), so the request is never consumed.
    pollfd Poll{WakeFd, POLLIN, 0};
    return WakeFd >= 0 && ::poll(&Poll, 1, 0) > 0 && (Poll.revents & POLLIN);
}

// The 250 ms limit makes RunOnce return without traffic too, so that timeouts and purges still
// happen.
void FVQMasterServer::Run()
{
    while (!IsStopRequested())
    {
        RunOnce(250);
    }
    UE_LOG(LogVQMaster, Display, "Master server stopping ({} connections closed)", Connections.size());
    for (auto& [Id, Connection] : Connections)
    {
        Connection->Socket->Close();
    }
    Connections.clear();
    // The sockets above were closed directly and not through Close, so the counts per address are
    // reset here in one go.
    ConnectionsPerAddress.clear();
    Listener.reset();
}

void FVQMasterServer::RunOnce(int32 TimeoutMs)
{
    std::array<epoll_event, 64> Events{};
    // A failed wait, for example one interrupted by a signal, gives -1: the loop is skipped and
    // the timers still run.
    const int Count = epoll_wait(EpollFd, Events.data(), static_cast<int>(Events.size()), TimeoutMs);
    for (int Index = 0; Index < Count; ++Index)
    {
        const uint64 Tag = Events[Index].data.u64;
        if (Tag == ListenerTag)
        {
            Accept();
            continue;
        }
        if (Tag == WakeTag)
        {
            continue;
        }
        // Tags are ids looked up in the map, not pointers, so an event for a connection that is
        // gone finds nothing.
        const auto Found = Connections.find(Tag);
        if (Found == Connections.end() || Found->second->bClosed)
        {
            continue;
        }
        FConnection& Connection = *Found->second;
        // Hang-ups and errors are reported even when not asked for. They go to Read because the
        // receive call is what reveals the failure.
        if (Events[Index].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        {
            Read(Connection);
        }
        // Comes before Pump: output sent here can bring the unsent amount below MaxPendingOutput,
        // and Pump can then go on with requests already in the buffer.
        if (!Connection.bClosed && (Events[Index].events & EPOLLOUT))
        {
            Flush(Connection);
        }
        if (!Connection.bClosed)
        {
            Pump(Connection);
        }
        // The client will send nothing more and nothing is left to send, so an unfinished request
        // in the buffer is dropped with the connection.
        if (!Connection.bClosed && Connection.bPeerClosed && Connection.OutOffset == Connection.Out.size())
        {
            Close(Connection);
        }
    }
    // Runs after the events, so bytes that have just been read count before a timeout is judged.
    // Erasing comes last, when no reference to a connection is in use.
    CheckTimers();
    RemoveClosed();
}

void FVQMasterServer::Accept()
{
    for (;;)
    {
        FInternetAddr Peer;
        std::unique_ptr<FSocket> Socket = Listener->Accept(Peer);
        if (!Socket)
        {
            return;
        }
        // The lookup creates an entry of 0 for a new address. If the connection is refused, the
        // entry is erased again below, so refused clients do not make the map grow.
        int32& PerAddress = ConnectionsPerAddress[Peer.GetIp()];
        if (static_cast<int32>(Connections.size()) >= Options.Limits.MaxConnections ||
            PerAddress >= Options.Limits.MaxConnectionsPerAddress)
        {
            if (PerAddress == 0)
            {
                ConnectionsPerAddress.erase(Peer.GetIp());
            }
            // A refused client gets no HTTP answer, just a closed connection.
            Socket->Close();
            continue;
        }
        ++PerAddress;
        auto Connection = std::make_unique<FConnection>();
        Connection->Id = NextConnectionId++;
        Connection->Socket = std::move(Socket);
        // Answers are small; without this the system might hold one back to join it with later
        // data.
        Connection->Socket->SetNoDelay();
        Connection->PeerIp = Peer.GetIp();
        // Starts the idle timeout at once, so a client that connects and sends nothing is also
        // closed in time.
        Connection->IdleSinceMs = Now();
        epoll_event Event{};
        Event.events = EPOLLIN;
        Event.data.u64 = Connection->Id;
        Connection->Interest = EPOLLIN;
        epoll_ctl(EpollFd, EPOLL_CTL_ADD, Connection->Socket->GetNativeSocket(), &Event);
        Connections.emplace(Connection->Id, std::move(Connection));
    }
}

void FVQMasterServer::Read(FConnection& Connection)
{
    // Room for the largest request the limits allow. A buffer filled to Cap holds a whole request
    // or one the parser refuses, so Pump is not left waiting for bytes that Read will not take.
    // UpdateInterest must use the same sum.
    const size_t Cap = Options.Limits.Http.MaxHeadBytes + Options.Limits.Http.MaxBodyBytes;
    std::array<uint8, 16 * 1024> Buffer{};
    size_t Budget = ReadBudgetBytes;
    // A lingering connection ignores Cap because its bytes are thrown away, but the budget still
    // applies to it.
    while (Budget > 0 && (Connection.bLingering || Connection.In.size() < Cap))
    {
        const int32 Want = static_cast<int32>(std::min(
            {Buffer.size(), Budget, Connection.bLingering ? Buffer.size() : Cap - Connection.In.size()}));
        int32 Got = 0;
        if (!Connection.Socket->Recv(Buffer.data(), Want, Got))
        {
            // The client closed its side (or the connection broke): what it sent before is still
            // answered, then the connection closes.
            if (Connection.Socket->HasFailed())
            {
                Connection.bPeerClosed = true;
                // While lingering, the client's close is what was being waited for.
                if (Connection.bLingering)
                {
                    Close(Connection);
                }
            }
            return;
        }
        Budget -= static_cast<size_t>(Got);
        if (Connection.bLingering)
        {
            continue;
        }
        if (Connection.In.empty())
        {
            // Set by the first byte only. Later bytes do not move it, so a client that sends one
            // byte at a time still runs into RequestTimeoutMs.
            Connection.RequestStartMs = Now();
        }
        Connection.In.append(reinterpret_cast<const char*>(Buffer.data()), static_cast<size_t>(Got));
    }
}

// Answers the complete requests in the buffer in order. It stops at a partial request, when the
// connection is to close, or when too much output is unsent; RunOnce calls it again after the next
// event.
void FVQMasterServer::Pump(FConnection& Connection)
{
    while (!Connection.bClosed && !Connection.bCloseAfterWrite && !Connection.In.empty() &&
           Connection.Out.size() - Connection.OutOffset < MaxPendingOutput)
    {
        FVQHttpRequest Request;
        const FVQHttpParseResult Result = ParseHttpRequest(Connection.In, Options.Limits.Http, Request);
        if (Result.State == EVQHttpParse::Incomplete)
        {
            break;
        }
        if (Result.State == EVQHttpParse::HeadComplete)
        {
            if (Request.bExpectContinue && !Connection.bSentContinue)
            {
                Connection.bSentContinue = true;
                // Bypasses Respond because this is an interim line: it has no headers, and the
                // real answer follows once the body is in.
                Connection.Out += "HTTP/1.1 100 Continue\r\n\r\n";
                Flush(Connection);
            }
            break;
        }
        if (Result.State == EVQHttpParse::Error)
        {
            UE_LOG(LogVQMaster, Log, "{} from {}: {}", Result.ErrorStatus,
                   FInternetAddr(Connection.PeerIp, 0).ToString(false), Result.ErrorReason);
            // Closes the connection, since the start of the next request cannot be found after a
            // parse error.
            Respond(Connection, Error(Result.ErrorStatus, Result.ErrorReason), false);
            break;
        }
        Connection.In.erase(0, Result.Consumed);
        // Bytes left over already belong to the next request, so its time starts now; 0 means that
        // none is under way.
        Connection.RequestStartMs = Connection.In.empty() ? 0 : Now();
        Connection.bSentContinue = false;
        ++Connection.Requests;
        // The current request is already counted: with a limit of 100 the 100th answer is the one
        // that closes the connection.
        const bool bKeepAlive =
            Request.bKeepAlive && Connection.Requests < Options.Limits.MaxRequestsPerConnection;
        // A token is taken per complete request, before the store is touched. Being over the rate
        // does not by itself end the connection.
        if (!TakeToken(Connection.PeerIp))
        {
            Respond(Connection, Error(429, "too many requests", "Retry-After: 1\r\n"), bKeepAlive);
            continue;
        }
        const FResponse Response = Handle(Request, Connection.PeerIp);
        if (Response.Status >= 400 && Response.Status != 404)
        {
            // The reason only: a request body (which may hold a secret) is never logged.
            UE_LOG(LogVQMaster, Log, "{} {} from {}: {}", Request.Method, Request.Path,
                   FInternetAddr(Connection.PeerIp, 0).ToString(false), Response.Status);
        }
        Respond(Connection, Response, bKeepAlive);
    }
}

// Appends one answer to the output and tries to send it at once. The connection may be closed on
// return, which Pump's loop condition and the callers' bClosed tests allow for.
void FVQMasterServer::Respond(FConnection& Connection, const FResponse& Response, bool bKeepAlive)
{
    if (Connection.bClosed)
    {
        return;
    }
    FString& Out = Connection.Out;
    // If earlier output is still unsent, the new answer goes behind it and the write timeout keeps
    // running from the last progress.
    if (Connection.OutOffset == Out.size())
    {
        Out.clear();
        Connection.OutOffset = 0;
        Connection.WriteSinceMs = Now();
    }
    Out += "HTTP/1.1 " + std::to_string(Response.Status) + " " + HttpStatusText(Response.Status) + "\r\n";
    // In HTTP a 204 answer has no body and no Content-Length.
    if (Response.Status != 204)
    {
        Out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(Response.Body.size()) +
               "\r\n";
    }
    Out += "Cache-Control: no-store\r\n";
    Out += Response.Headers;
    if (!bKeepAlive)
    {
        Out += "Connection: close\r\n";
        // Stops Pump from taking further requests and makes Flush begin the lingering close once
        // the output is gone.
        Connection.bCloseAfterWrite = true;
    }
    Out += "\r\n";
    if (Response.Status != 204)
    {
        Out += Response.Body;
    }
    Flush(Connection);
}

void FVQMasterServer::Flush(FConnection& Connection)
{
    while (Connection.OutOffset < Connection.Out.size())
    {
        int32 Sent = 0;
        const size_t Left = Connection.Out.size() - Connection.OutOffset;
        // The cap of 1 MiB per call keeps the length within int32.
        if (!Connection.Socket->Send(
                reinterpret_cast<const uint8*>(Connection.Out.data() + Connection.OutOffset),
                static_cast<int32>(std::min<size_t>(Left, 1 << 20)), Sent))
        {
            if (Connection.Socket->HasFailed())
            {
                Close(Connection);
                return;
            }
            // The socket's send buffer is full. The rest waits for EPOLLOUT, which UpdateInterest
            // asks for below.
            break;
        }
        Connection.OutOffset += static_cast<size_t>(Sent);
        // Renewed on progress, so the write timeout measures how long the client has taken
        // nothing, not how long the whole answer needs.
        Connection.WriteSinceMs = Now();
    }
    if (Connection.OutOffset == Connection.Out.size())
    {
        Connection.Out.clear();
        Connection.OutOffset = 0;
        Connection.IdleSinceMs = Now();
        if (Connection.bPeerClosed)
        {
            Close(Connection);
            return;
        }
        // Entered once: a later Flush must not push LingerUntilMs further out.
        if (Connection.bCloseAfterWrite && !Connection.bLingering)
        {
            // Closing at once with unread input would reset the connection and could destroy the
            // answer before the client read it: stop sending, read what comes until the client closes.
            Connection.Socket->ShutdownSend();
            Connection.bLingering = true;
            Connection.LingerUntilMs = Now() + LingerMs;
        }
    }
    UpdateInterest(Connection);
}

void FVQMasterServer::UpdateInterest(FConnection& Connection)
{
    if (Connection.bClosed)
    {
        return;
    }
    const size_t Cap = Options.Limits.Http.MaxHeadBytes + Options.Limits.Http.MaxBodyBytes;
    uint32 Interest = 0;
    // Epoll would keep reporting input that Read does not take, such as a full buffer or the end
    // of a closed stream, and the loop would spin. A lingering connection stays readable so that
    // the client's close is noticed.
    if (Connection.bLingering || (!Connection.bPeerClosed && Connection.In.size() < Cap))
    {
        Interest |= EPOLLIN;
    }
    // Asked for only while output waits, since an idle socket is nearly always writable and would
    // wake the loop each round.
    if (Connection.OutOffset < Connection.Out.size())
    {
        Interest |= EPOLLOUT;
    }
    if (Interest != Connection.Interest)
    {
        epoll_event Event{};
        Event.events = Interest;
        Event.data.u64 = Connection.Id;
        epoll_ctl(EpollFd, EPOLL_CTL_MOD, Connection.Socket->GetNativeSocket(), &Event);
        Connection.Interest = Interest;
    }
}

// The early return makes a second call harmless: the address's count goes down once per
// connection. The entry stays in the map because callers still hold references and CheckTimers may
// be looping over it.
void FVQMasterServer::Close(FConnection& Connection)
{
    if (Connection.bClosed)
    {
        return;
    }
    Connection.bClosed = true;
    // Must come before the socket is closed, while its descriptor is still valid.
    epoll_ctl(EpollFd, EPOLL_CTL_DEL, Connection.Socket->GetNativeSocket(), nullptr);
    Connection.Socket->Close();
    if (--ConnectionsPerAddress[Connection.PeerIp] <= 0)
    {
        ConnectionsPerAddress.erase(Connection.PeerIp);
    }
}

void FVQMasterServer::RemoveClosed()
{
    std::erase_if(Connections, [](const auto& Entry) { return Entry.second->bClosed; });
}

void FVQMasterServer::CheckTimers()
{
    const int64 NowValue = Now();
    // Runs at most every 100 ms. With the last check at 5000, a time of 5050 is skipped, while
    // 4000, after the clock stepped back, is not; otherwise the timers would stand still until the
    // clock caught up.
    if (NowValue - LastTimerCheckMs < 100 && NowValue >= LastTimerCheckMs)
    {
        return;
    }
    LastTimerCheckMs = NowValue;
    const FVQMasterLimits& Limits = Options.Limits;
    for (auto& [Id, ConnectionPointer] : Connections)
    {
        FConnection& Connection = *ConnectionPointer;
        if (Connection.bClosed)
        {
            continue;
        }
        const bool bWriting = Connection.OutOffset < Connection.Out.size();
        // A client that does not close in time, or that takes no data for too long, is cut without
        // an answer.
        if ((Connection.bLingering && NowValue >= Connection.LingerUntilMs) ||
            (bWriting && NowValue - Connection.WriteSinceMs >= Limits.WriteTimeoutMs))
        {
            Close(Connection);
        }
        else if (!bWriting && !Connection.bLingering && Connection.RequestStartMs != 0 &&
                 NowValue - Connection.RequestStartMs >= Limits.RequestTimeoutMs)
        {
            // Respond marks the connection to close, so the client can still read the 408 during
            // the linger time. While output is unsent this case is skipped, as the next request
            // may just be waiting its turn.
            Respond(Connection, Error(408, "the request took too long to arrive"), false);
        }
        else if (!bWriting && !Connection.bLingering && Connection.In.empty() &&
                 NowValue - Connection.IdleSinceMs >= Limits.IdleTimeoutMs)
        {
            // Nothing is under way here, so the connection is closed without an answer.
            Close(Connection);
        }
    }
    if (NowValue - LastPurgeMs >= 1000 || NowValue < LastPurgeMs)
    {
        LastPurgeMs = NowValue;
        Store->Purge(NowValue);
        PruneBuckets(NowValue);
    }
}

void FVQMasterServer::PruneBuckets(int64 NowValue)
{
    // A bucket that has refilled is the same as none.
    const FVQMasterLimits& Limits = Options.Limits;
    // The time an empty bucket needs to fill: with a burst of 60 and a rate of 10 a second it is
    // 6000 ms. The lower bound avoids a division by zero.
    const double RefillMs = Limits.RequestBurst / std::max(Limits.RequestsPerSecond, 1e-9) * 1000.0;
    std::erase_if(Buckets,
                  [&](const auto& Entry) { return double(NowValue - Entry.second.LastMs) >= RefillMs; });
}

// Token bucket per client address: tokens flow in at RequestsPerSecond up to RequestBurst, and a
// request costs one.
bool FVQMasterServer::TakeToken(uint32 PeerIp)
{
    const FVQMasterLimits& Limits = Options.Limits;
    const int64 NowValue = Now();
    auto Found = Buckets.find(PeerIp);
    if (Found == Buckets.end())
    {
        if (static_cast<int32>(Buckets.size()) >= Limits.MaxTrackedAddresses)
        {
            // Makes room by dropping refilled buckets first. If the table is still full, a new
            // address is refused, which bounds the memory used however many addresses turn up.
            PruneBuckets(NowValue);
            if (static_cast<int32>(Buckets.size()) >= Limits.MaxTrackedAddresses)
            {
                return false;
            }
        }
        Found = Buckets.emplace(PeerIp, FBucket{Limits.RequestBurst, NowValue, false}).first;
    }
    FBucket& Bucket = Found->second;
    // A clock that stepped back counts as no time passed, so it does not take tokens away.
    const double Elapsed = double(std::max<int64>(NowValue - Bucket.LastMs, 0)) / 1000.0;
    // With a rate of 10, a bucket at 0.5 tokens gains 2.5 in 250 ms and stands at 3. The minimum
    // stops a long pause from saving up more than one burst.
    Bucket.Tokens = std::min(Limits.RequestBurst, Bucket.Tokens + Elapsed * Limits.RequestsPerSecond);
    Bucket.LastMs = NowValue;
    if (Bucket.Tokens < 1.0)
    {
        // Logged once per run of refusals; the flag is cleared when a request gets through again.
        if (!Bucket.bLogged)
        {
            Bucket.bLogged = true;
            UE_LOG(LogVQMaster, Display, "{} is over the request rate; answering 429",
                   FInternetAddr(PeerIp, 0).ToString(false));
        }
        return false;
    }
    Bucket.Tokens -= 1.0;
    Bucket.bLogged = false;
    return true;
}

// Paths are compared exactly, so a trailing slash gives 404. A known path with another method
// gives 405, with the allowed ones in the Allow header.
FVQMasterServer::FResponse FVQMasterServer::Handle(const FVQHttpRequest& Request, uint32 PeerIp)
{
    const bool bGet = Request.Method == "GET";
    const bool bPost = Request.Method == "POST";
    if (Request.Path == "/api/servers")
    {
        if (bGet || bPost)
        {
            return HandleServers(Request, PeerIp);
        }
        return Error(405, "use GET or POST", "Allow: GET, POST\r\n");
    }
    if (Request.Path == "/api/presence")
    {
        if (bGet)
        {
            return HandlePresenceGet(Request);
        }
        if (bPost)
        {
            return HandlePresencePost(Request);
        }
        return Error(405, "use GET or POST", "Allow: GET, POST\r\n");
    }
    return Error(404, "no such resource");
}

FVQMasterServer::FResponse FVQMasterServer::HandleServers(const FVQHttpRequest& Request, uint32 PeerIp)
{
    const int64 NowValue = Now();
    if (Request.Method == "GET")
    {
        std::vector<FString> Addresses;
        const EVQStoreResult Result = Store->ListServers(NowValue, Addresses);
        if (Result != EVQStoreResult::Ok)
        {
            return StoreError(Result);
        }
        // The answer is a bare JSON array of objects with an "address" field; with no servers it
        // is [].
        FJsonValueArray List;
        for (FString& Address : Addresses)
        {
            auto Entry = std::make_shared<FJsonObject>();
            Entry->SetStringField("address", std::move(Address));
            List.push_back(FJsonValue::MakeObject(Entry));
        }
        FString Body;
        FJsonSerializer::Serialize(FJsonValue::MakeArray(std::move(List)), Body, false);
        return {200, std::move(Body), {}};
    }

    // A heartbeat: {"port": N}. The server is listed under the address the request came from.
    std::shared_ptr<FJsonObject> Object;
    if (!FJsonSerializer::Deserialize(Request.Body, Object))
    {
        return Error(400, "the body is not a JSON object");
    }
    const std::shared_ptr<FJsonValue> PortValue = Object->TryGetField("port");
    double PortNumber = 0.0;
    // The whole-number and range tests come before the cast to int32 below, so 80.5, 0 and 70000
    // get a 400 and are not cut to fit.
    if (!PortValue || PortValue->Type != EJson::Number || !PortValue->TryGetNumber(PortNumber) ||
        PortNumber != std::floor(PortNumber) || PortNumber < 1 || PortNumber > 65535)
    {
        return Error(400, "\"port\" must be a whole number 1..65535");
    }
    // The body supplies just the port, so a client can't list a server under someone else's
    // address.
    const FString Address = FInternetAddr(PeerIp, static_cast<int32>(PortNumber)).ToString(true);
    bool bNew = false;
    const EVQStoreResult Result = Store->RegisterServer(Address, NowValue, bNew);
    if (Result != EVQStoreResult::Ok)
    {
        return StoreError(Result);
    }
    if (bNew)
    {
        UE_LOG(LogVQMaster, Display, "Public server {} listed", Address);
    }
    // With a lifetime of 90 s the reply says 90000 / 3000 = 30 seconds. A lifetime below 3 s would
    // divide to 0 and is raised to 1.
    auto Reply = std::make_shared<FJsonObject>();
    // Three heartbeats fit into the time a server stays listed, so one lost request does not drop it.
    Reply->SetNumberField("heartbeatSeconds", double(std::max<int64>(1, Options.Store.ServerTtlMs / 3000)));
    FString Body;
    FJsonSerializer::Serialize(Reply, Body, false);
    return {200, std::move(Body), {}};
}

FVQMasterServer::FResponse FVQMasterServer::HandlePresencePost(const FVQHttpRequest& Request)
{
    const FVQMasterLimits& Limits = Options.Limits;
    std::shared_ptr<FJsonObject> Object;
    if (!FJsonSerializer::Deserialize(Request.Body, Object))
    {
        return Error(400, "the body is not a JSON object");
    }
    FString Code;
    FString Secret;
    FString Key;
    // Code keeps the spelling the client sent, while Key is the upper-case form for the store. A
    // missing code arrives as an empty text and is refused by MakeCodeKey.
    if (!ReadTextField(*Object, "code", Limits.MaxCodeBytes, Code) ||
        !MakeCodeKey(Code, Limits.MaxCodeBytes, Key))
    {
        return Error(400, "\"code\" must be a friend code");
    }
    if (!ReadTextField(*Object, "secret", Limits.MaxFieldBytes, Secret) || Secret.empty())
    {
        return Error(400, "\"secret\" must be a text");
    }
    // Built afresh rather than storing the client's object, so the secret and unknown fields do
    // not reach those who poll.
    auto Presence = std::make_shared<FJsonObject>();
    Presence->SetStringField("code", Code);
    for (const FStringView Field : PresenceTextFields)
    {
        FString Value;
        // A field that is absent is stored as "", so each stored record has the same set of
        // fields.
        if (!ReadTextField(*Object, Field, Limits.MaxFieldBytes, Value))
        {
            return Error(400, "\"" + FString(Field) + "\" must be a text of at most " +
                                  std::to_string(Limits.MaxFieldBytes) + " bytes");
        }
        Presence->SetStringField(FString(Field), std::move(Value));
    }
    FString PresenceJson;
    // The store is given this digest and not the secret itself.
    const FString SecretHash =
        FSha256::HashToHex(std::span(reinterpret_cast<const uint8*>(Secret.data()), Secret.size()));
    if (SecretHash.empty() || !FJsonSerializer::Serialize(Presence, PresenceJson, false))
    {
        return Error(500, "cannot digest the secret");
    }
    const EVQStoreResult Result = Store->PostPresence(Key, SecretHash, PresenceJson, Now());
    // Has to come before StoreError, which would report a wrong secret as an unavailable store.
    if (Result == EVQStoreResult::WrongSecret)
    {
        return Error(403, "this code belongs to another secret");
    }
    if (Result != EVQStoreResult::Ok)
    {
        return StoreError(Result);
    }
    return {204, {}, {}};
}

FVQMasterServer::FResponse FVQMasterServer::HandlePresenceGet(const FVQHttpRequest& Request)
{
    // The query's "codes" value: codes separated by ',', each percent-encoded.
    FStringView Query = Request.Query;
    // Tells a missing "codes" (400) from an empty one, which gives an empty list. If the name is
    // repeated, the first one counts.
    std::optional<FStringView> CodesText;
    while (!Query.empty())
    {
        const size_t Amp = Query.find('&');
        const FStringView Pair = Query.substr(0, Amp);
        Query = Amp == FStringView::npos ? FStringView() : Query.substr(Amp + 1);
        if (Pair.substr(0, 6) == "codes=" && !CodesText)
        {
            CodesText = Pair.substr(6);
        }
    }
    if (!CodesText)
    {
        return Error(400, "ask with ?codes=A,B");
    }
    std::vector<FString> Keys;
    FStringView Rest = *CodesText;
    // The limit counts distinct usable codes; what follows after it is reached is ignored without
    // an error.
    while (!Rest.empty() && static_cast<int32>(Keys.size()) < Options.Limits.MaxCodesPerPoll)
    {
        const size_t Comma = Rest.find(',');
        // Split before decoding, so an encoded comma stays inside its code, which MakeCodeKey then
        // refuses.
        const FStringView Encoded = Rest.substr(0, Comma);
        Rest = Comma == FStringView::npos ? FStringView() : Rest.substr(Comma + 1);
        FString Code;
        FString Key;
        if (!PercentDecode(Encoded, Code))
        {
            return Error(400, "malformed percent-encoding in \"codes\"");
        }
        // Unusable and repeated codes are skipped without an error: "ab,AB" asks the store once,
        // for "AB".
        if (MakeCodeKey(Code, Options.Limits.MaxCodeBytes, Key) &&
            std::find(Keys.begin(), Keys.end(), Key) == Keys.end())
        {
            Keys.push_back(std::move(Key));
        }
    }
    std::vector<FString> Found;
    // With no usable code the store is not asked, and the answer is [].
    const EVQStoreResult Result = Keys.empty() ? EVQStoreResult::Ok : Store->GetPresence(Keys, Now(), Found);
    if (Result != EVQStoreResult::Ok)
    {
        return StoreError(Result);
    }
    // The stored objects are this server's own serialised JSON: joined as they are.
    FString Body = "[";
    for (size_t Index = 0; Index < Found.size(); ++Index)
    {
        Body += (Index ? "," : "") + Found[Index];
    }
    Body += "]";
    return {200, std::move(Body), {}};
}
