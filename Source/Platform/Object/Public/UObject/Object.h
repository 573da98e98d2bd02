#pragma once

// The base of every engine object: a name, an outer (the object it belongs to), a class and flags.
// Objects are made with NewObject and live in the process-wide object table (UObjectArray.h), which
// owns them. An object ends in two steps: MarkAsGarbage makes it invisible at once (weak pointers
// and iteration no longer see it), and CollectGarbage deletes every marked object later, so raw
// pointers held during a frame stay safe until then.

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/ObjectMacros.h"

class UWorld;

class UObject
{
    DECLARE_CLASS(UObject, UObject)

public:
    UObject();
    virtual ~UObject();

    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    FName GetFName() const { return Name; }
    const FString& GetName() const { return Name.ToString(); }
    // Outer names joined with '.', e.g. "CrashTest.Ground.StaticMeshComponent0".
    FString GetPathName() const;
    UObject* GetOuter() const { return Outer; }
    UClass* GetClass() const { return Class; }

    bool IsA(const UClass* SomeBase) const;
    template <typename T> bool IsA() const { return IsA(T::StaticClass()); }

    EObjectFlags GetFlags() const { return Flags; }
    bool HasAnyFlags(EObjectFlags Mask) const { return (Flags & Mask) != RF_NoFlags; }
    void SetFlags(EObjectFlags Mask) { Flags = Flags | Mask; }
    bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject); }

    // The world this object belongs to: the first world among its outers (the world itself for a
    // world). Null for objects outside any world (assets, class defaults).
    virtual UWorld* GetWorld() const;

    // Ends the object's visible life; it is deleted by the next CollectGarbage. Idempotent.
    void MarkAsGarbage();
    bool IsGarbage() const;

    // Index in the object table (stable for the object's life; reused after deletion).
    int32 GetUniqueID() const { return InternalIndex; }

    // The object's config properties from and to its class's config file (UClass::GetConfigName),
    // section "<class path>"; SaveConfig writes the user's file at once. Nothing for classes
    // without a config file.
    void LoadConfig();
    bool SaveConfig();

    // Renames within the same outer; the name must not be None.
    void Rename(FName NewName) { Name = NewName; }

    // Called once the object's properties have been read from a file (a level's actor, after its
    // components), so it can bound or repair what the file gave before anything uses it.
    virtual void PostLoad() {}

protected:
    // Called once when the object is marked as garbage, before any weak pointer goes stale.
    virtual void BeginDestroy() {}

private:
    FName Name;
    UObject* Outer = nullptr;
    UClass* Class = nullptr;
    EObjectFlags Flags = RF_NoFlags;
    int32 InternalIndex = INDEX_NONE;

    friend class FUObjectArray;
};

// Not null and not marked as garbage.
inline bool IsValid(const UObject* Object)
{
    return Object != nullptr && !Object->IsGarbage();
}
