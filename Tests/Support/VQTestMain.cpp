// The entry point of every test program: the game's start-up that tests rely on, in a sandbox.
// - The user's folders point into a fresh temporary folder, so no test reads or writes the real
//   ~/.config/Blechballett or ~/.local/share/Blechballett, and tests cannot see each other's files.
// - Temporary files go below the same folder ($TMPDIR).
// - Secrets go to an in-memory store, never to the desktop keyring.
// - A loop started without -nosound finds SDL's silent dummy sound driver, never the machine's sound
//   card (a test that wants a real driver path sets SDL_AUDIODRIVER itself).
// - The game's reflected types are registered, as the game's main does.

#include "Game/VQTypeRegistration.h"
#include "Online/SecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int ArgC, char** ArgV)
{
    std::error_code Error;
    const std::filesystem::path TempRoot = std::filesystem::temp_directory_path(Error);
    std::string Pattern = (Error ? std::string("/tmp") : TempRoot.string()) + "/vqtest-XXXXXX";
    const char* Sandbox = mkdtemp(Pattern.data());
    if (Sandbox)
    {
        setenv("XDG_CONFIG_HOME", (std::string(Sandbox) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(Sandbox) + "/data").c_str(), 1);
        // Scratch files of one test program stay its own, so cases that ctest runs at the same time
        // never write the same temporary file.
        const std::string Scratch = std::string(Sandbox) + "/tmp";
        std::filesystem::create_directories(Scratch, Error);
        setenv("TMPDIR", Scratch.c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FInMemorySecretStore Secrets;
    FSecretStore::SetOverride(&Secrets);
    FVQTypeRegistration::RegisterAll();

    testing::InitGoogleTest(&ArgC, ArgV);
    const int Result = RUN_ALL_TESTS();

    FSecretStore::SetOverride(nullptr);
    if (Sandbox)
    {
        std::filesystem::remove_all(Sandbox, Error);
    }
    return Result;
}
