#pragma once

// The multiplayer client: one per game instance, living as long as it and ticking every frame on its
// own (it survives level changes). This declares the session state that the game framework, the drive
// HUD and the menus read, the chat-line list, the connection states and the client's hand-over to the
// game instance (welcome and failure). The wire protocol, the sockets and the server browser are the
// client's own work and come with it; until then Connect parses the address and waits in Connecting.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Math/Color.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Tickable.h"

#include <vector>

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

    UPROPERTY()
    int32 Id = -1;
    UPROPERTY()
    FString Name;
    UPROPERTY()
    FString VehicleId;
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
    bool bMasterListed = false;
    UPROPERTY()
    bool bAnswered = false;
    UPROPERTY()
    bool bFriendsPresent = false;
};

UCLASS()
class UVQNetSubsystem : public UGameInstanceSubsystem, public FTickableGameObject
{
    DECLARE_CLASS(UVQNetSubsystem, UGameInstanceSubsystem)

public:
    static constexpr int32 DefaultPort = 47010;
    static constexpr int32 MaxChatLines = 50;

    EVQConnectionState ConnectionState = EVQConnectionState::None;
    // From the server's welcome; -1 before it.
    int32 LocalPlayerId = -1;
    std::vector<FVQNetPlayer> Players;
    // The last measured round trip, ms.
    int32 PingMs = 0;
    // From the server's welcome.
    FString ServerName;
    // Received lines in arrival order, at most MaxChatLines (the oldest go first).
    std::vector<FString> ChatLines;
    // Lines received since the start; keeps counting once ChatLines is full, so a reader sees every new
    // line as new.
    int64 ChatLinesReceived = 0;
    // What the menus show about the connection (namespace "VQNet").
    FText StatusText;
    // As given to Connect, and as parsed from it.
    FString ServerAddress;
    FString ServerPassword;
    FString ServerHost;
    int32 ServerPort = DefaultPort;
    std::vector<FVQServerInfo> ServerList;

    // Joined or InGame: the game treats this as being in a server session.
    bool IsInSession() const
    {
        return ConnectionState == EVQConnectionState::Joined || ConnectionState == EVQConnectionState::InGame;
    }

    // Ends any previous session as Disconnect does, keeps address and password and parses the address
    // ("host", "host:port"; port 47010 by default); then Connecting. An address that does not parse
    // ends in the failure path.
    void Connect(FStringView Address, FStringView Password);
    // Closes the connection and clears the session; None. No message, no change of the game instance.
    void Disconnect();
    // Only in a server session.
    void SendReset(uint8 Flags);
    void AddChatLine(FString Line);

    // The server's welcome: the session is joined and the server's map (the map-table entry with
    // that id, ignoring case, else the first) is opened with the in-game game mode.
    void HandleWelcome(int32 PlayerId, FStringView InServerName, FStringView ServerMap);
    // A connection that failed: None, the game instance's session ends, and the error reaches the
    // main menu (through ReturnToMainMenu for an established session, else as its pending message).
    void HandleConnectionFailure(const FText& Error);

    // "host[:port]": false for an empty host, a bad or out-of-range port.
    static bool ParseAddress(FStringView Address, FString& OutHost, int32& OutPort);

    // Messages sent since the start, for the protocol that comes with the client (reset flags).
    std::vector<uint8> SentResets;

    void Tick(float DeltaTime) override {}
    bool IsTickable() const override { return !HasAnyFlags(RF_ClassDefaultObject) && !IsGarbage(); }
    bool IsTickableWhenPaused() const override { return true; }
};
