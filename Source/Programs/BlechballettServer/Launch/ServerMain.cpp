// BlechballettServer: the dedicated game server as a headless program. Options as "--key value"
// (see --help), the password from VQ_SERVER_PASSWORD, logs on standard error; SIGTERM or SIGINT
// ends it cleanly (everyone is told, the sockets are closed).

#include "HAL/PlatformProcess.h"
#include "VQGameServer.h"

#include <csignal>
#include <cstdio>

namespace
{
// The one server of the process, for the signal handler (which only wakes its loop).
FVQGameServer* RunningServer = nullptr;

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
    FVQServerOptions Options;
    FString Error;
    if (!Options.Parse(std::vector<FString>(ArgV + 1, ArgV + ArgC), Error))
    {
        std::fprintf(stderr, "BlechballettServer: %s\n\n%s", Error.c_str(),
                     FVQServerOptions::GetUsage().c_str());
        return 2;
    }
    if (Options.bHelp)
    {
        std::fputs(FVQServerOptions::GetUsage().c_str(), stdout);
        return 0;
    }
    Options.Password = FPlatformProcess::GetEnvironmentVariable("VQ_SERVER_PASSWORD");
    std::signal(SIGPIPE, SIG_IGN);

    FVQGameServer Server(Options);
    if (!Server.Start(Error))
    {
        std::fprintf(stderr, "BlechballettServer: %s\n", Error.c_str());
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
