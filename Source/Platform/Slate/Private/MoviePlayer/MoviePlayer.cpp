/*
 * Draws a loading-screen widget straight to the window while a map load keeps the game thread
 * busy. No timer drives it: frames come from setup, from explicit pumps and from the loading
 * checkpoint delegate, so the picture moves only as often as those run. Setup stores the
 * attributes and starts the clock, and the post-load delegate holds the screen for what is left of
 * its minimum time before stopping it.
 */
#include "MoviePlayer/MoviePlayer.h"

#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformTime.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Parse.h"
#include "Rendering/RenderModule.h"
#include "Widgets/SWidget.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <thread>

namespace
{
// Frames are drawn no faster than this while the screen waits out its minimum time.
constexpr double PumpInterval = 1.0 / 60.0;

class FGameMoviePlayer : public IGameMoviePlayer
{
public:
    FGameMoviePlayer() { Elements.Reserve(512, 2048, 64, 4096); }

    bool IsMovieEnabled() const override
    {
        return FRenderModule::GetWindow() != nullptr && !FParse::Param(FCommandLine::Get(), "nomovie");
    }

    void SetupLoadingScreen(const FLoadingScreenAttributes& InAttributes) override
    {
        Attributes = InAttributes;
        bPlaying = IsMovieEnabled() && Attributes.WidgetLoadingScreen != nullptr;
        // Both clocks are set before the first pump reads them. Starting LastPump here keeps the
        // first delta near zero instead of spanning the time since an earlier screen.
        StartSeconds = FPlatformTime::Seconds();
        LastPump = StartSeconds;
        if (bPlaying)
        {
            PumpLoadingScreen();
        }
    }

    const FLoadingScreenAttributes& GetLoadingScreenAttributes() const override { return Attributes; }

    void StopMovie() override
    {
        bPlaying = false;
        Attributes.WidgetLoadingScreen.reset();
    }

    bool IsMovieCurrentlyPlaying() const override { return bPlaying; }
    int32 GetFramesDrawn() const override { return FramesDrawn; }

    void PumpLoadingScreen() override
    {
        SWidget* Widget = Attributes.WidgetLoadingScreen.get();
        SDL_Window* Window = FRenderModule::GetWindow();
        int32 Width = 0, Height = 0;
        // Checkpoints can arrive with no screen up, so a missing precondition just skips the
        // frame. LastPump is untouched then, and the next drawn frame's delta covers the gap.
        if (!bPlaying || !Widget || !Window || !SDL_GL_GetCurrentContext() ||
            !FRenderModule::GetViewportSize(Width, Height))
        {
            return;
        }
        const double Now = FPlatformTime::Seconds();
        const float Delta = static_cast<float>(Now - LastPump);
        LastPump = Now;
        // The window stays responsive while the game thread loads.
        SDL_PumpEvents();
        const FVector2f Size(static_cast<float>(Width), static_cast<float>(Height));
        const FGeometry Root = FGeometry::MakeRoot(Size, 1.f);
        Elements.Reset();
        const UGameViewportClient::FLayer Layer{Attributes.WidgetLoadingScreen, 0};
        FSlateApplication::TickAndPaintLayers(std::span(&Layer, 1), Root, Now - StartSeconds, Delta,
                                              Elements);
        // Loading code may leave another framebuffer or viewport set, so both are pointed back at
        // the window.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, Width, Height);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        FSlateApplication::Get().DrawListWithGL(Elements, Width, Height);
        SDL_GL_SwapWindow(Window);
        ++FramesDrawn;
    }

    // After the load: the screen stays until its minimum time is over, then ends by itself.
    void FinishLoad()
    {
        // With either flag asking for it, the screen stays up until StopMovie is called.
        if (!bPlaying || Attributes.bWaitForManualStop || !Attributes.bAutoCompleteWhenLoadingCompletes)
        {
            return;
        }
        // Blocks the caller for the remainder: with a 2 s minimum, a 1.5 s load waits about 0.5 s
        // more, while a 3 s load skips the loop.
        while (FPlatformTime::Seconds() - StartSeconds < Attributes.MinimumLoadingScreenDisplayTime)
        {
            PumpLoadingScreen();
            std::this_thread::sleep_for(std::chrono::duration<double>(PumpInterval));
        }
        StopMovie();
    }

private:
    FLoadingScreenAttributes Attributes;
    FSlateWindowElementList Elements;
    bool bPlaying = false;
    double StartSeconds = 0.0;
    double LastPump = 0.0;
    // Runs on across screens; setup does not reset it.
    int32 FramesDrawn = 0;
};

FGameMoviePlayer& Player()
{
    // Built on the first call, which also binds the delegates exactly once. The object is never
    // deleted, so the raw pointers captured by the lambdas stay valid.
    static FGameMoviePlayer* Instance = []
    {
        auto* Made = new FGameMoviePlayer();
        FCoreUObjectDelegates::LoadingCheckpoint().AddLambda([Made] { Made->PumpLoadingScreen(); });
        FCoreUObjectDelegates::PostLoadMapWithWorld().AddLambda([Made](UWorld*) { Made->FinishLoad(); });
        return Made;
    }();
    return *Instance;
}
} // namespace

IGameMoviePlayer* GetMoviePlayer()
{
    return &Player();
}
