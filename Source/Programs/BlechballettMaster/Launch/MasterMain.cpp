// BlechballettMaster: the master server as a headless program. Options as "--key value" (see
// --help), logs on standard error; SIGTERM or SIGINT ends it cleanly.

#include "VQMasterServer.h"
#include "VQProgramMain.h"

int main(int ArgC, char** ArgV)
{
    FVQMasterOptions Options;
    if (const std::optional<int> Exit = ParseProgramOptions("BlechballettMaster", ArgC, ArgV, Options))
    {
        return *Exit;
    }
    std::signal(SIGPIPE, SIG_IGN);

    FVQMasterServer Server(Options);
    FString Error;
    if (!Server.Start(Error))
    {
        std::fprintf(stderr, "BlechballettMaster: %s\n", Error.c_str());
        return 1;
    }
    RunUntilStopSignal(Server);
    return 0;
}
