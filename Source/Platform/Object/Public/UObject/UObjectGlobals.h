#pragma once

// Making, finding and loading objects.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <functional>

// Makes an object of Class (which must not be abstract) with the given outer, name and flags. A None
// name becomes "<ClassName>_<N>". Returns null for an abstract or missing class.
UObject* StaticConstructObject(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags = RF_NoFlags);

template <typename T>
T* NewObject(UObject* Outer = nullptr, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
    return static_cast<T*>(StaticConstructObject(T::StaticClass(), Outer, Name, Flags));
}

// Class may be T's class or a subclass of it; null when it is neither.
template <typename T>
T* NewObject(UObject* Outer, UClass* Class, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
    if (!Class || !Class->IsChildOf(T::StaticClass()))
    {
        return nullptr;
    }
    return static_cast<T*>(StaticConstructObject(Class, Outer, Name, Flags));
}

// Finds a live object by outer and name (any outer when Outer is null) of Class or a subclass.
UObject* StaticFindObject(UClass* Class, UObject* Outer, FName Name);
template <typename T> T* FindObject(UObject* Outer, FName Name)
{
    return static_cast<T*>(StaticFindObject(T::StaticClass(), Outer, Name));
}

// Assets are loaded by path ("/Game/Maps/CrashTest/Ground", "/Engine/BasicShapes/Cube"; a trailing
// ".ObjectName" is allowed). A loader registered for the path's root (the first folder, e.g. "Game"
// or "Engine") makes the object; loaded objects are cached by path (compared without regard to case)
// so every load of a path gives the same object. Loads never throw: null with a logged reason.
using FAssetLoadFunction = std::function<UObject*(UClass* Class, FStringView Path)>;
// Loaders are tried newest first; a loader returns null when the path is not its kind.
void RegisterAssetLoader(FAssetLoadFunction Loader);
UObject* StaticLoadObject(UClass* Class, UObject* Outer, FStringView Path);
template <typename T> T* LoadObject(UObject* Outer, FStringView Path)
{
    return static_cast<T*>(StaticLoadObject(T::StaticClass(), Outer, Path));
}
// The cache key of an asset path: lower case, without a trailing ".ObjectName".
FString NormalizeAssetPath(FStringView Path);
// The path a loaded asset was loaded by (as first written, without ".ObjectName"); false for an
// object that no asset path loads.
bool FindAssetPath(const UObject* Object, FString& OutPath);
// Drops the asset cache (tests that rewrite content files); the objects themselves stay alive.
void ResetAssetCache();
