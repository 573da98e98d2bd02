#pragma once

// The player's profile file: the friend code friends add, the secret that proves the code's ownership
// to the master server, and the friends list (kept by a launcher beside the game; the game only reads
// it). The game rewrites the object it loaded whole, so keys it does not know survive.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"

#include <memory>
#include <vector>

class FJsonObject;

// One friend of the profile file.
struct FVQFriendEntry
{
    FString Code;
    FString Name;
};

// A friend with what the master server last reported of them.
struct FVQFriendPresence
{
    FString Code;
    // From the file; when that is empty, the name the master server reports.
    FString Name;
    // "server", "solo", "menu", "launcher", anything else; empty until the master server reports.
    FString State;
    FString Server;
    FString ServerName;
    FString Map;

    // One line saying what the friend does (namespace "VQFriends").
    FText GetStatusText() const;
};

// "VQProfile=" when given, else "profile.json" in the user's Blechballett data folder.
FString GetProfilePath();
// A missing, unreadable or non-object file gives a new empty object.
std::shared_ptr<FJsonObject> LoadProfileJson();
// Created and saved on first need; then held for the rest of the run.
FString GetFriendCode();
FString GetPresenceSecret();
// Read from disk on every call, in the file's order (duplicates kept).
std::vector<FVQFriendEntry> LoadFriends();

// A new code "VQ-" and six characters of the code alphabet; empty when the system has no randomness.
FString MakeFriendCode();
// Whether a stored secret is kept: at least 32 characters, ASCII letters and digits only.
bool IsUsablePresenceSecret(FStringView Secret);
// Forgets the cached code and secret, so the next call reads the file again (tests).
void ResetProfileCaches();
