#pragma once

// A hidden window (SDL's off-screen driver where there is no display), its renderer and an
// off-screen target of the size the frame benchmarks draw into.

#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"

#include <memory>

struct FVQOffscreenRig
{
    std::unique_ptr<FRenderWindow> Window;
    std::unique_ptr<FSceneRenderer> Renderer;
    std::unique_ptr<FOffscreenTarget> Target;

    // False with OutError set when any of the three cannot be made.
    bool Open(int32 Width, int32 Height, FString& OutError)
    {
        FRenderWindowDesc Desc;
        Desc.bHidden = true;
        Desc.bAllowOffscreenDriver = true;
        Desc.bVSync = false;
        Window = FRenderWindow::Open(Desc, OutError);
        Renderer = Window ? FSceneRenderer::Create(FSceneRenderer::FSettings(), OutError) : nullptr;
        Target = Renderer ? FOffscreenTarget::Create(Width, Height, OutError) : nullptr;
        return Target != nullptr;
    }
};
