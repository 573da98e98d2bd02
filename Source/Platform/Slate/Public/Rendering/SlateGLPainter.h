#pragma once

// Draws a draw-element list with OpenGL 3.3 core into the current framebuffer: rounded boxes by
// their signed distance, antialiased polylines, custom vertices and text from a glyph atlas, in
// order of layer and then of submission, blended over what is there. Colours are converted to
// sRGB before blending, as the window's framebuffer holds sRGB values.
//
// Needs a current GL context for every call from Initialize to Shutdown (the renderer's overlay
// pass gives it one).

#include "CoreMinimal.h"
#include "Rendering/DrawElements.h"

#include <memory>

class FSlateGLPainter
{
public:
    FSlateGLPainter();
    ~FSlateGLPainter();
    FSlateGLPainter(const FSlateGLPainter&) = delete;
    FSlateGLPainter& operator=(const FSlateGLPainter&) = delete;

    // Loads and compiles the shaders (Content/Slate/Shaders/SlateElement.vert and .frag, beside the
    // fonts: the renderer treats Content/Shaders as its own material programs) and makes
    // the buffers and the glyph atlas. False with an error that names the failing file.
    bool Initialize(FString& OutError);
    bool IsInitialized() const;
    // Frees the GL objects (the context must still be current).
    void Shutdown();

    // The list over a framebuffer of Width x Height pixels.
    void Draw(const FSlateWindowElementList& List, int32 Width, int32 Height);

    // Glyphs rasterised into the atlas so far (for tests: drawing a text twice adds none).
    int32 GetAtlasGlyphCount() const;

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};
