// The multiplayer client's life cycle, its connection state machine and the order of work in its tick.

#include "VQNetSubsystem.h"

#include "Engine/World.h"
#include "Misc/Parse.h"
#include "Misc/StringUtil.h"
#include "Online/AddressResolver.h"
#include "Online/Sockets.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQPasswordProof.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"
#include "GameFramework/PlayerController.h"

#include <charconv>

// Runs one client connection to a game server and moves it from Connecting through Handshake and
// Joined to InGame. Connect creates a TCP and a UDP socket and either starts the TCP connect or
// leaves a name lookup to be polled; from then on Tick drives the work through TickConnection.
// Failures found here go through Fail, which tears the connection down with Disconnect and passes
// the message to the menu. A step of the tick may end the session that way, so later steps must
// look at the state or the socket again. The browser's socket is separate and is polled in every
// connection state.
#define LOCTEXT_NAMESPACE "VQNet"

DEFINE_LOG_CATEGORY_STATIC(LogVQNet, Log);

IMPLEMENT_ENUM(EVQConnectionState, "EVQConnectionState",
               {{"None", 0}, {"Connecting", 1}, {"Handshake", 2}, {"Joined", 3}, {"InGame", 4}})

IMPLEMENT_STRUCT(FVQNetPlayer, "Blechballett")
{
    Struct.AddProperty("Id", &FVQNetPlayer::Id);
    Struct.AddProperty("Name", &FVQNetPlayer::Name);
    Struct.AddProperty("Vehicle", &FVQNetPlayer::Vehicle);
    Struct.AddProperty("Color", &FVQNetPlayer::Color);
}

IMPLEMENT_STRUCT(FVQServerInfo, "Blechballett")
{
    Struct.AddProperty("Address", &FVQServerInfo::Address);
    Struct.AddProperty("Id", &FVQServerInfo::Id);
    Struct.AddProperty("Name", &FVQServerInfo::Name);
    Struct.AddProperty("Map", &FVQServerInfo::Map);
    Struct.AddProperty("Motd", &FVQServerInfo::Motd);
    Struct.AddProperty("Version", &FVQServerInfo::Version);
    Struct.AddProperty("Players", &FVQServerInfo::Players);
    Struct.AddProperty("MaxPlayers", &FVQServerInfo::MaxPlayers);
    Struct.AddProperty("PingMs", &FVQServerInfo::PingMs);
    Struct.AddProperty("bPassword", &FVQServerInfo::bPassword);
    Struct.AddProperty("bLan", &FVQServerInfo::bLan);
    Struct.AddProperty("bFavorite", &FVQServerInfo::bFavorite);
    Struct.AddProperty("bFromMaster", &FVQServerInfo::bFromMaster);
    Struct.AddProperty("bResponded", &FVQServerInfo::bResponded);
    Struct.AddProperty("bFriends", &FVQServerInfo::bFriends);
    Struct.AddProperty("FriendNames", &FVQServerInfo::FriendNames);
}

IMPLEMENT_CLASS(UVQNetSubsystem, "Blechballett") {}

UVQNetSubsystem::UVQNetSubsystem() = default;
UVQNetSubsystem::~UVQNetSubsystem() = default;

namespace
{
// The engine's value parser stops at the first separator.
FString StopAtSeparator(const FString& Value)
{
    // Without a separator find_first_of gives npos and substr keeps the whole value;
    // "host:47010,abc" becomes "host:47010".
    return Value.substr(0, Value.find_first_of(",)"));
}
} // namespace

// Only records what the launch arguments ask for and opens no connection. A stored AutoJoinAddress
// is what arms TickNetTest, which starts the join later from the tick.
void UVQNetSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
    Super::Initialize(Collection);
    const FString& CommandLine = FCommandLine::Get();
    FString Value;
    if (FParse::Value(CommandLine, "VQJoin=", Value))
    {
        AutoJoinAddress = StopAtSeparator(Value);
    }
    float Seconds = 0.f;
    // An infinite duration would never run out and every ordering test against NaN is false, so
    // neither may replace the default.
    if (FParse::Value(CommandLine, "VQNetTest=", Seconds) && std::isfinite(Seconds))
    {
        NetTestSeconds = Seconds;
    }
    UVQUserSettings* Settings = UVQUserSettings::Get();
    if (FParse::Value(CommandLine, "VQName=", Value) && Settings)
    {
        Settings->PlayerName = Value;
    }
    // Not written into the settings: one launch argument must not move the master server (and the
    // presence secret sent to it) for every later run.
    if (FParse::Value(CommandLine, "VQMaster=", Value))
    {
        MasterServerOverride = Value;
    }
}

// The connection and the browser's socket have separate lifetimes, so Disconnect does not cover
// the browser and both are closed here, before the base class shuts down.
void UVQNetSubsystem::Deinitialize()
{
    Disconnect();
    if (BrowserSocket)
    {
        BrowserSocket->Close();
        BrowserSocket.reset();
    }
    BrowserLookups.clear();
    Super::Deinitialize();
}

// The launch argument wins over the user's setting. With neither an argument nor a settings object
// the result is an empty string.
FString UVQNetSubsystem::GetMasterServerUrl() const
{
    if (!MasterServerOverride.empty())
    {
        return MasterServerOverride;
    }
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    return Settings ? Settings->MasterServerUrl : FString();
}

// Splits "host" or "host:port" at the last colon. The outputs are written only on success, so a
// caller's values survive a false return. "host" yields DefaultPort, while "host:", ":47010" and
// "host:70000" are refused.
bool UVQNetSubsystem::ParseHostAndPort(FStringView Text, FString& OutHost, int32& OutPort)
{
    const FStringView Trimmed = FStringUtil::TrimStartAndEnd(Text);
    FStringView Host = Trimmed;
    int32 Port = DefaultPort;
    if (const size_t Colon = Trimmed.rfind(':'); Colon != FStringView::npos)
    {
        Host = Trimmed.substr(0, Colon);
        // Digits only and the whole rest: "47010abc", "+1" or an overflow are no port.
        const FStringView PortText = Trimmed.substr(Colon + 1);
        const auto [End, Error] = std::from_chars(PortText.data(), PortText.data() + PortText.size(), Port);
        if (PortText.empty() || Error != std::errc() || End != PortText.data() + PortText.size())
        {
            // from_chars leaves Port untouched when it finds no number, so DefaultPort would
            // survive a bad suffix. Zero makes the range check below refuse it; "-5" does parse,
            // and the same check catches it.
            Port = 0;
        }
    }
    if (Host.empty() || Port < 1 || Port > 65535)
    {
        return false;
    }
    OutHost = FString(Host);
    OutPort = Port;
    return true;
}

// Gives the finished address in one call, or null for bad text or an unknown name. Connect does
// not use it: there a host name goes to an FAddressLookup object that the tick polls.
std::shared_ptr<FInternetAddr> UVQNetSubsystem::ParseAddress(FStringView Text)
{
    FString Host;
    int32 Port = 0;
    if (!ParseHostAndPort(Text, Host, Port))
    {
        return nullptr;
    }
    auto Result = std::make_shared<FInternetAddr>();
    bool bNumeric = false;
    Result->SetIp(Host, bNumeric);
    // SetIp reports through bNumeric whether the text was a numeric address; only other text needs
    // the name lookup.
    if (!bNumeric)
    {
        const std::optional<uint32> Resolved = FAddressLookup::ResolveNow(Host);
        if (!Resolved)
        {
            return nullptr;
        }
        Result->SetIp(*Resolved);
    }
    Result->SetPort(Port);
    return Result;
}

FString UVQNetSubsystem::MakePasswordProof(FStringView InPassword, std::span<const uint8> Challenge)
{
    return ::MakePasswordProof(InPassword, Challenge);
}

// Any earlier connection is dropped first, so a new attempt starts with no sockets, lookup or
// remote cars from the last one. The function returns before the outcome is known: success or
// failure shows up in later ticks, except for a bad address or a missing socket, which fail at
// once.
void UVQNetSubsystem::Connect(FStringView InAddress, FStringView InPassword)
{
    Disconnect();
    Password = FString(InPassword);
    Address = FString(InAddress);
    FString Host;
    int32 Port = 0;
    if (!ParseHostAndPort(Address, Host, Port))
    {
        Fail(FText::Format(LOCTEXT("BadAddr", "Adresse \"{0}\" ist ungültig."), Address));
        return;
    }
    // Disconnect leaves the old address in place. TickConnection takes a non-null ServerAddress as
    // the sign that the TCP connect has begun, so a stale one would make it query a socket that is
    // still waiting for its lookup.
    ServerAddress.reset();
    auto Numeric = std::make_shared<FInternetAddr>();
    bool bNumeric = false;
    Numeric->SetIp(Host, bNumeric);
    if (bNumeric)
    {
        Numeric->SetPort(Port);
        ServerAddress = Numeric;
    }
    TcpSocket = FSocket::Create(ESocketType::Stream, "VQ TCP");
    UdpSocket = FSocket::Create(ESocketType::Datagram, "VQ UDP");
    if (!TcpSocket || !UdpSocket)
    {
        Fail(LOCTEXT("NoSock", "Socket konnte nicht erstellt werden."));
        return;
    }
    // Both sockets are served from the tick, so a blocking call on either would stall the game.
    // The TCP socket must be non-blocking before StartTcpConnect.
    TcpSocket->SetNonBlocking();
    TcpSocket->SetNoDelay();
    UdpSocket->SetNonBlocking();
    // Address 0 and port 0 let the system choose the local interface and a free port.
    UdpSocket->Bind(FInternetAddr(0, 0));
    if (ServerAddress)
    {
        StartTcpConnect();
    }
    else
    {
        // A host name is looked up on a worker; the connect starts when the address is known, inside
        // the same time-out.
        PendingLookup = std::make_unique<FAddressLookup>(Host);
        PendingPort = Port;
    }
    ConnectionState = EVQConnectionState::Connecting;
    // The time-out counts from here and is not restarted when a lookup finishes, so name
    // resolution and TCP connect share ConnectTimeoutSeconds.
    StateStartTime = Clock.Seconds();
    StatusText = FText::Format(LOCTEXT("Connecting", "Verbinde mit {0} ..."), Address);
    // Disconnect does not empty the receive buffer or the chat. Bytes left from the last server
    // would otherwise be read as the start of the new stream.
    ReceiveBuffer.clear();
    SendQueue.clear();
    Players.clear();
    ChatLines.clear();
    RemoteCars.clear();
}

// Needs ServerAddress and TcpSocket to be set. It is called from Connect for a numeric address and
// from TickConnection once a name is resolved.
void UVQNetSubsystem::StartTcpConnect()
{
    UE_LOG(LogVQNet, Log, "Connecting to {}", ServerAddress->ToString(true));
    // A refusal shows in the connection state on the next tick.
    TcpSocket->Connect(*ServerAddress);
}

// Can be called in any state, also twice in a row, since resetting empty pointers and containers
// does nothing. StatusText, Address and Password stay as they are, so a failure message outlives
// the teardown.
void UVQNetSubsystem::Disconnect()
{
    for (auto& [Id, Car] : RemoteCars)
    {
        // The car's actor may already be gone, for example with its level, so the reference is
        // resolved and tested before Destroy.
        if (AVQVehicle* Actor = Car.Actor.Get())
        {
            Actor->Destroy();
        }
    }
    RemoteCars.clear();
    TcpSocket.reset();
    UdpSocket.reset();
    PendingLookup.reset();
    SendQueue.clear();
    ConnectionState = EVQConnectionState::None;
    LocalPlayerId = -1;
    Players.clear();
}

// Ends the attempt or session with a message for the player. A player who was in a session is sent
// back to the main menu with the text; one who was still connecting only gets it stored as the
// pending menu message.
void UVQNetSubsystem::Fail(const FText& Text)
{
    // Must be read before Disconnect, which sets the state to None and would hide that a session
    // was running.
    const bool bWasInSession = IsInSession();
    UE_LOG(LogVQNet, Log, "Session ended: {}", Text.ToString());
    Disconnect();
    StatusText = Text;
    auto* GameInstance = Cast<UVQGameInstance>(GetGameInstance());
    if (!GameInstance)
    {
        return;
    }
    GameInstance->SessionMode = EVQSessionMode::None;
    if (bWasInSession)
    {
        UE_LOG(LogVQNet, Log, "Back to the main menu");
        GameInstance->ReturnToMainMenu(Text);
    }
    else
    {
        GameInstance->PendingMenuMessage = Text;
    }
}

// Null without a world, a controller or a pawn, and also when the pawn is not an AVQVehicle.
AVQVehicle* UVQNetSubsystem::GetLocalVehicle() const
{
    const UWorld* World = GetWorld();
    APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
    return Controller ? Cast<AVQVehicle>(Controller->GetPawn()) : nullptr;
}

void UVQNetSubsystem::Tick(float DeltaTime)
{
    if (BrowserSocket)
    {
        PollBrowserSocket();
    }
    // Runs before the state is tested because its automatic join has to work while there is no
    // connection.
    TickNetTest(DeltaTime);
    TickPresence(DeltaTime);
    if (ConnectionState != EVQConnectionState::None)
    {
        TickConnection(DeltaTime);
    }
}

// Performs one step of the state machine. While connecting it returns early, so sending and
// receiving start on the tick after the TCP connect is seen to succeed.
void UVQNetSubsystem::TickConnection(float DeltaTime)
{
    const double Now = Clock.Seconds();
    if (ConnectionState == EVQConnectionState::Connecting)
    {
        if (PendingLookup && PendingLookup->IsDone())
        {
            const std::optional<uint32> Resolved = PendingLookup->GetResult();
            // The result is copied out first, because the reset destroys the lookup that holds it.
            // Clearing the pointer also keeps this block from running again on the next tick.
            PendingLookup.reset();
            if (!Resolved)
            {
                Fail(FText::Format(LOCTEXT("BadAddr", "Adresse \"{0}\" ist ungültig."), Address));
                return;
            }
            ServerAddress = std::make_shared<FInternetAddr>(*Resolved, PendingPort);
            StartTcpConnect();
        }
        // While the lookup is pending there is no address and the socket has not been told to
        // connect. It counts as NotConnected, which is no error, so only the time-out below can
        // end the wait.
        const ESocketConnectionState Connection =
            ServerAddress ? TcpSocket->GetConnectionState() : ESocketConnectionState::NotConnected;
        if (Connection == ESocketConnectionState::Connected)
        {
            ConnectionState = EVQConnectionState::Handshake;
            // Restarts the clock, so the handshake gets its own HandshakeTimeoutSeconds however
            // long the connect took.
            StateStartTime = Now;
            StatusText = LOCTEXT("Handshake", "Verbunden, melde an ...");
            return;
        }
        if (Connection == ESocketConnectionState::ConnectionError ||
            Now - StateStartTime > ConnectTimeoutSeconds)
        {
            Fail(LOCTEXT("Timeout", "Server nicht erreichbar (Zeitüberschreitung)."));
        }
        return;
    }

    // Queued output goes out before new input is read, so replies queued by ReceiveTcp wait for a
    // later flush.
    FlushOutput();
    ReceiveTcp();
    // Handling a received message may have ended the session, and the sockets are then gone. Going
    // on would work on a closed connection.
    if (ConnectionState == EVQConnectionState::None)
    {
        return;
    }
    if (ConnectionState == EVQConnectionState::Handshake && Now - StateStartTime > HandshakeTimeoutSeconds)
    {
        Fail(LOCTEXT("NoChallenge", "Der Server antwortet nicht (alte Server-Version?)."));
        return;
    }
    ReceiveUdp();
    // Joined means the server has accepted the player, but the level may still be loading. Only
    // when the current world runs an AVQGameMode do car updates begin.
    if (ConnectionState == EVQConnectionState::Joined)
    {
        const UWorld* World = GetWorld();
        if (World && World->GetAuthGameMode<AVQGameMode>())
        {
            ConnectionState = EVQConnectionState::InGame;
            UE_LOG(LogVQNet, Log, "In game on \"{}\" ({})", ServerName, World->GetMapName());
        }
    }
    if (ConnectionState == EVQConnectionState::InGame)
    {
        SendCarState(DeltaTime);
        DamageSendTimer += DeltaTime;
        // Limits damage messages to about four a second. The timer restarts at zero and drops the
        // excess: with ticks of 0.1 s it fires on the third, at 0.3 s.
        if (DamageSendTimer > 0.25f)
        {
            DamageSendTimer = 0.f;
            SendDamage();
        }
        UpdateRemoteCars(DeltaTime);
    }
    if (IsInSession() && Now - LastPingTime > PingIntervalSeconds)
    {
        LastPingTime = Now;
        SendMessage(uint8(EVQMessageType::Ping), EncodeUInt32Payload(GetClockMilliseconds()));
    }
    // The socket is tested for null because an earlier step of this tick may have disconnected.
    if (TcpSocket && TcpSocket->GetConnectionState() == ESocketConnectionState::ConnectionError)
    {
        Fail(LOCTEXT("Lost", "Verbindung zum Server verloren."));
    }
}

// The detour through int64 makes the value wrap modulo 2^32, after about 49.7 days; converting a
// too large double straight to uint32 is undefined. Compare two readings by unsigned subtraction.
uint32 UVQNetSubsystem::GetClockMilliseconds() const
{
    return static_cast<uint32>(static_cast<int64>(Clock.Seconds() * 1000.0));
}

#undef LOCTEXT_NAMESPACE
