#pragma once

// The GPU part of the hardware benchmark: blended full-screen passes of a small shading program into
// an off-screen target, timed on the GPU with timer queries. The score is 100 on the reference
// machine (a mid-range desktop GPU of the time the level thresholds were set, which fills and
// shades ReferencePixelsPerSecond of these pixels), higher is faster. It never runs longer than
// MaxSeconds, so the window does not freeze for longer than that.

#include "CoreMinimal.h"

struct FGPUBenchmark
{
    static constexpr double ReferencePixelsPerSecond = 4.0e9;
    static constexpr double MaxSeconds = 0.3;
    static constexpr int32 TargetSize = 1024;
    // Passes of the whole target per unit of work scale.
    static constexpr int32 PassesPerWorkScale = 32;

    // Needs a current GL 3.3 context (the game window's). -1 with OutError set when it cannot run.
    static float Run(float WorkScale, FString& OutError);
    // The score of so many pixels in so many GPU seconds; -1 when nothing was measured.
    static float Score(double Pixels, double GPUSeconds);
};
