// The frame's threads: every taker runs once per job on a thread of its own, jobs follow each other
// without a lost wake-up (a lost one hangs the test), the threads stay awake through short waits
// only, the pool grows, stops and starts again, the takers are held to the process's parallelism
// limit, and a taker's first parallel loop (an island of touching cars runs one on whichever thread
// takes it) allocates nothing.

#include "Physics/VQFrameWorkers.h"

#include "Async/ParallelFor.h"
#include "Support/VQAllocationCounter.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace
{
constexpr int32 MaxTakersInTest = 6;

struct FJobRecord
{
    std::array<std::atomic<int32>, MaxTakersInTest> Calls{};
    std::array<std::thread::id, MaxTakersInTest> Threads{};
};

// Runs one job of NumTakers takers and checks each ran once, on a thread of its own, taker 0 here.
void RunAndCheck(FVQFrameWorkers& Workers, int32 NumTakers)
{
    FJobRecord Record;
    Workers.Run(NumTakers,
                [&Record](int32 Taker)
                {
                    Record.Calls[static_cast<size_t>(Taker)].fetch_add(1);
                    Record.Threads[static_cast<size_t>(Taker)] = std::this_thread::get_id();
                });
    for (int32 Taker = 0; Taker < MaxTakersInTest; ++Taker)
    {
        EXPECT_EQ(Record.Calls[static_cast<size_t>(Taker)].load(), Taker < NumTakers ? 1 : 0) << Taker;
    }
    if (NumTakers > 0)
    {
        EXPECT_EQ(Record.Threads[0], std::this_thread::get_id());
    }
    for (int32 A = 0; A < NumTakers; ++A)
    {
        for (int32 B = A + 1; B < NumTakers; ++B)
        {
            EXPECT_NE(Record.Threads[static_cast<size_t>(A)], Record.Threads[static_cast<size_t>(B)]);
        }
    }
}
} // namespace

TEST(FrameWorkers, EveryTakerRunsOncePerJobOnItsOwnThreadAcrossGrowthAndRestart)
{
    FVQFrameWorkers Workers;
    // Fewer takers than threads, more (the pool grows), none and one (no thread at all).
    for (const int32 NumTakers : {0, 1, 3, 2, 6, 4, 1})
    {
        RunAndCheck(Workers, NumTakers);
    }
    EXPECT_EQ(Workers.NumThreads(), 5);
    Workers.Stop();
    EXPECT_EQ(Workers.NumThreads(), 0);
    RunAndCheck(Workers, 3);
    EXPECT_EQ(Workers.NumThreads(), 2);
}

TEST(FrameWorkers, JobsInQuickSuccessionAndAfterTheThreadsSleptAreAllTaken)
{
    FVQFrameWorkers Workers;
    // Back to back (the threads still awake from the last job), after pauses about as long as the
    // threads stay awake after short waits, and after a pause long enough for them to sleep: a
    // wake-up lost any way leaves the job waiting for ever.
    std::atomic<int64> Sum{0};
    for (int32 Job = 0; Job < 2000; ++Job)
    {
        if (Job % 500 == 499)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        else if (Job % 50 == 49)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (1 + Job / 50 % 4)));
        }
        Workers.Run(4, [&Sum, Job](int32 Taker) { Sum.fetch_add(Job * 4 + Taker); });
    }
    // Sum over jobs of (4 * Job * 4 + 0 + 1 + 2 + 3).
    EXPECT_EQ(Sum.load(), int64(16) * (1999 * 2000 / 2) + 6 * 2000);
}

TEST(FrameWorkers, ThreadsStayAwakeThroughShortWaitsAndSleepSoonAfterLongOnes)
{
    // Frames stepped back to back leave the threads a fraction of a millisecond between jobs, which
    // they spend awake (a wake-up costs more than that on a virtual machine); the rest of a game
    // frame is far longer, and they sleep soon after a job instead.
    constexpr double MaxAwake = 1.e-3;
    constexpr double Brief = 1.e-4;
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    for (const double Wait : {0.0, 1.e-5, 1.e-4, 2.5e-4, 7.e-4, 1.e-3})
    {
        const double Spin = FVQFrameWorkers::SpinSecondsAfter(Wait);
        EXPECT_GE(Spin, Wait) << Wait;
        EXPECT_GE(Spin, std::min(2.0 * Wait, MaxAwake)) << Wait << ": a slightly longer wait stays awake";
        EXPECT_LE(Spin, MaxAwake) << Wait;
    }
    for (const double Wait : {-1.0, NaN, 1.5e-3, 0.02, 1.0})
    {
        const double Spin = FVQFrameWorkers::SpinSecondsAfter(Wait);
        EXPECT_GT(Spin, 0.0) << Wait;
        EXPECT_LE(Spin, Brief) << Wait;
    }
}

TEST(FrameWorkers, TakersAreHeldToTheParallelismLimit)
{
    {
        const tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(FVQFrameWorkers::MaxTakers(), 1);
    }
    {
        const tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, 2);
        EXPECT_EQ(FVQFrameWorkers::MaxTakers(), std::min(2, tbb::this_task_arena::max_concurrency()));
    }
    EXPECT_GE(FVQFrameWorkers::MaxTakers(), 1);
}

TEST(FrameWorkers, ATakersFirstParallelLoopAllocatesNothing)
{
    FVQFrameWorkers Workers;
    // The threads are made (which allocates) by a job that runs no parallel loop.
    Workers.Run(4, [](int32) {});
    std::atomic<int32> Sum{0};
    std::array<int64, 4> Allocations{};
    Workers.Run(4,
                [&Sum, &Allocations](int32 Taker)
                {
                    const VQTestAllocations::FVQAllocationScope Counting;
                    ParallelFor(2, [&Sum, Taker](int32 Index) { Sum.fetch_add(Taker * 2 + Index); });
                    Allocations[static_cast<size_t>(Taker)] = VQTestAllocations::ThreadAllocationCount();
                });
    EXPECT_EQ(Sum.load(), 28);
    // Taker 0 is this thread, which ran parallel loops before.
    for (int32 Taker = 1; Taker < 4; ++Taker)
    {
        EXPECT_EQ(Allocations[static_cast<size_t>(Taker)], 0) << Taker;
    }
}
