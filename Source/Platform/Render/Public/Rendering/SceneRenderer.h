#pragma once

// Draws a world's meshes with OpenGL 3.3 core: static meshes (per LOD and section, one material per
// slot), instanced static meshes with their custom data (instances scaled to zero are not drawn),
// skinned meshes (skinned on the GPU), lit by the world's sun and sky light with a shadow map for
// what casts shadows. Materials are GLSL programs from the shader folder, compiled when the
// renderer is made. Needs a current GL 3.3 core context (FRenderWindow) for its whole life.

#include "CoreMinimal.h"

#include <memory>
#include <vector>

class UWorld;
class UCameraComponent;
class FSceneRendererImpl;

// Where the world is seen from: the eye looks along ViewRotation's X axis with Z up.
struct FSceneView
{
    FVector ViewLocation;
    FQuat ViewRotation;
    // Horizontal, degrees.
    float FieldOfView = 90.f;
    // cm.
    float NearClipPlane = 10.f;
    float FarClipPlane = 500000.f;

    // The camera's world transform and field of view.
    static FSceneView FromCamera(const UCameraComponent& Camera);
};

struct FRenderStats
{
    int32 DrawCalls = 0;
    int32 Triangles = 0;
    int32 MeshesDrawn = 0;
    int32 MeshesCulled = 0;
    int32 InstancesDrawn = 0;
    // Clusters of instances left out for lying outside the view or their cull distances.
    int32 ClustersCulled = 0;
    // Time the frame spent walking the scene, culling and sorting what it draws (the renderer's own
    // work, before any GL driver time), s.
    double GatherSeconds = 0.0;
};

class FSceneRenderer
{
public:
    struct FSettings
    {
        // Empty: the project's Content/Shaders.
        FString ShaderDir;
        int32 ShadowMapSize = 2048;
    };

    // Compiles the programs; null with OutError naming the shader file that failed (and the
    // compiler's message) or the missing GL feature.
    static std::unique_ptr<FSceneRenderer> Create(const FSettings& Settings, FString& OutError);
    ~FSceneRenderer();
    FSceneRenderer(const FSceneRenderer&) = delete;
    FSceneRenderer& operator=(const FSceneRenderer&) = delete;

    // Draws World as seen by View into Framebuffer (0: the window) of Width x Height pixels,
    // clearing it first. Nothing but the clear for a null world.
    void RenderWorld(UWorld* World, const FSceneView& View, int32 Width, int32 Height,
                     uint32 Framebuffer = 0);
    const FRenderStats& GetLastStats() const;

    // Reads Framebuffer's pixels (RGBA, the top row first); false for a bad size.
    static bool ReadPixels(uint32 Framebuffer, int32 Width, int32 Height, std::vector<FColor>& OutPixels);

    // Releases the GPU copies of meshes and textures that are gone (done once per frame anyway).
    void CollectUnusedResources();

private:
    FSceneRenderer();
    std::unique_ptr<FSceneRendererImpl> Impl;
};
