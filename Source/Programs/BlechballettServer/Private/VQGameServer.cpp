/*
 * One epoll loop accepts TCP clients, sends each a challenge, admits those whose join passes the
 * checks, and then relays chat, damage, resets and car states between the players. Start opens the
 * sockets, Run repeats RunOnce until a stop is requested, and Shutdown says goodbye and closes
 * everything. Clients owns the connection records and JoinOrder keeps the players' ids in the
 * order they joined. epoll events carry raw pointers to those records, so Drop only marks a record
 * and closes its socket; RemoveDropped frees it at the end of the pass. Sending can drop a client,
 * so callers test bDropped again before they go on with it.
 */
#include "VQGameServer.h"

#include "Logging/LogMacros.h"
#include "Online/Hmac.h"
#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQNetText.h"
#include "Protocol/VQPasswordProof.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogVQServer, Log);

namespace
{
// epoll tags of the server's own descriptors; clients are tagged with their record's address.
constexpr uint64 ListenerTag = 1;
// Tags 1 to 4 cannot be mistaken for a client, since no heap record lies at such a low address.
constexpr uint64 UdpTag = 2;
constexpr uint64 LanUdpTag = 3;
constexpr uint64 WakeTag = 4;
// Bytes read from one client, and datagrams from one socket, per wake-up: the others get their turn.
constexpr int32 ReadBudgetBytes = 64 * 1024;
// Whatever exceeds the budget stays in the socket. The descriptors are watched level-triggered, so
// the next epoll_wait reports them again at once.
constexpr int32 DatagramBudget = 512;
constexpr int32 FirstLanPort = 47010;
constexpr int32 LastLanPort = 47013;

void RandomBytes(std::span<uint8> Out)
{
    if (RAND_bytes(Out.data(), static_cast<int>(Out.size())) != 1)
    {
        // Without the system's generator the challenge still must differ from run to run.
        std::random_device Device;
        for (uint8& Byte : Out)
        {
            Byte = static_cast<uint8>(Device());
        }
    }
}

// Puts the bytes together lowest first on every machine: 01 02 03 04 gives 0x04030201.
uint32 RandomUInt32()
{
    std::array<uint8, 4> Bytes{};
    RandomBytes(Bytes);
    return uint32(Bytes[0]) | (uint32(Bytes[1]) << 8) | (uint32(Bytes[2]) << 16) | (uint32(Bytes[3]) << 24);
}

// Null when any step fails, a taken port included. Start treats that as fatal for the game port,
// but as a reason to try the next port for LAN discovery.
std::unique_ptr<FSocket> OpenUdp(uint32 Ip, int32 Port, FStringView Description)
{
    std::unique_ptr<FSocket> Socket = FSocket::Create(ESocketType::Datagram, Description);
    if (!Socket || !Socket->SetNonBlocking() || !Socket->Bind(FInternetAddr(Ip, Port)))
    {
        return nullptr;
    }
    return Socket;
}
} // namespace

// One TCP connection, from accept until RemoveDropped. It waits for its join, is joined, then
// closing, then dropped. bJoined stays set after a kick, so code looking for active players must
// test bClosing and bDropped too. The record must not move in memory, because epoll holds its
// address.
struct FVQGameServer::FClient
{
    std::unique_ptr<FSocket> Socket;
    FInternetAddr Peer;
    // Received bytes that do not yet make up a whole frame.
    std::vector<uint8> In;
    std::vector<uint8> Out;
    // Bytes of Out before this offset are already sent. With 300 bytes queued and 120 taken by the
    // socket it is 120, and 180 still wait.
    size_t OutOffset = 0;
    // Drawn anew for each connection, so a password proof made for one connection does not fit
    // another.
    std::array<uint8, VQProtocol::ChallengeSize> Challenge{};
    bool bJoined = false;
    // Kicked: nothing more is read from it; closed once its output is gone and the peer closes, or
    // at CloseDeadline.
    bool bClosing = false;
    // The socket is closed and the record only waits to be erased; nothing may be sent or read
    // through it.
    bool bDropped = false;
    // Whether epoll currently watches for EPOLLOUT; UpdateInterest compares against it to spare
    // needless system calls.
    bool bWantsWrite = false;
    double ConnectTime = 0.0;
    double LastMessageTime = 0.0;
    double CloseDeadline = 0.0;

    uint16 Id = 0;
    FString Name;
    FString Vehicle;
    FLinearColor Color = FLinearColor::White;
    uint32 UdpToken = 0;
    // Empty until the first accepted car state arrives; until then the player gets no relayed
    // datagrams.
    std::optional<FInternetAddr> UdpEndpoint;

    float ChatTokens = 0.f;
    double ChatRefillTime = 0.0;
    // Counts over the whole connection; a quiet spell does not reset it.
    int32 ChatDrops = 0;
    double DatagramWindowStart = 0.0;
    int32 DatagramsInWindow = 0;
    double MessageWindowStart = 0.0;
    int32 MessagesInWindow = 0;

    FString Describe() const
    {
        return bJoined ? "player " + std::to_string(Id) + " \"" + Name + "\" (" + Peer.ToString(true) + ")"
                       : Peer.ToString(true);
    }
};

// Name and map are cleaned once here, before they reach logs, welcomes and query replies. The id
// is 8 random bytes written as 16 hexadecimal digits, so each server object gets its own.
FVQGameServer::FVQGameServer(FVQServerOptions InOptions, FVQServerLimits InLimits, FMonotonicClock InClock)
    : Options(std::move(InOptions)), Limits(InLimits), Clock(std::move(InClock))
{
    Options.Name = SanitizeNetText(Options.Name, VQNetTextLimits::ServerName);
    Options.Map = SanitizeNetText(Options.Map, VQNetTextLimits::Vehicle);
    std::array<uint8, 8> IdBytes{};
    RandomBytes(IdBytes);
    ServerId = FHmacSha256::ToHex(IdBytes);
}

// Shutdown comes first because it still runs the event loop, which needs both descriptors open.
// After a failed Start there are no clients, and it merely releases what was opened.
FVQGameServer::~FVQGameServer()
{
    if (!bShutDown)
    {
        Shutdown("Server wird beendet.");
    }
    if (WakeFd >= 0)
    {
        ::close(WakeFd);
    }
    if (EpollFd >= 0)
    {
        ::close(EpollFd);
    }
}

// On failure OutError is set and whatever was opened so far is left to the destructor. The TCP
// port is bound first, because the UDP socket has to share its number.
bool FVQGameServer::Start(FString& OutError)
{
    EpollFd = epoll_create1(EPOLL_CLOEXEC);
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (EpollFd < 0 || WakeFd < 0)
    {
        OutError = "cannot create the event loop";
        return false;
    }
    FInternetAddr BindAddress;
    bool bValidBind = false;
    BindAddress.SetIp(Options.Bind, bValidBind);
    if (!bValidBind)
    {
        OutError = "--bind must be a dotted IPv4 address, not \"" + Options.Bind + "\"";
        return false;
    }
    const uint32 BindIp = BindAddress.GetIp();
    Listener = FSocket::Create(ESocketType::Stream, "VQ Server TCP");
    // Address reuse lets a restarted server bind its port while connections of the previous run
    // still linger in TIME_WAIT.
    if (!Listener || !Listener->SetNonBlocking() || !Listener->SetReuseAddr() ||
        !Listener->Bind(FInternetAddr(BindIp, Options.Port)) || !Listener->Listen(64))
    {
        OutError = "cannot listen on TCP port " + std::to_string(Options.Port) + ": " + std::strerror(errno);
        return false;
    }
    // Read back from the socket rather than taken from the options: for port 0 the system picks a
    // free one, and the UDP socket, port file and master need the real number.
    Port = Listener->GetPortNo();
    Udp = OpenUdp(BindIp, Port, "VQ Server UDP");
    if (!Udp)
    {
        OutError = "cannot bind UDP port " + std::to_string(Port) + ": " + std::strerror(errno);
        return false;
    }
    // A server on 47011 is already found through its game socket. One on 5000 tries 47010, then
    // 47011 and so on, and keeps the first that binds.
    if (Options.bLanDiscovery && (Port < FirstLanPort || Port > LastLanPort))
    {
        // LAN discovery asks 47010..47013 only; a server elsewhere listens on the first free one too.
        for (int32 LanPort = FirstLanPort; LanPort <= LastLanPort && !LanUdp; ++LanPort)
        {
            LanUdp = OpenUdp(BindIp, LanPort, "VQ Server LAN");
        }
        // Not fatal: the game works without discovery, so Start goes on.
        if (!LanUdp)
        {
            UE_LOG(LogVQServer, Warning, "LAN discovery off: ports {}..{} are all taken", FirstLanPort,
                   LastLanPort);
        }
    }
    auto Watch = [this](int Fd, uint64 Tag)
    {
        epoll_event Event{};
        Event.events = EPOLLIN;
        Event.data.u64 = Tag;
        epoll_ctl(EpollFd, EPOLL_CTL_ADD, Fd, &Event);
    };
    Watch(Listener->GetNativeSocket(), ListenerTag);
    Watch(Udp->GetNativeSocket(), UdpTag);
    if (LanUdp)
    {
        Watch(LanUdp->GetNativeSocket(), LanUdpTag);
    }
    Watch(WakeFd, WakeTag);
    if (!Options.PortFile.empty())
    {
        // Written whole under another name first, so a reader never sees half a number.
        const FString Temporary = Options.PortFile + ".tmp";
        {
            // The inner scope closes the file, and so flushes it, before the rename makes it
            // visible under its final name.
            std::ofstream File(Temporary, std::ios::trunc);
            File << Port << "\n";
        }
        if (std::rename(Temporary.c_str(), Options.PortFile.c_str()) != 0)
        {
            OutError = "cannot write the port file " + Options.PortFile;
            return false;
        }
    }
    // Created only once the sockets are bound, so that the port it is given is the one in use.
    if (Options.bPublic && !Options.MasterUrl.empty())
    {
        MasterHeartbeat = std::make_unique<FVQMasterHeartbeat>(Options.MasterUrl, Port);
    }
    else if (Options.bPublic)
    {
        UE_LOG(LogVQServer, Warning, "--public without --master: no master server lists this server");
    }
    UE_LOG(LogVQServer, Display, "\"{}\" listening on port {} (TCP and UDP), map {}, up to {} players{}{}",
           Options.Name, Port, Options.Map, Options.MaxPlayers,
           Options.Password.empty() ? "" : ", password set",
           LanUdp ? ", LAN discovery on port " + std::to_string(LanUdp->GetPortNo()) : FString());
    return true;
}

// Makes a single write to an eventfd, which is allowed in a signal handler and from another
// thread. It also wakes a waiting epoll_wait, so the loop notices the request at once. The result
// can be ignored: the write would only block with the counter near its maximum, and then it is
// readable anyway.
void FVQGameServer::RequestStop()
{
    if (WakeFd >= 0)
    {
        const uint64 One = 1;
        [[maybe_unused]] const ssize_t Written = ::write(WakeFd, &One, sizeof(One));
    }
}

bool FVQGameServer::IsStopRequested() const
{
    // The counter stays set once written (nobody reads it), so the request is never consumed.
    pollfd Poll{WakeFd, POLLIN, 0};
    // The zero timeout makes this a mere look at the descriptor, without waiting.
    return WakeFd >= 0 && ::poll(&Poll, 1, 0) > 0;
}

void FVQGameServer::Run()
{
    while (!IsStopRequested())
    {
        // The timeout bounds how late timers and the master heartbeat run when no traffic arrives.
        RunOnce(100);
    }
    Shutdown("Server wird beendet.");
}

// One pass: socket events, then timers and heartbeat, and the erasing of dropped clients last,
// since pointers from the event array are used until then.
void FVQGameServer::RunOnce(int32 TimeoutMs)
{
    std::array<epoll_event, 64> Events{};
    // On an interrupting signal this returns -1; the loop below is then skipped and the timers
    // still run.
    const int Count = epoll_wait(EpollFd, Events.data(), static_cast<int>(Events.size()), TimeoutMs);
    for (int Index = 0; Index < Count; ++Index)
    {
        const uint64 Tag = Events[Index].data.u64;
        if (Tag == ListenerTag)
        {
            AcceptClients();
        }
        else if (Tag == UdpTag)
        {
            ReadDatagrams(*Udp);
        }
        else if (Tag == LanUdpTag)
        {
            ReadDatagrams(*LanUdp);
        }
        else if (Tag == WakeTag)
        {
            // Nothing to do here: the counter is left unread so that IsStopRequested still sees
            // it.
            continue;
        }
        else
        {
            FClient& Client = *reinterpret_cast<FClient*>(Tag);
            // An earlier event of the same batch may have dropped this client, for instance when
            // relaying to it failed. Its record still exists, but its socket is closed.
            if (Client.bDropped)
            {
                continue;
            }
            if (Events[Index].events & EPOLLOUT)
            {
                Flush(Client);
            }
            // Flush may just have dropped the client. Hang-ups and errors go through the read path
            // too, where Recv reports the failure and the client is dropped.
            if (!Client.bDropped && (Events[Index].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            {
                ReadClient(Client);
            }
        }
    }
    CheckTimers();
    if (MasterHeartbeat)
    {
        MasterHeartbeat->Tick(Clock.Seconds());
    }
    RemoveDropped();
}

// Accepts until the non-blocking listener has no more connections waiting.
void FVQGameServer::AcceptClients()
{
    for (;;)
    {
        FInternetAddr Peer;
        std::unique_ptr<FSocket> Socket = Listener->Accept(Peer);
        if (!Socket)
        {
            return;
        }
        // Connections that are not players: 12 connections with 9 players leave 3. The cap keeps
        // peers that never join from piling up.
        const int32 Pending = GetConnectionCount() - GetPlayerCount();
        if (Pending >= Limits.MaxPendingConnections)
        {
            UE_LOG(LogVQServer, Warning,
                   "Connection from {} refused: {} connections wait for their join already",
                   Peer.ToString(true), Pending);
            continue;
        }
        // Small frames go out at once instead of being held back to be merged with later ones.
        Socket->SetNoDelay();
        auto Client = std::make_unique<FClient>();
        Client->Socket = std::move(Socket);
        Client->Peer = Peer;
        Client->ConnectTime = Client->LastMessageTime = Clock.Seconds();
        RandomBytes(Client->Challenge);
        epoll_event Event{};
        Event.events = EPOLLIN;
        Event.data.u64 = reinterpret_cast<uint64>(Client.get());
        // Must precede the Send below: a challenge that does not go out whole makes UpdateInterest
        // modify this registration, which fails for an unregistered descriptor.
        epoll_ctl(EpollFd, EPOLL_CTL_ADD, Client->Socket->GetNativeSocket(), &Event);
        UE_LOG(LogVQServer, Log, "Connection from {}", Peer.ToString(true));
        FClient& Added = *Clients.emplace_back(std::move(Client));
        Send(Added, uint8(EVQMessageType::Challenge), Added.Challenge);
    }
}

// Appends what arrives to Client.In, handles each whole frame in it and keeps the incomplete rest
// for the next call.
void FVQGameServer::ReadClient(FClient& Client)
{
    std::array<uint8, 16384> Buffer{};
    int32 Total = 0;
    // Tested before each read, so a call can pass the budget by almost one buffer: after 65535
    // bytes another 16384 may follow.
    while (Total < ReadBudgetBytes)
    {
        int32 Read = 0;
        if (!Client.Socket->Recv(Buffer.data(), static_cast<int32>(Buffer.size()), Read))
        {
            // Recv also returns false when there is simply nothing more to read; only a failed or
            // closed connection drops the client.
            if (Client.Socket->HasFailed())
            {
                Drop(Client, Client.bClosing ? "closed after the kick" : "connection closed");
            }
            return;
        }
        Total += Read;
        // Reading goes on all the same, to notice when the peer closes and to leave no unread
        // input that would turn the close into a reset.
        if (Client.bClosing)
        {
            // A kicked client's further words are not heard.
            continue;
        }
        Client.In.insert(Client.In.end(), Buffer.begin(), Buffer.begin() + Read);
        size_t Offset = 0;
        for (;;)
        {
            FVQFrameView Frame;
            const EVQFrameResult Result =
                PeekFrame(std::span<const uint8>(Client.In).subspan(Offset), Frame, Limits.MaxFrameLength);
            if (Result == EVQFrameResult::NeedMore)
            {
                break;
            }
            if (Result == EVQFrameResult::BadLength)
            {
                Kick(Client, "Ungültige oder zu große Nachricht.");
                break;
            }
            Offset += Frame.FrameBytes;
            // The payload is a view into Client.In, so that buffer must not change until the
            // handler returns.
            HandleFrame(Client, Frame.Type, Frame.Payload);
            if (Client.bClosing || Client.bDropped)
            {
                break;
            }
        }
        if (Client.bClosing || Client.bDropped)
        {
            Client.In.clear();
            if (Client.bDropped)
            {
                return;
            }
            continue;
        }
        // Removed once after the loop, not per frame. With 250 bytes holding frames of 100 and
        // 120, Offset is 220 and the last 30 bytes stay.
        Client.In.erase(Client.In.begin(), Client.In.begin() + static_cast<std::ptrdiff_t>(Offset));
    }
}

// Every frame counts against the rate limit and refreshes the idle timer, whatever its type and
// even before the join. Until the join is accepted, all types but Join are ignored.
void FVQGameServer::HandleFrame(FClient& Client, uint8 Type, std::span<const uint8> Payload)
{
    const double Now = Clock.Seconds();
    Client.LastMessageTime = Now;
    // A fixed window: the first message at least a second after the window's start opens a new one
    // and resets the count.
    if (Now - Client.MessageWindowStart >= 1.0)
    {
        Client.MessageWindowStart = Now;
        Client.MessagesInWindow = 0;
    }
    if (++Client.MessagesInWindow > Limits.MessagesPerSecond)
    {
        Kick(Client, "Zu viele Nachrichten.");
        return;
    }
    if (!Client.bJoined)
    {
        if (Type == uint8(EVQMessageType::Join))
        {
            HandleJoin(Client, Payload);
        }
        return;
    }
    switch (static_cast<EVQMessageType>(Type))
    {
    case EVQMessageType::Chat:
        HandleChat(Client, Payload);
        break;
    case EVQMessageType::Damage:
    {
        FVQWireReader Reader(Payload);
        FVQDamageLists Lists;
        Lists.Read(Reader);
        if (!Lists.IsEmpty())
        {
            // Encoded anew with the id from the connection's record, so a client cannot report
            // damage in another player's name.
            SendToJoined(uint8(EVQMessageType::Damage), EncodePlayerDamage(Client.Id, Lists), &Client);
        }
        break;
    }
    case EVQMessageType::Reset:
    {
        FVQWireReader Reader(Payload);
        const uint8 Flag = Reader.ReadUInt8();
        SendToJoined(uint8(EVQMessageType::Reset), EncodePlayerReset(Client.Id, Flag), &Client);
        break;
    }
    case EVQMessageType::Ping:
    {
        FVQWireReader Reader(Payload);
        // The number goes back unchanged, to the sender alone.
        Send(Client, uint8(EVQMessageType::Pong), EncodeUInt32Payload(Reader.ReadUInt32()));
        break;
    }
    default:
        // Join again, or a type the server does not take from clients.
        break;
    }
}

// Checks version, then password, then free places; the first that fails decides the reason sent.
// Only after all three is the client given an id and announced.
void FVQGameServer::HandleJoin(FClient& Client, std::span<const uint8> Payload)
{
    FVQJoinMessage Join;
    Join.Decode(Payload);
    auto Reject = [&](FStringView Reason)
    {
        UE_LOG(LogVQServer, Log, "Join from {} rejected: {}", Client.Peer.ToString(true), Reason);
        Send(Client, uint8(EVQMessageType::Rejected), EncodeTextPayload(Reason));
        Client.bClosing = true;
        Client.CloseDeadline = Clock.Seconds() + Limits.CloseGraceSeconds;
        // Send has flushed already, but before bClosing was set. This second call, finding the
        // queue empty, shuts down the sending side so the peer sees the end of the stream.
        Flush(Client);
    };
    if (Join.ProtocolVersion != VQProtocol::ProtocolVersion)
    {
        Reject("Falsche Protokollversion (Server " + std::to_string(VQProtocol::ProtocolVersion) +
               ", Spiel " + std::to_string(Join.ProtocolVersion) + ").");
        return;
    }
    // The expected proof is computed from the password and this connection's own challenge. The
    // constant-time comparison keeps its duration from telling how much of the proof matched.
    if (!Options.Password.empty() &&
        !FHmacSha256::ConstantTimeEquals(Join.PasswordProof,
                                         MakePasswordProof(Options.Password, Client.Challenge)))
    {
        Reject("Falsches Passwort.");
        return;
    }
    if (GetPlayerCount() >= Options.MaxPlayers)
    {
        Reject("Der Server ist voll.");
        return;
    }
    Client.bJoined = true;
    // Has to be chosen before the id enters JoinOrder, the list that tells which ids are taken.
    Client.Id = NextPlayerId();
    Client.UdpToken = RandomUInt32();
    Client.Name = SanitizeNetText(Join.PlayerName, VQNetTextLimits::PlayerName);
    if (Client.Name.empty())
    {
        Client.Name = "Fahrer";
    }
    Client.Vehicle = SanitizeNetText(Join.Vehicle, VQNetTextLimits::Vehicle);
    Client.Color = Join.Paint;
    Client.ChatTokens = Limits.ChatBurst;
    Client.ChatRefillTime = Clock.Seconds();
    // Entered before the welcome is built, so the newcomer finds itself in the player list; the
    // PlayerJoined message below therefore leaves it out.
    JoinOrder.push_back(Client.Id);

    FVQWelcomeMessage Welcome;
    Welcome.PlayerId = Client.Id;
    Welcome.UdpToken = Client.UdpToken;
    Welcome.ServerName = Options.Name;
    Welcome.MapId = Options.Map;
    for (const uint16 Id : JoinOrder)
    {
        const FClient* Player = FindPlayer(Id);
        Welcome.Players.push_back({Player->Id, Player->Name, Player->Vehicle, Player->Color});
    }
    Send(Client, uint8(EVQMessageType::Welcome), Welcome.Encode());
    FVQWireWriter Joined;
    FVQWirePlayer{Client.Id, Client.Name, Client.Vehicle, Client.Color}.Write(Joined);
    SendToJoined(uint8(EVQMessageType::PlayerJoined), Joined.Bytes, &Client);
    UE_LOG(LogVQServer, Display, "{} joined with {} ({} of {} players)", Client.Describe(), Client.Vehicle,
           GetPlayerCount(), Options.MaxPlayers);
}

// Cleans and shortens the text first, so a message with nothing left in it costs no token.
void FVQGameServer::HandleChat(FClient& Client, std::span<const uint8> Payload)
{
    FVQWireReader Reader(Payload);
    const FString Text = TruncateUtf16(SanitizeNetText(Reader.ReadString(), VQNetTextLimits::Message),
                                       VQNetTextLimits::ChatUnits);
    if (Text.empty())
    {
        return;
    }
    const double Now = Clock.Seconds();
    // Tokens grow with the time since the last message, up to the burst. With a burst of 5 and one
    // token a second, for example, 0.5 tokens become 2.5 after two seconds, and sending takes one
    // of them.
    Client.ChatTokens =
        std::min(Limits.ChatBurst,
                 Client.ChatTokens + static_cast<float>(Now - Client.ChatRefillTime) * Limits.ChatPerSecond);
    Client.ChatRefillTime = Now;
    if (Client.ChatTokens < 1.f)
    {
        // Each refused message brings the player nearer to the kick; until then it gets a notice
        // and the text is discarded.
        if (++Client.ChatDrops >= Limits.ChatDropsBeforeKick)
        {
            Kick(Client, "Zu viele Chat-Nachrichten.");
            return;
        }
        Send(Client, uint8(EVQMessageType::Notice),
             EncodeTextPayload("Zu viele Chat-Nachrichten, bitte langsamer."));
        return;
    }
    Client.ChatTokens -= 1.f;
    UE_LOG(LogVQServer, Log, "Chat {}: {}", Client.Describe(), Text);
    // Nobody is excepted here, so the sender gets its own line back from the server like everyone
    // else.
    SendToJoined(uint8(EVQMessageType::Chat), EncodeServerChat(Client.Id, Text));
}

void FVQGameServer::ReadDatagrams(FSocket& Socket)
{
    for (int32 Count = 0; Count < DatagramBudget; ++Count)
    {
        int32 Read = 0;
        FInternetAddr Source;
        if (!Socket.RecvFrom(DatagramBuffer.data(), static_cast<int32>(DatagramBuffer.size()), Read, Source))
        {
            return;
        }
        // The span points into the shared buffer and is valid only until the next receive.
        HandleDatagram(std::span<const uint8>(DatagramBuffer.data(), static_cast<size_t>(Read)), Source,
                       Socket);
    }
}

// Answers server queries on either socket and relays car states that come in on the game socket.
// Anything malformed or unknown is ignored without a reply.
void FVQGameServer::HandleDatagram(std::span<const uint8> Data, const FInternetAddr& Source, FSocket& Socket)
{
    if (Data.size() < 2 || Data[0] != VQProtocol::DatagramMagic)
    {
        return;
    }
    if (Data[1] == VQProtocol::ServerQueryDatagram)
    {
        if (const std::optional<uint32> Nonce = FVQServerQuery::Decode(Data))
        {
            AnswerQuery(*Nonce, Source, Socket);
        }
        return;
    }
    if (Data[1] != VQProtocol::CarStateDatagram || &Socket != Udp.get())
    {
        return;
    }
    const std::optional<FVQCarStateDatagram> State = FVQCarStateDatagram::Decode(Data);
    FClient* Sender = State ? FindPlayer(State->PlayerId) : nullptr;
    // The token proves the sender is that player: it went to the player alone, over TCP.
    if (!Sender || Sender->bClosing || Sender->UdpToken != State->UdpToken)
    {
        return;
    }
    // Counted only after the token matched, so datagrams that merely name a player's id do not use
    // up that player's allowance.
    const double Now = Clock.Seconds();
    if (Now - Sender->DatagramWindowStart >= 1.0)
    {
        Sender->DatagramWindowStart = Now;
        Sender->DatagramsInWindow = 0;
    }
    ++Sender->DatagramsInWindow;
    // Two thresholds: with 60 and 200, for example, datagrams 61 to 199 of a window are discarded
    // silently and the 200th gets the player kicked.
    if (Sender->DatagramsInWindow >= Limits.KickDatagramsPerSecond)
    {
        Kick(*Sender, "Zu viele Datagramme.");
        return;
    }
    if (Sender->DatagramsInWindow > Limits.DatagramsPerSecond)
    {
        return;
    }
    // Renewed with each relayed state, so the player stays reachable when its address or port
    // changes during the game.
    Sender->UdpEndpoint = Source;
    // Relayed without the token, so no other player learns it.
    std::array<uint8, FVQCarStateDatagram::Size> Relay{};
    std::copy_n(Data.begin(), Relay.size(), Relay.begin());
    std::fill_n(Relay.begin() + CarStateTokenOffset, 4, uint8(0));
    RelayTargets.clear();
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (Client.get() != Sender && Client->bJoined && !Client->bClosing && !Client->bDropped &&
            Client->UdpEndpoint)
        {
            RelayTargets.push_back(*Client->UdpEndpoint);
        }
    }
    Udp->SendToEach(Relay.data(), static_cast<int32>(Relay.size()), RelayTargets);
    RelayedDatagrams += RelayTargets.size();
}

void FVQGameServer::AnswerQuery(uint32 Nonce, const FInternetAddr& Source, FSocket& Socket)
{
    const double Now = Clock.Seconds();
    if (Now - QueryWindowStart >= 1.0)
    {
        QueryWindowStart = Now;
        QueryRepliesInWindow = 0;
    }
    // One allowance for all askers together, not one for each.
    if (++QueryRepliesInWindow > Limits.QueryRepliesPerSecond)
    {
        return;
    }
    FVQServerReply Reply;
    Reply.Nonce = Nonce;
    // The game port, even if the question came in on the LAN socket: a server on 5000 asked at
    // 47010 replies with 5000.
    Reply.Server.Port = Port;
    Reply.Server.Id = ServerId;
    Reply.Server.Name = Options.Name;
    Reply.Server.Map = Options.Map;
    Reply.Server.Version = VQ_PROJECT_VERSION;
    Reply.Server.Players = GetPlayerCount();
    Reply.Server.MaxPlayers = Options.MaxPlayers;
    Reply.Server.bPassword = !Options.Password.empty();
    const std::vector<uint8> Bytes = Reply.Encode();
    int32 Sent = 0;
    Socket.SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, Source);
}

// Queues the frame and tries to send at once. The client may be dropped on return, either because
// the queue is too long or because the socket failed.
void FVQGameServer::Send(FClient& Client, uint8 Type, std::span<const uint8> Payload)
{
    if (Client.bDropped)
    {
        return;
    }
    AppendFrame(Client.Out, Type, Payload);
    // Only unsent bytes count, the new frame included; what lies before OutOffset has already
    // left.
    if (Client.Out.size() - Client.OutOffset > Limits.MaxQueuedOutput)
    {
        // It does not read: nothing more would reach it anyway.
        Drop(Client, "does not read its messages");
        return;
    }
    Flush(Client);
}

// A failing Send drops its client, and Drop calls back into this method to announce the departure.
// The nested loops work because neither adds to or erases from Clients.
void FVQGameServer::SendToJoined(uint8 Type, std::span<const uint8> Payload, const FClient* Except)
{
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (Client.get() != Except && Client->bJoined && !Client->bClosing && !Client->bDropped)
        {
            Send(*Client, Type, Payload);
        }
    }
}

// Sends until the queue is empty or the socket takes no more; the rest waits for EPOLLOUT, which
// UpdateInterest switches on.
void FVQGameServer::Flush(FClient& Client)
{
    while (Client.OutOffset < Client.Out.size())
    {
        int32 Sent = 0;
        if (!Client.Socket->Send(Client.Out.data() + Client.OutOffset,
                                 static_cast<int32>(Client.Out.size() - Client.OutOffset), Sent) ||
            Sent == 0)
        {
            if (Client.Socket->HasFailed())
            {
                Drop(Client, "send failed");
                return;
            }
            break;
        }
        Client.OutOffset += static_cast<size_t>(Sent);
    }
    if (Client.OutOffset == Client.Out.size())
    {
        Client.Out.clear();
        Client.OutOffset = 0;
        if (Client.bClosing)
        {
            // Closes only the sending direction: the peer can still read the last message and then
            // sees the end of the stream, while its own close is awaited in ReadClient.
            Client.Socket->ShutdownSend();
        }
    }
    UpdateInterest(Client);
}

// EPOLLOUT is watched only while output waits. An idle socket is nearly always writable and would
// otherwise wake the loop without pause.
void FVQGameServer::UpdateInterest(FClient& Client)
{
    const bool bWantsWrite = Client.OutOffset < Client.Out.size();
    if (bWantsWrite == Client.bWantsWrite)
    {
        return;
    }
    Client.bWantsWrite = bWantsWrite;
    epoll_event Event{};
    Event.events = EPOLLIN | (bWantsWrite ? EPOLLOUT : 0u);
    // A modification replaces the whole event, so the tag has to be given again.
    Event.data.u64 = reinterpret_cast<uint64>(&Client);
    epoll_ctl(EpollFd, EPOLL_CTL_MOD, Client.Socket->GetNativeSocket(), &Event);
}

// Ends a connection with a message: the reason is sent, the others are told, and the socket stays
// open until the peer closes or the grace time ends. Drop, by contrast, closes at once.
void FVQGameServer::Kick(FClient& Client, FStringView Reason)
{
    if (Client.bClosing || Client.bDropped)
    {
        return;
    }
    UE_LOG(LogVQServer, Warning, "Kicking {}: {}", Client.Describe(), Reason);
    Send(Client, uint8(EVQMessageType::Kicked), EncodeTextPayload(Reason));
    if (Client.bDropped)
    {
        return;
    }
    Client.bClosing = true;
    Client.CloseDeadline = Clock.Seconds() + Limits.CloseGraceSeconds;
    if (Client.bJoined)
    {
        // Frees the place and the id immediately, though the connection is still closing.
        std::erase(JoinOrder, Client.Id);
        SendToJoined(uint8(EVQMessageType::PlayerLeft), EncodePlayerLeft(Client.Id), &Client);
        SendToJoined(uint8(EVQMessageType::Notice),
                     EncodeTextPayload(Client.Name + " wurde entfernt: " + FString(Reason)), &Client);
    }
    // Now that bClosing is set, an empty queue leads to the shutdown of the sending side.
    Flush(Client);
}

void FVQGameServer::Drop(FClient& Client, FStringView LogReason)
{
    if (Client.bDropped)
    {
        return;
    }
    // Set before anyone is notified: telling the others can drop them too, and this flag ends the
    // recursion.
    Client.bDropped = true;
    UE_LOG(LogVQServer, Log, "{} gone: {}", Client.Describe(), LogReason);
    // For a kicked player the departure was already announced by Kick.
    if (Client.bJoined && !Client.bClosing)
    {
        std::erase(JoinOrder, Client.Id);
        SendToJoined(uint8(EVQMessageType::PlayerLeft), EncodePlayerLeft(Client.Id), &Client);
    }
    // Deregistered while the descriptor is still open; after Close the number would be invalid or
    // belong to another socket.
    epoll_ctl(EpollFd, EPOLL_CTL_DEL, Client.Socket->GetNativeSocket(), nullptr);
    Client.Socket->Close();
}

void FVQGameServer::RemoveDropped()
{
    std::erase_if(Clients, [](const std::unique_ptr<FClient>& Client) { return Client->bDropped; });
}

// Drop and Kick only set flags here, so the list can be walked while they run.
void FVQGameServer::CheckTimers()
{
    const double Now = Clock.Seconds();
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (Client->bDropped)
        {
            continue;
        }
        if (Client->bClosing)
        {
            if (Now > Client->CloseDeadline)
            {
                Drop(*Client, "closed after the grace time");
            }
        }
        else if (!Client->bJoined && Now - Client->ConnectTime > Limits.JoinTimeoutSeconds)
        {
            Drop(*Client, "no join in time");
        }
        else if (Client->bJoined && Now - Client->LastMessageTime > Limits.IdleTimeoutSeconds)
        {
            Kick(*Client, "Zeitüberschreitung: keine Nachricht vom Spiel.");
        }
    }
}

// Runs once; later calls return at once. Each player is told that the others left, then gets the
// reason, and the loop runs on for at most about a second to deliver it.
void FVQGameServer::Shutdown(FStringView Reason)
{
    if (bShutDown)
    {
        return;
    }
    bShutDown = true;
    MasterHeartbeat.reset();
    UE_LOG(LogVQServer, Display, "Shutting down: {}", Reason);
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (Client->bDropped)
        {
            continue;
        }
        if (Client->bJoined && !Client->bClosing)
        {
            for (const uint16 Id : JoinOrder)
            {
                if (Id != Client->Id)
                {
                    Send(*Client, uint8(EVQMessageType::PlayerLeft), EncodePlayerLeft(Id));
                }
            }
        }
        // Tested again because the messages above may have dropped the client.
        if (!Client->bDropped && !Client->bClosing)
        {
            Send(*Client, uint8(EVQMessageType::Kicked), EncodeTextPayload(Reason));
            Client->bClosing = true;
            Client->CloseDeadline = Clock.Seconds() + 1.0;
            Flush(*Client);
        }
    }
    // The goodbyes leave before the sockets close: wait briefly for every client's end of stream, so
    // a close with unread input does not reset the connection and lose them.
    const double Deadline = Clock.Seconds() + 1.0;
    while (Clock.Seconds() < Deadline &&
           std::any_of(Clients.begin(), Clients.end(), [](const auto& Client) { return !Client->bDropped; }))
    {
        RunOnce(20);
    }
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (!Client->bDropped)
        {
            // Closed directly rather than through Drop, which would announce departures to players
            // who are going as well.
            Client->bDropped = true;
            Client->Socket->Close();
        }
    }
    Clients.clear();
    JoinOrder.clear();
    Listener.reset();
    Udp.reset();
    LanUdp.reset();
}

// Kicked players are no longer in JoinOrder, so their places count as free before their
// connections are gone.
int32 FVQGameServer::GetPlayerCount() const
{
    return static_cast<int32>(JoinOrder.size());
}

// Null for an unknown id and for a player being closed, whose late datagrams are thereby ignored.
FVQGameServer::FClient* FVQGameServer::FindPlayer(uint16 PlayerId)
{
    for (const std::unique_ptr<FClient>& Client : Clients)
    {
        if (Client->bJoined && !Client->bClosing && !Client->bDropped && Client->Id == PlayerId)
        {
            return Client.get();
        }
    }
    return nullptr;
}

// The lowest id not in use: with 1 and 3 taken it is 2, so ids return after a player leaves.
// ServerSenderId is kept out of the range, and 0, which no player gets, means none is free.
uint16 FVQGameServer::NextPlayerId() const
{
    for (uint16 Id = 1; Id < VQProtocol::ServerSenderId; ++Id)
    {
        if (std::find(JoinOrder.begin(), JoinOrder.end(), Id) == JoinOrder.end())
        {
            return Id;
        }
    }
    return 0;
}
