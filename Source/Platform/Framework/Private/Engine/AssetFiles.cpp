#include "AssetFiles.h"

#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "UObject/UObjectGlobals.h"

bool FAssetFiles::FindContentFile(FStringView AssetPath, FString& OutFile)
{
    const FString Key = NormalizeAssetPath(AssetPath);
    constexpr FStringView Prefix = "/game/";
    if (!FStringUtil::StartsWith(Key, Prefix))
    {
        return false;
    }
    // The original spelling of the path (the key is lower case), without ".ObjectName".
    FString Relative(
        FStringUtil::TrimStartAndEnd(AssetPath).substr(Prefix.size(), Key.size() - Prefix.size()));
    for (const FString& Part : FStringUtil::Split(Relative, "/"))
    {
        if (Part == "." || Part == "..")
        {
            return false;
        }
    }
    for (const char* Extension : {".gltf", ".glb", ".json"})
    {
        if (FPaths::FindIgnoringCase(FPaths::Combine({FPaths::ProjectContentDir(), Relative + Extension}),
                                     OutFile))
        {
            return true;
        }
    }
    return false;
}

UObject* FAssetFiles::LoadObjectAsset(FStringView File, FString& OutError)
{
    OutError = "object assets are not supported yet";
    return nullptr;
}
