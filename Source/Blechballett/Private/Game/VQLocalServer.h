#pragma once

// The pieces of starting the local dedicated server that do not touch the process: where the program
// may be, what it is told, and which host settings are acceptable.

#include "CoreMinimal.h"

#include <vector>

struct FVQLocalServer
{
    static constexpr const char* ExecutableName = "BlechballettServer";
    static constexpr const char* PasswordVariable = "VQ_SERVER_PASSWORD";
    static constexpr float StartupSeconds = 0.6f;

    // Plain strings shown by the host page.
    static constexpr const char* NotFoundError = "BlechballettServer wurde nicht gefunden.";
    static constexpr const char* StartError = "Server-Prozess konnte nicht gestartet werden.";

    // The four places the program may be, in the order they are tried, absolute and normalised
    // (relative folders are taken against BaseDir).
    // The game program's folder, where the build puts the server; tests point it elsewhere so that
    // the build's own server is not found.
    static FString ProgramDir;

    static std::vector<FString> GetCandidates(FStringView EngineRootDir, FStringView BaseDir,
                                              FStringView ProjectDir);

    // The server's arguments (after the program name): name, port, player limit, map id and the local
    // switch, then, for a public server with a master address, the public switch and that address.
    // Double quotes in the name become single quotes. A loopback-only server gets "--bind 127.0.0.1"
    // and "--no-lan" and is never public.
    static std::vector<FString> MakeArguments(FStringView ServerName, int32 Port, int32 MaxPlayers,
                                              FStringView MapId, FStringView PublicMasterUrl,
                                              bool bLoopbackOnly = false);

    // A port 1..65535 and a player limit of at least 1.
    static bool AreHostSettingsValid(int32 Port, int32 MaxPlayers);

    // The user's folder the server runs in: "LocalServer" in the game's data folder (never a shared
    // place such as /tmp, also without HOME).
    static FString GetWorkingFolder();

    // Whether the program at Path may be started: a regular file that no other local user can have
    // planted or can replace, that is the file and every folder above it owned by this user or root
    // and not writable by group or others (a folder further up may be a sticky, root-owned one such
    // as /tmp, where nobody can rename what another user owns). Links are followed first. False with
    // OutWhy otherwise.
    static bool IsTrustedExecutable(FStringView Path, FString& OutWhy);
};
