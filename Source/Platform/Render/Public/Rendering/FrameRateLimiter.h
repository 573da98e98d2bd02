#pragma once

// The frame-rate limit of the video settings: after a frame is shown, waits until the next frame's
// time. A frame that comes late starts the schedule afresh from itself, so a slow frame is not
// followed by a burst of quick ones.

#include "CoreMinimal.h"

class FFrameRateLimiter
{
public:
    // Frames per second; 0 or less (or not a number) for no limit.
    void SetLimit(float FramesPerSecond);
    float GetLimit() const { return Limit; }
    // The seconds to wait, at Now, before the next frame may begin; advances the schedule.
    double ComputeWait(double Now);
    // ComputeWait on the platform clock, and the wait.
    void WaitForNextFrame();

private:
    float Limit = 0.f;
    double Period = 0.0;
    // Platform time the next frame may begin; 0 before the first frame.
    double NextFrame = 0.0;
};
