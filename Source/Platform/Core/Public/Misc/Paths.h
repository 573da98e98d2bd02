#pragma once

// The project's folders and path helpers. Paths use '/' and folder paths end in '/'.

#include "CoreTypes.h"

#include <initializer_list>

struct FPaths
{
    // The project folder: by default the source tree this build came from; tests may point it elsewhere.
    static const FString& ProjectDir();
    static void SetProjectDir(FStringView Dir);
    // ProjectDir() + "Content/".
    static FString ProjectContentDir();
    // ProjectDir() + "Config/": the project's Default*.ini files.
    static FString ProjectConfigDir();
    // Where the game writes profiles, test output and other data: the user's data folder
    // ($XDG_DATA_HOME/Blechballett/, by default ~/.local/share/Blechballett/) unless set. Without a
    // home folder: ProjectDir() + "Saved/".
    static FString ProjectSavedDir();
    static void SetProjectSavedDir(FStringView Dir);
    // Where the user's config files live: $XDG_CONFIG_HOME/Blechballett/ (by default
    // ~/.config/Blechballett/) unless set. Without a home folder: ProjectSavedDir() + "Config/".
    static FString UserConfigDir();
    static void SetUserConfigDir(FStringView Dir);
    // The folder name under the XDG base folders.
    static constexpr const char* ApplicationFolderName = "Blechballett";

    // Joins with one '/' between parts (none added after a part ending in '/' or '\', or before a part
    // starting with '/').
    static FString Combine(std::initializer_list<FStringView> Parts);

    static bool FileExists(FStringView Path);
    static bool DirectoryExists(FStringView Path);
    // Creates the folder and its parents; true when it exists afterwards.
    static bool MakeDirectory(FStringView Path);

    static FString GetCleanFilename(FStringView Path);
    static FString GetPath(FStringView Path);
    // The extension without its dot ("json" for "a.vqbeam.json").
    static FString GetExtension(FStringView Path);

    // Content ids ignore letter case while Linux file names do not: finds the existing file or folder
    // whose path equals Path without regard to the case of its components. Returns false when none.
    static bool FindIgnoringCase(FStringView Path, FString& OutPath);
};
