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
    // parent folders. Mode is the new file's permission bits (the process's umask still applies).
    static bool SaveStringToFile(FStringView Text, FStringView Path, uint32 Mode = 0644);
};
