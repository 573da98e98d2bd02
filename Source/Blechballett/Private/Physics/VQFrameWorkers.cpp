#include "Physics/VQFrameWorkers.h"

#include "Async/ParallelFor.h"
#include "HAL/PlatformTime.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// A thread that finishes a job looks for the next at least this long before it sleeps, s, so that
// jobs in quick succession find it awake.
constexpr double ShortSpinSeconds = 50.e-6;
// Waits up to this are spent awake, s: the end of a frame's parallel phase and the calling thread's
// work between two frames stepped back to back (128 cars' visual sync is about a quarter of a
// millisecond), not the rest of a game frame.
constexpr double MaxSpinSeconds = 1.e-3;
// Pauses between two looks at the clock.
constexpr int32 PausesPerClockRead = 32;

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
} // namespace

FVQFrameWorkers::~FVQFrameWorkers()
{
    Stop();
}

int32 FVQFrameWorkers::MaxTakers()
{
    const size_t Limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const int32 Arena = tbb::this_task_arena::max_concurrency();
    return std::max(1, static_cast<int32>(std::min<size_t>(static_cast<size_t>(std::max(Arena, 1)), Limit)));
}

double FVQFrameWorkers::SpinSecondsAfter(double LastWaitSeconds)
{
    if (!(LastWaitSeconds >= 0.0) || LastWaitSeconds > MaxSpinSeconds)
    {
        return ShortSpinSeconds;
    }
    // Twice the wait, so that a wait a little longer than the last one still finds the thread awake.
    return std::clamp(2.0 * LastWaitSeconds, ShortSpinSeconds, MaxSpinSeconds);
}

void FVQFrameWorkers::Stop()
{
    if (Threads.empty())
    {
        return;
    }
    bStopping.store(true, std::memory_order_release);
    Generation.fetch_add(1, std::memory_order_release);
    Generation.notify_all();
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
    Threads.clear();
    bStopping.store(false, std::memory_order_relaxed);
}

void FVQFrameWorkers::RunErased(int32 NumTakers, void* Body, FCall Call)
{
    while (NumThreads() < NumTakers - 1)
    {
        // The thread starts from the generation as it stands now, so it takes the job raised below
        // however late it starts running.
        const int32 Taker = NumThreads() + 1;
        const uint32 Start = Generation.load(std::memory_order_relaxed);
        Threads.emplace_back([this, Taker, Start] { WorkerLoop(Taker, Start); });
    }
    JobBody = Body;
    JobCall = Call;
    JobTakers = NumTakers;
    JobStart.store(FPlatformTime::Seconds(), std::memory_order_relaxed);
    Pending.store(NumThreads(), std::memory_order_relaxed);
    Generation.fetch_add(1, std::memory_order_release);
    Generation.notify_all();
    Call(Body, 0);
    while (Pending.load(std::memory_order_acquire) != 0)
    {
        Pause();
    }
}

void FVQFrameWorkers::WorkerLoop(int32 Taker, uint32 Seen)
{
    // A thread's first parallel loop sets up its place in the task pool, which allocates. A taker
    // that steps an island of touching cars runs one, and which thread takes that island changes
    // from frame to frame: set up here, once, so that no frame allocates for it later.
    ParallelFor(2, [](int32) {});
    double LastWait = -1.0;
    for (;;)
    {
        uint32 Now = Generation.load(std::memory_order_acquire);
        const double Finished = FPlatformTime::Seconds();
        const double SpinEnd = Finished + SpinSecondsAfter(LastWait);
        for (int32 Spin = 1; Now == Seen; ++Spin)
        {
            if (Spin % PausesPerClockRead == 0 && FPlatformTime::Seconds() >= SpinEnd)
            {
                break;
            }
            Pause();
            Now = Generation.load(std::memory_order_acquire);
        }
        while (Now == Seen)
        {
            Generation.wait(Seen, std::memory_order_acquire);
            Now = Generation.load(std::memory_order_acquire);
        }
        Seen = Now;
        LastWait = JobStart.load(std::memory_order_relaxed) - Finished;
        if (bStopping.load(std::memory_order_acquire))
        {
            return;
        }
        if (Taker < JobTakers)
        {
            JobCall(JobBody, Taker);
        }
        Pending.fetch_sub(1, std::memory_order_acq_rel);
    }
}
