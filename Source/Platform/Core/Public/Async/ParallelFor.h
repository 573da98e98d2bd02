#pragma once

// ParallelFor in the engine's shape: runs Body(Index) for every index in [0, Num) on the task pool.
// The calling thread takes part and returns only when every index has run.

#include "CoreTypes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <utility>

enum class EParallelForFlags : uint8
{
    None = 0,
    // Runs every index on the calling thread, in order (for debugging and for deterministic runs).
    ForceSingleThread = 1,
};

template <typename FBody>
void ParallelFor(int32 Num, FBody&& Body, EParallelForFlags Flags = EParallelForFlags::None)
{
    if (Num <= 0)
    {
        return;
    }
    if (Num == 1 || Flags == EParallelForFlags::ForceSingleThread)
    {
        for (int32 Index = 0; Index < Num; ++Index)
        {
            Body(Index);
        }
        return;
    }
    // A grain of one: the game's items (cars, islands) are few and each is large.
    tbb::parallel_for(tbb::blocked_range<int32>(0, Num, 1),
                      [&Body](const tbb::blocked_range<int32>& Range)
                      {
                          for (int32 Index = Range.begin(); Index != Range.end(); ++Index)
                          {
                              Body(Index);
                          }
                      });
}
