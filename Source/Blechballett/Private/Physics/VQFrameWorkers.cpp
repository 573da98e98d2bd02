#include "Physics/VQFrameWorkers.h"

#include "Async/ParallelFor.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// About 20 to 60 microseconds: a thread that finishes a job looks for the next this long before it
// sleeps, so that jobs in quick succession find it awake.
constexpr int32 SpinsBeforeSleep = 2000;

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
    for (;;)
    {
        uint32 Now = Generation.load(std::memory_order_acquire);
        for (int32 Spin = 0; Now == Seen && Spin < SpinsBeforeSleep; ++Spin)
        {
            Pause();
            Now = Generation.load(std::memory_order_acquire);
        }
        while (Now == Seen)
        {
            Generation.wait(Seen, std::memory_order_acquire);
            Now = Generation.load(std::memory_order_acquire);
        }
        Seen = Now;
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
