#pragma once

// Modules by name: a module registers a factory under its name (IMPLEMENT_MODULE in one of its .cpp
// files) and is made and started on the first LoadModule of that name. Names compare without regard
// to case. Loaded modules stay until ShutdownModules (the engine loop's exit), which shuts them down
// in reverse load order. Game thread only.

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

#include <memory>
#include <vector>

class FModuleManager
{
public:
    using FFactory = std::unique_ptr<IModuleInterface> (*)();

    static FModuleManager& Get();

    // Used by IMPLEMENT_MODULE; a second registration of a name is ignored.
    void RegisterModule(FName ModuleName, FFactory Factory);

    // The module, loading and starting it when it is not loaded yet; null when no module of that name
    // is registered.
    IModuleInterface* LoadModule(FName ModuleName);
    template <typename T> static T* LoadModulePtr(FName ModuleName)
    {
        return static_cast<T*>(Get().LoadModule(ModuleName));
    }
    // Null unless loaded.
    IModuleInterface* GetModule(FName ModuleName) const;
    bool IsModuleLoaded(FName ModuleName) const { return GetModule(ModuleName) != nullptr; }

    void ShutdownModules();

private:
    struct FRegistered
    {
        FName Name;
        FFactory Factory = nullptr;
    };
    struct FLoaded
    {
        FName Name;
        std::unique_ptr<IModuleInterface> Module;
    };
    std::vector<FRegistered> Registered;
    std::vector<FLoaded> Loaded;
};

struct FModuleRegistrar
{
    FModuleRegistrar(const char* ModuleName, FModuleManager::FFactory Factory)
    {
        FModuleManager::Get().RegisterModule(FName(ModuleName), Factory);
    }
};

// In one .cpp of the module: IMPLEMENT_MODULE(FMyModule, "MyModule"). The module's library must be
// kept by the linker (a reference to ModuleAnchorSymbol, see the module's CMakeLists).
#define IMPLEMENT_MODULE(TModuleClass, ModuleName)                                                           \
    static const FModuleRegistrar TModuleClass##_ModuleRegistrar(                                            \
        ModuleName, []() -> std::unique_ptr<IModuleInterface> { return std::make_unique<TModuleClass>(); });
