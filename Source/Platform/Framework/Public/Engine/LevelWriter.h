#pragma once

// Levels written back in the format FLevelLoader reads (see Content/Maps/README.md): every actor of
// a world with its class, name and tags, the reflected properties that differ from its class's
// defaults, and its components by name, class, root flag, attachment and the reflected properties
// that differ from the defaults (the actor defaults' component of that name, else the component
// class's). Numbers are written in their shortest exact form and transforms with their quaternion,
// so a level saved and loaded again has the same values bit for bit.

#include "CoreMinimal.h"

class UWorld;

struct FLevelWriter
{
    // The level text of the world's actors (transient actors are left out), named Name.
    static FString WriteLevelToString(const UWorld* World, FStringView Name);
    // Writes the level file atomically (the old file survives a failed write). False with OutError
    // set when it cannot be written.
    static bool SaveLevel(const UWorld* World, FStringView Name, FStringView FilePath, FString& OutError);
};
