/*
 * Gives an object its class, outer, name and flags at construction and keeps it listed in
 * FUObjectArray until destruction. The creator fills a per-thread context, which the UObject
 * constructor reads and marks as used. Paths and world come from the chain of outers, config from
 * the class.
 */
#include "UObject/Object.h"

#include "Misc/ConfigCacheIni.h"
#include "UObject/PropertyText.h"

#include "ObjectInternal.h"
#include "UObject/UObjectArray.h"

IMPLEMENT_CLASS(UObject, "CoreUObject") {}

FObjectConstructContext& FObjectConstructContext::Get()
{
    // One context per thread keeps objects made at the same time on two threads from taking each
    // other's name or class.
    thread_local FObjectConstructContext Context;
    return Context;
}

UObject::UObject()
{
    FObjectConstructContext& Context = FObjectConstructContext::Get();
    if (Context.bPending)
    {
        Class = Context.Class;
        Outer = Context.Outer;
        Name = Context.Name;
        Flags = Context.Flags;
        // Consumed here, so subobjects made by derived constructors set their own.
        Context.bPending = false;
    }
    FUObjectArray::Get().AllocateIndex(this);
}

UObject::~UObject()
{
    FUObjectArray::Get().FreeIndex(this);
}

FString UObject::GetPathName() const
{
    FString Result = GetName();
    // Outers are put in front, so the outermost comes first, as in "Package.Owner.Part".
    for (const UObject* It = Outer; It; It = It->Outer)
    {
        Result = It->GetName() + "." + Result;
    }
    return Result;
}

bool UObject::IsA(const UClass* SomeBase) const
{
    return Class && SomeBase && Class->IsChildOf(SomeBase);
}

UWorld* UObject::GetWorld() const
{
    return Outer ? Outer->GetWorld() : nullptr;
}

void UObject::MarkAsGarbage()
{
    // The second call returns here, so BeginDestroy is not repeated once the mark is set.
    if (InternalIndex == INDEX_NONE || IsGarbage())
    {
        return;
    }
    BeginDestroy();
    FUObjectArray::Get().MarkGarbage(this);
}

bool UObject::IsGarbage() const
{
    return InternalIndex != INDEX_NONE && FUObjectArray::Get().IsGarbage(InternalIndex);
}

void UObject::LoadConfig()
{
    const FName ConfigName = Class ? Class->GetConfigName() : NAME_None;
    if (!ConfigName.IsNone())
    {
        // The file may be chosen by a base class, but the section is the object's own class path.
        FConfigProperties::Load(*this, ConfigName.ToString(), Class->GetPathName());
    }
}

bool UObject::SaveConfig()
{
    const FName ConfigName = Class ? Class->GetConfigName() : NAME_None;
    if (ConfigName.IsNone())
    {
        return false;
    }
    FConfigProperties::Save(*this, ConfigName.ToString(), Class->GetPathName());
    // Save changes the values; Flush decides the result.
    return FConfigCacheIni::Get().Flush(ConfigName.ToString());
}
