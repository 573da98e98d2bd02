// BlechballettServer: the dedicated game server as a headless program. Options as "--key value"
// (see --help), the password from VQ_SERVER_PASSWORD, logs on standard error; SIGTERM or SIGINT
// ends it cleanly (everyone is told, the sockets are closed).

#include "HAL/PlatformProcess.h"
#include "VQGameServer.h"
#include "VQProgramMain.h"

int main(int ArgC, char** ArgV)
{
    FVQServerOptions Options;
    if (const std::optional<int> Exit = ParseProgramOptions("BlechballettServer", ArgC, ArgV, Options))
    {
        return *Exit;
    }
    Options.Password = FPlatformProcess::GetEnvironmentVariable("VQ_SERVER_PASSWORD");
    std::signal(SIGPIPE, SIG_IGN);

    FVQGameServer Server(Options);
    FString Error;
    if (!Server.Start(Error))
    {
        std::fprintf(stderr, "BlechballettServer: %s\n", Error.c_str());
        return 1;
    }
    RunUntilStopSignal(Server);
    return 0;
}
