#pragma once

#include "CoreTypes.h"

struct FPlatformTime
{
    // Seconds on a monotonic clock since an arbitrary start; for measuring intervals.
    static double Seconds();
    static uint64 Cycles64();
    static double GetSecondsPerCycle64();
};
