#pragma once

// A project folder of the test's own for hosting tests: the project and the game's program folder
// point into a fresh folder under the temporary folder, so only a server program the test installs
// there is found (never the build's own beside the game). Restored and removed at the end.

#include "Game/VQLocalServer.h"
#include "Misc/Paths.h"

#include <filesystem>
#include <unistd.h>

class FVQScopedServerRoot
{
public:
    explicit FVQScopedServerRoot(const FString& Name)
        : Root((std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(getpid()))).string() +
               "/"),
          SavedProjectDir(FPaths::ProjectDir()), SavedProgramDir(FVQLocalServer::ProgramDir)
    {
        std::filesystem::create_directories(Root + "Game");
        FPaths::SetProjectDir(Root + "Game/");
        FVQLocalServer::ProgramDir = Root + "Game/Binaries/Linux/";
    }
    ~FVQScopedServerRoot()
    {
        FPaths::SetProjectDir(SavedProjectDir);
        FVQLocalServer::ProgramDir = SavedProgramDir;
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }
    FVQScopedServerRoot(const FVQScopedServerRoot&) = delete;
    FVQScopedServerRoot& operator=(const FVQScopedServerRoot&) = delete;

    // Puts a copy of the program where the engine's root keeps the server.
    void Install(const FString& Program) const
    {
        std::filesystem::create_directories(Root + "Server");
        std::filesystem::copy_file(Program, Root + "Server/BlechballettServer");
    }
    // The game's own project folder, for what must load the real content again.
    void RestoreProjectDir() const { FPaths::SetProjectDir(SavedProjectDir); }

    // Ends with '/'.
    const FString Root;

private:
    const FString SavedProjectDir;
    const FString SavedProgramDir;
};
