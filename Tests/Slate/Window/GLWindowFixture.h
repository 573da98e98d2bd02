/*
 * Gives each test its own window, GL context and initialised painter, and takes them down again
 * afterwards. A test clears the back buffer, draws through the painter, calls ReadBack and then
 * looks at single pixels with At. At reads the copy in Pixels, so it needs a ReadBack first and
 * sees nothing drawn after it.
 */
#pragma once

// A real SDL window with an OpenGL 3.3 core context (Mesa's llvmpipe under xvfb-run) and the Slate
// painter in it, for tests that check the pixels they read back.

#include "Rendering/SlateGLPainter.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

class FGLWindowTest : public ::testing::Test
{
protected:
    static constexpr int32 Width = 960;
    static constexpr int32 Height = 540;

    void SetUp() override
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            // Skipping leaves SetUp at once, but TearDown still runs, which is why it tests
            // Context and Window for null.
            GTEST_SKIP() << "no display (run under xvfb-run -a): " << SDL_GetError();
        }
        // SDL applies these attributes when the window and context are created, so they have to be
        // set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        Window = SDL_CreateWindow("Slate test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, Width,
                                  Height, SDL_WINDOW_OPENGL);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Context = SDL_GL_CreateContext(Window);
        ASSERT_NE(Context, nullptr) << SDL_GetError();
        ASSERT_GE(epoxy_gl_version(), 33);
        FString Error;
        ASSERT_TRUE(Painter.Initialize(Error)) << Error;
    }

    void TearDown() override
    {
        if (Context)
        {
            // The painter goes first, while the context that holds its GL objects still exists.
            Painter.Shutdown();
            SDL_GL_DeleteContext(Context);
        }
        if (Window)
        {
            SDL_DestroyWindow(Window);
        }
        SDL_Quit();
    }

    void Clear(float R, float G, float B)
    {
        glViewport(0, 0, Width, Height);
        glClearColor(R, G, B, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The back buffer, top row first, RGBA.
    void ReadBack()
    {
        glFinish();
        Pixels.resize(static_cast<size_t>(Width) * Height * 4);
        // Rows are stored without padding, as the index computed in At expects.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
    }
    // Window pixel (x right, y down).
    FColor At(int32 X, int32 Y) const
    {
        // OpenGL stores the bottom row first, so Y is flipped: Y 0 reads row 539 and Y 539 reads
        // row 0.
        const size_t Row = static_cast<size_t>(Height - 1 - Y);
        const uint8* P = &Pixels[(Row * Width + X) * 4];
        return FColor(P[0], P[1], P[2], P[3]);
    }
    // Compares red, green and blue separately, with the tolerance included; alpha is ignored.
    static bool Near(const FColor& A, const FColor& B, int32 Tolerance = 3)
    {
        return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance &&
               std::abs(A.B - B.B) <= Tolerance;
    }

    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    FSlateGLPainter Painter;
    std::vector<uint8> Pixels;
};
