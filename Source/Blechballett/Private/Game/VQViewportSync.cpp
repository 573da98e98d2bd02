/*
 * At the start of each frame the hook reads the render module's viewport size and hands it to the
 * loop's game viewport, if there is one.
 */
#include "Game/VQViewportSync.h"

#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Engine/GameViewportClient.h"
#include "Rendering/RenderModule.h"

namespace
{
// Between the input (100) and Slate (300).
constexpr int32 ViewportSyncPriority = 200;

struct FViewportSyncHook : IEngineLoopHook
{
    void OnBeginFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        int32 Width = 0;
        int32 Height = 0;
        FRenderModule::GetViewportSize(Width, Height);
        if (UGameViewportClient* Viewport = Loop.GetGameViewport())
        {
            Viewport->SetViewportSize(Width, Height);
        }
    }
};
} // namespace

void FVQViewportSync::Startup()
{
    // Static, because the loop is given a pointer that has to stay valid after this call.
    static FViewportSyncHook Hook;
    FEngineLoopHooks::Register(&Hook, ViewportSyncPriority);
}
