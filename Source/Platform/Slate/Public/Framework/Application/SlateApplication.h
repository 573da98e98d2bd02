#pragma once

// Slate in the engine loop. At the end of every frame (FEngineLoopHooks::SlatePriority, before the
// renderer) it ticks the game viewport's widget layers and paints them, bottom to top, into the
// frame's draw-element list; each layer starts above the highest layer the one below it used.
// Without a window (-nullrhi) the list is built all the same, for a 1920 x 1080 viewport, so tests
// and tools see what would be drawn. With a window the renderer's overlay pass draws the list with
// the GL painter after the 3D scene.

#include "CoreMinimal.h"
#include "Engine/GameViewportClient.h"
#include "Rendering/DrawElements.h"

#include <span>

class FSlateGLPainter;

class FSlateApplication
{
public:
    // The viewport size used when there is no window.
    static constexpr float HeadlessWidth = 1920.f;
    static constexpr float HeadlessHeight = 1080.f;

    static FSlateApplication& Get();

    // Ticks every widget of the layers (those that can tick and are not collapsed), then paints
    // them in order into the list; returns the highest layer used.
    static int32 TickAndPaintLayers(std::span<const UGameViewportClient::FLayer> Layers,
                                    const FGeometry& Geometry, double CurrentTime, float DeltaTime,
                                    FSlateWindowElementList& OutElements);

    // One frame for a viewport (null: an empty list); the size comes from the viewport, or the
    // headless size when it has none.
    void TickAndPaintViewport(UGameViewportClient* Viewport, float DeltaTime);

    // What the last frame painted.
    const FSlateWindowElementList& GetDrawElements() const { return Elements; }
    double GetCurrentTime() const { return CurrentTime; }

    // Draws the last frame's list into the current GL framebuffer (the renderer's overlay pass);
    // the painter is made on first use, and a painter that cannot be made is reported once.
    void DrawWithGL(int32 Width, int32 Height);
    // Frees the painter's GL objects (the GL context must be current).
    void ShutdownGL();

private:
    FSlateApplication();
    ~FSlateApplication();

    FSlateWindowElementList Elements;
    double CurrentTime = 0.0;
    FSlateGLPainter* Painter = nullptr;
    bool bPainterFailed = false;
};
