#include "Physics/VQVehicleDefLoader.h"

#include "Containers/OrderedMap.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <fmt/format.h>

#include <mutex>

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
    return FPaths::FindIgnoringCase(Path, Resolved) ? Resolved : Path;
}

std::shared_ptr<FVQVehicleDef> LoadVehicleDefinition(const FString& Name, FString& OutError)
{
    FVehicleDefinitionCache& Cache = FVehicleDefinitionCache::Get();
    // Loads happen on the game thread; the lock only keeps a second caller (menu, tools) safe.
    std::lock_guard Lock(Cache.Mutex);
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
        return nullptr;
    }
    Cache.Definitions.Add(Name, Definition);
    return Definition;
}
