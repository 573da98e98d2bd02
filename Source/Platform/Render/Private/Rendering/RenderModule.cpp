/*
 * Connects rendering to the engine: a static object runs Startup, which registers the skeletal
 * mesh loader, the dynamic material factory and an engine loop hook. The hook opens the window and
 * renderer at engine init, draws the world, overlays and screenshots at the end of each frame, and
 * takes everything down at exit. The static getters of FRenderModule read the state of that one
 * hook, so they report no window or renderer before init, after exit or when startup failed.
 */
#include "Rendering/RenderModule.h"

#include "Camera/CameraComponent.h"
#include "Components/LightActors.h"
#include "Components/PoseableMeshComponent.h"
#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Engine/FrameworkModule.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/SkeletalMeshLoader.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Rendering/RenderOverlay.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SDLVideoSettings.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectGlobals.h"

#include <memory>

DEFINE_LOG_CATEGORY_STATIC(LogRender, Log);

namespace
{
// The content file of an asset path under "/Game/" with one of the extensions, letter case ignored
// (the same lookup the framework's asset files use).
bool FindContentFile(FStringView AssetPath, std::initializer_list<const char*> Extensions, FString& OutFile)
{
    const FString Key = NormalizeAssetPath(AssetPath);
    constexpr FStringView Prefix = "/game/";
    if (!FStringUtil::StartsWith(Key, Prefix))
    {
        return false;
    }
    // The prefix is tested on the normalized key, but the file name is cut from the trimmed
    // original to keep its letter case. With a key of "/game/chars/hero" (16 characters),
    // "/Game/Chars/Hero" gives the 10 characters after the prefix, "Chars/Hero".
    const FString Relative(
        FStringUtil::TrimStartAndEnd(AssetPath).substr(Prefix.size(), Key.size() - Prefix.size()));
    // Dot parts are refused so that an asset path cannot climb out of the content directory.
    for (const FString& Part : FStringUtil::Split(Relative, "/"))
    {
        if (Part == "." || Part == "..")
        {
            return false;
        }
    }
    // Order matters: the first extension with a file wins, so a .gltf is preferred to a .glb of
    // the same name.
    for (const char* Extension : Extensions)
    {
        if (FPaths::FindIgnoringCase(FPaths::Combine({FPaths::ProjectContentDir(), Relative + Extension}),
                                     OutFile))
        {
            return true;
        }
    }
    return false;
}

// Asset loader for USkeletalMesh and classes derived from it. Null means this loader has nothing
// to give: silently for another class or when no file exists, with a warning when a file was found
// but could not be loaded.
UObject* LoadSkeletalMeshAsset(UClass* Class, FStringView Path)
{
    if (!Class || !Class->IsChildOf(USkeletalMesh::StaticClass()))
    {
        return nullptr;
    }
    FString File;
    if (!FindContentFile(Path, {".gltf", ".glb"}, File))
    {
        return nullptr;
    }
    FString Error;
    USkeletalMesh* Mesh = FSkeletalMeshLoader::LoadFromFile(
        File, FName(FPaths::GetCleanFilename(NormalizeAssetPath(Path))), Error);
    if (!Mesh)
    {
        UE_LOG(LogRender, Warning, "{}: {}", FString(Path), Error);
    }
    return Mesh;
}

// Makes a dynamic instance for one material slot and puts it there. The parent is Source if given,
// else the slot's material, else the default material. Name is not used when the slot's existing
// dynamic instance is returned.
UMaterialInstanceDynamic* CreateDynamicInstanceForSlot(UMeshComponent* Component, int32 ElementIndex,
                                                       UMaterialInterface* Source, FName Name)
{
    UMaterialInterface* Parent = Source ? Source : Component->GetMaterial(ElementIndex);
    if (!Parent)
    {
        Parent = UMaterial::GetDefaultMaterial();
    }
    // An instance of the slot's own dynamic instance would hide the changes made to that one;
    // the engine instances its parent instead.
    if (!Source && Parent->IsA<UMaterialInstanceDynamic>())
    {
        return static_cast<UMaterialInstanceDynamic*>(Parent);
    }
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Parent, Component, Name);
    if (Instance)
    {
        Component->SetMaterial(ElementIndex, Instance);
    }
    return Instance;
}

// The game's window and renderer, made at engine start unless -nullrhi.
class FRenderLoopHook final : public IEngineLoopHook
{
public:
    // The window comes first because the renderer needs its GL context. On failure the engine goes
    // on without rendering and the reason stays in StartupError.
    void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) override
    {
        if (FParse::Param(CommandLine, "nullrhi"))
        {
            return;
        }
        FString Error;
        FRenderWindowDesc Desc;
        Window = FRenderWindow::Open(Desc, Error);
        if (!Window)
        {
            StartupError = "no display could be opened (" + Error + ")";
            UE_LOG(LogRender, Warning, "No window: {}", StartupError);
            return;
        }
        Renderer = FSceneRenderer::Create(FSceneRenderer::FSettings(), Error);
        if (!Renderer)
        {
            StartupError = "the renderer could not start: " + Error;
            UE_LOG(LogRender, Error, "No window: {}", StartupError);
            // Without a renderer the window would stay blank, so it is closed; GetWindow then
            // returns null as if none had been opened.
            Window.reset();
            return;
        }
        // The user settings' video values go to this window from now on.
        VideoSettings = std::make_unique<FSDLVideoSettings>(*Window);
        UGameUserSettings::SetVideoSettingsTarget(VideoSettings.get());
    }

    void OnEndFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        if (!Renderer || !Window)
        {
            return;
        }
        Window->MakeCurrent();
        int32 Width = 0;
        int32 Height = 0;
        Window->GetDrawableSize(Width, Height);
        // Nothing to draw into. Leaving before TakeRequest means a pending screenshot is not taken
        // on such a frame.
        if (Width <= 0 || Height <= 0)
        {
            return;
        }
        UWorld* World = Loop.GetGameWorld();
        UCameraComponent* Camera = UCameraComponent::GetViewCamera(World);
        FSceneView View;
        if (Camera)
        {
            View = FSceneView::FromCamera(*Camera);
        }
        // With no view camera the renderer gets a null world and a default view, but the frame
        // still goes on to overlays and the swap.
        Renderer->RenderWorld(Camera ? World : nullptr, View, Width, Height, 0);

        FString ShotFile;
        bool bShowUI = false;
        // Taken once per frame, as the request decides on which side of the overlay painting the
        // pixels are read: before it for a shot without UI, after it for one with UI.
        const bool bShot = FScreenshotRequest::TakeRequest(ShotFile, bShowUI);
        if (bShot && !bShowUI)
        {
            WriteScreenshot(ShotFile, Width, Height);
        }
        FRenderOverlays::PaintAll(Width, Height);
        if (bShot && bShowUI)
        {
            WriteScreenshot(ShotFile, Width, Height);
        }
        // Both screenshot reads must come before this, since the back buffer's contents are
        // undefined after a swap.
        Window->Swap();
        if (VideoSettings)
        {
            VideoSettings->OnFrameShown();
        }
    }

    void OnEngineExit(FEngineLoop& Loop) override
    {
        // The renderer's GL objects are released below, and GL deletes names in whichever context
        // is current.
        if (Window)
        {
            Window->MakeCurrent();
        }
        // Cleared only if it is still this object, so a target set by someone else in the meantime
        // is kept.
        if (VideoSettings && UGameUserSettings::GetVideoSettingsTarget() == VideoSettings.get())
        {
            UGameUserSettings::SetVideoSettingsTarget(nullptr);
        }
        // Reverse order of creation: the video settings were built on the window, and the renderer
        // depends on the window's GL context.
        VideoSettings.reset();
        Renderer.reset();
        Window.reset();
    }

    // Declared first so that it is destroyed last if the hook goes away without OnEngineExit.
    std::unique_ptr<FRenderWindow> Window;
    std::unique_ptr<FSDLVideoSettings> VideoSettings;
    std::unique_ptr<FSceneRenderer> Renderer;
    // Why the window asked for at engine start is not there; empty with -nullrhi or a window.
    FString StartupError;

private:
    static void WriteScreenshot(const FString& File, int32 Width, int32 Height)
    {
        std::vector<FColor> Pixels;
        FString Error;
        if (!FSceneRenderer::ReadPixels(0, Width, Height, Pixels) ||
            !FImageWriter::WritePng(File, Width, Height, Pixels, Error))
        {
            UE_LOG(LogRender, Warning, "Screenshot {} not written: {}", File, Error);
        }
    }
};

// A function-local static is built on first use, which makes it ready for Startup even though that
// runs during static initialization.
FRenderLoopHook& RenderHook()
{
    static FRenderLoopHook Hook;
    return Hook;
}
} // namespace

void FRenderModule::Startup()
{
    static bool bStarted = false;
    if (bStarted)
    {
        return;
    }
    // Set before the work below, so a repeated call returns at once instead of registering
    // everything twice.
    bStarted = true;
    // The framework's loaders first, so that this module's loader is the newer one and is asked
    // first for skinned meshes (the framework's would read the same file as a static mesh).
    FFrameworkModule::Startup();
    for (UClass* (*StaticClass)() :
         {&UTexture::StaticClass, &UTexture2D::StaticClass, &UMaterial::StaticClass,
          &UMaterialInstance::StaticClass, &UMaterialInstanceDynamic::StaticClass,
          &USkeletalMesh::StaticClass, &USkinnedMeshComponent::StaticClass,
          &UPoseableMeshComponent::StaticClass, &ULightComponentBase::StaticClass,
          &UDirectionalLightComponent::StaticClass, &USkyLightComponent::StaticClass,
          &ADirectionalLight::StaticClass, &ASkyLight::StaticClass})
    {
        // The returned class is dropped; the call is made for its effect of setting the class up
        // before anything asks for it.
        StaticClass();
    }
    RegisterAssetLoader(&LoadSkeletalMeshAsset);
    UMeshComponent::SetDynamicMaterialFactory(&CreateDynamicInstanceForSlot);
    FEngineLoopHooks::Register(&RenderHook(), FEngineLoopHooks::RenderPriority);
}

const FString& FRenderModule::GetStartupError()
{
    return RenderHook().StartupError;
}

bool FRenderModule::IsNullRHI()
{
    // Tells whether a renderer exists, not whether -nullrhi was given: it is also true before
    // engine init, after exit and when the window or renderer failed to start.
    return !RenderHook().Renderer;
}

SDL_Window* FRenderModule::GetWindow()
{
    return RenderHook().Window ? RenderHook().Window->GetSDLWindow() : nullptr;
}

// Size in drawable pixels. False without a window and renderer, or while either dimension is zero.
bool FRenderModule::GetViewportSize(int32& OutWidth, int32& OutHeight)
{
    OutWidth = 0;
    OutHeight = 0;
    if (!RenderHook().Window || !RenderHook().Renderer)
    {
        return false;
    }
    RenderHook().Window->GetDrawableSize(OutWidth, OutHeight);
    return OutWidth > 0 && OutHeight > 0;
}

FSceneRenderer* FRenderModule::GetRenderer()
{
    return RenderHook().Renderer.get();
}

// Referenced from the module's link options, so every program that links the module starts it.
extern "C"
{
    // A linker takes an object file from a static library only if something refers to a symbol in
    // it; this symbol, with C linkage for a plain name, is that reference.
    int VQRenderModuleAnchor = 0;
}

namespace
{
// Its constructor runs Startup during static initialization, so the hook is registered without the
// program calling anything.
const struct FRenderStartup
{
    FRenderStartup() { FRenderModule::Startup(); }
} GRenderStartup;
} // namespace
