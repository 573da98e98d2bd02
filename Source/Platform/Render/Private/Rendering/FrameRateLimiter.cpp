/*
 * Paces a loop to a set rate by keeping the time at which the next frame is due and sleeping until
 * then.
 */
#include "Rendering/FrameRateLimiter.h"

#include "HAL/PlatformTime.h"

#include <chrono>
#include <thread>

void FFrameRateLimiter::SetLimit(float FramesPerSecond)
{
    Limit = FramesPerSecond > 0.f ? FramesPerSecond : 0.f;
    Period = Limit > 0.f ? 1.0 / double(Limit) : 0.0;
    NextFrame = 0.0;
}

double FFrameRateLimiter::ComputeWait(double Now)
{
    if (Period <= 0.0)
    {
        return 0.0;
    }
    if (NextFrame <= 0.0)
    {
        NextFrame = Now + Period;
        return 0.0;
    }
    const double Wait = FMath::Max(NextFrame - Now, 0.0);
    // After a late frame the schedule restarts from Now, so lost time is not made up by a burst.
    NextFrame = FMath::Max(NextFrame, Now) + Period;
    return Wait;
}

void FFrameRateLimiter::WaitForNextFrame()
{
    const double Wait = ComputeWait(FPlatformTime::Seconds());
    if (Wait > 0.0)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(Wait));
    }
}
