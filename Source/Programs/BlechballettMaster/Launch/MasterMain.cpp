// BlechballettMaster: the master server as a headless program. Options as "--key value" (see
// --help), logs on standard error; SIGTERM or SIGINT ends it cleanly.

#include "VQMasterServer.h"

#include <csignal>
#include <cstdio>

namespace
{
// The one server of the process, for the signal handler (which only wakes its loop).
FVQMasterServer* RunningServer = nullptr;

void OnStopSignal(int)
{
    if (RunningServer)
    {
        RunningServer->RequestStop();
    }
}
} // namespace

int main(int ArgC, char** ArgV)
{
    FVQMasterOptions Options;
    FString Error;
    if (!Options.Parse(std::vector<FString>(ArgV + 1, ArgV + ArgC), Error))
    {
        std::fprintf(stderr, "BlechballettMaster: %s\n\n%s", Error.c_str(),
                     FVQMasterOptions::GetUsage().c_str());
        return 2;
    }
    if (Options.bHelp)
    {
        std::fputs(FVQMasterOptions::GetUsage().c_str(), stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);

    FVQMasterServer Server(Options);
    if (!Server.Start(Error))
    {
        std::fprintf(stderr, "BlechballettMaster: %s\n", Error.c_str());
        return 1;
    }
    RunningServer = &Server;
    struct sigaction Action
    {
    };
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
    Server.Run();
    RunningServer = nullptr;
    return 0;
}
