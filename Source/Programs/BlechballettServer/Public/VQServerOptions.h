#pragma once

// The dedicated server's command line: "--key value" (or "--key=value") options and switches, as
// the game passes them when it hosts, plus the few a server operator and the tests use.

#include "CoreTypes.h"

#include <vector>

struct FVQServerOptions
{
    FString Name = "Blechballett Server";
    // 0 lets the system choose (tests); the game's default is 47010.
    int32 Port = 47010;
    int32 MaxPlayers = 8;
    // The IPv4 address the game and LAN sockets listen on (the game binds 127.0.0.1 for a server
    // that must stay on this machine).
    FString Bind = "0.0.0.0";
    FString Map = "CrashTest";
    // Started by the game for its own player.
    bool bLocal = false;
    // Register with the master server at MasterUrl and keep listed by heartbeats while running.
    bool bPublic = false;
    FString MasterUrl;
    // Also listen for LAN discovery queries on the first free port of 47010..47013 when the game
    // port is not one of them.
    bool bLanDiscovery = true;
    // Written once the sockets listen: the game port in decimal (for scripts and tests that start
    // the server on an ephemeral port).
    FString PortFile;
    // From the environment variable VQ_SERVER_PASSWORD, never from the command line.
    FString Password;
    bool bHelp = false;

    static constexpr int32 MaxPlayerLimit = 64;

    // False with OutError for an unknown option, a missing value or a value out of range.
    bool Parse(const std::vector<FString>& Arguments, FString& OutError);
    static FString GetUsage();
};
