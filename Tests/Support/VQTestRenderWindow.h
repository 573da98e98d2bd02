#pragma once

// A hidden real window, a scene renderer and a square off-screen target, opened once for a test
// suite that draws and reads pixels back (under xvfb-run with Mesa's software renderer).

#include "Components/LightActors.h"
#include "Engine/World.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

// Light from straight above without shadows, so that colours depend on the surface alone.
inline ADirectionalLight* SpawnOverheadTestSun(UWorld* World)
{
    ADirectionalLight* Sun =
        World->SpawnActor<ADirectionalLight>(FTransform(FRotator(-90, 0, 0), FVector(0.0)));
    Sun->LightComponent->SetCastShadows(false);
    Sun->LightComponent->SetIntensity(2.f);
    return Sun;
}

// VQ_TEST_SHOTS=<folder> keeps each picture for a look, named after the test and Suffix.
inline void KeepTestShot(const std::vector<FColor>& Pixels, int32 Size, const FString& Suffix)
{
    if (const char* Folder = std::getenv("VQ_TEST_SHOTS"))
    {
        const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        FString Error;
        FImageWriter::WritePng(FString(Folder) + "/" + Info->name() + Suffix + ".png", Size, Size, Pixels,
                               Error);
    }
}
