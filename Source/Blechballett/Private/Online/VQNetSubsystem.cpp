// The multiplayer client's session state and its hand-over to the game instance.

#include "VQNetSubsystem.h"

#include "Kismet/GameplayStatics.h"
#include "Misc/StringUtil.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"

#include <charconv>

IMPLEMENT_ENUM(EVQConnectionState, "EVQConnectionState",
               {{"None", 0}, {"Connecting", 1}, {"Handshake", 2}, {"Joined", 3}, {"InGame", 4}})

IMPLEMENT_STRUCT(FVQNetPlayer, "Blechballett")
{
    Struct.AddProperty("Id", &FVQNetPlayer::Id);
    Struct.AddProperty("Name", &FVQNetPlayer::Name);
    Struct.AddProperty("VehicleId", &FVQNetPlayer::VehicleId);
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
    Struct.AddProperty("bMasterListed", &FVQServerInfo::bMasterListed);
    Struct.AddProperty("bAnswered", &FVQServerInfo::bAnswered);
    Struct.AddProperty("bFriendsPresent", &FVQServerInfo::bFriendsPresent);
}

IMPLEMENT_CLASS(UVQNetSubsystem, "Blechballett") {}

bool UVQNetSubsystem::ParseAddress(FStringView Address, FString& OutHost, int32& OutPort)
{
    const FStringView Trimmed = FStringUtil::TrimStartAndEnd(Address);
    FStringView Host = Trimmed;
    int32 Port = DefaultPort;
    // One colon separates the port; an address with several colons (IPv6) is a host of its own.
    const size_t Colon = Trimmed.rfind(':');
    if (Colon != FStringView::npos && Trimmed.find(':') == Colon)
    {
        Host = Trimmed.substr(0, Colon);
        const FStringView PortText = Trimmed.substr(Colon + 1);
        const auto [End, Error] = std::from_chars(PortText.data(), PortText.data() + PortText.size(), Port);
        if (Error != std::errc() || End != PortText.data() + PortText.size() || Port < 1 || Port > 65535)
        {
            return false;
        }
    }
    if (Host.empty() || Host.find_first_of(" \t") != FStringView::npos)
    {
        return false;
    }
    OutHost = FString(Host);
    OutPort = Port;
    return true;
}

void UVQNetSubsystem::Connect(FStringView Address, FStringView Password)
{
    Disconnect();
    ServerAddress = FString(Address);
    ServerPassword = FString(Password);
    if (!ParseAddress(Address, ServerHost, ServerPort))
    {
        HandleConnectionFailure(
            FText::Format(NSLOCTEXT("VQNet", "BadAddress", "Ungültige Serveradresse: {0}"), ServerAddress));
        return;
    }
    ConnectionState = EVQConnectionState::Connecting;
    StatusText = FText::Format(NSLOCTEXT("VQNet", "Connecting", "Verbinde mit {0} …"), ServerAddress);
}

void UVQNetSubsystem::Disconnect()
{
    ConnectionState = EVQConnectionState::None;
    LocalPlayerId = -1;
    Players.clear();
    PingMs = 0;
    ServerName.clear();
    ChatLines.clear();
}

void UVQNetSubsystem::SendReset(uint8 Flags)
{
    if (IsInSession())
    {
        SentResets.push_back(Flags);
    }
}

void UVQNetSubsystem::AddChatLine(FString Line)
{
    ChatLines.push_back(std::move(Line));
    ++ChatLinesReceived;
    if (ChatLines.size() > static_cast<size_t>(MaxChatLines))
    {
        ChatLines.erase(ChatLines.begin(), ChatLines.end() - MaxChatLines);
    }
}

void UVQNetSubsystem::HandleWelcome(int32 PlayerId, FStringView InServerName, FStringView ServerMap)
{
    LocalPlayerId = PlayerId;
    ServerName = FString(InServerName);
    ConnectionState = EVQConnectionState::Joined;
    const FVQMapInfo* Found = UVQGameInstance::FindMap(ServerMap);
    const FVQMapInfo& Map = Found ? *Found : UVQGameInstance::GetMaps().front();
    if (auto* GameInstance = Cast<UVQGameInstance>(GetGameInstance()))
    {
        GameInstance->CurrentMapId = Map.Id;
        GameInstance->SessionMode = EVQSessionMode::Client;
    }
    UGameplayStatics::OpenLevel(GetGameInstance(), Map.Path, true, UVQGameInstance::GameModeOptions);
}

void UVQNetSubsystem::HandleConnectionFailure(const FText& Error)
{
    const bool bWasInSession = IsInSession();
    Disconnect();
    StatusText = Error;
    auto* GameInstance = Cast<UVQGameInstance>(GetGameInstance());
    if (!GameInstance)
    {
        return;
    }
    GameInstance->SessionMode = EVQSessionMode::None;
    if (bWasInSession)
    {
        GameInstance->ReturnToMainMenu(Error);
    }
    else
    {
        GameInstance->PendingMenuMessage = Error;
    }
}
