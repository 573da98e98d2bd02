#pragma once

// What the headless programs' main functions share: reading the command line into an options type
// (with --help and a usage text on errors), and running a server's loop until SIGTERM or SIGINT asks
// it to stop. TOptions offers Parse(arguments, error), bHelp and GetUsage(); TServer offers Run() and
// RequestStop(), which must be safe from a signal handler.

#include "CoreTypes.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

// Nothing when the program goes on; otherwise the exit code (0 after --help, 2 for a bad option).
template <typename TOptions>
std::optional<int> ParseProgramOptions(const char* ProgramName, int ArgC, char** ArgV, TOptions& Options)
{
    FString Error;
    if (!Options.Parse(std::vector<FString>(ArgV + 1, ArgV + ArgC), Error))
    {
        std::fprintf(stderr, "%s: %s\n\n%s", ProgramName, Error.c_str(), TOptions::GetUsage().c_str());
        return 2;
    }
    if (Options.bHelp)
    {
        std::fputs(TOptions::GetUsage().c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

template <typename TServer> void RunUntilStopSignal(TServer& Server)
{
    // The one server of the process, for the handler (which only wakes its loop).
    static TServer* Running = nullptr;
    Running = &Server;
    struct sigaction Action
    {
    };
    Action.sa_handler = [](int)
    {
        if (Running)
        {
            Running->RequestStop();
        }
    };
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
    Server.Run();
    Running = nullptr;
}
