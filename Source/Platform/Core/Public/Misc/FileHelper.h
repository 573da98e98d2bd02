#pragma once

#include "CoreTypes.h"

#include <vector>

struct FFileHelper
{
    // Reads a whole file as UTF-8 text (a leading byte-order mark is dropped). False when unreadable.
    static bool LoadFileToString(FString& OutText, FStringView Path);
    static bool LoadFileToArray(std::vector<uint8>& OutBytes, FStringView Path);

    // Writes atomically: the text goes to a temporary file beside the target, is flushed to disk and
    // then renamed over the target, so a crash mid-write leaves the old file intact. Creates missing
    // parent folders. A path that is a symbolic link is written through: the link's target is
    // replaced (its temporary file beside it) and the link stays. On failure OutReason, when given,
    // says why in a few words ("permission denied", "no space left on the disk", ...). Mode is the new
    // file's permission bits (the process's umask still applies).
    static bool SaveStringToFile(FStringView Text, FStringView Path, FString* OutReason = nullptr,
                                 uint32 Mode = 0644);
};
