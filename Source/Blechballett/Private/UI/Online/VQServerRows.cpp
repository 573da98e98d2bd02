// The server table's rules: filter, order, cells, the cleaned copy and the join password.

#include "UI/Online/VQServerRows.h"

#include "Protocol/VQNetText.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"

#include <algorithm>

// The flags are independent, so one entry can pass several filters: a favourite on the LAN is kept
// by 1 and by 2.
bool FVQServerRows::PassesFilter(const FVQServerInfo& Entry, int32 Filter)
{
    switch (Filter)
    {
    case 0:
        return true;
    case 1:
        return Entry.bLan;
    case 2:
        return Entry.bFavorite || Entry.bFriends;
    case 3:
        return Entry.bFromMaster;
    default:
        return false;
    }
}

// The pointers are dereferenced, so none may be null. Entries that tie on all three criteria may
// come out in any order, as std::sort is not stable.
void FVQServerRows::Sort(std::vector<TSharedPtr<FVQServerInfo>>& Items)
{
    std::sort(Items.begin(), Items.end(),
              [](const TSharedPtr<FVQServerInfo>& A, const TSharedPtr<FVQServerInfo>& B)
              {
                  // A flag decides only where the two entries differ, which keeps this a valid
                  // strict ordering. A friend's server that never answered therefore still comes
                  // before a stranger's with a ping of 20.
                  if (A->bFriends != B->bFriends)
                  {
                      return A->bFriends;
                  }
                  if (A->bResponded != B->bResponded)
                  {
                      return A->bResponded;
                  }
                  return A->PingMs < B->PingMs;
              });
}

// Everything but the four texts is copied unchanged, including the address, which
// GetListJoinPassword compares later.
FVQServerInfo FVQServerRows::MakeShownCopy(const FVQServerInfo& Entry)
{
    FVQServerInfo Copy = Entry;
    Copy.Name = SanitizeNetText(Entry.Name, VQNetTextLimits::ServerName);
    Copy.Map = SanitizeNetText(Entry.Map, VQNetTextLimits::Vehicle);
    Copy.Motd = SanitizeNetText(Entry.Motd, VQNetTextLimits::Message);
    Copy.FriendNames = SanitizeNetText(Entry.FriendNames, MaxFriendNamesCodePoints);
    return Copy;
}

// Name, map and friends' names go into the cell as they stand, so the entry should be one that
// MakeShownCopy has cleaned.
FVQServerCell FVQServerRows::GetCell(const FVQServerInfo& Entry, FStringView ColumnId)
{
    if (ColumnId == "Name")
    {
        FString Text = Entry.Name;
        if (Entry.bPassword)
        {
            Text += "  · Passwort";
        }
        if (Entry.bFriends)
        {
            Text += "   –   " + Entry.FriendNames + " spielt hier";
        }
        return {std::move(Text), Entry.bFriends ? FVQStyle::Accent : FVQStyle::TextPrimary};
    }
    if (ColumnId == "Map")
    {
        // A map the game does not know is shown by the name the server sent.
        const FVQMapInfo* Map = UVQGameInstance::FindMap(Entry.Map);
        return {Map ? Map->DisplayName.ToString() : Entry.Map, FVQStyle::TextPrimary};
    }
    if (ColumnId == "Players")
    {
        return {Entry.bResponded ? std::to_string(Entry.Players) + " / " + std::to_string(Entry.MaxPlayers)
                                 : FString("-"),
                FVQStyle::TextPrimary};
    }
    if (ColumnId == "Ping")
    {
        if (!Entry.bResponded)
        {
            return {"offline", Bad};
        }
        // The limit is exclusive: 59 ms is green, 60 ms has the normal text colour.
        return {std::to_string(Entry.PingMs) + " ms", Entry.PingMs < 60 ? Good : FVQStyle::TextPrimary};
    }
    if (ColumnId == "Type")
    {
        // The first flag that is set wins, so a friend's server on the LAN reads "Freund", not
        // "LAN".
        const char* Type = Entry.bFriends      ? "Freund"
                           : Entry.bLan        ? "LAN"
                           : Entry.bFavorite   ? "Favorit"
                           : Entry.bFromMaster ? "Internet"
                                               : "";
        return {Type, FVQStyle::TextPrimary};
    }
    return {FString(), FVQStyle::TextPrimary};
}

// Name and status are capped separately, so a long name cannot push the status out.
FString FVQServerRows::GetFriendLinePiece(const FVQFriendPresence& Friend)
{
    return SanitizeNetText(Friend.Name, VQNetTextLimits::PlayerName) + " – " +
           SanitizeNetText(Friend.GetStatusText().ToString(), VQNetTextLimits::Message);
}

FString FVQServerRows::GetListJoinPassword(const FVQServerInfo& Entry, FStringView TypedAddress,
                                           FStringView TypedPassword)
{
    // Only the typed address is trimmed. The password is passed on exactly as typed, since spaces
    // can be part of it.
    if (!Entry.bPassword || !IsSameServerAddress(Entry.Address, FStringUtil::TrimStartAndEnd(TypedAddress)))
    {
        return FString();
    }
    return FString(TypedPassword);
}

// An address that cannot be parsed equals nothing, not even the same text again. Hosts are
// compared as parsed text, so a host name and its numeric address count as different.
bool FVQServerRows::IsSameServerAddress(FStringView A, FStringView B)
{
    FString HostA, HostB;
    int32 PortA = 0, PortB = 0;
    return UVQNetSubsystem::ParseHostAndPort(A, HostA, PortA) &&
           UVQNetSubsystem::ParseHostAndPort(B, HostB, PortB) && PortA == PortB &&
           FStringUtil::EqualsIgnoreCase(HostA, HostB);
}
