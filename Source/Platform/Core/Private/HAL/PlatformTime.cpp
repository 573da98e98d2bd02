/*
 * Reads the steady clock, which setting the system time does not move; only differences between
 * readings carry meaning.
 */
#include "HAL/PlatformTime.h"

#include <chrono>

double FPlatformTime::Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64 FPlatformTime::Cycles64()
{
    using namespace std::chrono;
    return static_cast<uint64>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double FPlatformTime::GetSecondsPerCycle64()
{
    // Cycles64 counts nanoseconds.
    return 1e-9;
}
