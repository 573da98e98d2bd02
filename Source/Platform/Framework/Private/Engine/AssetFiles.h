#pragma once

// Content files behind asset paths: "/Game/Maps/CrashTest/Ground" is the first of Ground.gltf,
// Ground.glb, Ground.json in Content/Maps/CrashTest/ (letter case ignored).

#include "CoreMinimal.h"

class UObject;

struct FAssetFiles
{
    static bool FindContentFile(FStringView AssetPath, FString& OutFile);
    // A JSON object asset: {"Class": "/Script/PhysicsCore.PhysicalMaterial", "Properties": {...}}.
    static UObject* LoadObjectAsset(FStringView File, FString& OutError);
};
