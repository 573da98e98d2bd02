/*
 * Loads whole files into memory and saves text by replacing the target in one step. A save follows
 * symbolic links to the real target, creates its folder, writes and syncs a temporary file beside
 * it, and then renames that over the target. Until the rename the old file is untouched, so a
 * failed write leaves the previous contents in place.
 */
#include "Misc/FileHelper.h"

#include "Misc/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Accepts regular files, not folders or devices. Out is cleared first, so a failed open leaves it
// empty, but a read error part-way leaves the bytes read so far.
template <typename TContainer> bool ReadAll(TContainer& Out, FStringView Path)
{
    Out.clear();
    if (!FPaths::FileExists(Path))
    {
        return false;
    }
    const FString PathText(Path);
    std::FILE* File = std::fopen(PathText.c_str(), "rb");
    if (!File)
    {
        return false;
    }
    char Buffer[65536];
    size_t Read = 0;
    while ((Read = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0)
    {
        Out.insert(Out.end(), Buffer, Buffer + Read);
    }
    // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and
    // must be asked before the file is closed.
    const bool bOk = !std::ferror(File);
    std::fclose(File);
    return bOk;
}
} // namespace

bool FFileHelper::LoadFileToString(FString& OutText, FStringView Path)
{
    if (!ReadAll(OutText, Path))
    {
        OutText.clear();
        return false;
    }
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first word.
    // LoadFileToArray keeps it.
    if (OutText.size() >= 3 && static_cast<unsigned char>(OutText[0]) == 0xEF &&
        static_cast<unsigned char>(OutText[1]) == 0xBB && static_cast<unsigned char>(OutText[2]) == 0xBF)
    {
        OutText.erase(0, 3);
    }
    return true;
}

bool FFileHelper::LoadFileToArray(std::vector<uint8>& OutBytes, FStringView Path)
{
    return ReadAll(OutBytes, Path);
}

namespace
{
// Links followed before a path is taken for a loop of links (the kernel's own limit).
constexpr int32 MaxLinksFollowed = 40;

FString DescribeWriteError(int Error)
{
    switch (Error)
    {
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOSPC:
    case EDQUOT:
        return "no space left on the disk";
    case EROFS:
        return "the disk is read-only";
    case EISDIR:
        return "a folder is in the way";
    case ENOTDIR:
    case EEXIST:
        return "a file is in the way of a folder";
    case ELOOP:
        return "too many symbolic links";
    default:
        return std::strerror(Error);
    }
}

// The file a write to Path replaces: Path itself, or the end of its chain of symbolic links (which
// need not exist yet). False when the links loop.
bool ResolveWriteTarget(const FString& Path, FString& OutTarget)
{
    std::filesystem::path Target(Path);
    for (int32 Followed = 0; Followed < MaxLinksFollowed; ++Followed)
    {
        std::error_code Error;
        // A path that does not exist is no link either, so a new file resolves to itself.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(Target, Error)))
        {
            OutTarget = Target.string();
            return true;
        }
        const std::filesystem::path Next = std::filesystem::read_symlink(Target, Error);
        if (Error)
        {
            return false;
        }
        // A relative link counts from the folder that holds it: /a/b pointing to c/d leads to
        // /a/c/d.
        Target = Next.is_absolute() ? Next : Target.parent_path() / Next;
    }
    return false;
}
} // namespace

bool FFileHelper::SaveStringToFile(FStringView Text, FStringView Path, FString* OutReason, uint32 Mode)
{
    const auto Fail = [OutReason](int Error)
    {
        if (OutReason)
        {
            *OutReason = DescribeWriteError(Error);
        }
        return false;
    };
    FString Target;
    // Resolved first because rename would replace the link itself rather than the file it points
    // to.
    if (!ResolveWriteTarget(FString(Path), Target))
    {
        return Fail(ELOOP);
    }
    const FString Folder = FPaths::GetPath(Target);
    if (!Folder.empty() && !FPaths::DirectoryExists(Folder))
    {
        std::error_code Error;
        std::filesystem::create_directories(std::filesystem::path(Folder), Error);
        // Tests the result rather than the error, so a folder that another process made in the
        // meantime is fine.
        if (!FPaths::DirectoryExists(Folder))
        {
            return Fail(Error ? Error.value() : ENOTDIR);
        }
    }
    // Placed in the target's folder because rename cannot cross file systems. The process id keeps
    // two processes from sharing a temporary file.
    const FString Temp = Target + ".tmp" + std::to_string(static_cast<long>(getpid()));
    // A stale temporary file (or a link in its place) is replaced, never written through, so the new
    // file gets exactly the asked mode.
    ::unlink(Temp.c_str());
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (Fd < 0)
    {
        return Fail(errno);
    }
    size_t Written = 0;
    while (Written < Text.size())
    {
        const ssize_t N = ::write(Fd, Text.data() + Written, Text.size() - Written);
        if (N < 0)
        {
            // Interrupted before anything was written, so the same range is tried again.
            if (errno == EINTR)
            {
                continue;
            }
            // Saved now, since close and unlink may overwrite errno.
            const int Error = errno;
            ::close(Fd);
            ::unlink(Temp.c_str());
            return Fail(Error);
        }
        // write may take less than it was given; if it takes 1000 of 4096 bytes, the next round
        // starts at byte 1000.
        Written += static_cast<size_t>(N);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. The file is closed even when the sync fails, and the first error is the
    // one reported.
    const bool bSynced = ::fsync(Fd) == 0;
    int Error = bSynced ? 0 : errno;
    if (::close(Fd) != 0 && Error == 0)
    {
        Error = errno;
    }
    if (Error == 0 && std::rename(Temp.c_str(), Target.c_str()) != 0)
    {
        Error = errno;
    }
    if (Error != 0)
    {
        ::unlink(Temp.c_str());
        return Fail(Error);
    }
    // Make the rename itself durable.
    const int DirFd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure here does not turn the save into an error.
    if (DirFd >= 0)
    {
        ::fsync(DirFd);
        ::close(DirFd);
    }
    return true;
}
