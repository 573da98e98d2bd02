/*
 * Decides whether a package name refers to content, matching built-in basic shapes by name and
 * passing other names to the content file lookup.
 */
#include "Misc/PackageName.h"

#include "../Engine/AssetFiles.h"
#include "Misc/StringUtil.h"
#include "UObject/UObjectGlobals.h"

bool FPackageName::DoesPackageExist(FStringView LongPackageName)
{
    const FString Key = NormalizeAssetPath(LongPackageName);
    constexpr FStringView ShapePrefix = "/engine/basicshapes/";
    if (FStringUtil::StartsWith(Key, ShapePrefix))
    {
        // An unknown shape name fails here without a file lookup.
        const FStringView Shape = FStringView(Key).substr(ShapePrefix.size());
        return Shape == "cube" || Shape == "sphere" || Shape == "cylinder" || Shape == "plane";
    }
    FString File;
    return FAssetFiles::FindContentFile(LongPackageName, File);
}
