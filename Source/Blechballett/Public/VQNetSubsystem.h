#pragma once

// The multiplayer client: one per game instance, living as long as it and ticking every frame on its
// own (it survives level changes, which lets a session go on while the server's level loads). It
// connects to one dedicated server at a time: a TCP connection carries the framed messages (the
// handshake with its password proof, players, chat, damage, resets, ping), a UDP socket the cars'
// state datagrams. Remote players' cars are spawned, driven and damaged from what arrives. The
// command-line automation "VQJoin=" / "VQNetTest=" runs inside its tick too.
//
// Everything runs on the game thread; the sockets are non-blocking and polled, host names are
// looked up on a worker while the connect waits. Texts from the network are cleaned (plain text,
// length-capped) before anything keeps them.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Math/Color.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Containers/OrderedMap.h"
#include "Misc/CoreDelegates.h"
#include "Online/MonotonicClock.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Tickable.h"
#include "UObject/WeakObjectPtr.h"
#include "VQProfile.h"

#include <map>
#include <optional>
#include <memory>
#include <span>
#include <vector>

class AVQVehicle;
class FAddressLookup;
class FInternetAddr;
class FSocket;
class FHttpRequest;
class FHttpResponse;
struct FVQCarStateDatagram;
struct FVQServerReply;

UENUM()
enum class EVQConnectionState : uint8
{
    None = 0,
    Connecting = 1,
    Handshake = 2,
    Joined = 3,
    InGame = 4,
};
DECLARE_ENUM(EVQConnectionState)

// One player on the server.
USTRUCT()
struct FVQNetPlayer
{
    DECLARE_STRUCT(FVQNetPlayer)

    // The 16-bit id of the wire.
    UPROPERTY()
    int32 Id = -1;
    UPROPERTY()
    FString Name;
    // A vehicle id of the vehicle table.
    UPROPERTY()
    FString Vehicle;
    UPROPERTY()
    FLinearColor Color = FLinearColor::White;
};

// One entry of the server list.
USTRUCT()
struct FVQServerInfo
{
    DECLARE_STRUCT(FVQServerInfo)

    UPROPERTY()
    FString Address;
    UPROPERTY()
    FString Id;
    UPROPERTY()
    FString Name;
    UPROPERTY()
    FString Map;
    UPROPERTY()
    FString Motd;
    UPROPERTY()
    FString Version;
    UPROPERTY()
    int32 Players = 0;
    UPROPERTY()
    int32 MaxPlayers = 0;
    UPROPERTY()
    int32 PingMs = -1;
    UPROPERTY()
    bool bPassword = false;
    UPROPERTY()
    bool bLan = false;
    UPROPERTY()
    bool bFavorite = false;
    UPROPERTY()
    bool bFromMaster = false;
    // At least one reply has been merged.
    UPROPERTY()
    bool bResponded = false;
    // Friends play on this server (presence).
    UPROPERTY()
    bool bFriends = false;
    // Their names joined by ", ".
    UPROPERTY()
    FString FriendNames;
};

// A query that left the browser socket: what was asked and when.
struct FVQPendingQuery
{
    // The queried address text, "*" for the broadcast.
    FString Address;
    // Clock seconds when it left.
    double SendTime = 0.0;
};

// Another player's car as the client keeps it.
struct FVQRemoteCar
{
    TWeakObjectPtr<AVQVehicle> Actor;
    // Last accepted pose, translation in world centimetres.
    FTransform Pose = FTransform::Identity;
    // Last accepted velocity, m/s.
    FVector3f Velocity = FVector3f(0.f);
    // Client clock when the last datagram was accepted, s.
    double ReceiveTime = 0.0;
    bool bHasState = false;
    float Steer = 0.f;
    float Throttle = 0.f;
    float Brake = 0.f;
    float Handbrake = 0.f;
    int32 Gear = 1;
    // Received damage not yet applied, each at most MaxPendingDamage.
    std::vector<std::pair<int32, float>> PendingRestLengths;
    std::vector<int32> PendingBrokenBeams;
    uint32 LastSequence = 0;
};

UCLASS()
class UVQNetSubsystem : public UGameInstanceSubsystem, public FTickableGameObject
{
    DECLARE_CLASS(UVQNetSubsystem, UGameInstanceSubsystem)

public:
    UVQNetSubsystem();
    ~UVQNetSubsystem() override;

    static constexpr int32 DefaultPort = 47010;
    // A chat message trims the list to this many lines.
    static constexpr int32 MaxChatLines = 50;
    // No line of any kind grows the list beyond this.
    static constexpr int32 HardMaxChatLines = 200;
    // Players a session keeps (the wire's welcome carries at most 255).
    static constexpr int32 MaxPlayers = 256;
    // Per remote car and queue, and for all remote cars together.
    static constexpr int32 MaxPendingDamage = 30000;
    static constexpr int32 MaxPendingDamageTotal = 4 * MaxPendingDamage;
    // Bytes read from TCP and datagrams read from UDP in one tick, so a flooding server cannot hold
    // a frame; the rest waits for the next tick.
    static constexpr int32 MaxTcpBytesPerTick = 256 * 1024;
    static constexpr int32 MaxDatagramsPerTick = 1024;
    // Unsent output kept for the next tick; messages beyond it are dropped whole.
    static constexpr size_t MaxQueuedOutput = 4 * 1024 * 1024;
    static constexpr double ConnectTimeoutSeconds = 6.0;
    static constexpr double HandshakeTimeoutSeconds = 10.0;
    static constexpr double PingIntervalSeconds = 2.0;

    // ---- Session state the menus, the HUD and the controllers read ----

    EVQConnectionState ConnectionState = EVQConnectionState::None;
    // The last status or error line (namespace "VQNet"); kept after a session ends.
    FText StatusText;
    // In the order of the welcome and later joins.
    std::vector<FVQNetPlayer> Players;
    // Oldest first.
    std::vector<FString> ChatLines;
    // Lines appended since the start; keeps counting once the list is full, so a reader sees every
    // new line as new.
    int64 ChatLinesReceived = 0;
    // Last round trip, ms; kept after a session ends.
    int32 PingMs = 0;
    // From the welcome; -1 outside a session.
    int32 LocalPlayerId = -1;
    FString ServerName;
    FString ServerMap;
    FString Motd;
    std::map<int32, FVQRemoteCar> RemoteCars;

    // ---- Server browser ----

    // A hostile reply or master list cannot grow these without end.
    static constexpr int32 MaxServers = 1024;
    static constexpr int32 MaxPendingQueries = 8192;
    static constexpr int32 MaxPendingLookups = 64;
    static constexpr int32 MaxMasterAddresses = 1024;
    static constexpr double PendingQuerySeconds = 10.0;
    // Where the local-network query goes: the IPv4 broadcast address at each port (tests point it at
    // the loopback address and their own ports; nothing else changes these).
    uint32 LanQueryIp = 0xFFFFFFFFu;
    std::vector<int32> LanQueryPorts{47010, 47011, 47012, 47013};

    // In insertion order; a merged entry moves to the end. Read by the online panel.
    std::vector<FVQServerInfo> Servers;
    // Made by the first refresh, closed at shut-down.
    std::unique_ptr<FSocket> BrowserSocket;
    std::map<uint32, FVQPendingQuery> PendingQueries;
    // Fired when the list may have changed.
    TMulticastDelegate<> OnServerListUpdated;

    // Rebuilds the list from the chosen sources.
    void RefreshServers(bool bLocalNetwork, bool bFavorites, bool bMasterList);
    // Sends one query and makes sure the address is listed (a host name is looked up on a worker and
    // the query leaves when the lookup ends).
    void QueryServer(FStringView InAddress, bool bNoNewEntry, bool bFavorite, bool bFromMaster);
    // Reads and merges the waiting replies.
    void PollBrowserSocket();
    // One reply from Sender, merged at clock time Now; false when it was dropped.
    bool MergeServerReply(const FVQServerReply& Reply, const FInternetAddr& Sender, double Now);
    void OnMasterListResponse(std::shared_ptr<FHttpRequest> Request, std::shared_ptr<FHttpResponse> Response,
                              bool bSucceeded);
    // The first entry listed under the address (any letter case), or null.
    FVQServerInfo* FindServer(FStringView InAddress);
    // Adds the address to the favourites unless it is there (any letter case) and saves the settings.
    void AddFavoriteServer(FStringView InAddress);
    // A dotted IPv4 text in 127/8, 10/8, 172.16/12 or 192.168/16.
    static bool IsPrivateAddress(FStringView Dotted);
    static bool IsLoopbackAddress(FStringView Dotted);
    // The master server's base: one '/' taken from each end, surrounding whitespace too when asked.
    static FString GetMasterBase(FStringView Url, bool bTrimWhitespace);

    // ---- Presence ----

    float PresenceTimer = 0.f;
    float PresenceRepostCountdown = 2.f;
    float FriendsPollCountdown = 1.f;
    FString LastPresenceKey;
    // Replaced whole by every friends poll; read by the online panel.
    std::vector<FVQFriendPresence> Friends;
    // Server address -> the friends on it, ", "-joined.
    TOrderedMap<FString, FString, FCaseInsensitiveKeyFuncs> FriendServers;
    // Friends' servers a poll flags at most.
    static constexpr int32 MaxFriendServers = 64;

    // A master server address is set.
    bool HasMasterServer() const;
    // "server", "solo" or "menu", with what belongs to it.
    FString GetPresenceState(FString& OutServer, FString& OutServerName, FString& OutMap) const;
    void PostPresence();
    void PollFriendsPresence();
    void OnPresenceResponse(std::shared_ptr<FHttpRequest> Request, std::shared_ptr<FHttpResponse> Response,
                            bool bSucceeded, std::vector<FVQFriendPresence> Captured);

    // The texts given to Connect.
    FString Address;
    FString Password;
    // Time-outs and pings are measured with this clock (tests give it a fake source).
    FMonotonicClock Clock;

    // ---- Command-line automation ----

    // "VQJoin=": joined by itself 2 s after the start; empty disables the driver.
    FString AutoJoinAddress;
    float AutoJoinTimer = 0.f;
    bool bAutoJoinStarted = false;
    // "VQNetTest=": the test's length in InGame seconds; 0 when none or when it has ended.
    float NetTestSeconds = 0.f;
    float NetTestTimer = 0.f;
    bool bNetTestDamageDone = false;
    bool bNetTestShotDone = false;
    // "VQMaster=" for this run only; empty when not given.
    FString MasterServerOverride;

    // ---- Engine hooks ----

    void Initialize(FSubsystemCollectionBase& Collection) override;
    void Deinitialize() override;
    void Tick(float DeltaTime) override;
    bool IsTickable() const override { return !HasAnyFlags(RF_ClassDefaultObject) && !IsGarbage(); }
    bool IsTickableWhenPaused() const override { return true; }

    // ---- Session ----

    // Joined or InGame.
    bool IsInSession() const
    {
        return ConnectionState == EVQConnectionState::Joined || ConnectionState == EVQConnectionState::InGame;
    }
    // Ends any earlier session silently and starts connecting ("host", "host:port").
    void Connect(FStringView InAddress, FStringView InPassword);
    // Ends the session without a message; safe in any state.
    void Disconnect();
    // Ends the session with a message for the main menu (returning there from a joined session).
    void Fail(const FText& Text);
    // The pawn of the current world's first player controller when it is a car.
    AVQVehicle* GetLocalVehicle() const;
    // The net test's screenshot file in the test folder: "net_<player name>.png", the name reduced to
    // letters, digits, '-' and '_'.
    static FString GetNetTestShotName(FStringView PlayerName);
    // The master server's address: "VQMaster=" when given, else the settings'.
    FString GetMasterServerUrl() const;

    // ---- Messages ----

    void SendChat(FStringView Text);
    // Only in Joined or InGame.
    void SendReset(uint8 Flag);
    void SendMessage(uint8 Type, std::span<const uint8> Payload);
    void HandleMessage(uint8 Type, std::span<const uint8> Payload);
    // Appends a line to ChatLines (a chat message also trims the list to MaxChatLines).
    void AddChatLine(FString Line, bool bTrimToChatLimit = false);

    // "host[:port]" split at the last colon, the port strictly decimal 1..65535 (47010 without a
    // colon). False for an empty host or a bad port.
    static bool ParseHostAndPort(FStringView Text, FString& OutHost, int32& OutPort);
    // The IPv4 address and port, or null. A host that is not a numeric address is looked up on the
    // calling thread (Connect itself looks names up on a worker).
    static std::shared_ptr<FInternetAddr> ParseAddress(FStringView Text);
    // A received state for a remote car's record: false when the sequence rule drops it.
    static bool AcceptCarState(FVQRemoteCar& Car, const FVQCarStateDatagram& State, double Now);
    // One frame of a remote car from its record: queued damage applied, controls handed over, the
    // body pulled toward the received pose led by GetRemoteLead. Nothing without a soft body.
    static void DriveRemoteCar(AVQVehicle& Car, FVQRemoteCar& Record, double Now, int32 InPingMs,
                               float DeltaTime);
    // How far ahead of a received pose a remote car is pulled: the datagram's age plus half the ping,
    // within 0..0.5 s.
    static float GetRemoteLead(double AgeSeconds, int32 InPingMs);
    // HMAC-SHA256 of the challenge keyed with the password, as 64 hex digits; empty for "".
    static FString MakePasswordProof(FStringView InPassword, std::span<const uint8> Challenge);

private:
    // Connection.
    void TickConnection(float DeltaTime);
    void StartTcpConnect();
    void ReceiveTcp();
    void FlushOutput();
    void HandleWelcome(std::span<const uint8> Payload);
    void HandleChallenge(std::span<const uint8> Payload);
    uint32 GetClockMilliseconds() const;
    const FVQNetPlayer* FindPlayer(int32 PlayerId) const;

    // Car states, damage and remote cars.
    void SendCarState(float DeltaTime);
    void ReceiveUdp();
    void SendDamage();
    void UpdateRemoteCars(float DeltaTime);
    void ReceiveDamage(std::span<const uint8> Payload);
    void DestroyRemoteCar(int32 PlayerId);
    size_t CountPendingDamage() const;

    // The command-line network test.
    void TickNetTest(float DeltaTime);
    // Presence posts and friends polls on their cadence.
    void TickPresence(float DeltaTime);
    // Sends a query datagram to a resolved address and records it; its nonce when it left.
    std::optional<uint32> SendServerQuery(const FString& QueriedAddress, const FInternetAddr& Destination);
    // Host-name lookups of queried addresses that have not ended yet.
    void PollBrowserLookups();
    // One log line per remote car: how far it moved and how many beams the test's dent reached.
    void LogNetTestSummary() const;

    std::unique_ptr<FSocket> TcpSocket;
    std::unique_ptr<FSocket> UdpSocket;
    std::shared_ptr<FInternetAddr> ServerAddress;
    // A host name being looked up for the connect.
    std::unique_ptr<FAddressLookup> PendingLookup;
    int32 PendingPort = 0;
    std::vector<uint8> ReceiveBuffer;
    std::vector<uint8> SendQueue;
    double StateStartTime = 0.0;
    uint32 UdpToken = 0;
    double LastPingTime = 0.0;
    float DamageSendTimer = 0.f;
    float StateSendTimer = 0.f;
    uint32 StateSequence = 0;
    std::vector<uint8> DatagramBuffer;

    struct FBrowserLookup
    {
        std::unique_ptr<FAddressLookup> Lookup;
        FString Address;
        int32 Port = 0;
    };
    std::vector<FBrowserLookup> BrowserLookups;
    // Where each queried address text led (lower-cased), so a follow-up query goes only to the
    // sender of the reply that asked for it.
    std::map<FString, FInternetAddr> QueriedDestinations;
    std::vector<uint8> BrowserBuffer;
};
