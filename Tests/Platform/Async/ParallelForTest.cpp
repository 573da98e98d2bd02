#include "Async/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
