#pragma once

// Painters that draw over the 3D scene (the HUD, menus). After the scene and before the frame is
// shown (and before a screenshot is read), every registered overlay paints in ascending order, with
// the window's GL context current, framebuffer 0 bound, the viewport covering the whole drawable,
// depth test and culling off and no program bound. An overlay may change any GL state; the
// renderer sets what it needs again before the next frame. Register at start-up, on the game
// thread; an overlay must unregister before it is destroyed.

#include "CoreMinimal.h"

#include <vector>

class IRenderOverlay
{
public:
    virtual ~IRenderOverlay() = default;
    // DrawableWidth x DrawableHeight pixels (the drawable size, which may differ from the window's
    // size in screen units).
    virtual void PaintOverlay(int32 DrawableWidth, int32 DrawableHeight) = 0;
};

struct FRenderOverlays
{
    // A second registration of the same overlay keeps its first place. Equal orders paint in the
    // order they registered.
    static void Register(IRenderOverlay* Overlay, int32 Order = 0);
    static void Unregister(IRenderOverlay* Overlay);
    static std::vector<IRenderOverlay*> GetOverlays();
    // Used by the renderer.
    static void PaintAll(int32 DrawableWidth, int32 DrawableHeight);
};
