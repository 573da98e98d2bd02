/*
 * Wraps an SDL window with its OpenGL 3.3 core context, and a framebuffer for drawing without a
 * window. Both are made by factory functions that return null with OutError set on failure, and
 * both release what they hold in their destructors. Open goes through SDL in a fixed order: choose
 * the driver, start video, set GL attributes, create the window, then the context.
 * FOffscreenTarget makes GL calls throughout, so a context must already be current when it is
 * created and destroyed.
 */
#include "Rendering/RenderWindow.h"

#include "Misc/StringUtil.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

std::unique_ptr<FRenderWindow> FRenderWindow::Open(const FRenderWindowDesc& Desc, FString& OutError)
{
    // Unless the user chose a driver, the game asks only for drivers that show a window: SDL would
    // otherwise fall back to its off-screen driver where there is no display.
    const bool bChosenDriver = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!Desc.bAllowOffscreenDriver && !bChosenDriver)
    {
        // An X display is named by DISPLAY; a Wayland one lives in XDG_RUNTIME_DIR. Without either
        // there is nothing to try (and the attempt only makes the client libraries complain).
        if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("XDG_RUNTIME_DIR"))
        {
            OutError = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    }
    const int InitResult = SDL_InitSubSystem(SDL_INIT_VIDEO);
    // The hint is needed only while SDL picks a driver; resetting it keeps this choice from
    // affecting a later video start elsewhere.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (InitResult != 0)
    {
        OutError = Desc.bAllowOffscreenDriver || bChosenDriver ? FString("SDL video: ") + SDL_GetError()
                                                               : FString("no X11 or Wayland display");
        return nullptr;
    }
    // Until Window is set, the destructor does not shut SDL video down, so the failures up to
    // window creation do it by hand. Later ones just return and leave it to the destructor.
    std::unique_ptr<FRenderWindow> Result(new FRenderWindow());
    const char* Driver = SDL_GetCurrentVideoDriver();
    const FString DriverName = Driver ? Driver : "";
    // Also catches a driver the user chose through SDL_VIDEODRIVER: without bAllowOffscreenDriver,
    // one that shows nothing is still refused.
    if (!Desc.bAllowOffscreenDriver && (FStringUtil::EqualsIgnoreCase(DriverName, "offscreen") ||
                                        FStringUtil::EqualsIgnoreCase(DriverName, "dummy")))
    {
        OutError = "SDL found no display, only its \"" + DriverName + "\" video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    Uint32 Flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    Flags |= Desc.bHidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (Desc.bResizable)
    {
        Flags |= SDL_WINDOW_RESIZABLE;
    }
    // A zero or negative size is raised to 1.
    Result->Window = SDL_CreateWindow(Desc.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      FMath::Max(1, Desc.Width), FMath::Max(1, Desc.Height), Flags);
    if (!Result->Window)
    {
        OutError = FString("SDL window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    Result->Context = SDL_GL_CreateContext(Result->Window);
    if (!Result->Context)
    {
        OutError = FString("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    // epoxy gives the version as major times ten plus minor: 33 is 3.3, and 21 would be reported
    // as "2.1".
    if (epoxy_gl_version() < 33)
    {
        OutError = "OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                   std::to_string(epoxy_gl_version() % 10) + " is below 3.3";
        return nullptr;
    }
    // The swap interval belongs to the current context, which SDL_GL_CreateContext has just made
    // this one.
    SDL_GL_SetSwapInterval(Desc.bVSync ? 1 : 0);
    return Result;
}

// The context goes before its window. SDL counts subsystem starts, so this quit undoes only the
// one made in Open.
FRenderWindow::~FRenderWindow()
{
    if (Context)
    {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(Context));
    }
    if (Window)
    {
        SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void FRenderWindow::MakeCurrent()
{
    SDL_GL_MakeCurrent(Window, static_cast<SDL_GLContext>(Context));
}

// Size in pixels, which on a high-DPI display can be larger than the window size in screen units.
// Use it for viewports and pixel reads.
void FRenderWindow::GetDrawableSize(int32& OutWidth, int32& OutHeight) const
{
    int W = 0;
    int H = 0;
    SDL_GL_GetDrawableSize(Window, &W, &H);
    OutWidth = W;
    OutHeight = H;
}

void FRenderWindow::Swap()
{
    SDL_GL_SwapWindow(Window);
}

FString FRenderWindow::GetVideoDriver() const
{
    const char* Driver = SDL_GetCurrentVideoDriver();
    return Driver ? Driver : "";
}

std::unique_ptr<FOffscreenTarget> FOffscreenTarget::Create(int32 Width, int32 Height, FString& OutError)
{
    GLint MaxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &MaxSize);
    // Storage larger than the driver's limit would be a GL error, so it is refused here with a
    // readable message.
    if (Width <= 0 || Height <= 0 || Width > MaxSize || Height > MaxSize)
    {
        OutError = "bad off-screen target size " + std::to_string(Width) + " x " + std::to_string(Height);
        return nullptr;
    }
    // Owned from the start, so the incomplete-framebuffer return below frees the GL objects
    // through the destructor.
    std::unique_ptr<FOffscreenTarget> Target(new FOffscreenTarget());
    Target->Width = Width;
    Target->Height = Height;
    glGenFramebuffers(1, &Target->Framebuffer);
    glGenRenderbuffers(1, &Target->ColorBuffer);
    glGenRenderbuffers(1, &Target->DepthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, Target->ColorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Width, Height);
    glBindRenderbuffer(GL_RENDERBUFFER, Target->DepthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Width, Height);
    glBindFramebuffer(GL_FRAMEBUFFER, Target->Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Target->ColorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Target->DepthBuffer);
    const GLenum Status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Framebuffer 0 is bound on return, whatever was bound before; callers bind the target
    // themselves through GetFramebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (Status != GL_FRAMEBUFFER_COMPLETE)
    {
        OutError = "off-screen framebuffer incomplete";
        return nullptr;
    }
    return Target;
}

FOffscreenTarget::~FOffscreenTarget()
{
    // GL ignores the name 0 in these calls, so objects that were never generated do no harm.
    glDeleteFramebuffers(1, &Framebuffer);
    glDeleteRenderbuffers(1, &ColorBuffer);
    glDeleteRenderbuffers(1, &DepthBuffer);
}
