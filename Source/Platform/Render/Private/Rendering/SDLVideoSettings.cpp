/*
 * Applies window mode, resolution, vertical sync and frame rate limit to the render window through
 * SDL, and answers questions about the display that window is on. ApplyVideoSettings keeps a copy
 * of the settings it was given; from then on the current mode is answered from that copy, and
 * before that it is read from the window itself. SDL failures while applying are logged, not
 * returned to the caller. The GPU benchmark runs in the same window's GL context.
 */
#include "Rendering/SDLVideoSettings.h"

#include "Logging/LogMacros.h"
#include "Rendering/GPUBenchmark.h"
#include "Rendering/RenderWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogVideoSettings, Log);

int FSDLVideoSettings::GetDisplayIndex() const
{
    const int Index = SDL_GetWindowDisplayIndex(Window.GetSDLWindow());
    return Index >= 0 ? Index : 0;
}

FIntPoint FSDLVideoSettings::GetDesktopResolution() const
{
    SDL_DisplayMode Mode{};
    if (SDL_GetDesktopDisplayMode(GetDisplayIndex(), &Mode) != 0)
    {
        return FIntPoint(0, 0);
    }
    return FIntPoint(Mode.w, Mode.h);
}

bool FSDLVideoSettings::GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions) const
{
    OutResolutions.clear();
    const int Display = GetDisplayIndex();
    const int Count = SDL_GetNumDisplayModes(Display);
    // On an SDL error Count is negative, so the loop is skipped and the caller gets an empty list
    // and false.
    for (int I = 0; I < Count; ++I)
    {
        SDL_DisplayMode Mode{};
        if (SDL_GetDisplayMode(Display, I, &Mode) == 0)
        {
            const FIntPoint Size(Mode.w, Mode.h);
            // SDL lists a size once per refresh rate and pixel format.
            if (std::find(OutResolutions.begin(), OutResolutions.end(), Size) == OutResolutions.end())
            {
                OutResolutions.push_back(Size);
            }
        }
    }
    return Count > 0;
}

EWindowMode::Type FSDLVideoSettings::GetWindowModeFromFlags() const
{
    const Uint32 Flags = SDL_GetWindowFlags(Window.GetSDLWindow());
    // The desktop flag contains the plain fullscreen bit, so it is compared whole and tested
    // first; otherwise a desktop fullscreen window would be reported as Fullscreen.
    if ((Flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
    {
        return EWindowMode::WindowedFullscreen;
    }
    return (Flags & SDL_WINDOW_FULLSCREEN) ? EWindowMode::Fullscreen : EWindowMode::Windowed;
}

bool FSDLVideoSettings::GetCurrentVideoMode(FIntPoint& OutResolution, EWindowMode::Type& OutMode) const
{
    if (bApplied)
    {
        OutResolution = Current.Resolution;
        OutMode = Current.WindowMode;
        return true;
    }
    int W = 0;
    int H = 0;
    SDL_GetWindowSize(Window.GetSDLWindow(), &W, &H);
    OutResolution = FIntPoint(W, H);
    OutMode = GetWindowModeFromFlags();
    return true;
}

void FSDLVideoSettings::ApplyVideoSettings(const FVideoSettings& Settings)
{
    SDL_Window* SDLWindow = Window.GetSDLWindow();
    int Result = 0;
    switch (Settings.WindowMode)
    {
    case EWindowMode::Fullscreen:
    {
        SDL_DisplayMode Wanted{};
        Wanted.w = Settings.Resolution.X;
        Wanted.h = Settings.Resolution.Y;
        SDL_DisplayMode Closest{};
        // SDL returns null when no mode is large enough; the requested size is then handed on as
        // it is. The mode is set before the switch to fullscreen, which uses it.
        const SDL_DisplayMode* Mode =
            SDL_GetClosestDisplayMode(GetDisplayIndex(), &Wanted, &Closest) ? &Closest : &Wanted;
        SDL_SetWindowDisplayMode(SDLWindow, Mode);
        Result = SDL_SetWindowFullscreen(SDLWindow, SDL_WINDOW_FULLSCREEN);
        break;
    }
    case EWindowMode::WindowedFullscreen:
        Result = SDL_SetWindowFullscreen(SDLWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        break;
    default:
        Result = SDL_SetWindowFullscreen(SDLWindow, 0);
        SDL_SetWindowSize(SDLWindow, Settings.Resolution.X, Settings.Resolution.Y);
        SDL_SetWindowPosition(SDLWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(GetDisplayIndex()),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(GetDisplayIndex()));
        break;
    }
    if (Result != 0)
    {
        UE_LOG(LogVideoSettings, Warning, "Window mode {} not set: {}", int32(Settings.WindowMode),
               SDL_GetError());
    }
    // The swap interval belongs to the current GL context, so this window's context has to be
    // current first.
    Window.MakeCurrent();
    bSwapIntervalSet = SDL_GL_SetSwapInterval(Settings.bVSync ? 1 : 0) == 0;
    if (!bSwapIntervalSet)
    {
        UE_LOG(LogVideoSettings, Warning, "Vertical sync {} not set: {}", Settings.bVSync ? "on" : "off",
               SDL_GetError());
    }
    Limiter.SetLimit(Settings.FrameRateLimit);
    // Kept even if a call above failed; GetCurrentVideoMode then reports the request.
    Current = Settings;
    bApplied = true;
}

float FSDLVideoSettings::RunGPUBenchmark(float WorkScale)
{
    Window.MakeCurrent();
    FString Error;
    const float Score = FGPUBenchmark::Run(WorkScale, Error);
    // A negative score stands for failure and is also what the caller gets back.
    if (Score < 0.f)
    {
        UE_LOG(LogVideoSettings, Warning, "GPU benchmark: {}", Error);
    }
    return Score;
}
