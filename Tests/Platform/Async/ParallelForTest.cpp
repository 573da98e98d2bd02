#include "Async/ParallelFor.h"

#include "Support/VQAllocationCounter.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The allocation counter leaves out what the task pool allocates for itself: it starts a thread
// (which allocates) whenever a loop finds all its started threads busy, at times no test can
// foresee. A loop that holds every thread at once starts those not started yet; it runs first, as
// the later cases start threads. What the loop's body allocates still counts.
TEST(TaskPool, StartingItsThreadsIsNotCountedButTheLoopsAllocationsAre)
{
    const int32 Threads = tbb::this_task_arena::max_concurrency();
    std::atomic<int32> Arrived{0};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    VQTestAllocations::StartCountingAllocations();
    tbb::parallel_for(
        tbb::blocked_range<int32>(0, Threads, 1),
        [&](const tbb::blocked_range<int32>&)
        {
            Arrived.fetch_add(1);
            while (Arrived.load() < Threads && std::chrono::steady_clock::now() < Deadline)
            {
                std::this_thread::yield();
            }
        },
        tbb::simple_partitioner());
    EXPECT_EQ(VQTestAllocations::StopCountingAllocations(), 0);
    EXPECT_EQ(Arrived.load(), Threads);

    std::vector<std::unique_ptr<int32>> Made(static_cast<size_t>(Threads));
    VQTestAllocations::StartCountingAllocations();
    ParallelFor(Threads,
                [&Made](int32 Index) { Made[static_cast<size_t>(Index)] = std::make_unique<int32>(Index); });
    EXPECT_EQ(VQTestAllocations::StopCountingAllocations(), Threads);
}

TEST(ParallelFor, EveryIndexRunsOnceAndTheCallerWaits)
{
    for (int32 Num : {0, 1, 2, 7, 64, 1000})
    {
        std::vector<std::atomic<int32>> Runs(static_cast<size_t>(Num));
        ParallelFor(Num, [&Runs](int32 Index) { Runs[static_cast<size_t>(Index)].fetch_add(1); });
        for (int32 I = 0; I < Num; ++I)
        {
            EXPECT_EQ(Runs[static_cast<size_t>(I)].load(), 1) << "Num " << Num << " index " << I;
        }
    }
}

TEST(ParallelFor, CallingThreadTakesPartAndSingleThreadKeepsOrder)
{
    const std::thread::id Caller = std::this_thread::get_id();
    std::atomic<bool> bCallerRan = false;
    ParallelFor(256,
                [&](int32)
                {
                    if (std::this_thread::get_id() == Caller)
                    {
                        bCallerRan = true;
                    }
                });
    EXPECT_TRUE(bCallerRan.load());

    std::vector<int32> Order;
    ParallelFor(
        5, [&Order](int32 Index) { Order.push_back(Index); }, EParallelForFlags::ForceSingleThread);
    EXPECT_EQ(Order, (std::vector<int32>{0, 1, 2, 3, 4}));
}
