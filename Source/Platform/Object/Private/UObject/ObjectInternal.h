#pragma once

// What NewObject hands to the UObject constructor: the object being made learns its class, outer,
// name and flags before any derived constructor runs, so constructors can already make subobjects.

#include "UObject/Object.h"

struct FObjectConstructContext
{
    UClass* Class = nullptr;
    UObject* Outer = nullptr;
    FName Name;
    EObjectFlags Flags = RF_NoFlags;
    bool bPending = false;

    static FObjectConstructContext& Get();
};
