/*
 * Starts child processes with posix_spawn, polls or waits for them, and ends them alone or with
 * their process group; smaller helpers read the environment and the program's folder. Each child
 * leads a group of its own, so its pid doubles as the group id used for termination. The waitpid
 * call sits in TryReap, which records the exit status in the handle, so callers must keep using
 * that handle and not an earlier copy. Whether a group or pid still runs is read from /proc, where
 * zombies count as ended.
 */
#include "HAL/PlatformProcess.h"

#include "HAL/PlatformTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double PollSeconds = 0.01;
constexpr double KillWaitSeconds = 2.0;

// Pairs the init and destroy calls, so every return after a spawn attempt releases both objects.
struct FSpawnAttributes
{
    posix_spawnattr_t Attributes;
    posix_spawn_file_actions_t Actions;
    FSpawnAttributes()
    {
        posix_spawnattr_init(&Attributes);
        posix_spawn_file_actions_init(&Actions);
    }
    ~FSpawnAttributes()
    {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
};

// Collects the exit status once without blocking; true when the child has ended.
bool TryReap(FProcHandle& Handle, int Options)
{
    // A child can be collected only once, and its pid may then be reused, so a reaped handle must
    // not reach waitpid again.
    if (Handle.bReaped)
    {
        return true;
    }
    int Status = 0;
    pid_t Result = 0;
    do
    {
        Result = waitpid(Handle.Pid, &Status, Options);
    } while (Result < 0 && errno == EINTR);
    if (Result == Handle.Pid)
    {
        Handle.bReaped = true;
        // Death by a signal is reported as shells do, 128 plus the signal number: SIGKILL (9)
        // gives 137.
        Handle.ReturnCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        return true;
    }
    // Not our child (any more): nothing to wait for.
    if (Result < 0 && errno == ECHILD)
    {
        // The exit status is unknown here, so ReturnCode keeps the value it had.
        Handle.bReaped = true;
        return true;
    }
    return false;
}

// From /proc/<pid>/stat: the state letter and the process group, after the command in parentheses
// (which may itself hold spaces and parentheses).
bool ReadStat(const FString& Pid, char& OutState, long& OutGroup)
{
    std::ifstream File("/proc/" + Pid + "/stat");
    FString Line;
    if (!File || !std::getline(File, Line))
    {
        return false;
    }
    // The last parenthesis ends the command: in "42 (my) app) S 7 42" the text two characters on
    // is "S 7 42", giving state S, parent 7 and group 42.
    const size_t Close = Line.rfind(')');
    if (Close == FString::npos || Close + 2 >= Line.size())
    {
        return false;
    }
    long ParentPid = 0;
    char State = 0;
    long Group = 0;
    if (std::sscanf(Line.c_str() + Close + 2, "%c %ld %ld", &State, &ParentPid, &Group) != 3)
    {
        return false;
    }
    OutState = State;
    OutGroup = Group;
    return true;
}

FString WithTrailingSlash(FString Path)
{
    if (Path.empty() || Path.back() != '/')
    {
        Path.push_back('/');
    }
    return Path;
}
} // namespace

FProcHandle FPlatformProcess::CreateProc(FStringView Executable, const std::vector<FString>& Arguments,
                                         const std::vector<FString>& Environment,
                                         FStringView WorkingDirectory, FString* OutError)
{
    FProcHandle Handle;
    const FString Path(Executable);
    if (Path.empty())
    {
        if (OutError)
        {
            *OutError = "no program given";
        }
        return Handle;
    }
    // The pointers borrow the strings' own storage, so Path, Arguments and Environment must stay
    // unchanged until posix_spawn returns. Both arrays need a null at the end.
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Path.c_str()));
    for (const FString& Argument : Arguments)
    {
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    }
    Argv.push_back(nullptr);
    std::vector<char*> Envp;
    // The child gets exactly these entries; an empty list means an empty environment, not an
    // inherited one.
    for (const FString& Entry : Environment)
    {
        Envp.push_back(const_cast<char*>(Entry.c_str()));
    }
    Envp.push_back(nullptr);

    FSpawnAttributes Spawn;
    sigset_t NoSignals;
    sigemptyset(&NoSignals);
    sigset_t AllSignals;
    sigfillset(&AllSignals);
    posix_spawnattr_setflags(&Spawn.Attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child leader of a new group whose id is its pid. TerminateProc relies on this
    // when it signals the negative pid.
    posix_spawnattr_setpgroup(&Spawn.Attributes, 0);
    // Blocked and ignored signals would otherwise carry over into the new program, which might
    // then never react to SIGTERM.
    posix_spawnattr_setsigmask(&Spawn.Attributes, &NoSignals);
    posix_spawnattr_setsigdefault(&Spawn.Attributes, &AllSignals);
    const FString Folder(WorkingDirectory);
    if (!Folder.empty())
    {
        // Only the child changes folder, before the program is loaded, so a relative program path
        // is resolved from there.
        posix_spawn_file_actions_addchdir_np(&Spawn.Actions, Folder.c_str());
    }
    // Only the standard streams reach the child.
    posix_spawn_file_actions_addclosefrom_np(&Spawn.Actions, 3);

    pid_t Pid = -1;
    // The error number is the return value; errno is not used.
    const int Error =
        posix_spawn(&Pid, Path.c_str(), &Spawn.Actions, &Spawn.Attributes, Argv.data(), Envp.data());
    if (Error != 0)
    {
        if (OutError)
        {
            *OutError = Path + ": " + std::strerror(Error);
        }
        return Handle;
    }
    Handle.Pid = Pid;
    return Handle;
}

bool FPlatformProcess::IsProcRunning(FProcHandle& Handle)
{
    // A false result for a valid handle also means that its exit status has been collected.
    return Handle.IsValid() && !TryReap(Handle, WNOHANG);
}

bool FPlatformProcess::WaitForProc(FProcHandle& Handle, double TimeoutSeconds)
{
    if (!Handle.IsValid())
    {
        return true;
    }
    // A negative timeout blocks until the child ends; zero checks once and returns.
    if (TimeoutSeconds < 0.0)
    {
        return TryReap(Handle, 0);
    }
    const double Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
    while (!TryReap(Handle, WNOHANG))
    {
        if (FPlatformTime::Seconds() >= Deadline)
        {
            return false;
        }
        Sleep(static_cast<float>(PollSeconds));
    }
    return true;
}

void FPlatformProcess::TerminateProc(FProcHandle& Handle, bool bKillTree, double GraceSeconds)
{
    if (!Handle.IsValid())
    {
        return;
    }
    const pid_t Group = Handle.Pid;
    auto AnyRunning = [&]
    {
        // Reaping on each poll picks up the child's status as soon as it ends. In tree mode the
        // loop goes on while descendants that outlived it remain in the group.
        TryReap(Handle, WNOHANG);
        return bKillTree ? IsProcessGroupRunning(Group) : !Handle.bReaped;
    };
    if (!AnyRunning())
    {
        return;
    }
    // A negative pid addresses the whole group.
    kill(bKillTree ? -Group : Group, SIGTERM);
    // A negative grace period counts as zero, so SIGKILL follows at once if anything still runs.
    const double Deadline = FPlatformTime::Seconds() + std::max(0.0, GraceSeconds);
    while (AnyRunning() && FPlatformTime::Seconds() < Deadline)
    {
        Sleep(static_cast<float>(PollSeconds));
    }
    if (AnyRunning())
    {
        kill(bKillTree ? -Group : Group, SIGKILL);
        // SIGKILL cannot be refused, but dying takes a moment; return once the group is gone.
        const double KillDeadline = FPlatformTime::Seconds() + KillWaitSeconds;
        while (AnyRunning() && FPlatformTime::Seconds() < KillDeadline)
        {
            Sleep(static_cast<float>(PollSeconds));
        }
    }
    // Blocks until the child itself is collected, so no zombie remains; returns at once if a poll
    // already did that.
    TryReap(Handle, 0);
}

void FPlatformProcess::CloseProc(FProcHandle& Handle)
{
    if (Handle.IsValid())
    {
        // Closing does not end the child: one that still runs goes on, but the cleared handle can
        // no longer wait for it or stop it.
        TryReap(Handle, WNOHANG);
    }
    Handle = FProcHandle();
}

bool FPlatformProcess::IsProcessGroupRunning(int32 ProcessGroupId)
{
    // Zero has to be refused because kill would take it as the caller's own group.
    if (ProcessGroupId <= 0)
    {
        return false;
    }
    DIR* Proc = opendir("/proc");
    if (!Proc)
    {
        // Without /proc, signal 0 tests for the group's existence and delivers nothing.
        return kill(-ProcessGroupId, 0) == 0;
    }
    bool bRunning = false;
    while (dirent* Entry = readdir(Proc))
    {
        const FString Name = Entry->d_name;
        if (Name.empty() || Name.find_first_not_of("0123456789") != FString::npos)
        {
            continue;
        }
        char State = 0;
        long Group = 0;
        // A process may vanish between the listing and the read; ReadStat then fails and the entry
        // is skipped. Counting zombies would keep a group alive until somebody reaped them.
        if (ReadStat(Name, State, Group) && Group == ProcessGroupId && State != 'Z' && State != 'X')
        {
            bRunning = true;
            break;
        }
    }
    closedir(Proc);
    return bRunning;
}

bool FPlatformProcess::IsPidRunning(int32 Pid)
{
    char State = 0;
    long Group = 0;
    return Pid > 0 && ReadStat(std::to_string(Pid), State, Group) && State != 'Z' && State != 'X';
}

void FPlatformProcess::Sleep(float Seconds)
{
    if (Seconds > 0.f)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    }
}

std::vector<FString> FPlatformProcess::GetEnvironment()
{
    std::vector<FString> Result;
    for (char** Entry = environ; Entry && *Entry; ++Entry)
    {
        Result.emplace_back(*Entry);
    }
    return Result;
}

FString FPlatformProcess::GetEnvironmentVariable(FStringView Name)
{
    const char* Value = std::getenv(FString(Name).c_str());
    return Value ? FString(Value) : FString();
}

std::vector<FString> FPlatformProcess::WithEnvironmentVariable(std::vector<FString> Environment,
                                                               FStringView Name, FStringView Value)
{
    const FString Prefix = FString(Name) + "=";
    // The equals sign keeps "PATH" from matching "PATHEXT=...". All earlier entries of the name
    // go, so the one appended is the only one.
    std::erase_if(Environment,
                  [&](const FString& Entry) { return Entry.compare(0, Prefix.size(), Prefix) == 0; });
    Environment.push_back(Prefix + FString(Value));
    return Environment;
}

FString FPlatformProcess::BaseDir()
{
    char Buffer[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
    {
        return "./";
    }
    const FString Program(Buffer, static_cast<size_t>(Length));
    // "/opt/game/run" gives "/opt/game/"; for a program in the root the cut leaves nothing and the
    // result is "/".
    return WithTrailingSlash(Program.substr(0, Program.rfind('/')));
}
