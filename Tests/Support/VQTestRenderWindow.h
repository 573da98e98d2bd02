#pragma once

// A hidden real window, a scene renderer and a square off-screen target, opened once for a test
// suite that draws and reads pixels back (under xvfb-run with Mesa's software renderer).

#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"

#include <gtest/gtest.h>

// Fails the calling set-up at the first part that does not open; the later ones stay null.
inline void OpenTestRenderWindow(int32 Size, FRenderWindow*& Window, FSceneRenderer*& Renderer,
                                 FOffscreenTarget*& Target)
{
    FString Error;
    FRenderWindowDesc Desc;
    Desc.Width = Desc.Height = Size;
    Desc.bHidden = true;
    Desc.bAllowOffscreenDriver = true;
    Desc.bVSync = false;
    Window = FRenderWindow::Open(Desc, Error).release();
    ASSERT_NE(Window, nullptr) << Error;
    Renderer = FSceneRenderer::Create(FSceneRenderer::FSettings(), Error).release();
    ASSERT_NE(Renderer, nullptr) << Error;
    Target = FOffscreenTarget::Create(Size, Size, Error).release();
    ASSERT_NE(Target, nullptr) << Error;
}

// The target and renderer go while the window's context is still current.
inline void CloseTestRenderWindow(FRenderWindow*& Window, FSceneRenderer*& Renderer,
                                  FOffscreenTarget*& Target)
{
    delete Target;
    delete Renderer;
    delete Window;
    Target = nullptr;
    Renderer = nullptr;
    Window = nullptr;
}
