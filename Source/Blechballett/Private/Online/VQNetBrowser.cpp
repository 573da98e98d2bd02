// The server browser: the list of game servers from the local network, the favourites and the master
// server's list, each asked directly with a query datagram and merged from the replies.
//
// Replies count only when they answer a query this client sent (the nonces are random 32-bit
// numbers), a second query goes only to the host that sent the reply asking for it, and the list,
// the pending queries and the name lookups are capped, so no host can grow them or aim the client
// at a third party. Host names are looked up on workers; the game thread never waits for them.

#include "VQNetSubsystem.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/StringUtil.h"
#include "Online/AddressResolver.h"
#include "Online/Crypto.h"
#include "Online/Http.h"
#include "Online/Sockets.h"
#include "Protocol/VQDatagrams.h"
#include "VQUserSettings.h"

#include <algorithm>

namespace
{
constexpr uint32 LoopbackIp = 0x7F000001u;

// The second number of a dotted address ("172.20.1.2" -> 20), -1 when there is none.
int32 SecondOctet(FStringView Dotted)
{
    const size_t Dot = Dotted.find('.');
    if (Dot == FStringView::npos)
    {
        return -1;
    }
    int32 Value = 0;
    size_t At = Dot + 1;
    // Reads at most three digits, so a long run of them cannot overflow Value: "172.2000.1.2"
    // gives 200.
    for (; At < Dotted.size() && Dotted[At] >= '0' && Dotted[At] <= '9' && At < Dot + 4; ++At)
    {
        Value = Value * 10 + (Dotted[At] - '0');
    }
    return At == Dot + 1 ? -1 : Value;
}
} // namespace

// Compares without regard to case and returns null when nothing matches. The pointer goes into
// Servers, so adding or erasing entries can invalidate it.
FVQServerInfo* UVQNetSubsystem::FindServer(FStringView InAddress)
{
    for (FVQServerInfo& Server : Servers)
    {
        if (FStringUtil::EqualsIgnoreCase(Server.Address, InAddress))
        {
            return &Server;
        }
    }
    return nullptr;
}

bool UVQNetSubsystem::IsLoopbackAddress(FStringView Dotted)
{
    return FStringUtil::StartsWith(Dotted, "127.");
}

bool UVQNetSubsystem::IsPrivateAddress(FStringView Dotted)
{
    if (IsLoopbackAddress(Dotted) || FStringUtil::StartsWith(Dotted, "10.") ||
        FStringUtil::StartsWith(Dotted, "192.168."))
    {
        return true;
    }
    const int32 Second = SecondOctet(Dotted);
    return FStringUtil::StartsWith(Dotted, "172.") && Second >= 16 && Second <= 31;
}

// Strips at most one slash from each end, so that a path beginning with a slash can be appended. A
// lone "/" becomes empty at the first step, which is why the second checks for empty again.
FString UVQNetSubsystem::GetMasterBase(FStringView Url, bool bTrimWhitespace)
{
    FStringView Base = bTrimWhitespace ? FStringUtil::TrimStartAndEnd(Url) : Url;
    if (!Base.empty() && Base.front() == '/')
    {
        Base.remove_prefix(1);
    }
    if (!Base.empty() && Base.back() == '/')
    {
        Base.remove_suffix(1);
    }
    return FString(Base);
}

// Empties the list and sends the queries for the chosen sources. Apart from the placeholders
// QueryServer adds, entries appear later, as PollBrowserSocket merges the replies.
void UVQNetSubsystem::RefreshServers(bool bLocalNetwork, bool bFavorites, bool bMasterList)
{
    Servers.clear();
    const double Now = Clock.Seconds();
    // Only aged queries are dropped, which makes room under MaxPendingQueries. Younger ones from
    // an earlier refresh stay, so their replies still count.
    std::erase_if(PendingQueries,
                  [Now](const auto& Entry) { return Now - Entry.second.SendTime > PendingQuerySeconds; });
    QueriedDestinations.clear();
    // The socket is made once and kept. It becomes BrowserSocket only after every setup step has
    // succeeded, so after a failure the next refresh tries again from the start.
    if (!BrowserSocket)
    {
        std::unique_ptr<FSocket> Socket = FSocket::Create(ESocketType::Datagram, "VQ Browser");
        if (!Socket || !Socket->SetNonBlocking() || !Socket->SetBroadcast() ||
            !Socket->Bind(FInternetAddr(0, 0)))
        {
            return;
        }
        BrowserSocket = std::move(Socket);
    }
    if (bLocalNetwork)
    {
        for (const int32 Port : LanQueryPorts)
        {
            // The same query again to this machine, where a broadcast may not arrive.
            const std::optional<uint32> Nonce = SendServerQuery("*", FInternetAddr(LanQueryIp, Port));
            if (Nonce && LanQueryIp != LoopbackIp)
            {
                // Reuses the nonce of the broadcast, so an answer to either datagram finds the
                // same pending entry and no second slot is taken.
                const auto Query = FVQServerQuery::Encode(*Nonce);
                int32 Sent = 0;
                BrowserSocket->SendTo(Query.data(), static_cast<int32>(Query.size()), Sent,
                                      FInternetAddr(LoopbackIp, Port));
            }
        }
    }
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    if (bFavorites && Settings)
    {
        for (const FString& Favorite : std::vector<FString>(Settings->FavoriteServers))
        {
            QueryServer(Favorite, false, true, false);
        }
    }
    const FString MasterUrl = GetMasterServerUrl();
    if (bMasterList && !MasterUrl.empty())
    {
        std::shared_ptr<FHttpRequest> Request = FHttpModule::Get().CreateRequest();
        Request->SetURL(GetMasterBase(MasterUrl, false) + "/api/servers");
        Request->SetVerb("GET");
        // The request can finish after the subsystem is gone, so the handler holds a weak pointer
        // and does nothing once it is stale.
        TWeakObjectPtr<UVQNetSubsystem> WeakThis(this);
        Request->OnProcessRequestComplete() =
            [WeakThis](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bOk)
        {
            if (UVQNetSubsystem* Net = WeakThis.Get())
            {
                Net->OnMasterListResponse(std::move(Req), std::move(Response), bOk);
            }
        };
        Request->ProcessRequest();
    }
    if (bFavorites)
    {
        PollFriendsPresence();
        FriendsPollCountdown = 20.f;
    }
    // Listeners are told at once, so they see the emptied list and the favourites' placeholders
    // before any reply has come.
    OnServerListUpdated.Broadcast();
}

// Registers a fresh nonce under the asked address ("*" for a broadcast) and sends the query.
// Returns nothing when there is no socket, the pending table is full or no random bytes are
// available. The send result is not checked: a lost query just stays pending until a refresh ages
// it out.
std::optional<uint32> UVQNetSubsystem::SendServerQuery(const FString& QueriedAddress,
                                                       const FInternetAddr& Destination)
{
    if (!BrowserSocket || static_cast<int32>(PendingQueries.size()) >= MaxPendingQueries)
    {
        return std::nullopt;
    }
    uint32 Nonce = 0;
    // Draws again while the nonce is in use, since overwriting a pending entry would tie its reply
    // to the wrong address and send time.
    do
    {
        std::array<uint8, 4> Bytes{};
        if (!FSecureRandom::Fill(Bytes))
        {
            return std::nullopt;
        }
        Nonce = uint32(Bytes[0]) | uint32(Bytes[1]) << 8 | uint32(Bytes[2]) << 16 | uint32(Bytes[3]) << 24;
    } while (PendingQueries.contains(Nonce));
    PendingQueries[Nonce] = {QueriedAddress, Clock.Seconds()};
    if (QueriedAddress != "*")
    {
        // Remembers where a named address was really sent, so MergeServerReply can compare it with
        // the sender. The key is lower case because addresses are matched without regard to case.
        // A broadcast has no single host to remember.
        QueriedDestinations[FStringUtil::ToLower(QueriedAddress)] = Destination;
    }
    const auto Query = FVQServerQuery::Encode(Nonce);
    int32 Sent = 0;
    BrowserSocket->SendTo(Query.data(), static_cast<int32>(Query.size()), Sent, Destination);
    return Nonce;
}

// A numeric address is queried at once, while a host name waits in BrowserLookups until
// PollBrowserLookups sends its query. Either way a placeholder named after the address is listed
// first, unless bNoNewEntry is set or the list is full.
void UVQNetSubsystem::QueryServer(FStringView InAddress, bool bNoNewEntry, bool bFavorite, bool bFromMaster)
{
    FString Host;
    int32 Port = 0;
    if (!BrowserSocket || !ParseHostAndPort(InAddress, Host, Port))
    {
        return;
    }
    bool bNumeric = false;
    FInternetAddr Destination;
    Destination.SetIp(Host, bNumeric);
    Destination.SetPort(Port);
    if (bNumeric)
    {
        SendServerQuery(FString(InAddress), Destination);
    }
    else if (static_cast<int32>(BrowserLookups.size()) < MaxPendingLookups)
    {
        BrowserLookups.push_back({std::make_unique<FAddressLookup>(Host), FString(InAddress), Port});
    }
    else
    {
        // With no lookup slot free the address would never be asked, so it gets no placeholder
        // either.
        return;
    }
    if (FVQServerInfo* Existing = FindServer(InAddress))
    {
        // Flags are only added, so a server that is both a favourite and on the master list keeps
        // both marks.
        Existing->bFavorite |= bFavorite;
        Existing->bFromMaster |= bFromMaster;
    }
    else if (!bNoNewEntry && static_cast<int32>(Servers.size()) < MaxServers)
    {
        FVQServerInfo Placeholder;
        Placeholder.Address = FString(InAddress);
        Placeholder.Name = FString(InAddress);
        Placeholder.bFavorite = bFavorite;
        Placeholder.bFromMaster = bFromMaster;
        Servers.push_back(std::move(Placeholder));
    }
}

void UVQNetSubsystem::PollBrowserLookups()
{
    bool bChanged = false;
    for (auto It = BrowserLookups.begin(); It != BrowserLookups.end();)
    {
        if (!It->Lookup->IsDone())
        {
            ++It;
            continue;
        }
        if (const std::optional<uint32> Ip = It->Lookup->GetResult())
        {
            // The query is stored under the name as it was given, so the reply finds the
            // placeholder. The send time is taken now, which keeps the lookup's duration out of
            // the ping.
            SendServerQuery(It->Address, FInternetAddr(*Ip, It->Port));
        }
        else
        {
            // A name without an address is not listed, as an address that does not parse.
            const FString Address = It->Address;
            // An entry that has already answered stays, even if this lookup of its name failed.
            bChanged |= std::erase_if(Servers,
                                      [&](const FVQServerInfo& Server) {
                                          return !Server.bResponded &&
                                                 FStringUtil::EqualsIgnoreCase(Server.Address, Address);
                                      }) > 0;
        }
        // Finished lookups are removed whether they succeeded or not, which frees their slots
        // under MaxPendingLookups.
        It = BrowserLookups.erase(It);
    }
    if (bChanged)
    {
        OnServerListUpdated.Broadcast();
    }
}

void UVQNetSubsystem::PollBrowserSocket()
{
    PollBrowserLookups();
    if (!BrowserSocket)
    {
        return;
    }
    BrowserBuffer.resize(FVQServerReply::MaxSize);
    bool bMerged = false;
    uint32 Pending = 0;
    // The count limits the work of one call; datagrams beyond it wait in the socket for the next.
    for (int32 Count = 0; Count < MaxDatagramsPerTick && BrowserSocket->HasPendingData(Pending); ++Count)
    {
        int32 Read = 0;
        FInternetAddr Sender;
        if (!BrowserSocket->RecvFrom(BrowserBuffer.data(), static_cast<int32>(BrowserBuffer.size()), Read,
                                     Sender) ||
            Read < 6)
        {
            break;
        }
        // A datagram that does not decode is skipped and the loop goes on to the next.
        if (const std::optional<FVQServerReply> Reply =
                FVQServerReply::Decode(std::span(BrowserBuffer.data(), static_cast<size_t>(Read))))
        {
            bMerged |= MergeServerReply(*Reply, Sender, Clock.Seconds());
        }
    }
    if (bMerged)
    {
        OnServerListUpdated.Broadcast();
    }
}

// Matches the reply to its query by nonce, finds or adds the entry, copies the description,
// updates ping and marks, then folds entries of the same id into one. True when the list was
// changed.
bool UVQNetSubsystem::MergeServerReply(const FVQServerReply& Reply, const FInternetAddr& Sender, double Now)
{
    const auto PendingIt = PendingQueries.find(Reply.Nonce);
    if (PendingIt == PendingQueries.end())
    {
        // Not an answer to anything this client asked.
        return false;
    }
    // The query is left pending after a match, because many servers can answer one broadcast with
    // the same nonce.
    const FVQPendingQuery Pending = PendingIt->second;
    const bool bBroadcast = Pending.Address == "*";
    const FVQServerDescription& Description = Reply.Server;
    if (bBroadcast && (Description.Port < 1 || Description.Port > 65535))
    {
        return false;
    }
    const FString SenderIp = Sender.ToString(false);
    const FString ReplyAddress =
        bBroadcast ? SenderIp + ":" + std::to_string(Description.Port) : Pending.Address;
    const FString& Id = Description.Id;
    const bool bPrivate = IsPrivateAddress(SenderIp);
    const bool bLoopback = IsLoopbackAddress(SenderIp);

    // One pass finds the entry and counts the others of the same id (the merge below needs them).
    auto Found = Servers.end();
    // Say a placeholder without an id matches by address and a later entry has the reply's id: the
    // first becomes Found, the second makes this 1, and the two are merged at the end.
    int32 OthersWithId = 0;
    for (auto It = Servers.begin(); It != Servers.end(); ++It)
    {
        const bool bSameId = !Id.empty() && FStringUtil::EqualsIgnoreCase(It->Id, Id);
        if (Found == Servers.end() && (bSameId || FStringUtil::EqualsIgnoreCase(It->Address, ReplyAddress)))
        {
            Found = It;
        }
        else if (bSameId)
        {
            ++OthersWithId;
        }
    }
    if (Found == Servers.end())
    {
        // The cap stops new entries only; a full list still takes updates for servers already in
        // it.
        if (static_cast<int32>(Servers.size()) >= MaxServers)
        {
            return false;
        }
        Servers.push_back(FVQServerInfo{});
        Servers.back().Address = ReplyAddress;
        Found = Servers.end() - 1;
    }
    FVQServerInfo& Entry = *Found;
    // A local server first found through the loopback query is listed under its network address.
    if (!FStringUtil::EqualsIgnoreCase(Entry.Address, ReplyAddress) && IsLoopbackAddress(Entry.Address) &&
        !bLoopback && bBroadcast)
    {
        Entry.Address = ReplyAddress;
    }
    Entry.Id = Id;
    // A broadcast answer always marks the entry as local. A direct answer does so only from a
    // private address that is neither a favourite nor from the master list.
    if (bBroadcast || (!Entry.bFavorite && !Entry.bFromMaster && bPrivate))
    {
        Entry.bLan = true;
    }
    Entry.Name = Description.Name;
    Entry.Map = Description.Map;
    Entry.Motd = Description.Motd;
    Entry.Version = Description.Version;
    Entry.Players = Description.Players;
    Entry.MaxPlayers = Description.MaxPlayers;
    Entry.bPassword = Description.bPassword;
    // Fractions are cut off: 0.0235 s gives 23 ms. The upper bound keeps the conversion within
    // int32.
    const int32 RoundTripMs = static_cast<int32>(std::clamp((Now - Pending.SendTime) * 1000.0, 0.0, 1.0e9));
    if (Entry.bResponded)
    {
        // With a first round trip of 48 ms and a second of 31 ms, 31 stays.
        Entry.PingMs = std::min(Entry.PingMs, RoundTripMs);
    }
    else
    {
        Entry.PingMs = RoundTripMs;
        // The ping is the smaller of two round trips; the second query goes only to the host that
        // answered, never to an address a reply merely named.
        FInternetAddr Destination;
        if (const auto Known = QueriedDestinations.find(FStringUtil::ToLower(Entry.Address));
            Known != QueriedDestinations.end())
        {
            Destination = Known->second;
        }
        else
        {
            FString Host;
            int32 Port = 0;
            bool bNumeric = false;
            if (ParseHostAndPort(Entry.Address, Host, Port))
            {
                Destination.SetIp(Host, bNumeric);
                // A host name that was not resolved earlier gets port 0, so it does not equal a
                // sender with a real port and no second query goes out.
                Destination.SetPort(bNumeric ? Port : 0);
            }
        }
        if (Destination == Sender)
        {
            // Asked under the entry's own address instead of "*", so the answer counts as a direct
            // one. It then finds bResponded set and does not cause a third query.
            SendServerQuery(Entry.Address, Sender);
        }
    }
    Entry.bResponded = true;
    if (const UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Entry.bFavorite = std::any_of(Settings->FavoriteServers.begin(), Settings->FavoriteServers.end(),
                                      [&](const FString& Favorite)
                                      { return FStringUtil::EqualsIgnoreCase(Favorite, ReplyAddress); });
    }
    // Looked up after the possible change of address above, because FriendServers is keyed by
    // address.
    if (const FString* Names = FriendServers.Find(Entry.Address))
    {
        Entry.bFriends = true;
        Entry.FriendNames = *Names;
    }

    // One server under several addresses (broadcast, loopback, favourite) becomes one entry.
    if (!Id.empty())
    {
        const auto SameId = [&](const FVQServerInfo& Server)
        { return FStringUtil::EqualsIgnoreCase(Server.Id, Id); };
        if (OthersWithId > 0)
        {
            // Starts from the entry just updated, so name, map and player counts are the newest.
            // The others add their marks, a smaller ping and, when friends play there, the
            // friends' names and address.
            FVQServerInfo Merged = Entry;
            for (const FVQServerInfo& Server : Servers)
            {
                if (!SameId(Server))
                {
                    continue;
                }
                Merged.bLan |= Server.bLan;
                Merged.bFavorite |= Server.bFavorite;
                Merged.bFromMaster |= Server.bFromMaster;
                if (Server.bFriends)
                {
                    Merged.bFriends = true;
                    Merged.FriendNames = Server.FriendNames;
                    Merged.Address = Server.Address;
                }
                // An entry that never answered has no measured ping, so its value must not enter
                // the minimum.
                if (Server.bResponded)
                {
                    Merged.PingMs = std::min(Merged.PingMs, Server.PingMs);
                }
            }
            // This also erases the current entry, so Entry and Found must not be used from here
            // on. Merged is a copy for that reason, and it moves to the end of the list.
            std::erase_if(Servers, SameId);
            Servers.push_back(std::move(Merged));
        }
    }
    return true;
}

// Takes only the addresses from the master server's JSON array and asks each server itself for its
// details. A failed request or any other JSON leaves the list as it is.
void UVQNetSubsystem::OnMasterListResponse(std::shared_ptr<FHttpRequest>,
                                           std::shared_ptr<FHttpResponse> Response, bool bSucceeded)
{
    std::shared_ptr<FJsonValue> Root;
    if (!bSucceeded || !Response || !FJsonSerializer::Deserialize(Response->GetContentAsString(), Root) ||
        !Root || Root->Type != EJson::Array)
    {
        return;
    }
    int32 Queried = 0;
    for (const std::shared_ptr<FJsonValue>& Element : Root->AsArray())
    {
        if (Queried >= MaxMasterAddresses)
        {
            break;
        }
        if (Element && Element->Type == EJson::Object)
        {
            QueryServer(Element->AsObject()->GetStringField("address"), false, false, true);
            // Counts each object, even one whose address QueryServer rejects, so a long list
            // cannot cause more than MaxMasterAddresses attempts.
            ++Queried;
        }
    }
    OnServerListUpdated.Broadcast();
}

// Adds the address unless it is there in any letter case, and saves in both cases. An entry
// already listed gets its favourite mark later, from a reply or the next refresh.
void UVQNetSubsystem::AddFavoriteServer(FStringView InAddress)
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        return;
    }
    if (std::none_of(Settings->FavoriteServers.begin(), Settings->FavoriteServers.end(),
                     [&](const FString& Favorite)
                     { return FStringUtil::EqualsIgnoreCase(Favorite, InAddress); }))
    {
        Settings->FavoriteServers.emplace_back(InAddress);
    }
    Settings->SaveSettings();
}
