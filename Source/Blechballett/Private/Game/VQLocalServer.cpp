// The local dedicated server: finding, starting and stopping it, and the pure pieces of that.

#include "Game/VQLocalServer.h"

#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQUserSettings.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// Runs a dedicated server as a child process and connects this game to it as a client.
// HostLocalServer drives the sequence: stop the previous server, find the program, check the
// settings, build arguments and environment, start the process, wait briefly and connect. The
// process handle in the game instance is the shared state, and StopLocalServer clears it. The
// FVQLocalServer functions supply candidate paths, arguments and checks without needing that
// handle.
DEFINE_LOG_CATEGORY_STATIC(LogVQLocalServer, Log);

namespace
{
// Works on the text of the path only, so the file need not exist and links are not resolved. With
// base "/g/a/b/c", "../../../Server/X" becomes "/g/Server/X".
FString MakeAbsolute(FStringView Path, FStringView BaseDir)
{
    std::filesystem::path Result{FString(Path)};
    if (Result.is_relative())
    {
        Result = std::filesystem::path(FString(BaseDir)) / Result;
    }
    return Result.lexically_normal().string();
}

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool IsFile(const FString& Path)
{
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}
} // namespace

FString FVQLocalServer::ProgramDir = FPlatformProcess::BaseDir();

// The order is the priority: FindServerExecutable takes the first entry that exists and passes its
// check.
std::vector<FString> FVQLocalServer::GetCandidates(FStringView EngineRootDir, FStringView BaseDir,
                                                   FStringView ProjectDir)
{
    const FString Name = ExecutableName;
    return {
        MakeAbsolute(FPaths::Combine({EngineRootDir, "Server", Name}), BaseDir),
        MakeAbsolute(FPaths::Combine({BaseDir, "../../../Server", Name}), BaseDir),
        MakeAbsolute(FPaths::Combine({ProjectDir, "../Server/bin/linux-x64", Name}), BaseDir),
        MakeAbsolute(FPaths::Combine({ProjectDir, "../Build/Server/linux-x64", Name}), BaseDir),
        // The build puts the server beside the game program.
        MakeAbsolute(FPaths::Combine({BaseDir, Name}), BaseDir),
    };
}

// Each option and each value is its own list entry, so a server name with spaces stays one value.
std::vector<FString> FVQLocalServer::MakeArguments(FStringView ServerName, int32 Port, int32 MaxPlayers,
                                                   FStringView MapId, FStringView PublicMasterUrl,
                                                   bool bLoopbackOnly)
{
    FString Name(ServerName);
    std::replace(Name.begin(), Name.end(), '"', '\'');
    std::vector<FString> Arguments = {
        "--name", Name,           "--port", std::to_string(Port), "--max-players", std::to_string(MaxPlayers),
        "--map",  FString(MapId), "--local"};
    // Loopback is tested first and therefore wins: a master address passed along with it is
    // ignored. An empty address without loopback gives a server with neither the bind nor the
    // public switches.
    if (bLoopbackOnly)
    {
        Arguments.insert(Arguments.end(), {"--bind", "127.0.0.1", "--no-lan"});
    }
    else if (!PublicMasterUrl.empty())
    {
        Arguments.insert(Arguments.end(), {"--public", "--master", FString(PublicMasterUrl)});
    }
    return Arguments;
}

bool FVQLocalServer::AreHostSettingsValid(int32 Port, int32 MaxPlayers)
{
    // Port 0 is refused because the client has to connect to a known number, and 65535 is the
    // largest a 16-bit port can hold.
    return Port >= 1 && Port <= 65535 && MaxPlayers >= 1;
}

FString FVQLocalServer::GetWorkingFolder()
{
    return FPaths::ProjectSavedDir() + "LocalServer";
}

// Checks the file first and then walks up through its folders to the root, because whoever can
// write to a folder can swap what lies in it. The first failure ends the walk and puts its reason
// in OutWhy.
bool FVQLocalServer::IsTrustedExecutable(FStringView Path, FString& OutWhy)
{
    std::error_code Error;
    // Resolving links first means the checks below look at the real file and its real folders, not
    // at those of the link. It also fails for a path that does not exist.
    const std::filesystem::path Program =
        std::filesystem::canonical(std::filesystem::path(FString(Path)), Error);
    if (Error)
    {
        OutWhy = "it does not exist";
        return false;
    }
    const uid_t User = getuid();
    // Owned by this user or root, and writable by neither group nor others.
    const auto IsGuarded = [User](const struct stat& Info)
    { return (Info.st_uid == User || Info.st_uid == 0) && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0; };
    struct stat Info;
    if (::stat(Program.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        OutWhy = "it is not a file";
        return false;
    }
    if (!IsGuarded(Info))
    {
        OutWhy = Program.string() + " belongs to another user or others may change it";
        return false;
    }
    bool bDirectParent = true;
    for (std::filesystem::path Folder = Program.parent_path();; Folder = Folder.parent_path())
    {
        if (::stat(Folder.c_str(), &Info) != 0)
        {
            OutWhy = "the folder " + Folder.string() + " cannot be examined";
            return false;
        }
        // The sticky exception does not cover the folder directly holding the program, since
        // others could still add files beside it there. A root-owned /tmp with mode 1777 is thus
        // accepted above the program's folder but refused as that folder itself.
        const bool bStickyRootFolder = !bDirectParent && Info.st_uid == 0 && (Info.st_mode & S_ISVTX) != 0;
        if (!IsGuarded(Info) && !bStickyRootFolder)
        {
            OutWhy = "the folder " + Folder.string() + " belongs to another user or others may change it";
            return false;
        }
        bDirectParent = false;
        // The root is examined before this test ends the loop. Its parent is itself, so without
        // the test the walk would not stop.
        if (Folder == Folder.root_path())
        {
            return true;
        }
    }
}

// Missing candidates are skipped silently. One that exists but is refused is logged with its
// reason, and the search goes on. An empty result means none was usable.
FString UVQGameInstance::FindServerExecutable() const
{
    // The engine's root is the folder that holds the project folder.
    const FString EngineRoot = FPaths::Combine({FPaths::ProjectDir(), ".."});
    for (const FString& Candidate :
         FVQLocalServer::GetCandidates(EngineRoot, FVQLocalServer::ProgramDir, FPaths::ProjectDir()))
    {
        if (!IsFile(Candidate))
        {
            continue;
        }
        FString Why;
        if (FVQLocalServer::IsTrustedExecutable(Candidate, Why))
        {
            return Candidate;
        }
        UE_LOG(LogVQLocalServer, Warning, "{} is not started: {}", Candidate, Why);
    }
    return FString();
}

// True means the process was started, not that the connection succeeded. On false OutError holds
// text for the player, while the details go to the log.
bool UVQGameInstance::HostLocalServer(FStringView ServerName, int32 Port, int32 MaxPlayers,
                                      FStringView Password, const FVQMapInfo& Map, bool bPublic,
                                      FString& OutError)
{
    // The previous server goes first, so it no longer occupies the port. It is stopped even if the
    // new start then fails.
    StopLocalServer();
    const FString Executable = FindServerExecutable();
    if (Executable.empty())
    {
        OutError = FVQLocalServer::NotFoundError;
        return false;
    }
    if (!FVQLocalServer::AreHostSettingsValid(Port, MaxPlayers))
    {
        UE_LOG(LogVQLocalServer, Warning, "Host settings refused: port {}, player limit {}", Port,
               MaxPlayers);
        OutError = FVQLocalServer::StartError;
        return false;
    }
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    // An empty address is how MakeArguments learns that the server is not public, so a private
    // server never passes on the stored address.
    const FString MasterUrl = bPublic && Settings ? Settings->MasterServerUrl : FString();
    const std::vector<FString> Arguments =
        FVQLocalServer::MakeArguments(ServerName, Port, MaxPlayers, Map.Id, MasterUrl, bHostOnLoopback);
    // The password goes into the child's own environment only: this process's environment stays as it
    // is (other threads read it, and every later child would inherit it).
    const std::vector<FString> Environment = FPlatformProcess::WithEnvironmentVariable(
        FPlatformProcess::GetEnvironment(), FVQLocalServer::PasswordVariable, Password);
    const FString WorkingFolder = FVQLocalServer::GetWorkingFolder();
    FPaths::MakeDirectory(WorkingFolder);

    FString StartError;
    LocalServerProcess =
        FPlatformProcess::CreateProc(Executable, Arguments, Environment, WorkingFolder, &StartError);
    if (!LocalServerProcess.IsValid())
    {
        UE_LOG(LogVQLocalServer, Warning, "{}", StartError);
        LocalServerProcess = FProcHandle();
        OutError = FVQLocalServer::StartError;
        return false;
    }
    UE_LOG(LogVQLocalServer, Log, "Local server {} started on port {} (process {})", Executable, Port,
           LocalServerProcess.Pid);
    // Gives the server time to open its port before the connection attempt. The calling thread is
    // blocked meanwhile.
    FPlatformProcess::Sleep(LocalServerStartupSeconds);
    if (UVQNetSubsystem* Net = GetNetSubsystem(this))
    {
        // Set before connecting, so that a world started from then on sees the client mode and
        // spawns no traffic of its own.
        SessionMode = EVQSessionMode::Client;
        Net->Connect("127.0.0.1:" + std::to_string(Port), Password);
    }
    return true;
}

// Can be called at any time: without a valid handle it does nothing.
void UVQGameInstance::StopLocalServer()
{
    if (!LocalServerProcess.IsValid())
    {
        return;
    }
    // The whole group, also when the server itself has ended and left children behind.
    FPlatformProcess::TerminateProc(LocalServerProcess, true);
    FPlatformProcess::CloseProc(LocalServerProcess);
    // The empty handle makes a second call return early instead of acting on a process id that may
    // by then belong to something else.
    LocalServerProcess = FProcHandle();
}
