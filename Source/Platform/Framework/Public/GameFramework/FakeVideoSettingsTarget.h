#pragma once

// A window for tests of the video settings: it takes every apply at once as its current mode,
// offers the display modes the test gives it and counts what it was told.

#include "GameFramework/GameUserSettings.h"

class FFakeVideoSettingsTarget : public IVideoSettingsTarget
{
public:
    FIntPoint GetDesktopResolution() const override { return Desktop; }
    void ApplyVideoSettings(const FVideoSettings& Settings) override
    {
        Current = Settings;
        Applied.push_back(Settings);
    }
    bool GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions) const override
    {
        OutResolutions = FullscreenModes;
        return true;
    }
    bool GetCurrentVideoMode(FIntPoint& OutResolution, EWindowMode::Type& OutMode) const override
    {
        OutResolution = Current.Resolution;
        OutMode = Current.WindowMode;
        return true;
    }
    float RunGPUBenchmark(float WorkScale) override { return GPUScore; }

    FIntPoint Desktop{2560, 1440};
    std::vector<FIntPoint> FullscreenModes{{2560, 1440}, {1920, 1080}, {1280, 720}, {800, 600}, {640, 480}};
    // What the window shows now (the last apply).
    FVideoSettings Current;
    std::vector<FVideoSettings> Applied;
    float GPUScore = 100.f;
};
