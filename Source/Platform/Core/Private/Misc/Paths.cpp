/*
 * Decides where the project, its saved data and the user's settings live, and offers helpers for
 * path strings and file lookups. For the saved and settings folders an explicit override comes
 * first, then the XDG location, then a folder under the project. Folders given to the setters are
 * stored with a trailing slash, so names can be appended directly.
 */
#include "Misc/Paths.h"

#include "Misc/StringUtil.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef VQ_SOURCE_ROOT
// A value supplied by the build must end in a slash too, since it is stored unchanged and
// "Content/" is appended straight to it.
#define VQ_SOURCE_ROOT "./"
#endif

namespace
{
struct FPathState
{
    std::mutex Mutex;
    FString ProjectDir = VQ_SOURCE_ROOT;
    FString SavedDir;
    FString UserConfigDir;
};

// $Variable when it holds an absolute path (the XDG rule: relative values are ignored), else
// $HOME + Fallback; empty when neither is usable.
FString XdgBaseDir(const char* Variable, const char* Fallback)
{
    const char* Value = std::getenv(Variable);
    if (Value && Value[0] == '/')
    {
        return FString(Value);
    }
    // An unset, empty or relative variable leads here. With HOME=/home/user and the fallback
    // "/.config" the result is /home/user/.config.
    const char* Home = std::getenv("HOME");
    if (Home && Home[0] == '/')
    {
        return FString(Home) + Fallback;
    }
    return {};
}

FPathState& State()
{
    static FPathState Paths;
    return Paths;
}

// An empty folder becomes "./", so that names appended later stay relative to the working
// directory; a bare slash would move them to the root.
FString WithTrailingSlash(FStringView Dir)
{
    FString Out(Dir);
    if (Out.empty())
    {
        Out = "./";
    }
    else if (Out.back() != '/')
    {
        Out.push_back('/');
    }
    return Out;
}
} // namespace

const FString& FPaths::ProjectDir()
{
    return State().ProjectDir;
}

void FPaths::SetProjectDir(FStringView Dir)
{
    std::lock_guard Lock(State().Mutex);
    State().ProjectDir = WithTrailingSlash(Dir);
}

FString FPaths::ProjectContentDir()
{
    return ProjectDir() + "Content/";
}

FString FPaths::ProjectConfigDir()
{
    return ProjectDir() + "Config/";
}

// The lock covers the fallback as well, which reads ProjectDir from the same state.
FString FPaths::ProjectSavedDir()
{
    std::lock_guard Lock(State().Mutex);
    if (!State().SavedDir.empty())
    {
        return State().SavedDir;
    }
    const FString Base = XdgBaseDir("XDG_DATA_HOME", "/.local/share");
    return Base.empty() ? State().ProjectDir + "Saved/"
                        : WithTrailingSlash(Base) + ApplicationFolderName + "/";
}

FString FPaths::UserConfigDir()
{
    {
        // This scope releases the lock before the fallback calls ProjectSavedDir, which takes the
        // same mutex. Holding it until then would deadlock.
        std::lock_guard Lock(State().Mutex);
        if (!State().UserConfigDir.empty())
        {
            return State().UserConfigDir;
        }
    }
    const FString Base = XdgBaseDir("XDG_CONFIG_HOME", "/.config");
    return Base.empty() ? ProjectSavedDir() + "Config/"
                        : WithTrailingSlash(Base) + ApplicationFolderName + "/";
}

void FPaths::SetUserConfigDir(FStringView Dir)
{
    std::lock_guard Lock(State().Mutex);
    // An empty Dir removes the override. It must not reach WithTrailingSlash, which would turn it
    // into "./".
    State().UserConfigDir = Dir.empty() ? FString() : WithTrailingSlash(Dir);
}

void FPaths::SetProjectSavedDir(FStringView Dir)
{
    std::lock_guard Lock(State().Mutex);
    State().SavedDir = Dir.empty() ? FString() : WithTrailingSlash(Dir);
}

// Puts a slash between parts where neither side has one: "a", "b/" and "c" give "a/b/c". Empty
// parts are skipped, and a later part with a leading slash is appended rather than starting
// afresh, so "a" and "/b" give "a/b".
FString FPaths::Combine(std::initializer_list<FStringView> Parts)
{
    FString Out;
    for (FStringView Part : Parts)
    {
        if (Out.empty())
        {
            Out.assign(Part);
            continue;
        }
        if (Part.empty())
        {
            continue;
        }
        const char Last = Out.back();
        if (Last != '/' && Last != '\\' && Part.front() != '/')
        {
            Out.push_back('/');
        }
        Out.append(Part);
    }
    return Out;
}

// Passing an error code keeps the check from throwing; a path that cannot be examined counts as
// missing.
bool FPaths::FileExists(FStringView Path)
{
    std::error_code Error;
    return !Path.empty() && std::filesystem::is_regular_file(std::filesystem::path(FString(Path)), Error);
}

bool FPaths::DirectoryExists(FStringView Path)
{
    std::error_code Error;
    return !Path.empty() && std::filesystem::is_directory(std::filesystem::path(FString(Path)), Error);
}

bool FPaths::MakeDirectory(FStringView Path)
{
    if (Path.empty())
    {
        return false;
    }
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(FString(Path)), Error);
    // create_directories also returns false when the folder already exists, so success is judged
    // by whether the folder is there now.
    return DirectoryExists(Path);
}

FString FPaths::GetCleanFilename(FStringView Path)
{
    const size_t Slash = Path.find_last_of("/\\");
    return FString(Slash == FStringView::npos ? Path : Path.substr(Slash + 1));
}

// The slash is dropped: "a/b.txt" gives "a". Both "b.txt" and "/b.txt" give an empty string.
FString FPaths::GetPath(FStringView Path)
{
    const size_t Slash = Path.find_last_of("/\\");
    return Slash == FStringView::npos ? FString() : FString(Path.substr(0, Slash));
}

// Searches the file name alone, so the dot in "dir.v2/readme" is ignored. "a.tar.gz" gives "gz",
// without the dot.
FString FPaths::GetExtension(FStringView Path)
{
    const FString File = GetCleanFilename(Path);
    const size_t Dot = File.find_last_of('.');
    return Dot == FString::npos ? FString() : File.substr(Dot + 1);
}

// Finds an existing path whose spelling may differ in case: "content/maps" resolves to
// "Content/Maps" if that is on disk. OutPath is untouched on failure.
bool FPaths::FindIgnoringCase(FStringView Path, FString& OutPath)
{
    namespace fs = std::filesystem;
    std::error_code Error;
    if (Path.empty())
    {
        return false;
    }
    if (fs::exists(fs::path(FString(Path)), Error))
    {
        OutPath.assign(Path);
        return true;
    }
    // Walk the components, matching each against the folder's entries without regard to case.
    const bool bAbsolute = Path.front() == '/';
    FString Current = bAbsolute ? "/" : "";
    for (const FString& Component : FStringUtil::Split(Path, "/", true))
    {
        // A relative path starts with an empty Current, which cannot be listed, so the working
        // directory is named explicitly.
        const FString Base = Current.empty() ? FString(".") : Current;
        FString Candidate = Current + Component;
        // An exact match is preferred. The folder is searched only when there is none.
        if (!fs::exists(fs::path(Candidate), Error))
        {
            bool bFound = false;
            if (Component != "." && Component != "..")
            {
                // If several entries differ only in case, the first one listed wins, and the order
                // of listing is not defined. A folder that cannot be read ends the loop and counts
                // as no match.
                for (fs::directory_iterator It(fs::path(Base), Error), End; !Error && It != End;
                     It.increment(Error))
                {
                    const FString Name = It->path().filename().string();
                    if (FStringUtil::EqualsIgnoreCase(Name, Component))
                    {
                        Candidate = Current + Name;
                        bFound = true;
                        break;
                    }
                }
            }
            if (!bFound)
            {
                return false;
            }
        }
        // The slash stays on so the next component can be appended directly.
        Current = Candidate + "/";
    }
    // Takes off the last slash, but leaves the root "/" whole.
    if (Current.size() > 1)
    {
        Current.pop_back();
    }
    OutPath = Current;
    return true;
}
