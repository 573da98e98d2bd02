#include "Misc/FileHelper.h"

#include "Misc/Paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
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

bool FFileHelper::SaveStringToFile(FStringView Text, FStringView Path, uint32 Mode)
{
    const FString Target(Path);
    const FString Folder = FPaths::GetPath(Target);
    if (!Folder.empty() && !FPaths::MakeDirectory(Folder))
    {
        return false;
    }
    const FString Temp = Target + ".tmp" + std::to_string(static_cast<long>(getpid()));
    // A stale temporary file (or a link in its place) is replaced, never written through, so the new
    // file gets exactly the asked mode.
    ::unlink(Temp.c_str());
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (Fd < 0)
    {
        return false;
    }
    size_t Written = 0;
    while (Written < Text.size())
    {
        const ssize_t N = ::write(Fd, Text.data() + Written, Text.size() - Written);
        if (N < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            ::close(Fd);
            ::unlink(Temp.c_str());
            return false;
        }
        Written += static_cast<size_t>(N);
    }
    const bool bSynced = ::fsync(Fd) == 0;
    if (::close(Fd) != 0 || !bSynced || std::rename(Temp.c_str(), Target.c_str()) != 0)
    {
        ::unlink(Temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int DirFd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DirFd >= 0)
    {
        ::fsync(DirFd);
        ::close(DirFd);
    }
    return true;
}
