#pragma once

// An SDL window with an OpenGL 3.3 core context (entry points through libepoxy), and off-screen
// framebuffers to draw into on that context.

#include "CoreMinimal.h"

#include <memory>

struct SDL_Window;

struct FRenderWindowDesc
{
    FString Title = "Blechballett";
    int32 Width = 1280;
    int32 Height = 720;
    bool bHidden = false;
    bool bResizable = true;
    // SDL's offscreen and dummy video drivers give no visible window. The game refuses them (a
    // window nobody sees is no display); tests and benchmarks that only need a context accept them.
    bool bAllowOffscreenDriver = false;
    bool bVSync = true;
};

class FRenderWindow
{
public:
    // Null with OutError set when the video system, the window or a 3.3 core context cannot be
    // made. Initialises SDL's video subsystem (reference-counted; released again on destruction).
    static std::unique_ptr<FRenderWindow> Open(const FRenderWindowDesc& Desc, FString& OutError);
    ~FRenderWindow();
    FRenderWindow(const FRenderWindow&) = delete;
    FRenderWindow& operator=(const FRenderWindow&) = delete;

    SDL_Window* GetSDLWindow() const { return Window; }
    void MakeCurrent();
    // The size in pixels of what is drawn (asked from SDL each time: no resize event needed).
    void GetDrawableSize(int32& OutWidth, int32& OutHeight) const;
    void Swap();
    // "x11", "wayland", "offscreen" ...
    FString GetVideoDriver() const;

private:
    FRenderWindow() = default;
    SDL_Window* Window = nullptr;
    void* Context = nullptr;
};

// A colour and depth framebuffer on the current context.
class FOffscreenTarget
{
public:
    static std::unique_ptr<FOffscreenTarget> Create(int32 Width, int32 Height, FString& OutError);
    ~FOffscreenTarget();
    FOffscreenTarget(const FOffscreenTarget&) = delete;
    FOffscreenTarget& operator=(const FOffscreenTarget&) = delete;

    uint32 GetFramebuffer() const { return Framebuffer; }
    int32 GetWidth() const { return Width; }
    int32 GetHeight() const { return Height; }

private:
    FOffscreenTarget() = default;
    uint32 Framebuffer = 0;
    uint32 ColorBuffer = 0;
    uint32 DepthBuffer = 0;
    int32 Width = 0;
    int32 Height = 0;
};
