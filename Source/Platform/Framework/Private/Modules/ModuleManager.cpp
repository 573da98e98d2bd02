/*
 * Keeps one shared table of module factories and a list of the modules built from them.
 * Registering only records a factory; the first load of a name builds and starts the module, and
 * later loads return that same instance. The manager owns the modules, so returned pointers last
 * until shutdown.
 */
#include "Modules/ModuleManager.h"

#include "Logging/LogMacros.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogModuleManager, Log);

FModuleManager& FModuleManager::Get()
{
    static FModuleManager Manager;
    return Manager;
}

void FModuleManager::RegisterModule(FName ModuleName, FFactory Factory)
{
    // The first registration of a name wins; repeats are ignored silently.
    if (ModuleName.IsNone() || !Factory ||
        std::any_of(Registered.begin(), Registered.end(),
                    [&](const FRegistered& Entry) { return Entry.Name == ModuleName; }))
    {
        return;
    }
    Registered.push_back({ModuleName, Factory});
}

IModuleInterface* FModuleManager::GetModule(FName ModuleName) const
{
    for (const FLoaded& Entry : Loaded)
    {
        if (Entry.Name == ModuleName)
        {
            return Entry.Module.get();
        }
    }
    return nullptr;
}

IModuleInterface* FModuleManager::LoadModule(FName ModuleName)
{
    if (IModuleInterface* Existing = GetModule(ModuleName))
    {
        return Existing;
    }
    for (const FRegistered& Entry : Registered)
    {
        if (Entry.Name == ModuleName)
        {
            std::unique_ptr<IModuleInterface> Module = Entry.Factory();
            // A factory that yields null ends in the same warning as an unknown name.
            if (!Module)
            {
                break;
            }
            // Startup runs before the module joins Loaded, so modules it loads itself are listed
            // ahead of it and shut down after it.
            Module->StartupModule();
            IModuleInterface* Result = Module.get();
            Loaded.push_back({ModuleName, std::move(Module)});
            return Result;
        }
    }
    UE_LOG(LogModuleManager, Warning, "No module named {}", ModuleName.ToString());
    return nullptr;
}

void FModuleManager::ShutdownModules()
{
    while (!Loaded.empty())
    {
        // Taken off the list before its shutdown runs, newest first, so GetModule no longer finds
        // it while modules loaded earlier remain available.
        FLoaded Entry = std::move(Loaded.back());
        Loaded.pop_back();
        Entry.Module->ShutdownModule();
    }
}
