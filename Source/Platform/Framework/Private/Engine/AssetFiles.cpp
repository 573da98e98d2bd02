/*
 * Maps asset paths to files under the content directory and builds plain data objects from JSON
 * files. FindContentFile turns a path into a file name, and LoadObjectAsset takes a file, finds
 * the class it names, constructs an object and fills in its properties. The two do not call each
 * other; the caller connects them.
 */
#include "AssetFiles.h"

#include "Components/ActorComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PropertyJson.h"
#include "Misc/StringUtil.h"
#include "UObject/UObjectGlobals.h"

bool FAssetFiles::FindContentFile(FStringView AssetPath, FString& OutFile)
{
    // The key's length also bounds the cut from the original spelling: "/Game/Maps/A.A" has the
    // key "/game/maps/a" with 12 characters, so 12 - 6 = 6 characters remain, "Maps/A".
    const FString Key = NormalizeAssetPath(AssetPath);
    constexpr FStringView Prefix = "/game/";
    if (!FStringUtil::StartsWith(Key, Prefix))
    {
        return false;
    }
    // The original spelling of the path (the key is lower case), without ".ObjectName".
    FString Relative(
        FStringUtil::TrimStartAndEnd(AssetPath).substr(Prefix.size(), Key.size() - Prefix.size()));
    // Dot segments are refused, since ".." could lead the combined path out of the content
    // directory.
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
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, File))
    {
        OutError = "cannot read the file";
        return nullptr;
    }
    std::shared_ptr<FJsonObject> Root;
    FJsonReadError ReadError;
    if (!FJsonSerializer::Deserialize(Text, Root, ReadError) || !Root)
    {
        OutError = FString(File) + ": not a JSON object: " + ReadError.ToString();
        return nullptr;
    }
    FString ClassPath;
    if (!Root->TryGetStringField("Class", ClassPath))
    {
        OutError = "no \"Class\"";
        return nullptr;
    }
    UClass* Class = UClass::FindClass(ClassPath);
    // Only plain data assets come from JSON: no actors, components or worlds.
    if (!Class || Class->IsAbstract() || Class->IsChildOf<AActor>() || Class->IsChildOf<UActorComponent>() ||
        Class->IsChildOf<UWorld>())
    {
        OutError = "\"" + ClassPath + "\" is not an asset class";
        return nullptr;
    }
    const FString FileName = FPaths::GetCleanFilename(File);
    // The object is named after the file up to its first dot, so "Rubber.v2.json" gives "Rubber".
    UObject* Object =
        StaticConstructObject(Class, nullptr, FName(FileName.substr(0, FileName.find('.'))), RF_Standalone);
    const std::shared_ptr<FJsonObject>* Properties = nullptr;
    // "Properties" is optional; without it the object keeps its class defaults. If applying them
    // fails, the object may be half filled, so it is marked as garbage and not returned.
    if (Object && Root->TryGetObjectField("Properties", Properties) && Properties && *Properties &&
        !FPropertyJson::ApplyProperties(*Class, static_cast<void*>(Object), **Properties, OutError))
    {
        Object->MarkAsGarbage();
        return nullptr;
    }
    return Object;
}
