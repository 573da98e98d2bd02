#pragma once

// The render module joins the engine loop (FEngineLoopHooks::RenderPriority): at engine start it
// opens the game window and makes the renderer, unless the command line holds -nullrhi; at the end
// of every frame it draws the game world through the view camera (UCameraComponent::GetViewCamera),
// paints the overlays, takes a requested screenshot and shows the frame. Where no display can be
// opened (or the renderer does not start) it says so in one log line naming -nullrhi and runs
// headless, exactly as with -nullrhi; GetStartupError keeps the reason, so that a program that
// needs its window can stop with it.
//
// SDL events are not pumped here (the input module does that before the frame).

#include "CoreMinimal.h"

struct SDL_Window;
class FSceneRenderer;

struct FRenderModule
{
    static void Startup();
    // True when no renderer runs: -nullrhi was given, no display could be opened, or the engine
    // has not started the module's window (yet). Every component and material works as data then.
    static bool IsNullRHI();
    // The game window, or null.
    static SDL_Window* GetWindow();
    // The game window's drawable size in pixels; false (zeros) without a window.
    static bool GetViewportSize(int32& OutWidth, int32& OutHeight);
    // The game renderer, or null.
    static FSceneRenderer* GetRenderer();
    // Why the window asked for at engine start did not open (display, context or a shader that does
    // not compile); empty when it opened or -nullrhi was given.
    static const FString& GetStartupError();
};
