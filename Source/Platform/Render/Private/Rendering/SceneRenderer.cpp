#include "Rendering/SceneRenderer.h"

#include "Camera/CameraComponent.h"

#include <epoxy/gl.h>

class FSceneRendererImpl
{
public:
    FRenderStats Stats;
};

FSceneView FSceneView::FromCamera(const UCameraComponent& Camera)
{
    FSceneView View;
    View.ViewLocation = Camera.GetComponentLocation();
    View.ViewRotation = Camera.GetComponentQuat();
    View.FieldOfView = Camera.FieldOfView;
    View.NearClipPlane = Camera.NearClipPlane;
    return View;
}

FSceneRenderer::FSceneRenderer() : Impl(std::make_unique<FSceneRendererImpl>()) {}
FSceneRenderer::~FSceneRenderer() = default;

std::unique_ptr<FSceneRenderer> FSceneRenderer::Create(const FSettings& Settings, FString& OutError)
{
    OutError = "the scene renderer is not built yet";
    return nullptr;
}

void FSceneRenderer::RenderWorld(UWorld* World, const FSceneView& View, int32 Width, int32 Height,
                                 uint32 Framebuffer)
{
}

const FRenderStats& FSceneRenderer::GetLastStats() const
{
    return Impl->Stats;
}

bool FSceneRenderer::ReadPixels(uint32 Framebuffer, int32 Width, int32 Height, std::vector<FColor>& OutPixels)
{
    if (Width <= 0 || Height <= 0)
    {
        return false;
    }
    OutPixels.resize(size_t(Width) * size_t(Height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, OutPixels.data());
    // GL's rows run bottom to top.
    for (int32 Y = 0; Y < Height / 2; ++Y)
    {
        std::swap_ranges(OutPixels.begin() + ptrdiff_t(Y) * Width,
                         OutPixels.begin() + ptrdiff_t(Y + 1) * Width,
                         OutPixels.begin() + ptrdiff_t(Height - 1 - Y) * Width);
    }
    return true;
}

void FSceneRenderer::CollectUnusedResources() {}
