#include "Framework/Application/SlateApplication.h"

#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Rendering/RenderModule.h"
#include "Rendering/RenderOverlay.h"
#include "Rendering/SlateGLPainter.h"
#include "Widgets/SWidget.h"

#include <SDL.h>

DEFINE_LOG_CATEGORY_STATIC(LogSlate, Log);

FSlateApplication& FSlateApplication::Get()
{
    // Never destroyed: the engine loop and the renderer hold it until the process ends.
    static FSlateApplication* Application = new FSlateApplication();
    return *Application;
}

FSlateApplication::FSlateApplication()
{
    // Room for a full HUD and a menu over it, so the first frames do not grow the list.
    Elements.Reserve(1024, 8192, 1024, 16384);
}

FSlateApplication::~FSlateApplication() = default;

int32 FSlateApplication::TickAndPaintLayers(std::span<const UGameViewportClient::FLayer> Layers,
                                            const FGeometry& Geometry, double CurrentTime, float DeltaTime,
                                            FSlateWindowElementList& OutElements)
{
    for (const UGameViewportClient::FLayer& Layer : Layers)
    {
        if (Layer.Widget && Layer.Widget->GetCanTick() &&
            Layer.Widget->GetVisibility() != EVisibility::Collapsed)
        {
            Layer.Widget->Tick(Geometry, CurrentTime, DeltaTime);
        }
    }
    const FPaintArgs Args{CurrentTime, DeltaTime};
    const FVector2f Size = Geometry.GetAbsoluteSize();
    const FSlateRect Culling(0.f, 0.f, Size.X, Size.Y);
    int32 Layer = 0;
    for (const UGameViewportClient::FLayer& Entry : Layers)
    {
        if (Entry.Widget)
        {
            Layer =
                Entry.Widget->Paint(Args, Geometry, Culling, OutElements, Layer, FWidgetStyle(), true) + 1;
        }
    }
    return Layer;
}

void FSlateApplication::TickAndPaintViewport(UGameViewportClient* Viewport, float DeltaTime)
{
    CurrentTime += DeltaTime;
    Elements.Reset();
    if (!Viewport)
    {
        return;
    }
    FVector2f Size(static_cast<float>(Viewport->GetViewportSizeX()),
                   static_cast<float>(Viewport->GetViewportSizeY()));
    if (Size.X <= 0.f || Size.Y <= 0.f)
    {
        Size = FVector2f(HeadlessWidth, HeadlessHeight);
    }
    TickAndPaintLayers(Viewport->GetWidgetLayers(), FGeometry::MakeRoot(Size), CurrentTime, DeltaTime,
                       Elements);
}

void FSlateApplication::DrawWithGL(int32 Width, int32 Height)
{
    if (bPainterFailed)
    {
        return;
    }
    if (!Painter)
    {
        Painter = new FSlateGLPainter();
        FString Error;
        if (!Painter->Initialize(Error))
        {
            UE_LOG(LogSlate, Error, "The user interface cannot be drawn: {}", Error);
            delete Painter;
            Painter = nullptr;
            bPainterFailed = true;
            return;
        }
    }
    Painter->Draw(Elements, Width, Height);
}

void FSlateApplication::ShutdownGL()
{
    if (Painter)
    {
        Painter->Shutdown();
        delete Painter;
        Painter = nullptr;
    }
}

namespace
{
// The engine loop's Slate frame and the renderer's overlay pass.
class FSlateLoopHook : public IEngineLoopHook, public IRenderOverlay
{
public:
    // The overlay joins the renderer with the engine (not at load), so programs that only use the
    // overlay list themselves find it as they left it.
    void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) override
    {
        FRenderOverlays::Register(this, 0);
    }
    void OnEndFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        FSlateApplication::Get().TickAndPaintViewport(Loop.GetGameViewport(), DeltaSeconds);
    }
    void OnEngineExit(FEngineLoop& Loop) override
    {
        // The renderer leaves after this hook, so its context is still current here.
        if (FRenderModule::GetWindow())
        {
            FSlateApplication::Get().ShutdownGL();
        }
        FRenderOverlays::Unregister(this);
    }
    void PaintOverlay(int32 DrawableWidth, int32 DrawableHeight) override
    {
        // Only inside the game renderer's frame: other callers of the overlays (tools, tests)
        // may have no GL context at all.
        if (FRenderModule::GetWindow() && SDL_GL_GetCurrentContext())
        {
            FSlateApplication::Get().DrawWithGL(DrawableWidth, DrawableHeight);
        }
    }
};

FSlateLoopHook& SlateHook()
{
    static FSlateLoopHook Hook;
    return Hook;
}
} // namespace

// Referenced from the module's link options, so every program that links the module joins the loop.
extern "C"
{
    int VQSlateModuleAnchor = 0;
}

namespace
{
const struct FSlateStartup
{
    FSlateStartup() { FEngineLoopHooks::Register(&SlateHook(), FEngineLoopHooks::SlatePriority); }
} GSlateStartup;
} // namespace
