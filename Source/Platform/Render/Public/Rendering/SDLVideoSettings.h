#pragma once

// The video settings on the game's SDL window: the desktop size and the fullscreen sizes of the
// display the window is on, the three window modes (exclusive fullscreen in the display mode
// closest to the resolution, borderless over the desktop, a centred window of the resolution),
// vertical sync through the context's swap interval, and the frame-rate limit with a limiter of our
// own after every shown frame. The hardware benchmark's GPU part runs on the window's context.

#include "GameFramework/GameUserSettings.h"
#include "Rendering/FrameRateLimiter.h"

class FRenderWindow;

class FSDLVideoSettings final : public IVideoSettingsTarget
{
public:
    explicit FSDLVideoSettings(FRenderWindow& InWindow) : Window(InWindow) {}

    FIntPoint GetDesktopResolution() const override;
    void ApplyVideoSettings(const FVideoSettings& Settings) override;
    bool GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions) const override;
    // What was last applied; before that, what the window is.
    bool GetCurrentVideoMode(FIntPoint& OutResolution, EWindowMode::Type& OutMode) const override;
    float RunGPUBenchmark(float WorkScale) override;

    // After a frame was shown: waits for the frame-rate limit.
    void OnFrameShown() { Limiter.WaitForNextFrame(); }
    const FFrameRateLimiter& GetLimiter() const { return Limiter; }
    // Whether the driver took the last swap interval (a virtual X display has no swap control).
    bool WasSwapIntervalSet() const { return bSwapIntervalSet; }
    // The window mode SDL reports for the window now.
    EWindowMode::Type GetWindowModeFromFlags() const;

private:
    int GetDisplayIndex() const;

    FRenderWindow& Window;
    FFrameRateLimiter Limiter;
    bool bApplied = false;
    bool bSwapIntervalSet = false;
    FVideoSettings Current;
};
