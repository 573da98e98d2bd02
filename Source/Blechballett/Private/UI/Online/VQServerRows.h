#pragma once

// What the online panel's server table shows, as pure functions over the browser's entries: which
// entries a filter keeps, the order of the rows, the text and colour of every cell, the copy the
// table keeps (its network texts cleaned), and which password a join may send.

#include "CoreMinimal.h"
#include "Math/Color.h"
#include "Templates/SharedPointer.h"

#include <vector>

struct FVQServerInfo;
struct FVQFriendPresence;

struct FVQServerCell
{
    FString Text;
    FLinearColor Color;
};

struct FVQServerRows
{
    static constexpr FLinearColor Good{0.25f, 0.85f, 0.40f, 1.f};
    static constexpr FLinearColor Bad{0.95f, 0.25f, 0.20f, 1.f};
    // The table's columns, left to right, with their share of the width.
    struct FColumn
    {
        const char* Id;
        float FillWeight;
    };
    static constexpr FColumn Columns[] = {
        {"Name", 0.42f}, {"Map", 0.2f}, {"Players", 0.12f}, {"Ping", 0.1f}, {"Type", 0.16f}};
    // The friends' names of one server, as they may stand in its name cell.
    static constexpr int32 MaxFriendNamesCodePoints = 160;

    // 0 all, 1 LAN, 2 favourites and friends, 3 internet; any other filter keeps nothing.
    static bool PassesFilter(const FVQServerInfo& Entry, int32 Filter);
    // Friends' servers first, then those that answered, then by ascending ping.
    static void Sort(std::vector<TSharedPtr<FVQServerInfo>>& Items);
    // The entry as the table keeps it: names, map and friends' names as plain, capped text.
    static FVQServerInfo MakeShownCopy(const FVQServerInfo& Entry);
    // One cell of the entry's row; an unknown column is empty.
    static FVQServerCell GetCell(const FVQServerInfo& Entry, FStringView ColumnId);
    // One piece of the friends line: the friend's name and what they do, as plain, capped text.
    static FString GetFriendLinePiece(const FVQFriendPresence& Friend);

    // The password a join of the entry sends: the typed password belongs to the typed address, so a
    // listed server gets it only when it asks for one and is the address typed; every other join
    // sends the empty proof.
    static FString GetListJoinPassword(const FVQServerInfo& Entry, FStringView TypedAddress,
                                       FStringView TypedPassword);
    // Both texts name the same host (any letter case) and port (the default port when none is given).
    static bool IsSameServerAddress(FStringView A, FStringView B);
};
