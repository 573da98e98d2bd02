#pragma once

// The clock that network time-outs and pings are measured with: the platform's monotonic clock in
// seconds, or, in tests, a source of their own (a fake clock they advance by hand).

#include "HAL/PlatformTime.h"

#include <functional>

struct FMonotonicClock
{
    // Empty: the platform clock.
    std::function<double()> Source;

    double Seconds() const { return Source ? Source() : FPlatformTime::Seconds(); }
};
