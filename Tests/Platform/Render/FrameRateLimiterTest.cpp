#include "Rendering/FrameRateLimiter.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FrameRateLimiter, FramesWaitForTheirTimeAndALateFrameStartsAfresh)
{
    FFrameRateLimiter Limiter;
    Limiter.SetLimit(50.f); // 20 ms a frame
    struct FStep
    {
        double Now;
        double Wait;
    };
    const FStep Steps[] = {
        {1.000, 0.0},   // the first frame sets the schedule: next at 1.020
        {1.005, 0.015}, // quick frame: waits until 1.020; next at 1.040
        {1.020, 0.020}, // shown right after the wait: next at 1.060
        {1.100, 0.0},   // late: no wait, and the next is 1.120, not a burst to catch up
        {1.101, 0.019},
    };
    for (const FStep& Step : Steps)
    {
        EXPECT_NEAR(Limiter.ComputeWait(Step.Now), Step.Wait, 1e-9) << Step.Now;
    }
    for (const float NoLimit : {0.f, -30.f, std::nanf("")})
    {
        Limiter.SetLimit(NoLimit);
        EXPECT_EQ(Limiter.GetLimit(), 0.f);
        EXPECT_EQ(Limiter.ComputeWait(2.0), 0.0);
        EXPECT_EQ(Limiter.ComputeWait(2.001), 0.0);
    }
}
