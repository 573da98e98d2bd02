/*
 * Turns a vehicle name into a parsed definition held in one process-wide cache. A load looks in
 * the cache first, and only on a miss resolves the name to a path, reads the file and parses it.
 * The name check uses the same path resolution, so it agrees with the loader on which file a name
 * means, and lists the vehicle folders only when that file is absent.
 */
#include "Physics/VQVehicleDefLoader.h"

#include "Containers/OrderedMap.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace
{
struct FVehicleDefinitionCache
{
    std::mutex Mutex;
    // Keyed by the name as requested (not the resolved path), compared without regard to case.
    // Entries live until the process ends.
    TStringMap<std::shared_ptr<FVQVehicleDef>> Definitions;

    static FVehicleDefinitionCache& Get()
    {
        static FVehicleDefinitionCache Cache;
        return Cache;
    }
};
} // namespace

FString ResolveVehicleDefinitionPath(const FString& Name)
{
    if (FPaths::FileExists(Name))
    {
        return Name;
    }
    const FString Path =
        FPaths::Combine({FPaths::ProjectContentDir(), "Vehicles", Name, Name + ".vqbeam.json"});
    FString Resolved;
    // With no match the composed path is returned anyway, so callers must test for existence or
    // handle a failed read.
    return FPaths::FindIgnoringCase(Path, Resolved) ? Resolved : Path;
}

std::shared_ptr<FVQVehicleDef> LoadVehicleDefinition(const FString& Name, FString& OutError)
{
    FVehicleDefinitionCache& Cache = FVehicleDefinitionCache::Get();
    // Loads happen on the game thread; the lock only keeps a second caller (menu, tools) safe.
    std::lock_guard Lock(Cache.Mutex);
    // The lock is held through reading and parsing, so two callers asking for one name cannot both
    // parse it. An id and its file's full path are different keys and give separate definitions.
    if (const std::shared_ptr<FVQVehicleDef>* Cached = Cache.Definitions.Find(Name))
    {
        return *Cached;
    }

    const FString Path = ResolveVehicleDefinitionPath(Name);
    std::shared_ptr<FVQVehicleDef> Definition = std::make_shared<FVQVehicleDef>();
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, Path))
    {
        OutError = fmt::format("Cannot read {}", Path);
        return nullptr;
    }
    if (!ParseVehicleDefinition(*Definition, Text, OutError))
    {
        OutError = Path + ": " + OutError;
        return nullptr;
    }
    // Reached only after a successful parse, so a failed load is tried again on the next call.
    Cache.Definitions.Add(Name, Definition);
    return Definition;
}

std::vector<FString> FindVehicleIds()
{
    std::vector<FString> Ids;
    const std::filesystem::path Folder = std::filesystem::path(FPaths::ProjectContentDir()) / "Vehicles";
    std::error_code Error;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(Folder, Error))
    {
        const FString Id = Entry.path().filename().string();
        std::error_code FileError;
        if (Entry.is_directory(FileError) &&
            std::filesystem::is_regular_file(Entry.path() / (Id + ".vqbeam.json"), FileError))
        {
            Ids.push_back(Id);
        }
    }
    std::sort(Ids.begin(), Ids.end(),
              [](const FString& A, const FString& B)
              { return FStringUtil::ToLower(A) < FStringUtil::ToLower(B); });
    return Ids;
}

bool DescribeUnknownVehicle(const FString& Name, FString& OutError)
{
    if (FPaths::FileExists(ResolveVehicleDefinitionPath(Name)))
    {
        return false;
    }
    FString List;
    for (const FString& Id : FindVehicleIds())
    {
        List += (List.empty() ? "" : ", ") + Id;
    }
    OutError =
        fmt::format("There is no vehicle \"{}\"; the vehicles are: {}", Name, List.empty() ? "none" : List);
    return true;
}
