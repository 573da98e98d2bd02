// The game instance's life cycle and session flow.

#include "VQGameInstance.h"

#include "Engine/LevelLoader.h"

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Kismet/GameplayStatics.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Parse.h"
#include "Online/VQHttpPump.h"
#include "Modules/ModuleManager.h"
#include "Settings/VQDirectInputManager.h"
#include "Tests/VQTestMode.h"
#include "VQGameMode.h"
#include "VQLoadingScreenModule.h"
#include "VQNetSubsystem.h"
#include "VQPhysicsSubsystem.h"
#include "VQUpdater.h"
#include "VQUserSettings.h"

DEFINE_LOG_CATEGORY_STATIC(LogVQGameInstance, Log);

IMPLEMENT_ENUM(EVQSessionMode, "EVQSessionMode", {{"None", 0}, {"Singleplayer", 1}, {"Client", 2}})

// Texts are not reflected properties here; the tables are built in code and never loaded.
IMPLEMENT_STRUCT(FVQSpawnInfo, "Blechballett")
{
    Struct.AddProperty("Tag", &FVQSpawnInfo::Tag);
}

IMPLEMENT_STRUCT(FVQMapInfo, "Blechballett")
{
    Struct.AddProperty("Id", &FVQMapInfo::Id);
    Struct.AddProperty("Path", &FVQMapInfo::Path);
    Struct.AddProperty("Spawns", &FVQMapInfo::Spawns);
}

IMPLEMENT_STRUCT(FVQVehicleInfo, "Blechballett")
{
    Struct.AddProperty("Id", &FVQVehicleInfo::Id);
}

IMPLEMENT_CLASS(UVQGameInstance, "Blechballett") {}

namespace
{
// The engine's value parser stopping at the first separator: a value ends at a comma or a bracket.
FString StopAtSeparator(const FString& Value)
{
    return Value.substr(0, Value.find_first_of(",)"));
}

// The part after the last '/'.
// The map table's ids, for messages: "Harbor, Islands, CrashTest".
FString MapIdList()
{
    FString List;
    for (const FVQMapInfo& Map : UVQGameInstance::GetMaps())
    {
        List += (List.empty() ? "" : ", ") + Map.Id;
    }
    return List;
}

FStringView LastPathPart(FStringView Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == FStringView::npos ? Path : Path.substr(Slash + 1);
}
} // namespace

UVQNetSubsystem* GetNetSubsystem(const UGameInstance* GameInstance)
{
    return GameInstance ? GameInstance->GetSubsystem<UVQNetSubsystem>() : nullptr;
}

UVQUpdater* GetUpdater(const UGameInstance* GameInstance)
{
    return GameInstance ? GameInstance->GetSubsystem<UVQUpdater>() : nullptr;
}

UVQPhysicsSubsystem* GetPhysicsSubsystem(const UWorld* World)
{
    return World ? World->GetSubsystem<UVQPhysicsSubsystem>() : nullptr;
}

void UVQGameInstance::Init()
{
    Super::Init();
    // Whoever runs the loop (the game, a test), the HTTP completions arrive between frames.
    FVQHttpPump::Startup();
    if (UVQUserSettings* Settings = UVQUserSettings::Get(); Settings && Settings->KeyBindings.empty())
    {
        Settings->ResetBindings();
        Settings->SaveSettings();
    }
    FVQDirectInputManager::Get().Init();
    FCoreUObjectDelegates::PreLoadMap().AddUObject(this, &UVQGameInstance::OnPreLoadMap);
}

void UVQGameInstance::Shutdown()
{
    StopLocalServer();
    FVQDirectInputManager::Get().Shutdown();
    FCoreUObjectDelegates::PreLoadMap().RemoveAll(this);
    Super::Shutdown();
}

void UVQGameInstance::OnStart()
{
    FString MapValue;
    const bool bHasMap = FParse::Value(FCommandLine::Get(), "VQMap=", MapValue);
    if (!bHasMap && !IsTestMode())
    {
        return;
    }
    // A world that already runs the in-game mode is left alone.
    if (const UWorld* World = GetWorld(); World && World->GetAuthGameMode<AVQGameMode>())
    {
        return;
    }
    MapValue = StopAtSeparator(MapValue);
    // A content path opens its level too: a table level as its entry, any other existing level as it
    // is, so the development grounds outside the table (the traffic test ground) can be driven.
    const FVQMapInfo* Found = FindMap(MapValue.empty() ? FStringView("CrashTest") : FStringView(MapValue));
    for (const FVQMapInfo& Entry : GetMaps())
    {
        if (!Found && FStringUtil::EqualsIgnoreCase(Entry.Path, MapValue))
        {
            Found = &Entry;
        }
    }
    FString LevelFile;
    const bool bLevelOutsideTable = !Found && FStringUtil::StartsWith(MapValue, "/Game/", true) &&
                                    FLevelLoader::FindLevelFile(MapValue, LevelFile);
    if (!Found && !bLevelOutsideTable)
    {
        // A name typed on the command line that is no map: say so, naming it, rather than start the
        // table's first map and report that one as missing.
        UE_LOG(LogVQGameInstance, Warning, "VQMap={}: no map of that name (maps: {})", MapValue, MapIdList());
        PendingSpawnTag.clear();
        ReturnToMainMenu(FText::Format(NSLOCTEXT("VQGameInstance", "UnknownMap", "„{0}“ ist keine Karte."),
                                       FText::FromString(MapValue)));
        return;
    }
    const FVQMapInfo& Map = Found ? *Found : GetMaps().front();
    PendingSpawnTag.clear();
    DisconnectNetClient();
    SessionMode = EVQSessionMode::Singleplayer;
    CurrentMapId = bLevelOutsideTable ? MapValue : Map.Id;
    OpenLevelAbsolute(bLevelOutsideTable ? MapValue : Map.Path, GameModeOptions);
}

void UVQGameInstance::StartSingleplayer(FStringView MapId, FStringView SpawnTag)
{
    const FVQMapInfo* Found = FindMap(MapId);
    const FVQMapInfo& Map = Found ? *Found : GetMaps().front();
    PendingSpawnTag = FString(SpawnTag);
    DisconnectNetClient();
    SessionMode = EVQSessionMode::Singleplayer;
    CurrentMapId = Map.Id;
    OpenLevelAbsolute(Map.Path, GameModeOptions);
}

void UVQGameInstance::JoinServer(FStringView Address, FStringView Password)
{
    if (UVQNetSubsystem* Net = GetNetSubsystem(this))
    {
        SessionMode = EVQSessionMode::Client;
        Net->Connect(Address, Password);
    }
}

void UVQGameInstance::ReturnToMainMenu(const FText& Message)
{
    DisconnectNetClient();
    StopLocalServer();
    SessionMode = EVQSessionMode::None;
    PendingMenuMessage = Message;
    OpenLevelAbsolute(MainMenuPath, MenuGameModeOptions);
}

void UVQGameInstance::OnPreLoadMap(const FString& LevelName)
{
    auto* LoadingScreen =
        FModuleManager::LoadModulePtr<IVQLoadingScreenModule>(IVQLoadingScreenModule::ModuleName);
    if (!LoadingScreen)
    {
        return;
    }
    FText MapTitle = NSLOCTEXT("VQGameInstance", "LoadMenu", "Hauptmenü");
    FText MapDescription;
    for (const FVQMapInfo& Map : GetMaps())
    {
        if (FStringUtil::EndsWith(LevelName, Map.Path, true) ||
            FStringUtil::EqualsIgnoreCase(LastPathPart(Map.Path), LastPathPart(LevelName)))
        {
            MapTitle = Map.DisplayName;
            MapDescription = Map.Description;
            break;
        }
    }
    FText CarName;
    FText CarDescription;
    const FString VehicleId = GetSelectedVehicleId();
    for (const FVQVehicleInfo& Vehicle : GetVehicles())
    {
        if (FStringUtil::EqualsIgnoreCase(Vehicle.Id, VehicleId))
        {
            CarName = Vehicle.DisplayName;
            CarDescription = Vehicle.Description;
            break;
        }
    }
    LoadingScreen->SetLoadingInfo(MapTitle, MapDescription, CarName, CarDescription);
    LoadingScreen->StartInGameLoadingScreen(false, 1.5f);
}

void UVQGameInstance::HandleTravelFailure(const FString& LevelPath, const FString& Error)
{
    UE_LOG(LogVQGameInstance, Warning, "The level {} could not be opened: {}", LevelPath, Error);
    if (FStringUtil::EqualsIgnoreCase(LevelPath, MainMenuPath))
    {
        // Nowhere left to return to: end the program rather than leave the player in front of nothing.
        UE_LOG(LogVQGameInstance, Error, "Without the main menu the game cannot go on");
        if (FEngineLoop* Loop = GetEngineLoop())
        {
            Loop->RequestExit();
        }
        return;
    }
    FText MapName = FText::FromString(FString(LastPathPart(LevelPath)));
    for (const FVQMapInfo& Map : GetMaps())
    {
        if (FStringUtil::EqualsIgnoreCase(Map.Path, LevelPath))
        {
            MapName = Map.DisplayName;
        }
    }
    ReturnToMainMenu(FText::Format(
        NSLOCTEXT("VQGameInstance", "MapLoadFailed", "Die Karte „{0}“ konnte nicht geladen werden."),
        MapName));
}

void UVQGameInstance::OpenLevelAbsolute(FStringView Path, FStringView Options)
{
    UGameplayStatics::OpenLevel(this, Path, true, Options);
}

void UVQGameInstance::DisconnectNetClient()
{
    if (UVQNetSubsystem* Net = GetNetSubsystem(this))
    {
        Net->Disconnect();
    }
}
