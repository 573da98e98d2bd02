#pragma once

// The game instance: the session state of the whole run (which kind of session runs, which built-in
// map was started, the spawn point the player chose, the message the main menu shows after a
// session, the locally started dedicated server), the built-in map and vehicle tables, and the
// session flow: single player, joining a server, hosting a local server, back to the main menu.
//
// Map ids, vehicle ids and spawn tags compare without regard to case; an id that names no table entry
// selects the table's first entry.

#include "CoreMinimal.h"
#include "Engine/GameInstance.h"
#include "HAL/PlatformProcess.h"
#include "Internationalization/Text.h"

#include <vector>

class UVQNetSubsystem;
class UVQPhysicsSubsystem;
class UVQUpdater;
class UWorld;

UENUM()
enum class EVQSessionMode : uint8
{
    // The main menu, no session.
    None = 0,
    // A built-in map started by StartSingleplayer or by OnStart.
    Singleplayer = 1,
    // Joining or playing on a server.
    Client = 2,
};
DECLARE_ENUM(EVQSessionMode)

USTRUCT()
struct FVQSpawnInfo
{
    DECLARE_STRUCT(FVQSpawnInfo)

    // Compared with the PlayerStartTag of the level's player starts.
    UPROPERTY()
    FString Tag;
    UPROPERTY()
    FText Name;
};

USTRUCT()
struct FVQMapInfo
{
    DECLARE_STRUCT(FVQMapInfo)

    // Short id used by the menus, the command line and the server ("Harbor").
    UPROPERTY()
    FString Id;
    // Package path of the level ("/Game/Maps/Harbor").
    UPROPERTY()
    FString Path;
    UPROPERTY()
    FText DisplayName;
    UPROPERTY()
    FText Description;
    // In menu order; the first is the default spawn point.
    UPROPERTY()
    std::vector<FVQSpawnInfo> Spawns;
};

USTRUCT()
struct FVQVehicleInfo
{
    DECLARE_STRUCT(FVQVehicleInfo)

    // Names the vehicle definition file and the car's content folder.
    UPROPERTY()
    FString Id;
    UPROPERTY()
    FText DisplayName;
    UPROPERTY()
    FText Description;
};

UCLASS(config = Game)
class UVQGameInstance : public UGameInstance
{
    DECLARE_CLASS(UVQGameInstance, UGameInstance)

public:
    static constexpr const char* MainMenuPath = "/Game/Maps/MainMenu";
    static constexpr const char* GameModeOptions = "game=/Script/Blechballett.VQGameMode";
    static constexpr const char* MenuGameModeOptions = "game=/Script/Blechballett.VQMenuGameMode";

    // The spawn tag chosen in the play menu.
    FString PendingSpawnTag;
    EVQSessionMode SessionMode = EVQSessionMode::None;
    // Id of the map of the current or last session.
    FString CurrentMapId = "CrashTest";
    // Shown once by the main menu when it is built.
    FText PendingMenuMessage;
    // The dedicated server started by HostLocalServer.
    FProcHandle LocalServerProcess;
    // How long HostLocalServer waits for the server to listen before it joins, s.
    float LocalServerStartupSeconds = 0.6f;
    // A hosted server listens on the loopback address only, without LAN discovery or a public listing
    // (set for the menu walk-through, which must open no port to the network).
    bool bHostOnLoopback = false;

    // ---- Tables (static, usable without a game instance) ----

    static const std::vector<FVQMapInfo>& GetMaps();
    static const std::vector<FVQVehicleInfo>& GetVehicles();
    // Null when no entry has that id.
    static const FVQMapInfo* FindMap(FStringView MapId);
    // The id itself (its own letter case) when the table has it, else the first entry's id.
    static FString ValidateVehicleId(FStringView VehicleId);
    // "VQCar=" when present (validated), else the saved vehicle (validated).
    static FString GetSelectedVehicleId();

    // ---- Sessions ----

    void StartSingleplayer(FStringView MapId, FStringView SpawnTag);
    void JoinServer(FStringView Address, FStringView Password);
    void ReturnToMainMenu(const FText& Message);

    // ---- Local dedicated server ----

    // The absolute path of the first of the server's candidate locations that holds the program and
    // that no other local user can change (FVQLocalServer::IsTrustedExecutable), or empty.
    FString FindServerExecutable() const;
    // Starts the server program and joins it on the loopback address; false with OutError (a plain
    // string for the host page) when nothing was started.
    bool HostLocalServer(FStringView ServerName, int32 Port, int32 MaxPlayers, FStringView Password,
                         const FVQMapInfo& Map, bool bPublic, FString& OutError);
    void StopLocalServer();

    // ---- Engine hooks ----

    void Init() override;
    void Shutdown() override;
    void OnStart() override;
    // Feeds the loading screen with the texts of the level being loaded.
    void OnPreLoadMap(const FString& LevelName);
    // A level that does not exist or does not load: back to the main menu with a message (or, when
    // the main menu itself fails, nothing more to try).
    void HandleTravelFailure(const FString& LevelPath, const FString& Error) override;

private:
    void OpenLevelAbsolute(FStringView Path, FStringView Options);
    void DisconnectNetClient();
};

// The game instance's multiplayer client and updater, the world's physics subsystem; null when absent.
UVQNetSubsystem* GetNetSubsystem(const UGameInstance* GameInstance);
UVQUpdater* GetUpdater(const UGameInstance* GameInstance);
UVQPhysicsSubsystem* GetPhysicsSubsystem(const UWorld* World);
