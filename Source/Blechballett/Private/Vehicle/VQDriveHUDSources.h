#pragma once

// What the drive HUD reads of the game, gathered once per tick and once per paint. The owner
// controller's side fills FVQDriveHudFrame (its flags, its car, its world, the network session);
// the settings and the road network are read through the two functions below, each of which stands
// for one outside service and gives the service's own defaults when it is missing.

#include "CoreMinimal.h"

#include <functional>
#include <span>

class AVQVehicle;
class UVQPhysicsSubsystem;
class UVQUserSettings;
class UWorld;
enum class EVQCameraMode : uint8;

// One player of the network session, as the player list shows it.
struct FVQHudPlayer
{
    int32 Id = -1;
    FStringView Name;
    FLinearColor Color = FLinearColor::White;
};

// The network subsystem's session as the HUD sees it. Views point into the subsystem's own data and
// stay valid for the frame they were gathered in.
struct FVQHudNet
{
    // The most of a server name and of a chat line that the HUD draws (bytes, cut between
    // characters): the strings come from a server, and one of megabytes would cost every frame.
    static constexpr size_t MaxServerNameBytes = 64;
    static constexpr size_t MaxChatLineBytes = 256;

    // Joined or InGame.
    bool bInSession = false;
    FStringView ServerName;
    int32 PingMs = 0;
    int32 LocalPlayerId = -1;
    std::span<const FVQHudPlayer> Players;
    // The last received lines, oldest first (the subsystem keeps at most 50).
    std::span<const FString> ChatLines;
    // How many lines were ever received: it keeps counting when the list is full and its length no
    // longer changes, so a new line is always seen as new.
    int64 ChatLinesReceived = 0;
};

// The user settings the HUD reads; without a settings object these are its defaults.
struct FVQHudSettings
{
    // The settings object (for the key labels); null without one.
    const UVQUserSettings* Object = nullptr;
    bool bHasSettings = false;
    bool bShowFPS = false;
    bool bShowMinimap = true;
    bool bShowSpeedometer = true;
    bool bShowDamage = true;
    float HudScale = 1.f;
    bool bUseMph = false;
};

struct FVQDriveHudFrame
{
    // The owner controller's world; null when the owner or its world is gone.
    UWorld* World = nullptr;
    // The car the owner drives, if any (it may lack a soft body).
    AVQVehicle* Vehicle = nullptr;
    // The controller's flags: F2 shows the HUD, F1 the help panel; the chat input is open.
    bool bShowHud = true;
    bool bShowHelp = false;
    bool bChatOpen = false;
    // The controller's slow-motion factor.
    float TimeScale = 1.f;
    // Null when the game instance has no network subsystem.
    const FVQHudNet* Net = nullptr;
    // Read from the user settings (ReadHudSettings) before the source is asked.
    FVQHudSettings Settings;
};

// Fills the frame from the owner; false when there is no owner (then nothing is ticked or painted).
using FVQDriveHudSource = std::function<bool(FVQDriveHudFrame&)>;

// From UVQUserSettings::Get(), or the defaults above when there is no settings object.
FVQHudSettings ReadHudSettings();

// The camera toast's name of a mode (the car's own camera-mode text).
void ReadCameraModeName(EVQCameraMode Mode, FString& OutName);

// The world's physics subsystem, or null.
const UVQPhysicsSubsystem* FindHudPhysics(UWorld* World);

// The road network's answer for the HUD: whether the world has one, and the speed limit of the road
// at a location (km/h, negative when no road is there).
struct FVQHudRoadQuery
{
    bool bHasRoadNetwork = false;
    float SpeedLimit = -1.f;
};

FVQHudRoadQuery QueryHudRoads(UWorld* World, const FVector& Location);
