/*
 * Brings the framework's classes and asset loaders into being once per program. The constructor of
 * a namespace-scope object calls Startup during static initialisation; Startup makes the class
 * objects, registers the console variables and hands two loader functions to the asset system.
 * Both loaders take the wanted class and an asset path, and return null for a path outside their
 * own area, so that the two can be registered side by side. One serves built-in shapes from code,
 * the other reads mesh and JSON files found through the content lookup. A later call of Startup
 * does nothing.
 */
#include "Engine/FrameworkModule.h"

#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "Components/MeshComponent.h"

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/StaticMeshLoader.h"
#include "Engine/GameInstance.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/HUD.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerStart.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInterface.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "PhysicalMaterials/PhysicalMaterial.h"
#include "PhysicsEngine/BodySetup.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/UObjectGlobals.h"

#include "AssetFiles.h"

DEFINE_LOG_CATEGORY_STATIC(LogAssets, Log);

namespace
{
// Builds a mesh from code for a path under the basic shapes folder. Class is not looked at: the
// result is a static mesh whatever was asked for.
UObject* LoadBasicShape(UClass* Class, FStringView Path)
{
    // The prefix is compared with the normalised key, not with the path as the caller wrote it.
    const FString Key = NormalizeAssetPath(Path);
    constexpr FStringView Prefix = "/engine/basicshapes/";
    if (!FStringUtil::StartsWith(Key, Prefix))
    {
        // Silent, because a path outside this folder is no error here: it may belong to the other
        // loader.
        return nullptr;
    }
    // What follows the 20 characters of the prefix is the shape's name: the key
    // "/engine/basicshapes/cube" asks for "cube".
    UStaticMesh* Mesh = FStaticMeshLoader::CreateBasicShape(FStringView(Key).substr(Prefix.size()));
    if (!Mesh)
    {
        UE_LOG(LogAssets, Warning, "{}: no such basic shape", FString(Path));
    }
    return Mesh;
}

// Finds the content file for a path and picks the reader by its extension. A missing file returns
// null quietly; a file that was found but could not be turned into an object is logged with the
// reader's error.
UObject* LoadGameAsset(UClass* Class, FStringView Path)
{
    FString File;
    if (!FAssetFiles::FindContentFile(Path, File))
    {
        return nullptr;
    }
    // Lower case first, so that "Rock.GLB" and "rock.glb" reach the same reader.
    const FString Extension = FStringUtil::ToLower(FPaths::GetExtension(File));
    FString Error;
    UObject* Result = nullptr;
    if (Extension == "gltf" || Extension == "glb")
    {
        // A mesh file asked for as another kind of mesh (a skinned one) is that loader's to read and to
        // report; read here as a static mesh it would only be reported twice.
        if (Class && !UStaticMesh::StaticClass()->IsChildOf(Class))
        {
            // The test asks whether UStaticMesh derives from Class, not the reverse. A request for
            // UStaticMesh itself or for one of its base classes therefore goes on to the reader,
            // as does a null Class, while an unrelated or more derived class leaves here without a
            // warning.
            return nullptr;
        }
        // The mesh is named after the last part of the normalised asset path, not after the file
        // on disk, so the spelling of the file name does not reach the object's name.
        Result = FStaticMeshLoader::LoadFromFile(
            File, FName(FPaths::GetCleanFilename(NormalizeAssetPath(Path))), Error);
    }
    else if (Extension == "json")
    {
        Result = FAssetFiles::LoadObjectAsset(File, Error);
    }
    if (!Result)
    {
        UE_LOG(LogAssets, Warning, "{}: {}", FString(Path), Error);
    }
    return Result;
}
} // namespace

// Runs its body once per process. It is called during static initialisation and again before a
// level is read from text, so whichever comes first does the work.
void FFrameworkModule::Startup()
{
    // A constant initial value means the flag is already false before any constructor runs, so the
    // guard holds even when the first call comes from another object's static initialisation.
    static bool bStarted = false;
    if (bStarted)
    {
        return;
    }
    // Set before the work below, so that a nested call made while the classes are being built
    // returns at once instead of registering everything twice.
    bStarted = true;
    // Making the classes registers them by script path.
    for (UClass* (*StaticClass)() : {&AActor::StaticClass,
                                     &APawn::StaticClass,
                                     &APlayerStart::StaticClass,
                                     &AStaticMeshActor::StaticClass,
                                     &UActorComponent::StaticClass,
                                     &USceneComponent::StaticClass,
                                     &UPrimitiveComponent::StaticClass,
                                     &UStaticMeshComponent::StaticClass,
                                     &UInstancedStaticMeshComponent::StaticClass,
                                     &UHierarchicalInstancedStaticMeshComponent::StaticClass,
                                     &UStaticMesh::StaticClass,
                                     &UBodySetup::StaticClass,
                                     &UPhysicalMaterial::StaticClass,
                                     &UWorld::StaticClass,
                                     &USubsystem::StaticClass,
                                     &UWorldSubsystem::StaticClass,
                                     &UMeshComponent::StaticClass,
                                     &UMaterialInterface::StaticClass,
                                     &UCameraComponent::StaticClass,
                                     &ACameraActor::StaticClass,
                                     &AController::StaticClass,
                                     &APlayerController::StaticClass,
                                     &AHUD::StaticClass,
                                     &AGameModeBase::StaticClass,
                                     &UGameInstance::StaticClass,
                                     &UGameInstanceSubsystem::StaticClass,
                                     &UGameViewportClient::StaticClass,
                                     &UGameUserSettings::StaticClass})
    {
        // StaticClass is the loop variable here, a pointer to one of the functions listed above.
        // The returned class is dropped, since the call is made for its side effect. A class left
        // out of the list is not registered by this loop, and lookups by script path may then miss
        // it.
        StaticClass();
    }
    RegisterEngineConsoleVariables();
    // The loaders are registered after the classes, so the classes listed above exist by the time
    // either of them can be asked for an object.
    RegisterAssetLoader(&LoadGameAsset);
    RegisterAssetLoader(&LoadBasicShape);
}

// Referenced from the module's link options, so this file (and its start-up) is in every program.
extern "C"
{
    // C linkage keeps C++ name mangling off, so the link options can refer to the variable by its
    // plain name. Renaming it means changing those options too.
    int VQFrameworkModuleAnchor = 0;
}

namespace
{
// The constructor of this one object is the start-up hook. Its order against static objects of
// other source files is not fixed by the language, so code that runs during their construction
// must call Startup itself if it needs the classes.
const struct FFrameworkStartup
{
    FFrameworkStartup() { FFrameworkModule::Startup(); }
} GFrameworkStartup;
} // namespace
