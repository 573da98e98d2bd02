// Presence: the player's own state posted to the master server when it changes (and every 30 s), and
// the friends of the profile polled every 20 s outside a session, their servers flagged in the list.
// The posts carry the presence secret: their bodies are never logged.

#include "VQNetSubsystem.h"

#include "Engine/World.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/StringUtil.h"
#include "Online/Http.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"
#include "VQProfile.h"
#include "VQUserSettings.h"

#include <cctype>

namespace
{
// This one is in seconds, but the two values below count presence ticks. At one tick a second they
// come to about 30 s and 20 s, and changing the tick length stretches both.
constexpr float PresenceTickSeconds = 1.f;
constexpr float PresenceRepostTicks = 30.f;
constexpr float FriendsPollTicks = 20.f;

// A map this client does not know is shown by its raw id.
FString MapDisplayText(const FString& MapId)
{
    const FVQMapInfo* Map = UVQGameInstance::FindMap(MapId);
    return Map ? Map->DisplayName.ToString() : MapId;
}

// A URL query value: letters, digits and "-._~" stay, every other byte becomes %XX.
FString EncodeQueryValue(FStringView Text)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    FString Encoded;
    for (const char C : Text)
    {
        // isalnum is undefined for negative values other than EOF, and the shift below must give
        // an index from 0 to 15, so the byte is made unsigned first.
        const unsigned char Byte = static_cast<unsigned char>(C);
        if (std::isalnum(Byte) || C == '-' || C == '.' || C == '_' || C == '~')
        {
            Encoded.push_back(C);
        }
        else
        {
            Encoded.push_back('%');
            // High half first, then low half: a space is 0x20 and becomes %20, a comma is 0x2C and
            // becomes %2C.
            Encoded.push_back(Digits[Byte >> 4]);
            Encoded.push_back(Digits[Byte & 15]);
        }
    }
    return Encoded;
}
} // namespace

// The test for settings matters to PostPresence, which reads the player name from them without a
// null check of its own. A URL of blanks counts as none.
bool UVQNetSubsystem::HasMasterServer() const
{
    return UVQUserSettings::Get() && !FStringUtil::TrimStartAndEnd(GetMasterServerUrl()).empty();
}

// The outputs are cleared first, so the states that leave some unset return them empty. A session
// takes precedence over whatever world is loaded.
FString UVQNetSubsystem::GetPresenceState(FString& OutServer, FString& OutServerName, FString& OutMap) const
{
    OutServer.clear();
    OutServerName.clear();
    OutMap.clear();
    if (IsInSession())
    {
        OutServer = Address;
        OutServerName = ServerName;
        OutMap = MapDisplayText(ServerMap);
        return "server";
    }
    UGameInstance* GameInstance = GetGameInstance();
    const UVQGameInstance* Game = Cast<UVQGameInstance>(GameInstance);
    const UWorld* World = GameInstance ? GameInstance->GetWorld() : nullptr;
    // Lower-cased before the search, so a map called "MainMenu" counts as the menu. Without a game
    // instance or world the answer is "menu" too.
    if (Game && World && FStringUtil::ToLower(World->GetMapName()).find("mainmenu") == FString::npos)
    {
        OutMap = MapDisplayText(Game->CurrentMapId);
        return "solo";
    }
    return "menu";
}

// Runs its checks about once a second, however often it is called. The server's name is not part
// of the key, so a change of name alone waits for the regular repost.
void UVQNetSubsystem::TickPresence(float DeltaTime)
{
    PresenceTimer -= DeltaTime;
    if (PresenceTimer > 0.f)
    {
        return;
    }
    // Restarted in full, so after one long frame a single tick runs instead of several to catch
    // up.
    PresenceTimer = PresenceTickSeconds;
    FString Server, Name, Map;
    const FString Key = GetPresenceState(Server, Name, Map) + Server + Map;
    PresenceRepostCountdown -= 1.f;
    // Going from "solo" to "server" changes the key, which posts at once and restarts the
    // countdown. With an unchanged key the post waits until the 30 ticks are used up.
    if (!FStringUtil::EqualsIgnoreCase(Key, LastPresenceKey) || PresenceRepostCountdown <= 0.f)
    {
        LastPresenceKey = Key;
        PresenceRepostCountdown = PresenceRepostTicks;
        PostPresence();
    }
    FriendsPollCountdown -= 1.f;
    if (FriendsPollCountdown <= 0.f)
    {
        // Restarted even during a session, where the poll itself is skipped, so the first poll
        // after leaving can take up to 20 ticks.
        FriendsPollCountdown = FriendsPollTicks;
        if (ConnectionState == EVQConnectionState::None)
        {
            PollFriendsPresence();
        }
    }
}

// No completion handler is set: the outcome of a post is not looked at, and the next repost sends
// the state afresh.
void UVQNetSubsystem::PostPresence()
{
    // The class default object is a template, not a running game, so it has no presence to report.
    if (HasAnyFlags(RF_ClassDefaultObject) || !HasMasterServer())
    {
        return;
    }
    FString Server, Name, Map;
    const FString State = GetPresenceState(Server, Name, Map);
    auto Body = std::make_shared<FJsonObject>();
    Body->SetStringField("code", GetFriendCode());
    Body->SetStringField("secret", GetPresenceSecret());
    Body->SetStringField("name", UVQUserSettings::Get()->PlayerName);
    Body->SetStringField("state", State);
    Body->SetStringField("server", Server);
    Body->SetStringField("serverName", Name);
    Body->SetStringField("map", Map);
    FString Text;
    FJsonSerializer::Serialize(Body, Text, false);

    std::shared_ptr<FHttpRequest> Request = FHttpModule::Get().CreateRequest();
    Request->SetURL(GetMasterBase(GetMasterServerUrl(), true) + "/api/presence");
    Request->SetVerb("POST");
    Request->SetHeader("Content-Type", "application/json");
    Request->SetContentAsString(Text);
    Request->ProcessRequest();
}

// Starts from the saved friends with empty states and asks for all their codes in one request.
// Without a master server, friends or a started request, that plain list is published at once,
// which also clears the servers found earlier.
void UVQNetSubsystem::PollFriendsPresence()
{
    std::vector<FVQFriendPresence> List;
    for (const FVQFriendEntry& Entry : LoadFriends())
    {
        FVQFriendPresence Friend;
        Friend.Code = Entry.Code;
        Friend.Name = Entry.Name;
        List.push_back(std::move(Friend));
    }
    if (HasMasterServer() && !List.empty())
    {
        FString Codes;
        for (const FVQFriendPresence& Friend : List)
        {
            // Encoded one by one so that the commas between codes stay separators: "A1" and "B 2"
            // give "A1,B%202".
            Codes += (Codes.empty() ? "" : ",") + EncodeQueryValue(Friend.Code);
        }
        std::shared_ptr<FHttpRequest> Request = FHttpModule::Get().CreateRequest();
        Request->SetURL(GetMasterBase(GetMasterServerUrl(), true) + "/api/presence?codes=" + Codes);
        Request->SetVerb("GET");
        TWeakObjectPtr<UVQNetSubsystem> WeakThis(this);
        // The reply may come after the subsystem is gone, hence the weak pointer. The list is
        // captured by copy, which leaves List whole for the fallback below if the request does not
        // start.
        Request->OnProcessRequestComplete() =
            [WeakThis, List](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bOk)
        {
            if (UVQNetSubsystem* Net = WeakThis.Get())
            {
                Net->OnPresenceResponse(std::move(Req), std::move(Response), bOk, List);
            }
        };
        if (Request->ProcessRequest())
        {
            return;
        }
    }
    Friends = std::move(List);
    FriendServers.Empty();
    OnServerListUpdated.Broadcast();
}

// Works on the list captured with the request, so answers are matched to the friends that were
// asked about. A failed or malformed reply still publishes that list with empty states, and old
// servers do not linger.
void UVQNetSubsystem::OnPresenceResponse(std::shared_ptr<FHttpRequest>,
                                         std::shared_ptr<FHttpResponse> Response, bool bSucceeded,
                                         std::vector<FVQFriendPresence> Captured)
{
    TStringMap<FString> OnServers;
    std::shared_ptr<FJsonValue> Root;
    if (bSucceeded && Response && FJsonSerializer::Deserialize(Response->GetContentAsString(), Root) &&
        Root && Root->Type == EJson::Array)
    {
        for (const std::shared_ptr<FJsonValue>& Element : Root->AsArray())
        {
            if (!Element || Element->Type != EJson::Object)
            {
                continue;
            }
            const std::shared_ptr<FJsonObject> Reported = Element->AsObject();
            const FString Code = Reported->GetStringField("code");
            const auto Friend = std::find_if(Captured.begin(), Captured.end(),
                                             [&](const FVQFriendPresence& Candidate)
                                             { return FStringUtil::EqualsIgnoreCase(Candidate.Code, Code); });
            if (Friend == Captured.end())
            {
                continue;
            }
            Friend->State = Reported->GetStringField("state");
            Friend->Server = Reported->GetStringField("server");
            Friend->ServerName = Reported->GetStringField("serverName");
            Friend->Map = Reported->GetStringField("map");
            // The name saved with the friend wins; the reported one only fills a gap.
            if (Friend->Name.empty())
            {
                Friend->Name = Reported->GetStringField("name");
            }
            if (FStringUtil::EqualsIgnoreCase(Friend->State, "server") && !Friend->Server.empty())
            {
                // Friends on the same server share one entry, their names joined as "A, B". The
                // limit counts distinct servers, so a full map still takes names for servers it
                // already holds.
                if (FString* Names = OnServers.Find(Friend->Server))
                {
                    *Names += ", " + Friend->Name;
                }
                else if (OnServers.Num() < MaxFriendServers)
                {
                    OnServers.Add(Friend->Server, Friend->Name);
                }
            }
        }
    }
    Friends = std::move(Captured);
    FriendServers = std::move(OnServers);
    for (const auto& [Server, Names] : FriendServers)
    {
        // Queried before the lookup; a server that has no entry even then is not flagged.
        QueryServer(Server, false, false, false);
        if (FVQServerInfo* Entry = FindServer(Server))
        {
            Entry->bFriends = true;
            Entry->FriendNames = Names;
        }
    }
    // Sent once, after the flags are set, so listeners see the finished list.
    OnServerListUpdated.Broadcast();
}
