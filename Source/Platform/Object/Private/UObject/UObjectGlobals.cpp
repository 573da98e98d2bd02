/*
 * Creates, finds and loads objects. Construction passes class, outer, name and flags through a
 * shared context instead of constructor arguments. Loading turns the path into a key, tries the
 * cache, then asks the registered loaders, and records a result only once its load has finished.
 * Cache, written paths and open loads share one process-wide registry that has no lock, so loads
 * must not run on several threads at once.
 */
#include "UObject/UObjectGlobals.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtil.h"
#include "ObjectInternal.h"
#include "UObject/UObjectIterator.h"
#include "UObject/WeakObjectPtr.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

DEFINE_LOG_CATEGORY_STATIC(LogUObjectGlobals, Log);

namespace
{
std::unordered_map<UClass*, int32>& NameCounters()
{
    static std::unordered_map<UClass*, int32> Counters;
    return Counters;
}

struct FAssetRegistry
{
    std::vector<FAssetLoadFunction> Loaders;
    // Weak entries: a cached asset that has since died reads as null and is loaded again.
    std::unordered_map<FString, FWeakObjectPtr> Cache;
    // The path each loaded asset was first asked for, as written (without ".ObjectName"), so that
    // files written back name it the way their author did.
    std::unordered_map<const UObject*, FString> Paths;
    // The assets being loaded, outermost first: an asset is cached only once its load has finished,
    // so an asset that names itself, directly or through others, is found here.
    std::vector<FString> Loading;
    // Assets found in such a loop; each is refused when its own load returns.
    std::unordered_set<FString> InLoop;

    static FAssetRegistry& Get()
    {
        static FAssetRegistry Registry;
        return Registry;
    }
};
} // namespace

UObject* StaticConstructObject(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
{
    if (!Class || Class->IsAbstract())
    {
        UE_LOG(LogUObjectGlobals, Warning, "NewObject: class {} cannot be instantiated",
               Class ? Class->GetPathName() : FString("(null)"));
        return nullptr;
    }
    if (Name.IsNone())
    {
        // Unnamed objects are numbered per class from 0: for a class Door, "Door_0", then
        // "Door_1".
        int32& Counter = NameCounters()[Class];
        Name = FName(Class->GetName() + "_" + std::to_string(Counter++));
    }
    // What is made inside a class default or archetype object belongs to that template, so it is
    // flagged as one too.
    if (Outer && Outer->HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject))
    {
        Flags = Flags | RF_ArchetypeObject;
    }
    FObjectConstructContext& Context = FObjectConstructContext::Get();
    // A constructor may create further objects, which overwrite this context; putting the saved
    // copy back lets the enclosing construction go on with its own values.
    const FObjectConstructContext Saved = Context;
    Context.Class = Class;
    Context.Outer = Outer;
    Context.Name = Name;
    Context.Flags = Flags;
    Context.bPending = true;
    UObject* Result = Class->CreateInstance();
    Context = Saved;
    return Result;
}

UObject* StaticFindObject(UClass* Class, UObject* Outer, FName Name)
{
    // A null class searches from UObject down and a null outer accepts any outer; the first match
    // in iteration order wins.
    for (FObjectIterator It(Class ? Class : UObject::StaticClass()); It; ++It)
    {
        if (It->GetFName() == Name && (!Outer || It->GetOuter() == Outer))
        {
            return *It;
        }
    }
    return nullptr;
}

FString NormalizeAssetPath(FStringView Path)
{
    FStringView Trimmed = FStringUtil::TrimStartAndEnd(Path);
    const size_t Slash = Trimmed.rfind('/');
    // The dot is searched from the last slash on, so dots in folder names survive:
    // "/Game/v1.2/Door.Door" becomes "/game/v1.2/door".
    const size_t Dot = Trimmed.find('.', Slash == FStringView::npos ? 0 : Slash);
    if (Dot != FStringView::npos)
    {
        Trimmed = Trimmed.substr(0, Dot);
    }
    return FStringUtil::ToLower(Trimmed);
}

void RegisterAssetLoader(FAssetLoadFunction Loader)
{
    FAssetRegistry::Get().Loaders.push_back(std::move(Loader));
}

void ResetAssetCache()
{
    FAssetRegistry::Get().Cache.clear();
    FAssetRegistry::Get().Paths.clear();
}

bool FindAssetPath(const UObject* Object, FString& OutPath)
{
    const FAssetRegistry& Registry = FAssetRegistry::Get();
    const auto It = Object ? Registry.Paths.find(Object) : Registry.Paths.end();
    if (It == Registry.Paths.end())
    {
        return false;
    }
    // The cache may have been reset or the entry replaced; only a path that still loads this object
    // names it.
    const auto Cached = Registry.Cache.find(NormalizeAssetPath(It->second));
    if (Cached == Registry.Cache.end() || Cached->second.Get() != Object)
    {
        return false;
    }
    OutPath = It->second;
    return true;
}

UObject* StaticLoadObject(UClass* Class, UObject* Outer, FStringView Path)
{
    FAssetRegistry& Registry = FAssetRegistry::Get();
    const FString Key = NormalizeAssetPath(Path);
    if (Key.empty())
    {
        return nullptr;
    }
    if (const auto It = Registry.Cache.find(Key); It != Registry.Cache.end())
    {
        UObject* Cached = It->second.Get();
        if (Cached)
        {
            if (Class && !Cached->IsA(Class))
            {
                UE_LOG(LogUObjectGlobals, Warning, "LoadObject: {} is a {}, not a {}", FString(Path),
                       Cached->GetClass()->GetName(), Class->GetName());
                return nullptr;
            }
            return Cached;
        }
    }
    // If a loads b and b asks for a, Loading holds a, b: both keys enter InLoop, this request
    // returns null, and then the loads of b and a are refused as each returns.
    if (const auto Open = std::find(Registry.Loading.begin(), Registry.Loading.end(), Key);
        Open != Registry.Loading.end())
    {
        FString Chain;
        for (auto It = Open; It != Registry.Loading.end(); ++It)
        {
            Chain += *It + " -> ";
            Registry.InLoop.insert(*It);
        }
        UE_LOG(LogUObjectGlobals, Error, "LoadObject: {} refers to itself ({}{}); it is not loaded",
               FString(Path), Chain, Key);
        return nullptr;
    }
    Registry.Loading.push_back(Key);
    // Pops the key on every return below, so Loading stays a stack with the innermost load last.
    struct FLoadingScope
    {
        FAssetRegistry& Registry;
        ~FLoadingScope() { Registry.Loading.pop_back(); }
    } Scope{Registry};
    // The loader registered last is asked first; a null result passes the request on to the next
    // one.
    for (auto It = Registry.Loaders.rbegin(); It != Registry.Loaders.rend(); ++It)
    {
        UObject* Loaded = (*It)(Class, Path);
        // Tested before the result is used: the object may have been built around the null its
        // inner request got, so it is discarded, not cached. Erasing the mark lets a later request
        // try again.
        if (Registry.InLoop.erase(Key) > 0)
        {
            if (Loaded)
            {
                Loaded->MarkAsGarbage();
            }
            return nullptr;
        }
        if (!Loaded)
        {
            continue;
        }
        if (Class && !Loaded->IsA(Class))
        {
            UE_LOG(LogUObjectGlobals, Warning, "LoadObject: {} is a {}, not a {}", FString(Path),
                   Loaded->GetClass()->GetName(), Class->GetName());
            return nullptr;
        }
        Loaded->SetFlags(RF_Standalone);
        Registry.Cache[Key] = Loaded;
        FStringView Written = FStringUtil::TrimStartAndEnd(Path);
        // The same cut as in NormalizeAssetPath, but keeping upper and lower case as written.
        const size_t Slash = Written.rfind('/');
        Written = Written.substr(0, Written.find('.', Slash == FStringView::npos ? 0 : Slash));
        Registry.Paths[Loaded] = FString(Written);
        return Loaded;
    }
    UE_LOG(LogUObjectGlobals, Warning, "LoadObject: no asset at {}", FString(Path));
    return nullptr;
}
