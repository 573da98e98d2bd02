#pragma once

// The threads that take the cars of a frame. The task pool wakes its sleeping threads a few at a
// time, each woken thread waking the next: in a virtual machine, where every wake-up of an idle
// core waits for the host, the last thread of eight joined a frame's parallel phase a millisecond
// after it began. These threads are woken all at once, so they join within one wake-up.
//
// Even one wake-up costs: 100 to 175 microseconds there, during which the calling thread does the
// frame's start alone. A thread that finished a job therefore looks for the next one a while before
// it sleeps: briefly as a rule, and through the whole wait when its last wait for a job was short
// (frames stepped back to back, with only the calling thread's work between them), up to a limit.

#include "CoreTypes.h"

#include <atomic>
#include <thread>
#include <vector>

class FVQFrameWorkers
{
public:
    FVQFrameWorkers() = default;
    FVQFrameWorkers(const FVQFrameWorkers&) = delete;
    FVQFrameWorkers& operator=(const FVQFrameWorkers&) = delete;
    ~FVQFrameWorkers();

    // The threads a frame may use: the task pool's count, held to the process's parallelism limit.
    static int32 MaxTakers();

    // Runs Body(Taker) for every Taker in [0, NumTakers), each on its own thread (0 on the calling
    // one), and returns when every call has returned. The threads are made at the first call that
    // needs them and kept; a call with no more takers than before allocates nothing.
    template <typename FBody> void Run(int32 NumTakers, FBody&& Body)
    {
        if (NumTakers <= 1)
        {
            if (NumTakers == 1)
            {
                Body(0);
            }
            return;
        }
        RunErased(NumTakers, &Body, [](void* Erased, int32 Taker) { (*static_cast<FBody*>(Erased))(Taker); });
    }

    // How long a thread that finished a job looks for the next before it sleeps, s, when its last
    // wait from finishing a job to the next one's start was LastWaitSeconds (negative: none yet).
    static double SpinSecondsAfter(double LastWaitSeconds);

    // Ends and joins the threads (they are made again when needed).
    void Stop();

    int32 NumThreads() const { return static_cast<int32>(Threads.size()); }

private:
    using FCall = void (*)(void*, int32);

    void RunErased(int32 NumTakers, void* Body, FCall Call);
    // Seen: the generation when the thread was made.
    void WorkerLoop(int32 Taker, uint32 Seen);

    std::vector<std::thread> Threads;
    // Raised by one for every job; the threads wait for it to change.
    std::atomic<uint32> Generation{0};
    // Threads that have not yet finished the current job.
    std::atomic<int32> Pending{0};
    std::atomic<bool> bStopping{false};
    // When the current job was raised (FPlatformTime::Seconds), written before Generation is raised.
    std::atomic<double> JobStart{0.0};
    // The current job, written before Generation is raised.
    void* JobBody = nullptr;
    FCall JobCall = nullptr;
    int32 JobTakers = 0;
};
