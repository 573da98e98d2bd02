#pragma once

// Child processes and the process's own surroundings (environment, folders).
//
// A child is started from an argument vector with an explicit environment and working folder, never
// through a shell, so no text inside an argument can become another argument or a command. It runs in
// a process group of its own (so it and everything it starts can be stopped together), inherits only
// the standard streams and starts with default signal handling.

#include "CoreTypes.h"

#include <vector>

// A started child. The process group id is the child's own id.
struct FProcHandle
{
    int32 Pid = -1;
    // Set once the child has been waited for (its exit status collected).
    bool bReaped = false;
    int32 ReturnCode = 0;

    bool IsValid() const { return Pid > 0; }
};

struct FPlatformProcess
{
    // Starts Executable (an absolute or relative path, not searched in PATH) with argv[0] = Executable
    // and the given arguments after it, exactly Environment ("NAME=value" entries; nothing is
    // inherited), in WorkingDirectory (the current folder when empty). An invalid handle with OutError
    // set when it cannot be started (missing or not executable file, missing folder).
    static FProcHandle CreateProc(FStringView Executable, const std::vector<FString>& Arguments,
                                  const std::vector<FString>& Environment, FStringView WorkingDirectory,
                                  FString* OutError = nullptr);

    // True while the child runs; collects its exit status once it has ended.
    static bool IsProcRunning(FProcHandle& Handle);
    // Waits up to TimeoutSeconds (negative: without limit) for the child to end; true when it has.
    static bool WaitForProc(FProcHandle& Handle, double TimeoutSeconds = -1.0);
    // Stops the child: SIGTERM to its whole process group (or only to the child without bKillTree),
    // then, when any member still runs after GraceSeconds, SIGKILL to the group. Collects the child's
    // exit status. Nothing for an invalid or already collected handle.
    static void TerminateProc(FProcHandle& Handle, bool bKillTree = true, double GraceSeconds = 2.0);
    // Forgets the handle (a child that has ended is waited for first, so no zombie stays behind).
    static void CloseProc(FProcHandle& Handle);
    // True while a process of the group runs (ended processes that nobody has waited for yet do not
    // count).
    static bool IsProcessGroupRunning(int32 ProcessGroupId);
    static bool IsPidRunning(int32 Pid);

    static void Sleep(float Seconds);

    // This process's environment as "NAME=value" entries, in its own order.
    static std::vector<FString> GetEnvironment();
    // Empty when the variable is not set.
    static FString GetEnvironmentVariable(FStringView Name);
    // Environment with the variable set to Value (replacing every earlier entry of that name).
    static std::vector<FString> WithEnvironmentVariable(std::vector<FString> Environment, FStringView Name,
                                                        FStringView Value);

    // The folder of the running program file, ending in '/'.
    static FString BaseDir();
};
